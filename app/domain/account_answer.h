#pragma once

#include "common/json.h"
#include "domain/node.h"
#include "domain/subscription.h"

#include <optional>
#include <string>
#include <vector>

namespace lumivane {

// The service's answer about the signed-in account (GET "/me"), as the app keeps it.
struct AccountAnswer {
    // The account subscription: id "lumivane", name "Lumivane", no link, the account's
    // servers, usage, access state and capabilities.
    Subscription subscription;
    std::optional<std::string> email;
};

// Reads "/me". "access" (an object) and "servers" (a list of {"uri", "name"} texts) must be
// there; figures and dates that are absent or do not read are unknown. Throws FormatError with
// a message for the user when the answer cannot be used.
AccountAnswer readAccountAnswer(const Json& me);

} // namespace lumivane
