#pragma once

#include "common/json.h"

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace lumivane::wireguard {

// What wireguard-go says of its peers, summed over all of them.
struct TunnelReading {
    // Seconds since the epoch of the newest handshake; none before the first.
    std::optional<std::int64_t> lastHandshake;
    std::uint64_t receivedBytes = 0;
    std::uint64_t sentBytes = 0;
};

// Reads the answer of a "get=1" exchange.
TunnelReading readTunnel(std::string_view uapi);

// A session key lives at most this long; a handshake older than it means no traffic has been
// possible since, or none was sent (an idle tunnel), which a nudge tells apart.
inline constexpr std::chrono::seconds handshakeLifetime{180};
// Without any handshake this long after a nudge, the server is taken as unreachable.
inline constexpr std::chrono::seconds unreachableAfter{5};

// The reply to the "status" message of a tunnel that is up, from its reading: "connected" with
// the handshake's age and the byte counts while a handshake is fresh; "connecting" before the
// first, and "reconnecting" after a stale one, both with reason "offline" once the nudges since
// `waitingSince` (the first one after the last handshake; 0: none) have gone unanswered for
// `unreachableAfter`. `dns` says whether the tunnel's DNS
// servers were set: "systemd-resolved", "unchanged" (it does not run here: names resolve as
// before) or "none" (the configuration names no server).
Json statusReply(const TunnelReading& reading, std::int64_t now, std::int64_t waitingSince,
                 const std::string& dns);

} // namespace lumivane::wireguard
