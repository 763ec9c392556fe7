#pragma once

#include "common/errors.h"
#include "common/json.h"
#include "common/method_channel.h"
#include "common/vpn_channel.h"
#include "domain/node.h"

#include <QCoro/QCoroTask>

#include <chrono>
#include <optional>
#include <string>

namespace lumivane {

inline constexpr const char* vpnChannelName = vpn_channel::channelName;
inline constexpr const char* trayChannelName = "online.lumivane/tray";

// What the host answered to a backend request it carried.
struct ControlResponse {
    int status = 503;
    std::string body;
};

// The host did not answer a "connect" in time: starting the tunnel failed, whatever the
// internet connection is doing.
class ConnectTimeoutError : public TimeoutError {
public:
    using TimeoutError::TimeoutError;
};

// How long each kind of vpn-channel call may go unanswered.
struct NativeVpnLimits {
    std::chrono::milliseconds call{std::chrono::seconds(30)};
    // Connecting may include the user approving the tunnel extension.
    std::chrono::milliseconds connect{std::chrono::seconds(120)};
    // Longer than the host's own limits on a backend request (60 seconds at most).
    std::chrono::milliseconds control{std::chrono::seconds(75)};
};

// The UI side of the vpn channel. Every call has a time limit: a host that never answers must
// not leave the app waiting forever (a poll that never ends would stop all later polls).
class NativeVpn {
public:
    using Limits = NativeVpnLimits;

    explicit NativeVpn(MethodChannel& channel, Limits limits = {})
        : channel_(&channel), limits_(limits) {}

    // The method with its arguments unchanged; the raw reply.
    QCoro::Task<Json> invoke(const std::string& method, const Json& arguments = nullptr);

    // The host's tunnel state map. A null reply means the host knows nothing: `Unavailable`. A
    // reply that is not a map fails with ChannelError.
    QCoro::Task<vpn_channel::StatusReport> status();

    // Asks the host to connect the VLESS tunnel to `node`. Completes when the host accepted the
    // request. The outbound is validated before anything is sent. An unanswered request fails
    // with ConnectTimeoutError. Callers run it through the WireGuard runtime's `connectXray`, so
    // a running WireGuard tunnel is stopped first and a newer connect wins.
    QCoro::Task<void> connect(const Node& node, bool killSwitch);

    // Asks the host to start the WireGuard tunnel with a normalised configuration, with the time
    // limit of a connect (the extension may need the user's approval first).
    QCoro::Task<void> connectWireGuard(const std::string& configuration, bool killSwitch);

    // Completes when the host accepted the request.
    QCoro::Task<void> disconnect();

    // A backend request carried by the host: inside the running tunnel, else directly.
    QCoro::Task<ControlResponse> control(const std::string& path, const std::string& method = "GET",
                                         std::optional<std::string> body = std::nullopt,
                                         std::optional<std::string> token = std::nullopt);

private:
    MethodChannel* channel_;
    Limits limits_;
};

} // namespace lumivane
