#pragma once

#include "apple_wireguard_bridge.h"
#include "call_arguments.h"
#include "common/method_channel.h"
#include "host_facilities.h"
#include "tunnel_controller.h"

#include <QObject>

#include <exception>
#include <functional>
#include <iosfwd>
#include <memory>
#include <variant>

namespace lumivane {

struct AppleVPNBridgeOptions {
    // The tunnel work; none: PendingTunnelController.
    std::unique_ptr<TunnelController> tunnels;
    // none: a bridge without the WireGuard tunnel, answering not-implemented.
    std::unique_ptr<AppleWireGuardBridge> wireguard;
    // Receives one line per incoming call naming its method, and nothing else: the arguments
    // carry access tokens and tunnel configurations. None: no log.
    std::ostream* callLog = nullptr;
    // The answer to "isTv": a TV-style device signs in by QR code.
    bool tv = false;
    // An application store distributes the app: "isDirectDistribution" answers false.
    bool storeDistribution = false;
};

// The host's side of the vpn channel "online.lumivane/vpn". It forwards the WireGuard methods,
// guards "connect" against overlapping itself and the quit, answers the host facilities itself
// and hands the tunnel methods to the tunnel controller. Lives on the main thread, and every
// reply of asynchronous work is handed to the channel from there.
class AppleVPNBridge : public QObject {
public:
    AppleVPNBridge(MessengerEndpoint& messenger, WindowFacility& window,
                   ExtensionSettings& extensionSettings, AppleVPNBridgeOptions options = {});
    ~AppleVPNBridge() override;

    AppleVPNBridge(const AppleVPNBridge&) = delete;
    AppleVPNBridge& operator=(const AppleVPNBridge&) = delete;

    AppleWireGuardBridge& wireguard() { return *wireguard_; }

    // The tunnel work's gates, as the bridge tests them (see ChannelGates).
    bool operation() const { return tunnels_->gates().connectRunning; }
    bool isQuitting() const { return tunnels_->gates().quitting; }
    void setQuitting(bool quitting) { tunnels_->gates().quitting = quitting; }

private:
    using Handler = void (AppleVPNBridge::*)(const CallArguments&, const MethodResult&);
    using Outcome = std::variant<Json, std::exception_ptr>;

    void handle(const MethodCall& call, const MethodResult& result);

    void handleStatus(const CallArguments& arguments, const MethodResult& result);
    void handleConnect(const CallArguments& arguments, const MethodResult& result);
    void handleDisconnect(const CallArguments& arguments, const MethodResult& result);
    void handleConfigureProtection(const CallArguments& arguments, const MethodResult& result);
    void handleNotify(const CallArguments& arguments, const MethodResult& result);
    void handleControlRequest(const CallArguments& arguments, const MethodResult& result);
    void handleMeasureLatency(const CallArguments& arguments, const MethodResult& result);
    void handleShowWindow(const CallArguments& arguments, const MethodResult& result);
    void handleMacosPermissionSettings(const CallArguments& arguments, const MethodResult& result);
    void handleDistributionInfo(const CallArguments& arguments, const MethodResult& result);
    void handleIsDirectDistribution(const CallArguments& arguments, const MethodResult& result);
    void handleIsTv(const CallArguments& arguments, const MethodResult& result);

    // Runs `work` and answers `result` with its outcome from the main thread. With `endsConnect`
    // the connect gate opens again just before that answer.
    void answerLater(std::function<QCoro::Task<Json>()> work, const MethodResult& result,
                     bool endsConnect = false);
    void deliver(const MethodResult& result, const Outcome& outcome, bool endsConnect);

    MethodChannel channel_;
    std::unique_ptr<TunnelController> tunnels_;
    std::unique_ptr<AppleWireGuardBridge> wireguard_;
    WindowFacility& window_;
    ExtensionSettings& extensionSettings_;
    std::ostream* callLog_;
    bool tv_;
    bool storeDistribution_;
};

} // namespace lumivane
