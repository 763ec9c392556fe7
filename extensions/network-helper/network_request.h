#pragma once

#include "common/json.h"

#include <optional>
#include <string>
#include <string_view>

// The requests the privileged network helper accepts: one JSON object per line, its "verb" one
// of a fixed set, every argument checked against what that verb may touch (network_names.h).
// The same check runs in the helper and, when the extension already runs as root, before the
// steps are taken in-process.
//
//   hello                                             {"ok", "uid"}
//   cleanup                                           removes leftovers of an earlier run
//   teardown                                          undoes this run's steps, newest first
//   startWireGuard      interface                     wireguard-go for the interface
//   configureWireGuard  interface, uapi               a "set=1" transaction (keys in hex)
//   readWireGuard       interface                     {"uapi"}: "get=1" without the secrets
//   addAddress          interface, address (CIDR)
//   setLinkUp           interface, mtu
//   addRoute            interface, destination (CIDR, prefix > 0), into the main table
//   routeAllTraffic     interface, family (4 or 6)    the reserved table, mark and two rules
//   setDns              interface, servers (1-16 IP addresses)   {"applied"}
//   blockOutsideTunnel  interface                     the kill-switch table; without an
//                                                     interface, around a running proxy core
//   allowOutsideTunnel                                the kill-switch table removed (turned off
//                                                     while the tunnel runs)
//   runProxyCore        core (absolute path), configuration (object)
//                                                     (re)starts the core with that configuration
//   readProxyCore                                     {"running"}
//   reachProxyServer                                  {"reachable"}: a TCP handshake with the
//                                                     running core's server, around the capture
//   captureTraffic                                    the capture table, mark, rule and table
namespace lumivane::network {

namespace verb {
inline constexpr const char* hello = "hello";
inline constexpr const char* cleanup = "cleanup";
inline constexpr const char* teardown = "teardown";
inline constexpr const char* startWireGuard = "startWireGuard";
inline constexpr const char* configureWireGuard = "configureWireGuard";
inline constexpr const char* readWireGuard = "readWireGuard";
inline constexpr const char* addAddress = "addAddress";
inline constexpr const char* setLinkUp = "setLinkUp";
inline constexpr const char* addRoute = "addRoute";
inline constexpr const char* routeAllTraffic = "routeAllTraffic";
inline constexpr const char* setDns = "setDns";
inline constexpr const char* blockOutsideTunnel = "blockOutsideTunnel";
inline constexpr const char* allowOutsideTunnel = "allowOutsideTunnel";
inline constexpr const char* runProxyCore = "runProxyCore";
inline constexpr const char* readProxyCore = "readProxyCore";
inline constexpr const char* reachProxyServer = "reachProxyServer";
inline constexpr const char* captureTraffic = "captureTraffic";
} // namespace verb

// Largest request line the helper reads; a configuration of 32 peers is far below it.
inline constexpr std::size_t maxRequestBytes = 256 * 1024;

// Why `request` is refused (a short English reason for logs and replies), or none when it may
// be carried out.
std::optional<std::string> requestProblem(const Json& request);

// Whether `text` is an address with a prefix length ("10.0.0.2/32", "fd00::/64").
bool isCidr(std::string_view text);

// Why a "set=1" body for wireguard-go is refused: only the keys of an interface with peers,
// values of their exact form, the mark reserved for this tunnel, and no blank line (which would
// end the transaction and let another operation follow).
std::optional<std::string> uapiProblem(std::string_view body);

// Why a proxy core configuration is refused: only the capture's one transparent inbound on
// loopback, outbounds that all carry the core's mark, no file the core would write.
std::optional<std::string> proxyConfigurationProblem(const Json& configuration);

// Why a core program path is refused (its file is checked apart, when it is started).
std::optional<std::string> proxyCoreProblem(std::string_view path);

// The answer of a "get=1" with the private and preshared keys removed, so they never leave the
// privileged side again.
std::string withoutSecrets(std::string_view answer);

} // namespace lumivane::network
