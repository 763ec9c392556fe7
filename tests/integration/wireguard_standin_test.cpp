// The WireGuard tunnel end to end on the Linux layer: the stand-in extension started from the
// build tree's bundle as a real child process, the backend stand-in on loopback, the receipt in
// a private container, the vpn channel as the app calls it.

#include "apple_vpn_bridge.h"
#include "apple_wireguard_bridge.h"
#include "backend_standin.h"
#include "common/errors.h"
#include "common/messenger.h"
#include "common/method_channel.h"
#include "direct_extension_activator.h"
#include "direct_request.h"
#include "platform/fake/fake_tunnel_preferences.h"
#include "platform/linux/linux_group_container.h"
#include "platform/linux/linux_system_extensions.h"
#include "platform/linux/linux_tunnel_preferences.h"
#include "support/await.h"
#include "support/host_fakes.h"
#include "support/status_polling.h"
#include "vless_tunnel_controller.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>
#include <QTimer>

#include <csignal>
#include <sys/stat.h>
#include <unistd.h>

namespace lumivane {
namespace {

using namespace std::chrono_literals;
using test::await;

const std::string configuration =
    "[Interface]\nPrivateKey = aGVsbG8=\nAddress = 10.0.0.2/32\n\n[Peer]\nPublicKey = "
    "d29ybGQ=\nEndpoint = 127.0.0.1:51820\nAllowedIPs = 0.0.0.0/0\n";

// Takes the identifier by value so the coroutine frame owns it across the suspension, then awaits
// the activation and returns nothing, the shape the controller's activation dependency returns.
QCoro::Task<void> activateThrough(DirectExtensionActivator* activator, QString identifier) {
    auto activation = activator->activate(std::move(identifier));
    co_await std::move(activation);
}

// Same ownership as above: the arguments live in the frame until the direct request's reply
// arrives, and that reply is passed through unchanged.
QCoro::Task<Json> performThrough(const DirectRequest* requests, Json arguments) {
    auto request = requests->perform(std::move(arguments));
    co_return co_await std::move(request);
}

QCoro::Task<Json> controlThrough(AppleWireGuardBridge* wireguard, Json arguments) {
    auto request = wireguard->controlRequest(std::move(arguments));
    co_return co_await std::move(request);
}

// Forwards the controller's quit deadline unchanged to the WireGuard bridge, so the two stops
// share one time limit.
QCoro::Task<void> stopThrough(AppleWireGuardBridge* wireguard,
                              VlessTunnelController::Clock::time_point deadline) {
    auto stop = wireguard->stopForQuit(deadline);
    co_await std::move(stop);
}

class WireGuardStandIn : public ::testing::Test {
protected:
    // Members initialise in declaration order, and directory_ is declared first, so its filePath
    // calls here already name files in the live temporary directory; every profile, extension
    // record and container file stays inside it.
    WireGuardStandIn()
        : preferences_(
              platform::LinuxTunnelOptions{directory_.filePath(QStringLiteral("vpn-profiles.json")),
                                           LUMIVANE_STANDIN_ROOT, 2000ms}),
          extensions_(QStringLiteral(LUMIVANE_STANDIN_ROOT),
                      directory_.filePath(QStringLiteral("system-extensions.json"))),
          vlessActivator_(extensions_), wireGuardActivator_(extensions_),
          container_(directory_.filePath(QStringLiteral("share"))) {
        const QString authority = directory_.filePath(QStringLiteral("authority.pem"));
        // Port 0 lets the system pick a free loopback port; the authority file written here is
        // read again by the extension through LUMIVANE_WG_STANDIN_AUTHORITY_FILE.
        EXPECT_TRUE(backend_.start(QHostAddress::LocalHost, 0, authority));
        backend_.addAccount("user@example.com");
        credentials_ = backend_.signIn("user@example.com");
        DirectRequestSettings settings;
        settings.apiBase = backend_.apiBase();
        settings.extraAuthorities = {backend_.authority()};
        requests_ = std::make_unique<DirectRequest>(settings);

        // The extension runs as a child process and inherits this environment when it starts. The
        // variables some tests set are cleared here, because qputenv changes the whole process and
        // one test's setting would otherwise reach the next.
        qputenv("LUMIVANE_WG_STANDIN_API_BASE", backend_.apiBase().toString().toUtf8());
        qputenv("LUMIVANE_WG_STANDIN_AUTHORITY_FILE", authority.toLocal8Bit());
        qputenv("LUMIVANE_WG_STANDIN_CONNECT_DELAY_MS", "50");
        qunsetenv("LUMIVANE_WG_STANDIN_PIDFILE");
        qunsetenv("LUMIVANE_WG_STANDIN_OFFLINE");
        qunsetenv("LUMIVANE_WG_STANDIN_SILENT");
        qunsetenv("LUMIVANE_WG_STANDIN_REFUSE");

        AppleWireGuardBridge::Limits limits;
        limits.providerReply = 1500ms;
        // The quitting predicate checks controller_ for null because the controller is built only
        // after this bridge, and controller_ is not set until it exists.
        AppleWireGuardBridge::Dependencies wireGuardDependencies{
            preferences_,
            container_,
            wireGuardActivator_,
            [this](Json arguments) {
                // Each request that bypasses the tunnel is recorded. An empty direct_ shows a
                // control request went through the extension, and its size counts the direct ones.
                direct_.push_back(arguments);
                return performThrough(requests_.get(), std::move(arguments));
            },
            [this] { return controller_ != nullptr && controller_->gates().quitting; },
            "Настройки сети",
            limits,
            {}};
        auto wireguard = std::make_unique<AppleWireGuardBridge>(std::move(wireGuardDependencies));
        wireguard_ = wireguard.get();
        // A raw pointer taken before the unique_ptr is moved into options; it stays valid for as
        // long as bridge_ owns the WireGuard bridge.
        AppleWireGuardBridge* bridge = wireguard_;
        VlessTunnelController::Dependencies dependencies{
            preferences_,
            notifications_,
            [this](QString identifier) {
                return activateThrough(&vlessActivator_, std::move(identifier));
            },
            [](std::function<void(bool)> completion) {
                // Completes at once with true and returns an empty QObject.
                completion(true);
                return std::make_unique<QObject>();
            },
            [bridge](Json arguments) { return controlThrough(bridge, std::move(arguments)); },
            {},
            [bridge](VlessTunnelController::Clock::time_point deadline) {
                // The controller's stopForQuit reaches the WireGuard bridge through this lambda;
                // the quit test relies on it to see the slot release.
                return stopThrough(bridge, deadline);
            },
            {},
            {}};
        auto controller = std::make_unique<VlessTunnelController>(std::move(dependencies));
        controller_ = controller.get();
        AppleVPNBridgeOptions options;
        options.tunnels = std::move(controller);
        options.wireguard = std::move(wireguard);
        // The bridge serves the host side of the messenger, and vpn_ sits on the app side, so
        // call() goes through the same channel the app uses.
        bridge_ = std::make_unique<AppleVPNBridge>(messenger_.host(), window_, settings_,
                                                   std::move(options));
    }

    // Resets the bridge in the destructor body, while the messenger, window, settings and
    // preferences it was given are all still alive.
    ~WireGuardStandIn() override { bridge_.reset(); }

    Json call(const std::string& method, const Json& arguments = nullptr) {
        // Every channel call is bounded at 30 s. An error reply is thrown as ChannelError, which
        // the quit test catches.
        return await(vpn_.invokeMethod(method, arguments), 30s);
    }

    // Polls "wireguardStatus" as the app does until it reports `state`; the last reply.
    Json statusUntil(const std::string& state) {
        return test::replyUntilState([&] { return call("wireguardStatus"); }, state);
    }

    Json binding() const {
        // The token and owner come from the sign-in at construction; slot-1 and v1 are the values
        // the quit test later expects in the release request's path and body.
        return Json{{"slot", "slot-1"},
                    {"version", "v1"},
                    {"token", credentials_.value("access_token", "")},
                    {"owner", credentials_.value("device_id", "")}};
    }

    QString receiptPath() const {
        return container_.folder(QString::fromLatin1(AppleWireGuardBridge::group())) +
               QStringLiteral("/wireguard-release.json");
    }

    Json receipt() const {
        QFile file(receiptPath());
        // A missing or unreadable receipt gives a null Json.
        return file.open(QIODevice::ReadOnly) ? Json::parse(file.readAll().toStdString()) : Json();
    }

    QTemporaryDir directory_;
    platform::LinuxTunnelPreferences preferences_;
    platform::LinuxSystemExtensionManager extensions_;
    DirectExtensionActivator vlessActivator_;
    DirectExtensionActivator wireGuardActivator_;
    platform::LinuxGroupContainer container_;
    platform::RecordingNotifications notifications_;
    standin::BackendStandIn backend_;
    Json credentials_;
    std::unique_ptr<DirectRequest> requests_;
    std::vector<Json> direct_;
    Messenger messenger_;
    MethodChannel vpn_{messenger_.app(), QStringLiteral("online.lumivane/vpn")};
    test::NoWindow window_;
    test::NoSettings settings_;
    VlessTunnelController* controller_ = nullptr;
    AppleWireGuardBridge* wireguard_ = nullptr;
    std::unique_ptr<AppleVPNBridge> bridge_;
};

TEST_F(WireGuardStandIn, ConnectsCarriesRequestsAndDisconnects) {
    // Before any connect the channel reports only the state, with no reason.
    EXPECT_EQ(call("wireguardStatus"), (Json{{"state", "disconnected"}}));
    EXPECT_EQ(
        call("wireguardConnect", Json{{"configuration", configuration}, {"killSwitch", false}}),
        Json());
    EXPECT_EQ(statusUntil("connected"), (Json{{"state", "connected"}}));
    EXPECT_EQ(call("wireguardBinding", binding()), Json());

    // With VLESS down, the backend request goes through the WireGuard extension.
    const Json answer =
        call("controlRequest", Json{{"path", "/me"}, {"token", binding()["token"]}});
    EXPECT_EQ(answer.value("status", 0), 200) << answer.dump();
    // The WireGuard tunnel is up, so the request went through the extension and the direct path
    // was never used.
    EXPECT_TRUE(direct_.empty());
    ASSERT_FALSE(backend_.requests().empty());
    EXPECT_EQ(backend_.requests().back().path, "/me");

    EXPECT_EQ(call("wireguardDisconnect"), Json());
    EXPECT_EQ(call("wireguardStatus"), (Json{{"state", "disconnected"}}));
    // A user's disconnect is written to the receipt as a managed stop, and the binding status
    // still reports stopped as false.
    EXPECT_EQ(receipt().value("managed_stop", false), true);
    EXPECT_EQ(call("wireguardBindingStatus"), (Json{{"stopped", false}}));

    // Down, the request goes directly.
    EXPECT_EQ(call("controlRequest", Json{{"path", "/me"}, {"token", binding()["token"]}})
                  .value("status", 0),
              200);
    // Exactly one direct request: the one made after the tunnel went down.
    EXPECT_EQ(direct_.size(), 1u);
}

TEST_F(WireGuardStandIn, OfflineTunnelReachesTheAppWithItsReason) {
    // Set before the connect so the freshly started extension process inherits it; its status then
    // carries the offline reason.
    qputenv("LUMIVANE_WG_STANDIN_OFFLINE", "1");
    EXPECT_EQ(call("wireguardConnect", Json{{"configuration", configuration}}), Json());
    EXPECT_EQ(statusUntil("reconnecting"),
              (Json{{"state", "reconnecting"}, {"reason", "offline"}}));
    EXPECT_EQ(call("wireguardDisconnect"), Json());
}

TEST_F(WireGuardStandIn, RefusedConfigurationEndsDisconnected) {
    qputenv("LUMIVANE_WG_STANDIN_REFUSE", "Конфигурация отклонена");
    // The start was requested: the refusal comes from the extension, as the tunnel's state.
    EXPECT_EQ(call("wireguardConnect", Json{{"configuration", configuration}}), Json());
    EXPECT_EQ(statusUntil("disconnected"), (Json{{"state", "disconnected"}}));
    EXPECT_EQ(call("wireguardDisconnect"), Json());
}

TEST_F(WireGuardStandIn, KilledExtensionIsADisconnect) {
    const QString pidFile = directory_.filePath(QStringLiteral("extension.pid"));
    qputenv("LUMIVANE_WG_STANDIN_PIDFILE", pidFile.toLocal8Bit());
    EXPECT_EQ(call("wireguardConnect", Json{{"configuration", configuration}}), Json());
    EXPECT_EQ(statusUntil("connected")["state"], "connected");
    QFile file(pidFile);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const pid_t pid = file.readAll().toInt();
    ASSERT_GT(pid, 0);
    ASSERT_EQ(::kill(pid, SIGKILL), 0);
    EXPECT_EQ(statusUntil("disconnected"), (Json{{"state", "disconnected"}}));
    // A stop of a tunnel that is already down still disables the profile.
    EXPECT_EQ(call("wireguardDisconnect"), Json());
}

TEST_F(WireGuardStandIn, QuitStopsTheAccountTunnelAndReleasesItsSlot) {
    EXPECT_EQ(call("wireguardConnect", Json{{"configuration", configuration}}), Json());
    EXPECT_EQ(statusUntil("connected")["state"], "connected");
    EXPECT_EQ(call("wireguardBinding", binding()), Json());

    // Stops through the controller, as an app quit does, and waits up to 20 s for the stop and the
    // slot release.
    await(controller_->stopForQuit(), 20s);

    EXPECT_EQ(call("wireguardStatus"), (Json{{"state", "disconnected"}}));
    const auto& requests = backend_.requests();
    // Searches the backend's recorded requests for the release of the bound slot; the checks below
    // compare its method, version body and bearer token with binding().
    const auto release = std::find_if(requests.begin(), requests.end(), [](const auto& request) {
        return request.path == "/wireguard/slot-1/release";
    });
    ASSERT_NE(release, requests.end());
    EXPECT_EQ(release->method, "POST");
    EXPECT_EQ(release->body, R"({"version":"v1"})");
    EXPECT_EQ(release->authorization, "Bearer " + binding()["token"].get<std::string>());

    EXPECT_EQ(receipt().value("stopped", false), true);
    EXPECT_EQ(call("wireguardBindingStatus"), (Json{{"stopped", true}}));
    struct stat info {};
    ASSERT_EQ(::stat(QFile::encodeName(receiptPath()).constData(), &info), 0);
    // Only the owner may read or write the receipt.
    EXPECT_EQ(info.st_mode & 0777, 0600u);

    // The quit has begun: no new tunnel.
    try {
        // After the quit has begun the bridge refuses a new tunnel with the code "closing"; if
        // nothing is thrown, ADD_FAILURE marks the test failed.
        call("wireguardConnect", Json{{"configuration", configuration}});
        ADD_FAILURE() << "connected during the quit";
    } catch (const ChannelError& e) {
        EXPECT_EQ(e.code, "closing");
    }
}

} // namespace
} // namespace lumivane
