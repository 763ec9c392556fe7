/*
 * Reads a WireGuard configuration into a TunnelPlan and writes the plan out as the configuration
 * text wireguard-go's UAPI takes. readTunnelPlan parses the text through WireGuardConfig and walks
 * its normalised form line by line. Along the way it turns keys from base64 into hex and masks
 * each AllowedIPs entry to its network. fullTunnelFamilies and routes then split those networks
 * into default routes and specific ones. resolveEndpoint turns each peer's host into address:port,
 * and uapiConfiguration takes those endpoints in peer order, with the plan and a firewall mark.
 */
#include "wireguard_plan.h"

#include "domain/wireguard_config.h"

#include "common/base64.h"
#include "common/ip_address.h"
#include "common/uri.h"

#include <algorithm>
#include <arpa/inet.h>
#include <array>
#include <cstring>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>

namespace lumivane::wireguard {
namespace {

// Only spaces and tabs are stripped, from both ends.
std::string_view trimmed(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t'))
        text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t'))
        text.remove_suffix(1);
    return text;
}

// Each comma-separated item is trimmed and empty ones are dropped: "a, ,b," gives {"a", "b"}, and
// an empty value gives an empty list.
std::vector<std::string> listOf(std::string_view value) {
    std::vector<std::string> items;
    for (;;) {
        const auto comma = value.find(',');
        const auto item = trimmed(value.substr(0, comma));
        if (!item.empty())
            items.emplace_back(item);
        if (comma == std::string_view::npos)
            return items;
        value.remove_prefix(comma + 1);
    }
}

// Each byte becomes two lowercase digits, high nibble first: 0xA3 gives "a3". Text that does not
// decode as base64 gives an empty string.
std::string hexOfKey(std::string_view base64Key) {
    static constexpr char digits[] = "0123456789abcdef";
    const auto bytes = base64::decode(base64Key).value_or(std::string());
    std::string hex;
    hex.reserve(bytes.size() * 2);
    for (const unsigned char byte : bytes) {
        hex += digits[byte >> 4];
        hex += digits[byte & 0xf];
    }
    return hex;
}

// Digits accumulate left to right: "1420" gives ((1*10+4)*10+2)*10+0 = 1420.
int integer(std::string_view text) {
    int value = 0;
    for (const char c : text)
        value = value * 10 + (c - '0');
    return value;
}

} // namespace

std::string networkOf(std::string_view cidr) {
    const auto slash = cidr.find('/');
    if (slash == std::string_view::npos)
        return std::string(cidr);
    const auto address = IpAddress::parse(cidr.substr(0, slash));
    if (!address)
        return std::string(cidr);
    const int prefix = integer(cidr.substr(slash + 1));
    const auto bytes = address->bytes();
    // Room for an IPv6 address; IPv4 fills the first four bytes only.
    std::array<char, 16> masked{};
    std::memcpy(masked.data(), bytes.data(), bytes.size());
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        // With prefix 20, the bytes keep 8, 8, 4 and 0 bits. 0xff00 >> 4 is 0x0ff0, whose low byte
        // 0xf0 keeps the top four bits; shifts of 8 and 0 give 0xff and 0x00.
        const int bitsHere = std::clamp(prefix - static_cast<int>(i) * 8, 0, 8);
        masked[i] = static_cast<char>(static_cast<unsigned char>(masked[i]) &
                                      static_cast<unsigned char>(0xff00 >> bitsHere));
    }
    std::array<char, INET6_ADDRSTRLEN> text{};
    const int family = address->family() == IpAddress::Family::V4 ? AF_INET : AF_INET6;
    ::inet_ntop(family, masked.data(), text.data(), text.size());
    return std::string(text.data()) + "/" + std::to_string(prefix);
}

std::vector<int> TunnelPlan::fullTunnelFamilies() const {
    std::vector<int> families;
    for (const auto& peer : peers)
        for (const auto& network : peer.allowedIps) {
            if (!network.ends_with("/0"))
                continue;
            const int family = network.find(':') == std::string::npos ? 4 : 6;
            if (std::find(families.begin(), families.end(), family) == families.end())
                families.push_back(family);
        }
    return families;
}

// Every AllowedIPs network but the /0 ones, in first-seen order, with duplicates across peers
// dropped.
std::vector<std::string> TunnelPlan::routes() const {
    std::vector<std::string> found;
    for (const auto& peer : peers)
        for (const auto& network : peer.allowedIps)
            if (!network.ends_with("/0") &&
                std::find(found.begin(), found.end(), network) == found.end())
                found.push_back(network);
    return found;
}

TunnelPlan readTunnelPlan(std::string_view configuration) {
    // The app validated it already; the same rules again, since the text reached this process
    // from outside, and the normalised form the parser returns is all that is read below.
    const auto config = WireGuardConfig::parse(configuration);
    TunnelPlan plan;
    PeerPlan* peer = nullptr;
    // The normalised lines are section headers and "Key = Value" pairs; keys before the first
    // "[Peer]" belong to the interface.
    std::string_view text = config.canonicalText();
    while (!text.empty()) {
        const auto end = text.find('\n');
        const auto line = text.substr(0, end);
        text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
        // `peer` is taken afresh from each emplace_back, so it always points at the newest element
        // even after the vector reallocates.
        if (line == "[Peer]") {
            peer = &plan.peers.emplace_back();
            continue;
        }
        const auto equals = line.find(" = ");
        if (equals == std::string_view::npos)
            continue;
        const auto key = line.substr(0, equals);
        const auto value = line.substr(equals + 3);
        // Keys not named below are ignored, in either section.
        if (peer == nullptr) {
            if (key == "PrivateKey")
                plan.privateKeyHex = hexOfKey(value);
            else if (key == "Address")
                plan.addresses = listOf(value);
            else if (key == "DNS")
                plan.dns = listOf(value);
            else if (key == "MTU")
                plan.mtu = integer(value);
            else if (key == "ListenPort")
                plan.listenPort = integer(value);
        } else if (key == "PublicKey") {
            peer->publicKeyHex = hexOfKey(value);
        } else if (key == "PresharedKey") {
            peer->presharedKeyHex = hexOfKey(value);
        } else if (key == "Endpoint") {
            const auto uri = Uri::tryParse("udp://" + std::string(value));
            peer->endpointHost = uri->host();
            peer->endpointPort = static_cast<std::uint16_t>(*uri->port());
        } else if (key == "PersistentKeepalive") {
            peer->keepalive = integer(value);
        } else if (key == "AllowedIPs") {
            for (const auto& item : listOf(value))
                peer->allowedIps.push_back(networkOf(item));
        }
    }
    return plan;
}

std::string uapiConfiguration(const TunnelPlan& plan, const std::vector<std::string>& endpoints,
                              std::uint32_t mark) {
    // replace_peers=true drops any peer not listed. Each public_key line opens that peer's block,
    // and replace_allowed_ips=true clears its earlier networks before the allowed_ip lines.
    std::string body = "private_key=" + plan.privateKeyHex + "\n";
    if (plan.listenPort)
        body += "listen_port=" + std::to_string(*plan.listenPort) + "\n";
    body += "fwmark=" + std::to_string(mark) + "\nreplace_peers=true\n";
    for (std::size_t i = 0; i < plan.peers.size(); ++i) {
        const auto& peer = plan.peers[i];
        body += "public_key=" + peer.publicKeyHex + "\n";
        if (peer.presharedKeyHex)
            body += "preshared_key=" + *peer.presharedKeyHex + "\n";
        // Endpoints must follow peer order; fewer endpoints than peers throws std::out_of_range.
        body += "endpoint=" + endpoints.at(i) + "\n";
        body += "persistent_keepalive_interval=" + std::to_string(peer.keepalive) + "\n";
        body += "replace_allowed_ips=true\n";
        for (const auto& network : peer.allowedIps)
            body += "allowed_ip=" + network + "\n";
    }
    return body;
}

std::optional<std::string> resolveEndpoint(const PeerPlan& peer) {
    const std::string port = std::to_string(peer.endpointPort);
    if (const auto literal = IpAddress::parse(peer.endpointHost)) {
        // Appended in steps: GCC 12 at -O3 takes `"[" + std::string&&` for an overlapping copy
        // (-Wrestrict) and the optimised build stops there.
        if (literal->family() == IpAddress::Family::V6)
            return std::string("[").append(literal->toString()).append("]:").append(port);
        return literal->toString() + ":" + port;
    }
    addrinfo hints{};
    hints.ai_socktype = SOCK_DGRAM;
    // The port is numeric, so no service lookup is made, and only address families configured on
    // this machine are returned.
    hints.ai_flags = AI_NUMERICSERV | AI_ADDRCONFIG;
    addrinfo* found = nullptr;
    if (::getaddrinfo(peer.endpointHost.c_str(), port.c_str(), &hints, &found) != 0 ||
        found == nullptr)
        return std::nullopt;
    std::array<char, INET6_ADDRSTRLEN> text{};
    std::optional<std::string> endpoint;
    if (found->ai_family == AF_INET) {
        const auto* address = reinterpret_cast<const sockaddr_in*>(found->ai_addr);
        ::inet_ntop(AF_INET, &address->sin_addr, text.data(), text.size());
        endpoint = std::string(text.data()) + ":" + port;
    } else if (found->ai_family == AF_INET6) {
        const auto* address = reinterpret_cast<const sockaddr_in6*>(found->ai_addr);
        ::inet_ntop(AF_INET6, &address->sin6_addr, text.data(), text.size());
        endpoint = std::string("[").append(text.data()).append("]:").append(port);
    }
    ::freeaddrinfo(found);
    // Only the first result is used; none when the lookup fails or that result is neither IPv4 nor
    // IPv6.
    return endpoint;
}

} // namespace lumivane::wireguard
