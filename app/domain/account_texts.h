#pragma once

#include "common/json.h"

#include <optional>
#include <string>

namespace lumivane {

// When a device signed in to the account, as the devices list shows it: "created_at" read as
// milliseconds since the epoch when it is a number, else as ISO 8601 text, in local time
// ("05.03.2026, 09:07"); "дата неизвестна" when it reads as neither.
std::string deviceSignInLabel(const Json& createdAt);

// The notice after an account deletion was requested. The deadline's date is shown without
// conversion to local time (a time with an offset is read as UTC); a deadline that does not
// read is left out.
std::string deletionRequestedNotice(const std::optional<std::string>& deadlineAt);

} // namespace lumivane
