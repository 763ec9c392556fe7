#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace lumivane::wireguard {

struct PeerPlan {
    std::string publicKeyHex;
    std::optional<std::string> presharedKeyHex;
    // As written: a host name, an IPv4 address or an IPv6 address (no brackets).
    std::string endpointHost;
    std::uint16_t endpointPort = 0;
    int keepalive = 0;
    // Networks, host bits cleared ("10.0.0.0/24").
    std::vector<std::string> allowedIps;
};

// What a validated configuration asks of the system, read from its normalised text.
struct TunnelPlan {
    std::string privateKeyHex;
    std::optional<int> listenPort;
    int mtu = 1420;
    std::vector<std::string> addresses;
    std::vector<std::string> dns;
    std::vector<PeerPlan> peers;

    // The address families (4, 6) whose whole traffic goes through the tunnel: an allowed
    // network of prefix length 0.
    std::vector<int> fullTunnelFamilies() const;
    // Allowed networks other than the default ones, each once, in file order.
    std::vector<std::string> routes() const;
};

// Validates `configuration` with the app's WireGuard rules and reads it. Throws FormatError with
// the user's sentence on a configuration the app would refuse.
TunnelPlan readTunnelPlan(std::string_view configuration);

// "10.0.0.1/24" → "10.0.0.0/24"; the text unchanged when it is not an address with a prefix.
std::string networkOf(std::string_view cidr);

// The "set=1" body for wireguard-go: keys in hex, `endpoints` (one "ip:port" per peer, IPv6 in
// brackets) in place of the names, and the tunnel's mark on its own packets.
std::string uapiConfiguration(const TunnelPlan& plan, const std::vector<std::string>& endpoints,
                              std::uint32_t mark);

// The endpoint of `peer` as an address wireguard-go takes, looked up when it is a name; none
// when the name does not resolve.
std::optional<std::string> resolveEndpoint(const PeerPlan& peer);

} // namespace lumivane::wireguard
