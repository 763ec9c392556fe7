/*
 * Decides, before anything privileged runs, whether a helper request may be carried out.
 * requestProblem requires an object with a text verb and dispatches on that verb. Each verb allows
 * only its own keys, and each value must have its exact form, checked with the small text and
 * number tests above it. The first problem found is returned as a short reason. isCidr and
 * uapiProblem are also usable on their own, and withoutSecrets filters wireguard-go's read answers
 * on their way out.
 */
#include "network_request.h"

#include "network_names.h"

#include "common/hex.h"
#include "common/ip_address.h"

#include <charconv>
#include <cstdint>
#include <string>

namespace lumivane::network {
namespace {

// Accepts only decimal digits that fill the whole text. Capping it at 19 digits means every
// accepted value fits in 64 bits, since 9999999999999999999 is below 2^64 (about 1.8×10^19). A
// sign, a space or any trailing character gives none.
std::optional<std::uint64_t> decimalNumber(std::string_view text) {
    std::uint64_t value = 0;
    if (text.empty() || text.size() > 19)
        return std::nullopt;
    const auto* end = text.data() + text.size();
    const auto [ptr, ec] = std::from_chars(text.data(), end, value);
    if (ec != std::errc{} || ptr != end)
        return std::nullopt;
    return value;
}

// A 32-byte key written as 64 hex digits. Uppercase A to F are refused even where hexDigitValue
// takes them, so only lowercase keys pass.
bool isHexKey(std::string_view text) {
    if (text.size() != 64)
        return false;
    for (const char c : text)
        if (hexDigitValue(c) < 0 || (c >= 'A' && c <= 'F'))
            return false;
    return true;
}

// "1.2.3.4:51820" or "[2001:db8::1]:51820": wireguard-go takes no host names.
bool isEndpoint(std::string_view text) {
    // The last colon splits off the port, so the colons inside a bracketed IPv6 host stay with the
    // host. "[2001:db8::1]:51820" gives port 51820 and host 2001:db8::1. An unbracketed "::1:80"
    // leaves host "::1", which parseV4 refuses.
    const auto colon = text.rfind(':');
    if (colon == std::string_view::npos)
        return false;
    const auto port = decimalNumber(text.substr(colon + 1));
    if (!port || *port < 1 || *port > 65535)
        return false;
    auto host = text.substr(0, colon);
    if (host.starts_with('[')) {
        if (!host.ends_with(']'))
            return false;
        const auto address = IpAddress::parseV6(host.substr(1, host.size() - 2));
        return address.has_value();
    }
    return IpAddress::parseV4(host).has_value();
}

bool inRange(std::string_view text, std::uint64_t low, std::uint64_t high) {
    const auto value = decimalNumber(text);
    return value && *value >= low && *value <= high;
}

bool isText(const Json& request, const char* key) {
    const auto it = request.find(key);
    return it != request.end() && it->is_string();
}

std::string text(const Json& request, const char* key) {
    return request.at(key).get<std::string>();
}

std::optional<std::string> interfaceProblem(const Json& request) {
    if (!isText(request, "interface") || !isWireGuardInterface(text(request, "interface")))
        return "the interface is not one of this tunnel's";
    return std::nullopt;
}

// "verb" is always allowed besides the listed names. With only {"interface"} allowed,
// {"verb":"startWireGuard","interface":"lvwg0","mtu":1420} is refused as unexpected argument mtu.
std::optional<std::string> onlyKeys(const Json& request,
                                    std::initializer_list<std::string_view> allowed) {
    for (const auto& [key, value] : request.items()) {
        bool known = key == "verb";
        for (const auto name : allowed)
            known = known || key == name;
        if (!known)
            return "unexpected argument " + key;
    }
    return std::nullopt;
}

} // namespace

bool isCidr(std::string_view value) {
    const auto slash = value.find('/');
    if (slash == std::string_view::npos)
        return false;
    const auto address = IpAddress::parse(value.substr(0, slash));
    if (!address)
        return false;
    return inRange(value.substr(slash + 1), 0,
                   address->family() == IpAddress::Family::V4 ? 32 : 128);
}

// After the size check, exactly one final break is cut off and each line must hold "=" with an
// allowed key. A blank line has no "=" and is therefore refused. For example, "listen_port=1\n\n"
// becomes "listen_port=1\n", whose second, empty line fails.
std::optional<std::string> uapiProblem(std::string_view body) {
    if (body.empty() || body.size() > maxRequestBytes)
        return "empty or oversized configuration";
    if (!body.ends_with('\n'))
        return "configuration lines must end with a line break";
    body.remove_suffix(1);
    for (;;) {
        const auto end = body.find('\n');
        const auto line = body.substr(0, end);
        const auto equals = line.find('=');
        if (equals == std::string_view::npos)
            return "a configuration line without a value";
        const auto key = line.substr(0, equals);
        const auto value = line.substr(equals + 1);
        // Each key has its own check. fwmark must equal std::to_string of wireGuardMark, which is
        // decimal, so any other mark or a hex spelling fails. An unknown key is refused outright,
        // not just marked bad.
        bool good = false;
        if (key == "private_key" || key == "public_key" || key == "preshared_key")
            good = isHexKey(value);
        else if (key == "listen_port")
            good = inRange(value, 0, 65535);
        else if (key == "fwmark")
            good = value == std::to_string(wireGuardMark);
        else if (key == "replace_peers" || key == "replace_allowed_ips")
            good = value == "true";
        else if (key == "endpoint")
            good = isEndpoint(value);
        else if (key == "persistent_keepalive_interval")
            good = inRange(value, 0, 65535);
        else if (key == "allowed_ip")
            good = isCidr(value);
        else
            return "configuration key not allowed: " + std::string(key);
        if (!good)
            return "bad value for " + std::string(key);
        if (end == std::string_view::npos)
            return std::nullopt;
        body.remove_prefix(end + 1);
    }
}

// Each line is taken together with its own break, so kept lines and the empty line that ends the
// answer stay intact; a final line without a break is taken whole. Lines beginning private_key= or
// preshared_key= are dropped entirely.
std::string withoutSecrets(std::string_view answer) {
    std::string kept;
    kept.reserve(answer.size());
    while (!answer.empty()) {
        const auto end = answer.find('\n');
        const auto line = answer.substr(0, end == std::string_view::npos ? answer.size() : end + 1);
        if (!line.starts_with("private_key=") && !line.starts_with("preshared_key="))
            kept += line;
        answer.remove_prefix(line.size());
    }
    return kept;
}

// Verbs that take no interface are settled first, and blockOutsideTunnel goes there only when it
// has no interface key. Every later verb needs a valid interface before its own keys are checked.
// So an unknown verb with a bad interface gets the interface reason, not "unknown verb".
std::optional<std::string> requestProblem(const Json& request) {
    if (!request.is_object() || !isText(request, "verb"))
        return "a request is an object naming its verb";
    const std::string name = text(request, "verb");
    if (name == verb::hello || name == verb::cleanup || name == verb::teardown)
        return onlyKeys(request, {});
    if (name == verb::readProxyCore || name == verb::reachProxyServer ||
        name == verb::captureTraffic || name == verb::allowOutsideTunnel)
        return onlyKeys(request, {});
    if (name == verb::runProxyCore) {
        if (auto problem = onlyKeys(request, {"core", "configuration"}))
            return problem;
        if (!isText(request, "core"))
            return "no core program";
        if (auto problem = proxyCoreProblem(text(request, "core")))
            return problem;
        const auto configuration = request.find("configuration");
        if (configuration == request.end())
            return "no core configuration";
        return proxyConfigurationProblem(*configuration);
    }
    if (name == verb::blockOutsideTunnel && !request.contains("interface"))
        return onlyKeys(request, {});
    if (name == verb::startWireGuard || name == verb::readWireGuard ||
        name == verb::blockOutsideTunnel) {
        if (auto problem = onlyKeys(request, {"interface"}))
            return problem;
        return interfaceProblem(request);
    }
    if (auto problem = interfaceProblem(request))
        return problem;
    if (name == verb::configureWireGuard) {
        if (auto problem = onlyKeys(request, {"interface", "uapi"}))
            return problem;
        if (!isText(request, "uapi"))
            return "no configuration";
        return uapiProblem(text(request, "uapi"));
    }
    if (name == verb::addAddress) {
        if (auto problem = onlyKeys(request, {"interface", "address"}))
            return problem;
        if (!isText(request, "address") || !isCidr(text(request, "address")))
            return "the address is not an address with a prefix length";
        return std::nullopt;
    }
    if (name == verb::setLinkUp) {
        if (auto problem = onlyKeys(request, {"interface", "mtu"}))
            return problem;
        const auto mtu = request.find("mtu");
        // Both bounds are inclusive: 576 and 9000 pass, while 575 and 9001 do not. A non-integer
        // such as 1420.5 fails is_number_integer before any comparison.
        if (mtu == request.end() || !mtu->is_number_integer() || *mtu < 576 || *mtu > 9000)
            return "the MTU is not between 576 and 9000";
        return std::nullopt;
    }
    if (name == verb::addRoute) {
        if (auto problem = onlyKeys(request, {"interface", "destination"}))
            return problem;
        if (!isText(request, "destination") || !isCidr(text(request, "destination")))
            return "the destination is not an address with a prefix length";
        // A default route goes through routeAllTraffic, never into the main table.
        if (text(request, "destination").ends_with("/0"))
            return "a default route is not a plain route";
        return std::nullopt;
    }
    if (name == verb::routeAllTraffic) {
        if (auto problem = onlyKeys(request, {"interface", "family"}))
            return problem;
        const auto family = request.find("family");
        if (family == request.end() || !family->is_number_integer() ||
            (*family != 4 && *family != 6))
            return "the family is neither 4 nor 6";
        return std::nullopt;
    }
    if (name == verb::setDns) {
        if (auto problem = onlyKeys(request, {"interface", "servers"}))
            return problem;
        const auto servers = request.find("servers");
        // An absent or non-array value, an empty list and 17 servers are all refused. Each entry
        // must then be a string that IpAddress::parse accepts, so host names are refused.
        if (servers == request.end() || !servers->is_array() || servers->empty() ||
            servers->size() > 16)
            return "between 1 and 16 servers are needed";
        for (const auto& server : *servers)
            if (!server.is_string() || !IpAddress::parse(server.get<std::string>()))
                return "a server is not an IP address";
        return std::nullopt;
    }
    return "unknown verb";
}

} // namespace lumivane::network
