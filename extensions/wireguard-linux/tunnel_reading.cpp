/*
 * Turns wireguard-go's answer to a "get=1" exchange into one reading summed over all peers, and
 * that reading into the reply to "status". readTunnel walks the text line by line, keeping the
 * newest nonzero handshake and adding up the byte counts. statusReply compares that handshake with
 * the current time and with the time an unanswered nudge began, and picks connected, connecting or
 * reconnecting.
 */
#include "tunnel_reading.h"

#include "common/extension_contract.h"

#include <charconv>

namespace lumivane::wireguard {
namespace {

namespace contract = extension_contract;

// A value that does not start with a digit, or overflows, leaves `value` at 0, since from_chars
// writes nothing on failure; "12x" reads as 12.
std::uint64_t numberOf(std::string_view text) {
    std::uint64_t value = 0;
    std::from_chars(text.data(), text.data() + text.size(), value);
    return value;
}

} // namespace

TunnelReading readTunnel(std::string_view uapi) {
    TunnelReading reading;
    while (!uapi.empty()) {
        const auto end = uapi.find('\n');
        const auto line = uapi.substr(0, end);
        // A last line without '\n' gives npos, and the whole rest is consumed, so the loop ends.
        uapi.remove_prefix(end == std::string_view::npos ? uapi.size() : end + 1);
        const auto equals = line.find('=');
        if (equals == std::string_view::npos)
            continue;
        const auto key = line.substr(0, equals);
        const auto value = numberOf(line.substr(equals + 1));
        // Zero means that peer never shook hands and leaves the reading empty; with peers at 100
        // and 250, 250 is kept.
        if (key == "last_handshake_time_sec" && value > 0) {
            const auto seconds = static_cast<std::int64_t>(value);
            if (!reading.lastHandshake || *reading.lastHandshake < seconds)
                reading.lastHandshake = seconds;
        } else if (key == "rx_bytes") {
            // Summed: peers with rx_bytes 10 and 5 give 15.
            reading.receivedBytes += value;
        } else if (key == "tx_bytes") {
            reading.sentBytes += value;
        }
    }
    return reading;
}

Json statusReply(const TunnelReading& reading, std::int64_t now, std::int64_t waitingSince,
                 const std::string& dns) {
    // Handshake at 1000: still fresh at 1179, stale from 1180.
    const bool fresh =
        reading.lastHandshake && now - *reading.lastHandshake < handshakeLifetime.count();
    // waitingSince 2000 at now 2005, with the last handshake at 1900, is unanswered; a handshake
    // at 2001 answers it.
    const bool nudgeUnanswered = waitingSince > 0 &&
                                 now - waitingSince >= unreachableAfter.count() &&
                                 (!reading.lastHandshake || *reading.lastHandshake < waitingSince);
    Json reply = Json::object();
    // A stale handshake still counts as connected while no nudge went unanswered, since an idle
    // tunnel has no reason to shake hands.
    if (fresh || (reading.lastHandshake && !nudgeUnanswered)) {
        reply[contract::reply::state] = contract::state::connected;
    } else {
        reply[contract::reply::state] =
            reading.lastHandshake ? contract::state::reconnecting : contract::state::connecting;
        if (nudgeUnanswered)
            reply[contract::reply::reason] = "offline";
    }
    if (reading.lastHandshake)
        reply["handshakeSecondsAgo"] = now - *reading.lastHandshake;
    reply["receivedBytes"] = reading.receivedBytes;
    reply["sentBytes"] = reading.sentBytes;
    reply["dns"] = dns;
    return reply;
}

} // namespace lumivane::wireguard
