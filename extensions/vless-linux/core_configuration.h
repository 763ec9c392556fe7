#pragma once

#include "common/json.h"

#include <optional>
#include <string>
#include <vector>

namespace lumivane::vless {

// The proxy cores the tunnel runs: Xray-core takes every outbound the app accepts; Debian's
// v2ray (4.34) speaks VLESS over TLS with a raw TCP or WebSocket transport only.
enum class CoreKind { xray, v2ray };

struct Core {
    CoreKind kind = CoreKind::xray;
    std::string path;
};

// The outbound made ready for `core`: unchanged for Xray; for v2ray renamed where the older
// core names the same thing differently, the TLS fingerprint (which only changes how the
// handshake looks) dropped with a sentence added to `notices`. Throws FormatError with the
// user's sentence when the core cannot carry it as safely as asked (Reality, xhttp, Vision,
// VLESS encryption, anything it would silently ignore).
Json outboundForCore(const Json& outbound, CoreKind core, std::vector<std::string>* notices);

// The server the outbound names: host as written and port. Throws FormatError when missing.
struct ServerAddress {
    std::string host;
    int port = 0;
};
ServerAddress serverOf(const Json& outbound);

// The outbound with its server's `address` replaced by `ip` (looked up before the capture
// starts, so the core never needs a name lookup of its own); the TLS server name and the
// WebSocket host keep naming the server as written.
Json withServerAddress(const Json& outbound, const std::string& ip);

// The core's whole configuration around `outbound`: the transparent inbound receiving the
// captured traffic, DNS answered through the tunnel by `dnsServers`, and every outbound marked
// so that its own packets bypass the capture.
Json coreConfiguration(const Json& outbound, const std::vector<std::string>& dnsServers);

// The name servers asked through the tunnel when the configuration names none: public ones,
// since the machine's own (often its router's) cannot be reached from the server's side.
inline const std::vector<std::string> defaultDnsServers{"1.1.1.1", "8.8.8.8"};
inline constexpr std::size_t maxDnsServers = 4;

// The name servers of a tunnel configuration (the provider configuration's map, or a
// "reconnect" message): its "dns" list of 1 to 4 IP addresses, else the default. Throws
// FormatError with the user's sentence when "dns" is there but is no such list: a server the
// user chose is never replaced silently.
std::vector<std::string> dnsServersOf(const Json& configuration);

} // namespace lumivane::vless
