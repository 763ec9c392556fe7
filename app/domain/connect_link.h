#pragma once

#include "common/build_settings.h"
#include "common/uri.h"

#include <optional>
#include <string>
#include <string_view>

namespace lumivane {

// Links that point at a subscription hosted by the service. `serviceHost` is the service's web
// host; callers other than tests keep the build setting.

// The subscription's UUID, lower-cased, when `uri` is one of the service's own subscription
// links: "https://<service host>/sub/<uuid>" on port 443, at most the single query item
// "format=json", no user-info and no fragment. Anything else is another provider's link.
std::optional<std::string>
ownSubscriptionId(const Uri& uri, std::string_view serviceHost = build_settings::webHost);
std::optional<std::string>
ownSubscriptionId(std::string_view text, std::string_view serviceHost = build_settings::webHost);

// The own subscription link that a connect link stands for: the web form
// "https://<service host>/connect2/<uuid>" or the app form "lumivane://connect/<uuid>". Links
// with user-info, a fragment or an explicit port are not connect links.
std::optional<std::string>
subscriptionFromConnectLink(const Uri& uri, std::string_view serviceHost = build_settings::webHost);
std::optional<std::string>
subscriptionFromConnectLink(std::string_view text,
                            std::string_view serviceHost = build_settings::webHost);

// 8-4-4-4-12 hexadecimal digits, either case.
bool isUuid(std::string_view text);

} // namespace lumivane
