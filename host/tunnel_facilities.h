#pragma once

#include "direct_extension_activator.h"
#include "direct_latency.h"
#include "direct_request.h"
#include "vless_tunnel_controller.h"

#include "platform/direct_network.h"
#include "platform/notifications.h"
#include "platform/system_extensions.h"
#include "platform/tunnel_provider.h"

#include <functional>
#include <memory>

namespace lumivane {

// What the VLESS tunnel controller runs on, chosen once at start: the Linux layer with the
// extension bundles of the install tree, or fakes whose tunnel connects at once. Must outlive
// the controllers it makes.
struct TunnelFacilities {
    std::unique_ptr<platform::TunnelPreferences> preferences;
    std::unique_ptr<platform::LocalNotifications> notifications;
    std::unique_ptr<platform::SystemExtensionManager> extensions;
    std::unique_ptr<DirectExtensionActivator> activator;
    std::unique_ptr<DirectRequest> directRequests;
    std::unique_ptr<platform::DirectNetwork> directNetwork;
    std::unique_ptr<DirectLatency> directLatency;
    VlessTunnelController::StartProbe startProbe;

    std::unique_ptr<VlessTunnelController> makeController();
};

TunnelFacilities makeLinuxTunnelFacilities();
// `staysConnecting`: a started fake tunnel never gets past "connecting" (demos of that state).
TunnelFacilities makeFakeTunnelFacilities(bool staysConnecting = false);

} // namespace lumivane
