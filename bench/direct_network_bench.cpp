// Backend requests and latency probes as the app sends them: over the vpn channel to the host's
// bridge and the real tunnel controller (no tunnel connected, so both go directly), against the
// backend stand-in and loopback listeners.
#include "apple_vpn_bridge.h"
#include "backend_standin.h"
#include "common/async.h"
#include "common/messenger.h"
#include "common/method_channel.h"
#include "direct_latency.h"
#include "direct_request.h"
#include "platform/fake/fake_tunnel_preferences.h"
#include "platform/linux/linux_direct_network.h"
#include "services/native_vpn.h"
#include "services/server_latency.h"
#include "vless_tunnel_controller.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QEventLoop>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QSslConfiguration>
#include <QTcpServer>
#include <QTcpSocket>

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using namespace lumivane;

void ensureApplication() {
    if (QCoreApplication::instance())
        return;
    static int argc = 1;
    static char name[] = "lumivane-bench";
    static char* argv[] = {name, nullptr};
    static QCoreApplication application(argc, argv);
}

template <typename T> QCoro::Task<void> quitWhenDone(Completer<T> done, QEventLoop* loop) {
    co_await done;
    loop->quit();
}

template <typename T> QCoro::Task<void> readInto(Completer<T> from, std::optional<T>* into) {
    *into = co_await from;
}

// Runs an event loop until `task` has finished. A real loop, not processEvents: objects the
// work releases with deleteLater must really go, or sockets pile up across iterations.
template <typename T> T finish(QCoro::Task<T> task) {
    Completer<T> done;
    detail::forward(std::move(task), done);
    if (!done.isCompleted()) {
        QEventLoop loop;
        quitWhenDone(done, &loop);
        loop.exec();
    }
    if constexpr (!std::is_void_v<T>) {
        std::optional<T> value;
        readInto(done, &value);
        return std::move(*value);
    }
}

class NoWindow final : public WindowFacility {
public:
    void showMainWindow() override {}
};

class NoSettings final : public ExtensionSettings {
public:
    bool openApprovalSettings() override { return false; }
};

QCoro::Task<void> activated(QString) {
    co_return;
}

QCoro::Task<Json> performDirectly(const DirectRequest* requests, Json arguments) {
    auto request = requests->perform(std::move(arguments));
    co_return co_await std::move(request);
}

QCoro::Task<Json> measureDirectly(const DirectLatency* latency, Json arguments) {
    auto measured = latency->measure(std::move(arguments));
    co_return co_await std::move(measured);
}

// The app's end of the vpn channel and the host behind it, as the program wires them, with
// loopback standing in for the physical network.
struct HostSetup {
    // `route`: where "controlRequest" goes; none: the direct request to `backend`.
    explicit HostSetup(const standin::BackendStandIn& backend,
                       VlessTunnelController::Route route = nullptr) {
        DirectRequestSettings settings;
        settings.apiBase = backend.apiBase();
        settings.extraAuthorities = {backend.authority()};
        requests = std::make_unique<DirectRequest>(settings);
        platform::LinuxDirectNetworkOptions options;
        options.path = [] {
            const platform::NetworkInterface lo{QStringLiteral("lo"),
                                                platform::InterfaceType::wiredEthernet};
            return platform::NetworkPath{{lo}, {lo.type}};
        };
        network = std::make_unique<platform::LinuxDirectNetwork>(options);
        latency = std::make_unique<DirectLatency>(*network);
        const DirectRequest* requestsPointer = requests.get();
        const DirectLatency* latencyPointer = latency.get();
        VlessTunnelController::Dependencies dependencies{
            preferences,
            notifications,
            activated,
            nullptr,
            route ? route
                  : [requestsPointer](Json arguments) {
                        return performDirectly(requestsPointer, std::move(arguments));
                    },
            [latencyPointer](Json arguments) {
                return measureDirectly(latencyPointer, std::move(arguments));
            },
            {},
            {},
            [] { return VlessTunnelController::Clock::now(); }};
        auto controller = std::make_unique<VlessTunnelController>(std::move(dependencies));
        AppleVPNBridgeOptions bridgeOptions;
        bridgeOptions.tunnels = std::move(controller);
        bridge = std::make_unique<AppleVPNBridge>(messenger.host(), window, extensionSettings,
                                                  std::move(bridgeOptions));
    }

    platform::FakeTunnelPreferences preferences;
    platform::RecordingNotifications notifications;
    std::unique_ptr<DirectRequest> requests;
    std::unique_ptr<platform::LinuxDirectNetwork> network;
    std::unique_ptr<DirectLatency> latency;
    Messenger messenger;
    NoWindow window;
    NoSettings extensionSettings;
    std::unique_ptr<AppleVPNBridge> bridge;
    MethodChannel vpn{messenger.app(), QStringLiteral("online.lumivane/vpn")};
};

// Qt's TLS set-up needs the application object before the stand-in makes its certificates.
struct Application {
    Application() { ensureApplication(); }
};

struct Backend {
    Backend() {
        if (!standIn.start())
            throw std::runtime_error("the backend stand-in did not start");
        standIn.addAccount("bench@example.org");
        token = standIn.signIn("bench@example.org").value("access_token", std::string());
    }
    Application application;
    standin::BackendStandIn standIn;
    std::string token;
};

// One "controlRequest" for the account through channel, bridge, controller and direct request.
void BM_ControlRequestThroughHost(benchmark::State& state) {
    Backend backend;
    HostSetup host(backend.standIn);
    NativeVpn vpn(host.vpn);
    for (auto _ : state) {
        const ControlResponse response =
            finish(vpn.control("/me", "GET", std::nullopt, backend.token));
        if (response.status != 200) {
            state.SkipWithError("the stand-in did not answer 200");
            break;
        }
    }
}
BENCHMARK(BM_ControlRequestThroughHost)->Unit(benchmark::kMillisecond)->UseRealTime();

// The host's direct leg alone, without the channel and the bridge.
void BM_ControlRequestDirectLegOnly(benchmark::State& state) {
    Backend backend;
    HostSetup host(backend.standIn);
    Json arguments{{"path", "/me"}, {"method", "GET"}, {"body", nullptr}, {"token", backend.token}};
    for (auto _ : state) {
        const Json response = finish(host.requests->perform(arguments));
        if (response.value("status", 0) != 200) {
            state.SkipWithError("the stand-in did not answer 200");
            break;
        }
    }
}
BENCHMARK(BM_ControlRequestDirectLegOnly)->Unit(benchmark::kMillisecond)->UseRealTime();

// The same request made directly with Qt, a fresh manager each time as the host does.
void BM_ControlRequestPlainQt(benchmark::State& state) {
    Backend backend;
    QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
    tls.addCaCertificate(backend.standIn.authority());
    const QUrl url(backend.standIn.apiBase().toString() + QStringLiteral("/me"));
    for (auto _ : state) {
        QNetworkAccessManager manager;
        manager.setProxy(QNetworkProxy(QNetworkProxy::NoProxy));
        QNetworkRequest request(url);
        request.setSslConfiguration(tls);
        request.setRawHeader("Content-Type", "application/json");
        request.setRawHeader("Authorization", "Bearer " + QByteArray::fromStdString(backend.token));
        QNetworkReply* reply = manager.get(request);
        QEventLoop loop;
        QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
        if (!reply->isFinished())
            loop.exec();
        const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        benchmark::DoNotOptimize(reply->readAll());
        if (status != 200) {
            state.SkipWithError("the stand-in did not answer 200");
            break;
        }
    }
}
BENCHMARK(BM_ControlRequestPlainQt)->Unit(benchmark::kMillisecond)->UseRealTime();

// A full subscription of servers that all accept on loopback, measured the way the card's
// button does: four at a time, each a "measureLatency" through the host.
void BM_MeasureAllServersOnLoopback(benchmark::State& state) {
    Backend backend;
    HostSetup host(backend.standIn);
    NativeVpn vpn(host.vpn);
    const int count = static_cast<int>(state.range(0));
    std::vector<std::unique_ptr<QTcpServer>> listeners;
    std::vector<Node> nodes;
    for (int i = 0; i < count; ++i) {
        auto listener = std::make_unique<QTcpServer>();
        if (!listener->listen(QHostAddress::LocalHost)) {
            state.SkipWithError("no loopback port");
            return;
        }
        QTcpServer* raw = listener.get();
        QObject::connect(raw, &QTcpServer::newConnection, raw, [raw] {
            while (QTcpSocket* accepted = raw->nextPendingConnection())
                accepted->deleteLater();
        });
        const QString name = QStringLiteral("s%1").arg(i);
        const QString link =
            QStringLiteral("vless://b831381d-6324-4d53-ad4f-8cda48b30811@127.0.0.1:%1"
                           "?security=tls&type=tcp#%2")
                .arg(raw->serverPort())
                .arg(name);
        nodes.emplace_back(link.toStdString(), name.toStdString());
        listeners.push_back(std::move(listener));
    }
    NativeVpn* vpnPointer = &vpn;
    for (auto _ : state) {
        ServerLatency latency([vpnPointer](Json arguments) {
            return vpnPointer->invoke("measureLatency", arguments);
        });
        finish(latency.measureAll(nodes));
        int direct = 0;
        for (const Node& node : nodes) {
            const auto result = latency.result(node);
            direct += result && result->milliseconds ? 1 : 0;
        }
        if (direct != count) {
            state.SkipWithError("a server was not reached directly");
            break;
        }
    }
}
BENCHMARK(BM_MeasureAllServersOnLoopback)->Arg(500)->Unit(benchmark::kMillisecond)->UseRealTime();

QCoro::Task<Json> answeredAtOnce(Json) {
    co_return Json{{"status", 200}, {"body", "{}"}};
}

// What the channel, the bridge and the controller cost on their own: the request is answered
// where the direct leg would start. Registered last: every call leaves the app's 75-second
// reply limit pending on the event loop, and tens of thousands of them slow the loop for any
// benchmark that would run after this one.
void BM_ControlRequestChannelAndHostOnly(benchmark::State& state) {
    Backend backend;
    HostSetup host(backend.standIn, answeredAtOnce);
    NativeVpn vpn(host.vpn);
    for (auto _ : state) {
        auto request = vpn.control("/me", "GET", std::nullopt, backend.token);
        const ControlResponse response = finish(std::move(request));
        benchmark::DoNotOptimize(response.status);
    }
}
BENCHMARK(BM_ControlRequestChannelAndHostOnly)->Unit(benchmark::kMicrosecond)->UseRealTime();

} // namespace
