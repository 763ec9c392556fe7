#include "tunnel_facilities.h"

#include "common/extension_contract.h"
#include "platform/fake/fake_system_extensions.h"
#include "platform/fake/fake_tunnel_preferences.h"
#include "platform/linux/freedesktop_notifications.h"
#include "platform/linux/linux_direct_network.h"
#include "platform/linux/linux_system_extensions.h"
#include "platform/linux/linux_tunnel_preferences.h"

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

} // namespace

std::unique_ptr<VlessTunnelController> TunnelFacilities::makeController() {
    DirectExtensionActivator* activatorPointer = activator.get();
    const DirectRequest* requests = directRequests.get();
    const DirectLatency* latency = directLatency.get();
    VlessTunnelController::Dependencies dependencies{
        *preferences,
        *notifications,
        [activatorPointer](QString identifier) {
            return activateWith(activatorPointer, std::move(identifier));
        },
        startProbe,
        // Until the WireGuard tunnel carries requests, they go directly.
        [requests](Json arguments) { return performDirectly(requests, std::move(arguments)); },
        // Latency is always measured outside the tunnels.
        [latency](Json arguments) { return measureDirectly(latency, std::move(arguments)); },
        {},
        {},
        {}};
    return std::make_unique<VlessTunnelController>(std::move(dependencies));
}

TunnelFacilities makeLinuxTunnelFacilities() {
    TunnelFacilities facilities;
    facilities.preferences =
        std::make_unique<platform::LinuxTunnelPreferences>(platform::LinuxTunnelOptions{});
    facilities.notifications = std::make_unique<platform::FreedesktopNotifications>();
    facilities.extensions = std::make_unique<platform::LinuxSystemExtensionManager>();
    facilities.activator = std::make_unique<DirectExtensionActivator>(*facilities.extensions);
    facilities.directRequests = std::make_unique<DirectRequest>();
    facilities.directNetwork = std::make_unique<platform::LinuxDirectNetwork>();
    facilities.directLatency = std::make_unique<DirectLatency>(*facilities.directNetwork);
    facilities.startProbe = VlessTunnelController::connectivityProbe();
    return facilities;
}

TunnelFacilities makeFakeTunnelFacilities(bool staysConnecting) {
    namespace contract = extension_contract;
    TunnelFacilities facilities;
    auto preferences = std::make_unique<platform::FakeTunnelPreferences>();
    // A tunnel that connects when started and answers like a healthy extension.
    preferences->onNewSession = [staysConnecting](platform::FakeTunnelSession& session) {
        session.statusAfterStart = staysConnecting ? platform::TunnelStatus::connecting
                                                   : platform::TunnelStatus::connected;
        session.responder =
            [staysConnecting](const QByteArray& message) -> std::optional<QByteArray> {
            const Json json = Json::parse(message.begin(), message.end(), nullptr, false);
            const std::string method =
                json.is_object() ? json.value(contract::methodKey, std::string()) : "";
            Json reply = Json::object();
            if (method == contract::message::status) {
                reply[contract::reply::state] =
                    staysConnecting ? contract::state::connecting : contract::state::connected;
                reply[contract::reply::generation] = 1;
                reply[contract::reply::pathGeneration] = 1;
            } else if (method == contract::message::controlRequest) {
                return std::nullopt;
            } else {
                reply[contract::reply::success] = true;
            }
            return QByteArray::fromStdString(reply.dump());
        };
    };
    facilities.preferences = std::move(preferences);
    facilities.notifications = std::make_unique<platform::RecordingNotifications>();
    auto extensions = std::make_unique<platform::FakeSystemExtensionManager>();
    platform::ExtensionBundle bundle;
    bundle.identifier = QString::fromLatin1(contract::vless::identifier);
    bundle.version = QStringLiteral("1");
    bundle.usageDescription = QStringLiteral("Туннель VLESS");
    bundle.path = QStringLiteral("/fake/") + bundle.identifier;
    bundle.executable = bundle.path + QStringLiteral("/vless");
    extensions->addBundle(bundle);
    facilities.extensions = std::move(extensions);
    facilities.activator = std::make_unique<DirectExtensionActivator>(*facilities.extensions);
    facilities.directRequests = std::make_unique<DirectRequest>();
    // Servers on this machine count as reached directly, so a demo subscription whose servers
    // listen on loopback shows real connection times.
    platform::LinuxDirectNetworkOptions latencyNetwork;
    latencyNetwork.path = [] {
        const platform::NetworkInterface loopback{QStringLiteral("lo"),
                                                  platform::InterfaceType::wiredEthernet};
        return platform::NetworkPath{{loopback}, {loopback.type}};
    };
    facilities.directNetwork = std::make_unique<platform::LinuxDirectNetwork>(latencyNetwork);
    facilities.directLatency = std::make_unique<DirectLatency>(*facilities.directNetwork);
    // No network is asked in the fake set-up: traffic always flows.
    facilities.startProbe = [](std::function<void(bool)> completion) {
        auto context = std::make_unique<QObject>();
        QTimer::singleShot(0, context.get(),
                           [completion = std::move(completion)] { completion(true); });
        return context;
    };
    return facilities;
}

} // namespace lumivane
