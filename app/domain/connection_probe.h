#pragma once

#include "common/json.h"

#include <QDateTime>

#include <map>
#include <optional>
#include <string>

namespace lumivane {

// The service's own recent check of one server, independent of the user's network.
struct ConnectionProbe {
    // "ok", "degraded", "probe_failed" or "unknown".
    std::string status;
    // When the check ran; set only for a check recent enough to trust.
    std::optional<QDateTime> probeTime;

    // The sentence for the help dialog; the time is shown as local hours and minutes.
    std::string message() const;

    bool operator==(const ConnectionProbe&) const = default;
};

// Server uri → its probe.
using ConnectionProbes = std::map<std::string, ConnectionProbe>;

// The probes in the account answer ("/me") as they stand at `now`: one for every server with
// exactly one entry in "connection_diagnostics". A check from more than 35 minutes before `now`
// or more than a minute after it says nothing ("unknown", no time). Empty when the answer lacks
// "servers" or "connection_diagnostics"; a malformed entry only costs its own server the probe.
ConnectionProbes connectionProbes(const Json& me, const QDateTime& now);

} // namespace lumivane
