#pragma once

#include "direct_extension_activator.h"
#include "direct_latency.h"
#include "direct_request.h"
#include "vless_tunnel_controller.h"

#include "platform/platform.h"

#include <memory>

namespace lumivane {

// What the VLESS tunnel controller runs on: the platform's facilities, whichever were chosen at
// start, with the host's own pieces built on them — the extension activator, direct requests,
// direct latency measurements and the traffic checks. Must outlive the controllers it makes;
// the platform must outlive it.
class TunnelFacilities {
public:
    explicit TunnelFacilities(platform::Platform& platform);

    TunnelFacilities(const TunnelFacilities&) = delete;
    TunnelFacilities& operator=(const TunnelFacilities&) = delete;

    std::unique_ptr<VlessTunnelController> makeController();

private:
    platform::Platform& platform_;
    DirectExtensionActivator activator_;
    DirectRequest directRequests_;
    DirectLatency directLatency_;
    VlessTunnelController::StartProbe startProbe_;
};

} // namespace lumivane
