#pragma once

#include "common/method_channel.h"

namespace lumivane {

// The host's side of the vpn channel "online.lumivane/vpn". It answers the host facilities
// itself; the tunnel methods arrive with the tunnel controller.
class AppleVPNBridge {
public:
    explicit AppleVPNBridge(MessengerEndpoint& messenger);
    ~AppleVPNBridge();

    AppleVPNBridge(const AppleVPNBridge&) = delete;
    AppleVPNBridge& operator=(const AppleVPNBridge&) = delete;

private:
    void handle(const MethodCall& call, const MethodResult& result);

    MethodChannel channel_;
};

} // namespace lumivane
