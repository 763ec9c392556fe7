/*
 * Checks a proxy core's configuration and program path before the privileged steps run them.
 * proxyConfigurationProblem walks the top-level keys, the single inbound, the outbounds and the
 * dns settings in turn and returns the first problem it finds as text, or nullopt when nothing is
 * wrong. keysWithin is the allow-list check shared by every level. proxyCoreProblem looks only at
 * the shape of the path and at its last name.
 */
#include "network_names.h"
#include "network_request.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <string>

namespace lumivane::network {
namespace {

// Only keys are checked, not their values. The first key missing from `allowed`, in the object's
// iteration order, is the problem. An empty object passes.
std::optional<std::string>
keysWithin(const Json& object, std::initializer_list<std::string_view> allowed, const char* where) {
    if (!object.is_object())
        return std::string(where) + " is not an object";
    for (const auto& [key, value] : object.items()) {
        bool known = false;
        for (const auto name : allowed)
            known = known || key == name;
        if (!known)
            return std::string(where) + ": key not allowed: " + key;
    }
    return std::nullopt;
}

// A missing listen, port or protocol compares as null and fails. The contents of settings and
// sniffing are not inspected here.
std::optional<std::string> inboundProblem(const Json& inbound) {
    if (auto problem = keysWithin(
            inbound,
            {"tag", "listen", "port", "protocol", "settings", "streamSettings", "sniffing"},
            "the inbound"))
        return problem;
    // Anything else listening would open the tunnel to other machines.
    if (inbound.value("listen", Json()) != Json("127.0.0.1") ||
        inbound.value("port", Json()) != Json(capturePort) ||
        inbound.value("protocol", Json()) != Json("dokodemo-door"))
        return "the inbound is not the capture's transparent one on loopback";
    // streamSettings may be absent. If it is present but not an object, keysWithin reports it.
    // Inside it, only sockopt is allowed, and sockopt may hold only tproxy.
    const Json stream = inbound.value("streamSettings", Json::object());
    if (auto problem = keysWithin(stream, {"sockopt"}, "the inbound's stream settings"))
        return problem;
    if (auto problem = keysWithin(stream.value("sockopt", Json::object()), {"tproxy"},
                                  "the inbound's socket options"))
        return problem;
    return std::nullopt;
}

// The tag, settings and mux values are not inspected here.
std::optional<std::string> outboundProblem(const Json& outbound) {
    if (auto problem = keysWithin(
            outbound, {"tag", "protocol", "settings", "streamSettings", "mux"}, "an outbound"))
        return problem;
    const Json protocol = outbound.value("protocol", Json());
    if (protocol != Json("vless") && protocol != Json("dns") && protocol != Json("blackhole"))
        return "an outbound protocol not allowed";
    // Unmarked, the core's own packets would be captured again, or leave past the kill switch
    // through another mark.
    const auto stream = outbound.find("streamSettings");
    // A missing streamSettings, a missing sockopt and a wrong mark all give the same message.
    if (stream == outbound.end() || !stream->is_object())
        return "an outbound without the core's mark";
    const auto options = stream->find("sockopt");
    if (options == stream->end() || !options->is_object() ||
        options->value("mark", Json()) != Json(proxyCoreMark))
        return "an outbound without the core's mark";
    // This runs after the mark check. A sockopt with the right mark and any other key still fails
    // here.
    if (auto problem = keysWithin(*options, {"mark"}, "an outbound's socket options"))
        return problem;
    return std::nullopt;
}

// Name servers given as plain IP addresses only: a name ("localhost" is the machine's own
// resolver) or a URL would have the core, running as root, ask somewhere its marked packets
// reach past the kill switch.
std::optional<std::string> dnsProblem(const Json& dns) {
    // Leaving out "servers" is allowed.
    if (auto problem = keysWithin(dns, {"servers"}, "the dns settings"))
        return problem;
    const auto servers = dns.find("servers");
    if (servers == dns.end())
        return std::nullopt;
    // An empty list passes.
    if (!servers->is_array() || servers->size() > 4)
        return "dns servers are not a list of at most 4";
    for (const auto& server : *servers) {
        in_addr v4{};
        in6_addr v6{};
        if (!server.is_string() ||
            (::inet_pton(AF_INET, server.get_ref<const std::string&>().c_str(), &v4) != 1 &&
             ::inet_pton(AF_INET6, server.get_ref<const std::string&>().c_str(), &v6) != 1))
            return "a dns server that is not an IP address";
    }
    return std::nullopt;
}

} // namespace

// The checks run in a fixed order: top-level keys, log, inbounds, outbounds, the types of dns and
// routing, and finally the dns contents. The contents of routing are checked only for being an
// object.
std::optional<std::string> proxyConfigurationProblem(const Json& configuration) {
    if (auto problem = keysWithin(configuration, {"log", "dns", "inbounds", "outbounds", "routing"},
                                  "the configuration"))
        return problem;
    // The core runs as root: it writes no log file.
    if (configuration.contains("log"))
        if (auto problem = keysWithin(configuration["log"], {"loglevel"}, "the log settings"))
            return problem;
    const auto inbounds = configuration.find("inbounds");
    // An empty inbound list or a list of two both fail here.
    if (inbounds == configuration.end() || !inbounds->is_array() || inbounds->size() != 1)
        return "exactly one inbound is needed";
    if (auto problem = inboundProblem(inbounds->front()))
        return problem;
    const auto outbounds = configuration.find("outbounds");
    // At most four outbounds are accepted, and each is checked in order. The first failing
    // outbound decides the message.
    if (outbounds == configuration.end() || !outbounds->is_array() || outbounds->empty() ||
        outbounds->size() > 4)
        return "between 1 and 4 outbounds are needed";
    for (const auto& outbound : *outbounds)
        if (auto problem = outboundProblem(outbound))
            return problem;
    for (const char* key : {"dns", "routing"})
        if (configuration.contains(key) && !configuration[key].is_object())
            return std::string(key) + " is not an object";
    // Whatever dnsProblem returns is the final result, because dns is the last check.
    if (configuration.contains("dns"))
        return dnsProblem(configuration["dns"]);
    return std::nullopt;
}

std::optional<std::string> proxyCoreProblem(std::string_view path) {
    // For example, "/usr/local/bin/xray" passes these checks. A relative path, or one holding a
    // "/../" segment, fails.
    if (!path.starts_with('/') || path.find("/../") != std::string_view::npos ||
        path.find('\0') != std::string_view::npos || path.size() > 4096)
        return "the core is not an absolute path";
    // rfind always finds a slash here, since the path was just required to start with one.
    const auto name = path.substr(path.rfind('/') + 1);
    if (name != "xray" && name != "v2ray")
        return "the core is neither xray nor v2ray";
    return std::nullopt;
}

} // namespace lumivane::network
