#pragma once

#include <cstdint>
#include <string_view>

// What the privileged network steps may touch: only interfaces, marks, routing tables, rule
// priorities and firewall tables reserved here. The helper refuses every other name or number,
// and the clean-up after a crash removes exactly these, so nothing else on the machine is ever
// changed by it.
namespace lumivane::network {

// Interface names: this prefix and one to four digits ("lvwg0"), well under the kernel's 15.
inline constexpr std::string_view wireGuardPrefix = "lvwg";
inline constexpr std::size_t maxInterfaceDigits = 4;

// The mark wireguard-go puts on its own encrypted packets, the routing table that sends
// everything else into the tunnel, and the rule priorities of the two rules that choose it
// (the way wg-quick sets up a full tunnel, with numbers of our own).
inline constexpr std::uint32_t wireGuardMark = 0x4c56;
inline constexpr std::uint32_t wireGuardTable = 0x4c56;
inline constexpr std::uint32_t suppressRulePriority = 0x4c54;
inline constexpr std::uint32_t tunnelRulePriority = 0x4c55;

// The kill switch: one nftables table, replaced whole.
inline constexpr std::string_view guardFamily = "inet";
inline constexpr std::string_view guardTable = "lumivane_guard";

// The proxy core of the VLESS tunnel: the mark its own outgoing packets carry (they bypass
// the capture and the kill switch), the mark and routing table that hand the captured traffic
// to the loopback interface, the priority of the rule choosing that table, and the loopback
// port of the core's transparent inbound.
inline constexpr std::uint32_t proxyCoreMark = 0x4c58;
inline constexpr std::uint32_t captureMark = 0x4c57;
inline constexpr std::uint32_t captureTable = 0x4c57;
inline constexpr std::uint32_t captureRulePriority = 0x4c53;
inline constexpr std::uint16_t capturePort = 0x4c57;

// The capture of the machine's traffic: one nftables table, removed whole.
inline constexpr std::string_view captureTableName = "lumivane_capture";

// Where the core's configuration is written, readable by root only.
inline constexpr std::string_view proxyCoreFolder = "/run/lumivane-proxy";

// Where wireguard-go puts its control sockets ("<name>.sock").
inline constexpr std::string_view wireGuardSocketFolder = "/run/wireguard";

// Present from a run's first change until its teardown is done: a clean-up finding neither it
// nor an interface of ours has nothing to do.
inline constexpr std::string_view changesMarker = "/run/wireguard/.lumivane-changes";

// Whether `name` is one of ours: the prefix and 1 to 4 digits.
constexpr bool isWireGuardInterface(std::string_view name) {
    if (!name.starts_with(wireGuardPrefix))
        return false;
    const auto digits = name.substr(wireGuardPrefix.size());
    if (digits.empty() || digits.size() > maxInterfaceDigits)
        return false;
    for (const char c : digits)
        if (c < '0' || c > '9')
            return false;
    return true;
}

} // namespace lumivane::network
