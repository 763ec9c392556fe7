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

// Where the tunnels carry no traffic there is nothing to check: traffic always flows.
VlessTunnelController::StartProbe alwaysFlowing() {
    return [](std::function<void(bool)> completion) {
        auto context = std::make_unique<QObject>();
        QTimer::singleShot(0, context.get(),
                           [completion = std::move(completion)] { completion(true); });
        return context;
    };
}

} // namespace

TunnelFacilities::TunnelFacilities(platform::Platform& platform)
    : platform_(platform), activator_(platform.systemExtensions()),
      directLatency_(platform.directNetwork()),
      startProbe_(platform.tunnelsCarryTraffic() ? VlessTunnelController::connectivityProbe()
                                                 : alwaysFlowing()) {}

std::unique_ptr<VlessTunnelController> TunnelFacilities::makeController() {
    DirectExtensionActivator* activator = &activator_;
    const DirectRequest* requests = &directRequests_;
    const DirectLatency* latency = &directLatency_;
    VlessTunnelController::Dependencies dependencies{
        platform_.tunnelPreferences(),
        platform_.notifications(),
        [activator](QString identifier) { return activateWith(activator, std::move(identifier)); },
        startProbe_,
        // Until the WireGuard tunnel carries requests, they go directly.
        [requests](Json arguments) { return performDirectly(requests, std::move(arguments)); },
        // Latency is always measured outside the tunnels.
        [latency](Json arguments) { return measureDirectly(latency, std::move(arguments)); },
        {},
        {},
        {}};
    return std::make_unique<VlessTunnelController>(std::move(dependencies));
}

} // namespace lumivane
