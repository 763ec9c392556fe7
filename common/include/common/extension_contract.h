#pragma once

#include <chrono>
#include <cstddef>
#include <string>
#include <string_view>

// What the host and the two packet-tunnel extensions agree on. The extensions are built
// elsewhere (here only stand-ins speak the same contract), so every name both sides read lives
// in this one place instead of being repeated as literals.
namespace lumivane::extension_contract {

// Application group whose shared container both the host and the WireGuard extension see.
inline constexpr const char* applicationGroup = "JDMRVKTNPA.online.lumivane.direct";

// Where an extension bundle sits inside the application, and what its information file must say
// for an activation to accept it.
inline constexpr const char* bundleDirectory = "Contents/Library/SystemExtensions/";
inline constexpr const char* bundleSuffix = ".systemextension";
inline constexpr const char* infoBundleIdentifier = "CFBundleIdentifier";
inline constexpr const char* infoUsageDescription = "NSSystemExtensionUsageDescription";

// "Contents/Library/SystemExtensions/<identifier>.systemextension".
inline std::string bundlePath(std::string_view identifier) {
    std::string path(bundleDirectory);
    path.append(identifier);
    path.append(bundleSuffix);
    return path;
}

// Provider messages are JSON objects that name what they ask for under this key.
inline constexpr const char* methodKey = "method";

namespace message {
inline constexpr const char* status = "status";
inline constexpr const char* setProtection = "setProtection";
inline constexpr const char* reconnect = "reconnect";
inline constexpr const char* repair = "repair";
inline constexpr const char* controlRequest = "controlRequest";
} // namespace message

// Keys the host puts into provider configurations and messages besides `methodKey`.
namespace key {
inline constexpr const char* killSwitch = "killSwitch";
inline constexpr const char* outbound = "outbound";
// The HTTP method of a forwarded control request; "method" already names the message.
inline constexpr const char* httpMethod = "httpMethod";
} // namespace key

// Keys of the extensions' replies that the host (or the app, through the host) reads.
namespace reply {
inline constexpr const char* state = "state";
inline constexpr const char* generation = "generation";
inline constexpr const char* pathGeneration = "pathGeneration";
inline constexpr const char* reason = "reason";
inline constexpr const char* error = "error";
inline constexpr const char* recovering = "recovering";
inline constexpr const char* errorKind = "errorKind";
inline constexpr const char* success = "success";
// A control request's answer: {"status": integer, "body": text}.
inline constexpr const char* status = "status";
inline constexpr const char* body = "body";
} // namespace reply

// Tunnel states as extensions and the host report them. Extensions may report others.
namespace state {
inline constexpr const char* connected = "connected";
inline constexpr const char* connecting = "connecting";
inline constexpr const char* reconnecting = "reconnecting";
inline constexpr const char* blocked = "blocked";
inline constexpr const char* disconnecting = "disconnecting";
inline constexpr const char* disconnected = "disconnected";
} // namespace state

// What a control request answers when no extension (or no usable reply) carried it.
inline constexpr int controlUnavailableStatus = 503;
inline constexpr const char* controlUnavailableBody = "control_unavailable";

// How long the host waits for a VLESS extension's reply to a provider message.
inline constexpr std::chrono::seconds providerReplyLimit{22};

// The VLESS (Xray) tunnel.
namespace vless {
inline constexpr const char* identifier = "online.lumivane.lumivane.tunnel.system";
inline constexpr const char* serverAddress = "Lumivane";
// The provider configuration is {"lumivane": the connect configuration}.
inline constexpr const char* configurationKey = "lumivane";
// The only outbound protocol the extension is given.
inline constexpr const char* outboundProtocol = "vless";
// Limit of the connect configuration's binary property-list form.
inline constexpr std::size_t maxConfigurationBytes = 2'097'152;
} // namespace vless

// The WireGuard tunnel.
namespace wireguard {
inline constexpr const char* identifier = "online.lumivane.lumivane.wireguard.system";
inline constexpr const char* serverAddress = "Lumivane WireGuard";
inline constexpr const char* profileDescription = "Lumivane WireGuard";
// The provider configuration is {"killSwitch": boolean, "wireguardConfiguration": text}; a
// stop removes the configuration text again.
inline constexpr const char* configurationKey = "wireguardConfiguration";
inline constexpr std::size_t maxConfigurationBytes = 65'536;
// The WireGuard extension is asked for its state with this bare text, not a JSON object.
inline constexpr const char* statusMessage = "status";
// A file the host removes from the shared container at every stop.
inline constexpr const char* leftoverConfigurationFile = "wireguard.conf";
} // namespace wireguard

} // namespace lumivane::extension_contract
