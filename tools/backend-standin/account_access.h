#pragma once

#include "common/json.h"

#include <QDateTime>

#include <optional>
#include <string>

namespace lumivane::standin {

// The "access" block and server list of a stand-in account, as "/me" carries them.
namespace account_access {

// The access states the service reports.
inline constexpr const char* states[] = {"active", "blocked", "inactive", "expired",
                                         "traffic_exhausted"};

// "2026-03-05T09:07:00Z".
std::string isoTime(const QDateTime& time);

// An active account a third into its traffic, its tariff and traffic reset ahead of `now`,
// WireGuard available without a traffic limit and purchases allowed.
Json active(const QDateTime& now);

// A whole access block for `state` whose figures and dates agree with it (an exhausted account
// has used its total, an expired one has its dates behind `now`); none for an unknown state.
std::optional<Json> preset(const std::string& state, const QDateTime& now);

// A few servers as valid VLESS links, on loopback so that nothing leaves the machine.
Json defaultServers();

} // namespace account_access
} // namespace lumivane::standin
