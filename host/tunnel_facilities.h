#pragma once

#include "apple_wireguard_bridge.h"
#include "direct_extension_activator.h"
#include "direct_latency.h"
#include "direct_request.h"
#include "extension_privilege.h"
#include "vless_tunnel_controller.h"

#include "platform/platform.h"

#include <memory>

namespace lumivane {

// What the tunnels run on: the platform's facilities, whichever were chosen at start, with the
// host's own pieces built on them — an extension activator per tunnel, direct requests, direct
// latency measurements and the traffic checks. Must outlive the tunnels it makes; the platform
// must outlive it.
class TunnelFacilities {
public:
    explicit TunnelFacilities(platform::Platform& platform);

    TunnelFacilities(const TunnelFacilities&) = delete;
    TunnelFacilities& operator=(const TunnelFacilities&) = delete;

    // The two tunnels, wired to each other: the VLESS controller hands the WireGuard bridge
    // the control requests it does not carry and the first step of the quit, and the bridge
    // refuses to connect once that quit has begun. The controller must not outlive the bridge.
    struct Tunnels {
        std::unique_ptr<AppleWireGuardBridge> wireguard;
        std::unique_ptr<VlessTunnelController> vless;
    };
    Tunnels makeTunnels();

    // Where the user allows the tunnel extensions on this desktop, as the app names it.
    static const char* settingsLabel();

private:
    platform::Platform& platform_;
    DirectExtensionActivator activator_;
    DirectExtensionActivator wireGuardActivator_;
    ExtensionPrivilege wireGuardPrivilege_;
    DirectRequest directRequests_;
    DirectLatency directLatency_;
    VlessTunnelController::StartProbe startProbe_;
};

} // namespace lumivane
