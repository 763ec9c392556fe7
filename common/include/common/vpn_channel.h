#pragma once

#include "common/json.h"

#include <QObject>

#include <optional>
#include <string>
#include <string_view>

// The vpn channel between the app and the host: its name, its methods, and the tunnel state map
// that "status" answers. The host builds that map from the VLESS extension's own status reply,
// passing the extension's map through whole, so one reading serves both boundaries; its keys and
// state names are those of the extension contract.
namespace lumivane::vpn_channel {
Q_NAMESPACE

inline constexpr const char* channelName = "online.lumivane/vpn";

namespace method {
inline constexpr const char* status = "status";
inline constexpr const char* connect = "connect";
inline constexpr const char* disconnect = "disconnect";
inline constexpr const char* configureProtection = "configureProtection";
inline constexpr const char* notify = "notify";
inline constexpr const char* controlRequest = "controlRequest";
inline constexpr const char* measureLatency = "measureLatency";
inline constexpr const char* showWindow = "showWindow";
inline constexpr const char* macosPermissionSettings = "macosPermissionSettings";
inline constexpr const char* distributionInfo = "distributionInfo";
inline constexpr const char* isDirectDistribution = "isDirectDistribution";
inline constexpr const char* isTv = "isTv";
} // namespace method

// The WireGuard methods: every name beginning with "wireguard" goes to the WireGuard bridge.
namespace wireguard_method {
inline constexpr const char* prefix = "wireguard";
inline constexpr const char* connect = "wireguardConnect";
inline constexpr const char* disconnect = "wireguardDisconnect";
inline constexpr const char* status = "wireguardStatus";
inline constexpr const char* binding = "wireguardBinding";
inline constexpr const char* bindingStatus = "wireguardBindingStatus";
inline constexpr const char* permissionStatus = "wireguardPermissionStatus";
inline constexpr const char* requestPermission = "wireguardRequestPermission";
} // namespace wireguard_method

// The VLESS tunnel's state. `Unavailable` never crosses the channel: the app takes it when the
// host answered null or not at all. `Other` is a state an extension reported that this side does
// not know; it counts as a tunnel that is not running.
enum class TunnelState {
    Disconnected,
    Connecting,
    Connected,
    Reconnecting,
    Blocked,
    Disconnecting,
    Unavailable,
    Other,
};
Q_ENUM_NS(TunnelState)

// The name the app gives `Unavailable`; the other names are the extension contract's.
inline constexpr const char* unavailableStateName = "unavailable";

// The wire name; empty for `Other`, whose name only the report that carried it knows.
std::string_view stateName(TunnelState state);
// `Other` for every name that is not one of the states above.
TunnelState tunnelStateNamed(std::string_view name);

// The user asked for this tunnel and it has not been stopped: a press of the button stops it.
bool wantsConnection(TunnelState state);
// A network reason ("no_network", ...) explains these states and no other.
bool reasonApplies(TunnelState state);

// The reason the host gives when the tunnel is up but its traffic check failed.
inline constexpr const char* tunnelNotReadyReason = "tunnel_not_ready";

// Errors of this kind come from inside the running tunnel, not from the subscription.
inline constexpr const char* runtimeErrorKind = "runtime";

// The status map, read with every field's type checked. A field of the wrong type, an empty
// reason and every key not named here stay in `others` as received, so a map read and written
// again keeps all it held, also what only a later peer understands.
struct StatusReport {
    // A map without a textual "state" reads as `Disconnected`.
    TunnelState state = TunnelState::Disconnected;
    // The name as reported when `state` is `Other`; empty otherwise.
    std::string otherState;
    // Non-empty only.
    std::optional<std::string> reason;
    std::optional<std::string> error;
    std::optional<bool> recovering;
    std::optional<std::string> errorKind;
    Json others = Json::object();

    static StatusReport fromJson(const Json& map);
    // "state" first, then the fields above in their order, then `others` in theirs.
    Json toJson() const;

    // The state's wire name, also for `Other`.
    std::string stateText() const;
    // An "error" of any kind but null, also one that is not text and so has none to show.
    bool reportsError() const;
    bool isRecovering() const { return recovering.value_or(false); }
    bool runtimeFault() const { return errorKind == runtimeErrorKind; }

    bool operator==(const StatusReport&) const = default;
};

// Reports the host builds itself.
StatusReport reportOf(TunnelState state);
// A tunnel the system reports down, with the last disconnect error it knew: "error" is then
// always present, null when there was none.
StatusReport disconnectedWithError(std::optional<std::string> error);

} // namespace lumivane::vpn_channel
