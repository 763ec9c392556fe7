/*
 * Builds the VLESS controller and the WireGuard bridge from one platform and wires them to each
 * other. The constructor takes the platform's system extensions, direct network and traffic-check
 * choice once. makeTunnels then gives each tunnel lambdas that capture raw pointers into this
 * object and into the bridge, so every task those lambdas start needs both of them alive. The
 * helper coroutines below wrap each call in a task of its own, with the target pointer and the
 * moved arguments held in the coroutine frame.
 */
#include "tunnel_facilities.h"

#include <QTimer>

namespace lumivane {
namespace {

QCoro::Task<void> activateWith(DirectExtensionActivator* activator, QString identifier) {
    auto activation = activator->activate(std::move(identifier));
    co_await std::move(activation);
}

QCoro::Task<Json> measureDirectly(const DirectLatency* latency, Json arguments) {
    auto measured = latency->measure(std::move(arguments));
    co_return co_await std::move(measured);
}

QCoro::Task<Json> performDirectly(const DirectRequest* requests, Json arguments) {
    auto request = requests->perform(std::move(arguments));
    co_return co_await std::move(request);
}

QCoro::Task<Json> throughWireGuard(AppleWireGuardBridge* wireguard, Json arguments) {
    auto request = wireguard->controlRequest(std::move(arguments));
    co_return co_await std::move(request);
}

QCoro::Task<void> stopWireGuardForQuit(AppleWireGuardBridge* wireguard,
                                       VlessTunnelController::Clock::time_point deadline) {
    auto stop = wireguard->stopForQuit(deadline);
    co_await std::move(stop);
}

// Where the tunnels carry no traffic there is nothing to check: traffic always flows.
VlessTunnelController::StartProbe alwaysFlowing() {
    // Success is reported on a later turn of the event loop rather than at once, which keeps the
    // rule that completion comes from the event loop. The returned QObject is the timer's context,
    // so dropping it before the timer fires means the completion is never called.
    return [](std::function<void(bool)> completion) {
        auto context = std::make_unique<QObject>();
        QTimer::singleShot(0, context.get(),
                           [completion = std::move(completion)] { completion(true); });
        return context;
    };
}

} // namespace

// The real connectivity probe is used only when the platform says tunnels carry traffic; otherwise
// every check passes. Both activators and the privilege are built on the same system extensions
// facility, and the privilege is bound to the WireGuard bridge's identifier.
TunnelFacilities::TunnelFacilities(platform::Platform& platform)
    : platform_(platform), activator_(platform.systemExtensions()),
      wireGuardActivator_(platform.systemExtensions()),
      wireGuardPrivilege_(platform.systemExtensions(),
                          QString::fromLatin1(AppleWireGuardBridge::identifier())),
      directLatency_(platform.directNetwork()),
      startProbe_(platform.tunnelsCarryTraffic() ? VlessTunnelController::connectivityProbe()
                                                 : alwaysFlowing()) {}

const char* TunnelFacilities::settingsLabel() {
    // "macosPermissionSettings" opens the desktop's network settings here.
    return "Настройки сети";
}

TunnelFacilities::Tunnels TunnelFacilities::makeTunnels() {
    // These pointers, and those taken below, point into this object, which is why it must outlive
    // both tunnels.
    const DirectRequest* requests = &directRequests_;
    // The controller comes second, but the bridge asks it whether the quit has begun.
    auto controllerSlot = std::make_shared<VlessTunnelController*>(nullptr);
    AppleWireGuardBridge::Dependencies wireGuardDependencies{
        platform_.tunnelPreferences(),
        platform_.groupContainer(),
        wireGuardActivator_,
        [requests](Json arguments) { return performDirectly(requests, std::move(arguments)); },
        [controllerSlot] {
            // Until the controller is built and stored in the slot, the slot holds null and the
            // bridge sees no quit; after that, the controller's quit gate decides. The shared_ptr
            // keeps the slot alive for as long as the bridge keeps this lambda.
            return *controllerSlot != nullptr && (*controllerSlot)->gates().quitting;
        },
        settingsLabel(),
        {},
        {}};
    auto wireguard = std::make_unique<AppleWireGuardBridge>(std::move(wireGuardDependencies));
    // The privilege is a member of this object, so the bridge holds a pointer that is only valid
    // while the facilities exist.
    wireguard->setPrivilege(&wireGuardPrivilege_);

    AppleWireGuardBridge* bridge = wireguard.get();
    DirectExtensionActivator* activator = &activator_;
    const DirectLatency* latency = &directLatency_;
    VlessTunnelController::Dependencies dependencies{
        platform_.tunnelPreferences(),
        platform_.notifications(),
        [activator](QString identifier) { return activateWith(activator, std::move(identifier)); },
        startProbe_,
        // Not through VLESS: through WireGuard when it is connected, else directly.
        [bridge](Json arguments) { return throughWireGuard(bridge, std::move(arguments)); },
        // Latency is always measured outside the tunnels.
        [latency](Json arguments) { return measureDirectly(latency, std::move(arguments)); },
        [bridge](VlessTunnelController::Clock::time_point deadline) {
            return stopWireGuardForQuit(bridge, deadline);
        },
        {},
        {}};
    // Storing the controller's address in the slot completes the link the bridge's quit check
    // reads.
    auto vless = std::make_unique<VlessTunnelController>(std::move(dependencies));
    *controllerSlot = vless.get();
    return Tunnels{std::move(wireguard), std::move(vless)};
}

} // namespace lumivane
