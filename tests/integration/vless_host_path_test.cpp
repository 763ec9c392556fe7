// The host's whole VLESS path against the real extension as root: the vpn channel as the app
// calls it, the bridge, the tunnel controller with its traffic checks, the Linux tunnel layer,
// and the extension with v2ray in the namespaces of vless_namespaces.h. The test's main thread
// (where the host's requests are made) enters the client namespace, as a host runs on the
// machine whose traffic the tunnel takes; the check endpoints are served behind the VLESS
// servers, so a check passes only through the tunnel.

#include "vless_namespaces.h"

#include "apple_vpn_bridge.h"
#include "common/errors.h"
#include "common/messenger.h"
#include "common/method_channel.h"
#include "direct_extension_activator.h"
#include "platform/fake/fake_tunnel_preferences.h"
#include "platform/linux/linux_system_extensions.h"
#include "support/host_fakes.h"
#include "support/status_polling.h"
#include "vless_tunnel_controller.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QTimer>

#include <algorithm>
#include <iostream>

#include <cerrno>
#include <fcntl.h>
#include <sched.h>
#include <unistd.h>

namespace lumivane::vless_test {
namespace {

QCoro::Task<void> activateThrough(DirectExtensionActivator* activator, QString identifier) {
    auto activation = activator->activate(std::move(identifier));
    co_await std::move(activation);
}

// The main thread inside network namespace `name` while this lives, back where it was after.
class InNamespace {
public:
    explicit InNamespace(const QString& name) {
        home_ = ::open("/proc/thread-self/ns/net", O_RDONLY | O_CLOEXEC);
        const int ns =
            ::open(("/run/netns/" + name).toLocal8Bit().constData(), O_RDONLY | O_CLOEXEC);
        entered_ = home_ >= 0 && ns >= 0 && ::setns(ns, CLONE_NEWNET) == 0;
        if (ns >= 0)
            ::close(ns);
    }
    ~InNamespace() {
        if (entered_)
            ::setns(home_, CLONE_NEWNET);
        if (home_ >= 0)
            ::close(home_);
    }
    bool entered() const { return entered_; }

private:
    int home_ = -1;
    bool entered_ = false;
};

Json connectArguments(quint16 port, const char* user, bool killSwitch) {
    return Json{{"outbound", appOutbound(port, user)}, {"killSwitch", killSwitch}};
}

// The host's VLESS path in the client namespace of `spaces`, with the check endpoints and the
// backend on the far server behind the VLESS servers.
class HostPath {
public:
    explicit HostPath(const Namespaces* spaces) : spaces_(spaces) {}

    // Empty when the path stands, else why not.
    QString start() {
        const int fd = test::listenInNamespace(spaces_->server(), farServer, farPort);
        if (fd < 0 || !far_.adopt(fd))
            return "cannot listen on the far server";
        far_.answers["/generate_204"] = {204, {}};
        far_.answers["/success"] = {200, "<html>Success</html>"};
        qputenv("LUMIVANE_API_BASE_URL",
                QString("http://%1:%2/api/client/v1").arg(farServer).arg(farPort).toUtf8());
        inClient_ = std::make_unique<InNamespace>(spaces_->client());
        if (!inClient_->entered())
            return "cannot enter the client namespace";

        const QString checks = QString("http://%1:%2").arg(farServer).arg(farPort);
        VlessTunnelController::Dependencies dependencies{
            preferences_,
            notifications_,
            [this](QString identifier) {
                return activateThrough(&activator_, std::move(identifier));
            },
            VlessTunnelController::connectivityProbe(
                LumivaneConnectivityProbe::standardTargets(QUrl(checks + "/generate_204"),
                                                           QUrl(checks + "/success")),
                QSslConfiguration::defaultConfiguration(), probeLimits()),
            {},
            {},
            {},
            {},
            {}};
        AppleVPNBridgeOptions options;
        options.tunnels = std::make_unique<VlessTunnelController>(std::move(dependencies));
        bridge_ = std::make_unique<AppleVPNBridge>(messenger_.host(), window_, settings_,
                                                   std::move(options));
        return {};
    }

    // Disconnected, the bridge gone and the test's thread back in its own namespace.
    void end() {
        if (bridge_) {
            call("disconnect");
            statusUntil("disconnected");
        }
        // The extension process goes with the preferences; the bridge first.
        bridge_.reset();
        inClient_.reset();
    }

    // A check that cannot pass ends within two seconds; one that can takes milliseconds here.
    static LumivaneConnectivityProbe::Limits probeLimits() {
        LumivaneConnectivityProbe::Limits limits;
        limits.timeout = 2s;
        return limits;
    }

    Json call(const std::string& method, const Json& arguments = nullptr) {
        return test::await(vpn_.invokeMethod(method, arguments), 30s);
    }

    // Polls "status" as the app does until it reports `state`; the last reply.
    Json statusUntil(const std::string& state) {
        return test::replyUntilState([&] { return call("status"); }, state);
    }

    // Requests of the far server with this request line, by the peer they came from.
    std::vector<QString> peersAsking(const QString& line) const {
        std::vector<QString> peers;
        for (const auto& [peer, request] : far_.requests)
            if (request == line)
                peers.push_back(peer);
        return peers;
    }

protected:
    const Namespaces* spaces_;
    TestInstall install_{spaces_ != nullptr ? spaces_->client() : QString()};
    QTemporaryDir state_;
    platform::LinuxTunnelPreferences preferences_{
        platform::LinuxTunnelOptions{install_.profiles(), install_.root(), 3000ms}};
    platform::LinuxSystemExtensionManager extensions_{install_.root(),
                                                      state_.filePath("system-extensions.json")};
    DirectExtensionActivator activator_{extensions_};
    platform::RecordingNotifications notifications_;
    Messenger messenger_;
    MethodChannel vpn_{messenger_.app(), QStringLiteral("online.lumivane/vpn")};
    test::NoWindow window_;
    test::NoSettings settings_;
    FarServer far_;
    std::unique_ptr<InNamespace> inClient_;
    std::unique_ptr<AppleVPNBridge> bridge_;
};

class VlessHostPath : public ::testing::Test, protected HostPath {
protected:
    VlessHostPath() : HostPath(namespaces) {}

    void SetUp() override {
        if (!unavailable.isEmpty())
            GTEST_SKIP() << "network namespaces unavailable: " << unavailable.toStdString();
        const QString problem = start();
        ASSERT_TRUE(problem.isEmpty()) << problem.toStdString();
    }

    void TearDown() override {
        end();
        // A test that took the client's network away and failed before giving it back.
        if (namespaces != nullptr) {
            test::NamespacePair::ip({"-n", namespaces->client(), "link", "set", "veth0", "up"});
            test::NamespacePair::ip(
                {"-n", namespaces->client(), "route", "replace", "default", "via", serverOuter});
        }
    }
};

TEST_F(VlessHostPath, ConnectsAfterTheCheckPassesThroughTheTunnelSwitchesAndUndoesEverything) {
    const QString before = namespaces->routing();
    EXPECT_EQ(call("status"), (Json{{"state", "disconnected"}}));

    EXPECT_EQ(call("connect", connectArguments(firstPort, firstUser, true)), Json());
    Json status = statusUntil("connected");
    EXPECT_EQ(status.value("state", ""), "connected") << status.dump();
    EXPECT_EQ(status.value("generation", 0), 1) << status.dump();
    EXPECT_EQ(status.value("core", ""), "v2ray") << status.dump();
    // "connected" came only after the host's check reached its endpoint, through the first
    // server (the far side refuses the client's own address).
    EXPECT_EQ(peersAsking("GET /generate_204 HTTP/1.1"), std::vector<QString>{firstExit});

    // A program of the machine reaches the far server the same way.
    EXPECT_EQ(fetchFrom(namespaces->client(), farServer, farPort), "HTTP/1.1 200 OK");
    EXPECT_EQ(far_.requests.back(), (std::pair<QString, QString>(firstExit, "GET /far HTTP/1.0")));

    // The app's backend calls go through the extension, and so through the tunnel.
    EXPECT_EQ(call("controlRequest", Json{{"path", "/me"}, {"method", "GET"}}),
              (Json{{"status", 200}, {"body", "{\"ok\":true}"}}));
    EXPECT_EQ(far_.requests.back(),
              (std::pair<QString, QString>(firstExit, "GET /api/client/v1/me HTTP/1.1")));

    // Choosing the second server while connected switches in place: a new generation, checked
    // afresh, now through the second server.
    EXPECT_EQ(call("connect", connectArguments(secondPort, secondUser, true)), Json());
    status = statusUntil("connected");
    EXPECT_EQ(status.value("generation", 0), 2) << status.dump();
    EXPECT_EQ(peersAsking("GET /generate_204 HTTP/1.1"),
              (std::vector<QString>{firstExit, secondExit}));

    EXPECT_EQ(call("disconnect"), Json());
    EXPECT_EQ(statusUntil("disconnected"), (Json{{"state", "disconnected"}, {"error", nullptr}}));
    EXPECT_EQ(namespaces->routing(), before);
    // Without the tunnel the far side refuses the machine again.
    EXPECT_EQ(fetchFrom(namespaces->client(), farServer, farPort), "");
}

// A switch to a user the server does not know is made, but nothing passes: the host's check
// fails and says so instead of "connected".
TEST_F(VlessHostPath, TunnelThatCarriesNothingIsNotReportedConnected) {
    EXPECT_EQ(call("connect", connectArguments(firstPort, firstUser, false)), Json());
    ASSERT_EQ(statusUntil("connected").value("state", ""), "connected");
    EXPECT_EQ(call("connect", connectArguments(secondPort, firstUser, false)), Json());
    EXPECT_EQ(call("status"), (Json{{"state", "reconnecting"}, {"reason", "tunnel_not_ready"}}));
}

// Turned off while connected, the kill switch lets traffic around the tunnel pass at once (an
// ICMP echo, which the capture does not take); turned on again, it holds it back at once.
TEST_F(VlessHostPath, KillSwitchChangesWhileConnectedTakeEffectAtOnce) {
    EXPECT_EQ(call("connect", connectArguments(firstPort, firstUser, true)), Json());
    ASSERT_EQ(statusUntil("connected").value("state", ""), "connected");
    EXPECT_EQ(pingFrom(namespaces->client(), serverOuter), EPERM);

    EXPECT_EQ(call("configureProtection", Json{{"killSwitch", false}}), Json());
    EXPECT_EQ(pingFrom(namespaces->client(), serverOuter), 0);
    EXPECT_FALSE(namespaces->inClient({"nft", "list", "tables"}).contains("lumivane_guard"));
    // The tunnel itself carries on.
    EXPECT_EQ(fetchFrom(namespaces->client(), farServer, farPort), "HTTP/1.1 200 OK");
    EXPECT_EQ(far_.requests.back().first, firstExit);

    EXPECT_EQ(call("configureProtection", Json{{"killSwitch", true}}), Json());
    EXPECT_EQ(pingFrom(namespaces->client(), serverOuter), EPERM);
}

// A server that cannot be reached: the host's checks fail, it asks for a repair, and the
// extension then says why instead of leaving "tunnel_not_ready" unexplained. Back on a working
// server, the reason goes.
TEST_F(VlessHostPath, ServerOutOfReachIsReportedWithItsReason) {
    EXPECT_EQ(call("connect", connectArguments(firstPort, firstUser, false)), Json());
    ASSERT_EQ(statusUntil("connected").value("state", ""), "connected");
    EXPECT_EQ(call("connect", connectArguments(unusedPort, firstUser, false)), Json());
    Json last;
    test::processUntil(
        [&] {
            last = call("status");
            return last.value("reason", "") == "vpn_unreachable";
        },
        20s);
    EXPECT_EQ(last, (Json{{"state", "reconnecting"}, {"reason", "vpn_unreachable"}}));

    EXPECT_EQ(call("connect", connectArguments(firstPort, firstUser, false)), Json());
    EXPECT_EQ(statusUntil("connected").value("state", ""), "connected");
}

struct OfflineCase {
    bool killSwitch;
    const char* state;
};

void PrintTo(const OfflineCase& c, std::ostream* out) {
    *out << (c.killSwitch ? "kill switch on" : "kill switch off");
}

class VlessHostPathOffline : public VlessHostPath,
                             public ::testing::WithParamInterface<OfflineCase> {};

// The machine loses its network under a running tunnel: reported at once with the reason, as
// held traffic when the kill switch is on; when the network is back, the tunnel is again.
TEST_P(VlessHostPathOffline, LostNetworkIsReportedAndTheTunnelComesBack) {
    const auto& c = GetParam();
    EXPECT_EQ(call("connect", connectArguments(firstPort, firstUser, c.killSwitch)), Json());
    ASSERT_EQ(statusUntil("connected").value("state", ""), "connected");

    ASSERT_EQ(test::NamespacePair::ip({"-n", namespaces->client(), "link", "set", "veth0", "down"}),
              "");
    EXPECT_EQ(call("status"), (Json{{"state", c.state}, {"reason", "no_network"}}));

    ASSERT_EQ(test::NamespacePair::ip({"-n", namespaces->client(), "link", "set", "veth0", "up"}),
              "");
    ASSERT_EQ(test::NamespacePair::ip(
                  {"-n", namespaces->client(), "route", "add", "default", "via", serverOuter}),
              "");
    EXPECT_EQ(statusUntil("connected").value("state", ""), "connected");
}

INSTANTIATE_TEST_SUITE_P(KillSwitch, VlessHostPathOffline,
                         ::testing::Values(OfflineCase{true, "blocked"},
                                           OfflineCase{false, "reconnecting"}),
                         [](const auto& tested) {
                             return std::string(tested.param.killSwitch ? "held" : "open");
                         });

// Name servers the connection names answer the machine's lookups through the tunnel; the
// default ones are not asked (nobody answers there in this test).
TEST_F(VlessHostPath, NameServersOfTheConfigurationAnswerThroughTheTunnel) {
    NameServer named(namespaces->server(), "10.78.0.98", namedDns);
    ASSERT_TRUE(named.running());
    Json arguments = connectArguments(firstPort, firstUser, true);
    arguments["dns"] = Json::array({namedDns});
    EXPECT_EQ(call("connect", arguments), Json());
    ASSERT_EQ(statusUntil("connected").value("state", ""), "connected");
    EXPECT_EQ(lookUpFrom(namespaces->client(), serverOuter, "far.test"), "10.78.0.98");
    const auto askers = named.askers();
    ASSERT_FALSE(askers.empty());
    EXPECT_EQ(askers.back(), firstExit);
}

} // namespace

double hostMilliseconds(const QElapsedTimer& timer) {
    return static_cast<double>(timer.nsecsElapsed()) / 1e6;
}

int measureHostPath(int rounds) {
    Namespaces spaces;
    if (const QString problem = spaces.create(); !problem.isEmpty()) {
        std::cerr << "cannot measure: " << problem.toStdString() << "\n";
        return 1;
    }
    std::vector<double> connected, switched;
    {
        HostPath host(&spaces);
        if (const QString problem = host.start(); !problem.isEmpty()) {
            std::cerr << "cannot measure: " << problem.toStdString() << "\n";
            return 1;
        }
        for (int round = 0; round < rounds; ++round) {
            QElapsedTimer timer;
            timer.start();
            host.call("connect", connectArguments(firstPort, firstUser, true));
            if (host.statusUntil("connected").value("state", "") != "connected") {
                std::cerr << "round " << round << " did not connect\n";
                return 1;
            }
            connected.push_back(hostMilliseconds(timer));
            timer.restart();
            host.call("connect", connectArguments(secondPort, secondUser, true));
            const Json status = host.statusUntil("connected");
            if (status.value("generation", 0) != 2) {
                std::cerr << "round " << round << " did not switch: " << status.dump() << "\n";
                return 1;
            }
            switched.push_back(hostMilliseconds(timer));
            host.call("disconnect");
            host.statusUntil("disconnected");
        }
        host.end();
    }
    for (auto* values : {&connected, &switched})
        std::sort(values->begin(), values->end());
    const auto line = [](const char* name, const std::vector<double>& values) {
        std::cout << name << ": min " << values.front() << " ms, median "
                  << values[values.size() / 2] << " ms, max " << values.back() << " ms ("
                  << values.size() << " samples)\n";
    };
    line("host: \"connect\" to a checked \"connected\" status", connected);
    line("host: in-place switch to a checked \"connected\" of the new generation", switched);
    return 0;
}

} // namespace lumivane::vless_test
