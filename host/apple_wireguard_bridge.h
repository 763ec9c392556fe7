#pragma once

#include "common/method_channel.h"

namespace lumivane {

// The host side of every vpn-channel method whose name begins with "wireguard", including names
// it does not know: it takes the call as the app sent it, arguments unread. Until the WireGuard
// tunnel is wired in, it answers each call not-implemented.
class AppleWireGuardBridge {
public:
    AppleWireGuardBridge() = default;
    virtual ~AppleWireGuardBridge() = default;

    AppleWireGuardBridge(const AppleWireGuardBridge&) = delete;
    AppleWireGuardBridge& operator=(const AppleWireGuardBridge&) = delete;

    virtual void handle(const MethodCall& call, const MethodResult& result);
};

} // namespace lumivane
