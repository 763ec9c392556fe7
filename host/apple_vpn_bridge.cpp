#include "apple_vpn_bridge.h"

namespace lumivane {

AppleVPNBridge::AppleVPNBridge(MessengerEndpoint& messenger)
    : channel_(messenger, QStringLiteral("online.lumivane/vpn")) {
    channel_.setMethodCallHandler(
        [this](const MethodCall& call, MethodResult result) { handle(call, result); });
}

AppleVPNBridge::~AppleVPNBridge() {
    channel_.clearMethodCallHandler();
}

void AppleVPNBridge::handle(const MethodCall& call, const MethodResult& result) {
    const std::string& method = call.method;
    if (method == "configureProtection")
        result.success(nullptr);
    else if (method == "isDirectDistribution")
        result.success(true);
    else if (method == "isTv")
        result.success(false);
    else if (method == "status")
        result.success(Json{{"state", "disconnected"}});
    else
        result.notImplemented();
}

} // namespace lumivane
