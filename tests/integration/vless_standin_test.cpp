// The VLESS tunnel end to end on the Linux layer: the real extension process started from the
// build tree's bundle, a traffic check against loopback HTTPS endpoints, the vpn channel as the
// app calls it.

#include "apple_vpn_bridge.h"
#include "common/errors.h"
#include "common/extension_frames.h"
#include "common/messenger.h"
#include "common/method_channel.h"
#include "direct_extension_activator.h"
#include "host_error.h"
#include "platform/fake/fake_tunnel_preferences.h"
#include "platform/linux/linux_system_extensions.h"
#include "platform/linux/linux_tunnel_preferences.h"
#include "support/await.h"
#include "support/host_fakes.h"
#include "support/https_test_server.h"
#include "support/status_polling.h"
#include "vless_tunnel_controller.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>

#include <csignal>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

namespace lumivane {
namespace {

using namespace std::chrono_literals;
using test::await;

using test::NoSettings;
using test::NoWindow;

// Wraps the activator's activation in a coroutine so the controller gets a task it can await; the
// identifier is moved through, and the task finishes only once the activation has.
QCoro::Task<void> activateWith(DirectExtensionActivator* activator, QString identifier) {
    auto activation = activator->activate(std::move(identifier));
    co_await std::move(activation);
}

Json outbound(const std::string& tag) {
    Json value = Json::parse(R"({"protocol": "vless", "settings": {"vnext": [
        {"address": "127.0.0.1", "port": 9, "users": [{"id": "user"}]}]}})");
    value["tag"] = tag;
    return value;
}

class VlessStandIn : public ::testing::Test {
protected:
    // preferences_ reads documentPath() while it is being built, which works only because
    // directory_ is declared before it and so already exists.
    VlessStandIn()
        : preferences_(platform::LinuxTunnelOptions{documentPath(), LUMIVANE_STANDIN_ROOT, 2000ms}),
          extensions_(QStringLiteral(LUMIVANE_STANDIN_ROOT),
                      directory_.filePath(QStringLiteral("system-extensions.json"))),
          activator_(extensions_) {
        // Routes for the connectivity probe, registered before their URLs are handed to the probe
        // below: 204 with no body for /generate_204, 200 with a page for /success. The probe
        // trusts checks_'s own TLS.
        checks_.on("/generate_204", {204, {}, {}});
        checks_.on("/success", {200, {}, "<html>Success</html>"});
        // Positional fields: the empty braces keep their defaults, and limits() shortens how long
        // a silent provider is waited for.
        VlessTunnelController::Dependencies dependencies{
            preferences_,
            notifications_,
            [this](QString identifier) { return activateWith(&activator_, std::move(identifier)); },
            VlessTunnelController::connectivityProbe(
                LumivaneConnectivityProbe::standardTargets(
                    QUrl(QString::fromStdString(checks_.url("/generate_204"))),
                    QUrl(QString::fromStdString(checks_.url("/success")))),
                checks_.clientTls()),
            {},
            {},
            {},
            limits(),
            {}};
        // The bridge's options take ownership of the controller, so controller_ is only a borrowed
        // pointer and lives as long as bridge_.
        auto controller = std::make_unique<VlessTunnelController>(std::move(dependencies));
        controller_ = controller.get();
        AppleVPNBridgeOptions options;
        options.tunnels = std::move(controller);
        bridge_ = std::make_unique<AppleVPNBridge>(messenger_.host(), window_, settings_,
                                                   std::move(options));
        // The environment belongs to the whole test process, so a variable set by one test would
        // otherwise carry into the next; each test sets only what it needs. The tag file and a 50
        // ms connect delay form the baseline.
        qunsetenv("LUMIVANE_STANDIN_REFUSE_RECONNECT");
        qunsetenv("LUMIVANE_STANDIN_PIDFILE");
        qunsetenv("LUMIVANE_STANDIN_BLOCKED");
        qunsetenv("LUMIVANE_STANDIN_CRASH_AFTER_MS");
        qunsetenv("LUMIVANE_STANDIN_SILENT");
        qunsetenv("LUMIVANE_STANDIN_STOP_DELAY_MS");
        qputenv("LUMIVANE_STANDIN_TAGFILE", tagFile().toLocal8Bit());
        qputenv("LUMIVANE_STANDIN_CONNECT_DELAY_MS", "50");
    }

    // A silent extension is given up on after this long instead of the contract's limit; an
    // answering one replies within milliseconds, so the margin stays wide.
    static VlessTunnelController::Limits limits() {
        // With 1500 ms, a test that waits on a silent provider fails within seconds rather than
        // after the contract's limit.
        VlessTunnelController::Limits limits;
        limits.providerReply = 1500ms;
        return limits;
    }

    // Releases the bridge, and the controller it owns, before the preferences and the extension
    // manager it uses.
    ~VlessStandIn() override {
        // The extension process goes with the preferences; the bridge first.
        bridge_.reset();
    }

    QString documentPath() { return directory_.filePath(QStringLiteral("vpn-profiles.json")); }
    QString tagFile() { return directory_.filePath(QStringLiteral("outbound-tag")); }

    // The tag of the outbound the running extension carries traffic with.
    QByteArray tagInUse() {
        QFile file(tagFile());
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    // An error reply from the channel comes back as a thrown ChannelError, which the switch tests
    // catch. The 30 s limit keeps a lost reply from hanging the suite.
    Json call(const std::string& method, const Json& arguments = nullptr) {
        return await(vpn_.invokeMethod(method, arguments), 30s);
    }

    // Polls "status" as the app does until it reports `state`; the last reply.
    Json statusUntil(const std::string& state) {
        return test::replyUntilState([&] { return call("status"); }, state);
    }

    QTemporaryDir directory_;
    platform::LinuxTunnelPreferences preferences_;
    platform::LinuxSystemExtensionManager extensions_;
    DirectExtensionActivator activator_;
    platform::RecordingNotifications notifications_;
    test::HttpsTestServer checks_;
    Messenger messenger_;
    // The channel name must match the one the bridge serves on the host side, or every call goes
    // unanswered.
    MethodChannel vpn_{messenger_.app(), QStringLiteral("online.lumivane/vpn")};
    NoWindow window_;
    NoSettings settings_;
    // Borrowed from bridge_'s options; never deleted here.
    VlessTunnelController* controller_ = nullptr;
    std::unique_ptr<AppleVPNBridge> bridge_;
};

// Connect, switch and disconnect through the channel alone. An answer of null Json means the call
// was accepted; the state then arrives through polling.
TEST_F(VlessStandIn, ConnectsSwitchesAndDisconnects) {
    EXPECT_EQ(call("status"), (Json{{"state", "disconnected"}}));
    EXPECT_EQ(call("connect", Json{{"outbound", outbound("first")}, {"killSwitch", false}}),
              Json());

    Json status = statusUntil("connected");
    // The first connect starts both counters at 1. The non-empty request log shows the
    // connectivity probe really ran against checks_.
    EXPECT_EQ(status, (Json{{"state", "connected"}, {"generation", 1}, {"pathGeneration", 1}}));
    EXPECT_FALSE(checks_.requests().empty());

    // The profile holds the server's user id: private to the user.
    struct stat info {};
    // The profile document must exist once a connect has gone through; only its permission bits
    // are compared, so 0600 means owner read and write and nothing for anyone else.
    ASSERT_EQ(::stat(documentPath().toLocal8Bit().constData(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);

    EXPECT_EQ(call("connect", Json{{"outbound", outbound("second")}, {"killSwitch", false}}),
              Json());
    status = statusUntil("connected");
    // A switch while connected raises generation from 1 to 2.
    EXPECT_EQ(status["generation"], 2);

    EXPECT_EQ(call("disconnect"), Json());
    EXPECT_EQ(statusUntil("disconnected"), (Json{{"state", "disconnected"}, {"error", nullptr}}));
}

TEST_F(VlessStandIn, RefusedSwitchAndKilledExtension) {
    const QString pidFile = directory_.filePath(QStringLiteral("extension.pid"));
    qputenv("LUMIVANE_STANDIN_PIDFILE", pidFile.toLocal8Bit());
    qputenv("LUMIVANE_STANDIN_REFUSE_RECONNECT", "Сервер отказал");
    EXPECT_EQ(call("connect", Json{{"outbound", outbound("first")}}), Json());
    EXPECT_EQ(statusUntil("connected")["state"], "connected");

    // The switch has to throw: returning normally would report a refused switch as done.
    try {
        call("connect", Json{{"outbound", outbound("second")}});
        ADD_FAILURE() << "the refused switch was reported as done";
    } catch (const ChannelError& e) {
        EXPECT_EQ(e.code, "lumivane");
        EXPECT_STREQ(e.what(), "Сервер отказал");
    }

    QFile file(pidFile);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // toInt gives 0 for unreadable text, and the check below stops that 0 from reaching kill,
    // where it would signal the test's whole process group.
    const pid_t pid = file.readAll().toInt();
    ASSERT_GT(pid, 0);
    ASSERT_EQ(::kill(pid, SIGKILL), 0);
    EXPECT_EQ(
        statusUntil("disconnected"),
        (Json{{"state", "disconnected"}, {"error", "Расширение VPN неожиданно завершило работу"}}));
}

TEST_F(VlessStandIn, BlockedTunnelReachesTheAppWithItsReason) {
    qputenv("LUMIVANE_STANDIN_BLOCKED", "no_network");
    EXPECT_EQ(call("connect", Json{{"outbound", outbound("first")}, {"killSwitch", true}}), Json());
    // The tunnel's own report passes through whole; no traffic check stands in for it.
    EXPECT_EQ(statusUntil("blocked"), (Json{{"state", "blocked"}, {"reason", "no_network"}}));
    EXPECT_EQ(call("disconnect"), Json());
    EXPECT_EQ(statusUntil("disconnected")["state"], "disconnected");
}

TEST_F(VlessStandIn, SilentExtensionNeverHangsACall) {
    qputenv("LUMIVANE_STANDIN_SILENT", "1");
    EXPECT_EQ(call("connect", Json{{"outbound", outbound("first")}}), Json());
    // Wait for the tunnel itself to be up, as the platform sees it.
    ASSERT_TRUE(test::processUntil(
        [&] {
            // Reloaded on every poll, because the connection's status lives in the saved managers
            // rather than in the controller.
            auto managers = await(preferences_.loadAllFromPreferences());
            return !managers.empty() && managers.front()->connection() != nullptr &&
                   managers.front()->connection()->status() == platform::TunnelStatus::connected;
        },
        10s));
    // Up, but it does not say how it is: never reported as connected.
    EXPECT_EQ(call("status"), (Json{{"state", "connecting"}}));

    try {
        call("connect", Json{{"outbound", outbound("second")}});
        ADD_FAILURE() << "an unanswered switch was reported as done";
    } catch (const ChannelError& e) {
        EXPECT_EQ(e.code, "lumivane");
        EXPECT_STREQ(e.what(), host_errors::serverSwitchFailedMessage);
    }
    // With no answer from the provider, a control request ends as a 503 rather than an exception.
    EXPECT_EQ(call("controlRequest", Json{{"path", "/me"}}),
              (Json{{"status", 503}, {"body", "control_unavailable"}}));

    EXPECT_EQ(call("disconnect"), Json());
    EXPECT_EQ(statusUntil("disconnected")["state"], "disconnected");
}

// The first connect is held back for a minute; lowering the delay before the second connect lets
// only the newer choice get through, which the tag file then confirms.
TEST_F(VlessStandIn, ServerChosenWhileConnectingIsTheOneThatConnects) {
    // The first server never gets through on its own: the choice comes while it connects.
    qputenv("LUMIVANE_STANDIN_CONNECT_DELAY_MS", "60000");
    EXPECT_EQ(call("connect", Json{{"outbound", outbound("first")}}), Json());
    EXPECT_EQ(call("status"), (Json{{"state", "connecting"}}));

    qputenv("LUMIVANE_STANDIN_CONNECT_DELAY_MS", "50");
    EXPECT_EQ(call("connect", Json{{"outbound", outbound("second")}}), Json());
    EXPECT_EQ(statusUntil("connected")["state"], "connected");
    EXPECT_EQ(tagInUse(), "second");
    EXPECT_EQ(call("disconnect"), Json());
    EXPECT_EQ(statusUntil("disconnected")["state"], "disconnected");
}

TEST_F(VlessStandIn, ConnectWhileDisconnectingStartsAnewOnceTheTunnelIsDown) {
    // The first extension ignores "stop" until it is killed after the grace period.
    qputenv("LUMIVANE_STANDIN_STOP_DELAY_MS", "60000");
    EXPECT_EQ(call("connect", Json{{"outbound", outbound("first")}}), Json());
    EXPECT_EQ(statusUntil("connected")["state"], "connected");
    EXPECT_EQ(tagInUse(), "first");
    EXPECT_EQ(call("disconnect"), Json());
    EXPECT_EQ(call("status"), (Json{{"state", "disconnecting"}}));

    qunsetenv("LUMIVANE_STANDIN_STOP_DELAY_MS");
    EXPECT_EQ(call("connect", Json{{"outbound", outbound("second")}}), Json());
    EXPECT_EQ(statusUntil("connected")["state"], "connected");
    EXPECT_EQ(tagInUse(), "second");
    EXPECT_EQ(call("disconnect"), Json());
    EXPECT_EQ(statusUntil("disconnected"), (Json{{"state", "disconnected"}, {"error", nullptr}}));
}

TEST_F(VlessStandIn, ExtensionThatCrashesAfterConnectingIsADisconnect) {
    qputenv("LUMIVANE_STANDIN_CRASH_AFTER_MS", "300");
    EXPECT_EQ(call("connect", Json{{"outbound", outbound("first")}}), Json());
    const Json crashed{{"state", "disconnected"},
                       {"error", "Расширение VPN неожиданно завершило работу"}};
    EXPECT_EQ(statusUntil("disconnected"), crashed);
    // The reason stays until the next connect, however often the app asks.
    EXPECT_EQ(call("status"), crashed);
    EXPECT_EQ(call("status"), crashed);
    // A new connect starts a fresh extension.
    qunsetenv("LUMIVANE_STANDIN_CRASH_AFTER_MS");
    EXPECT_EQ(call("connect", Json{{"outbound", outbound("again")}}), Json());
    EXPECT_EQ(statusUntil("connected")["state"], "connected");
    EXPECT_EQ(call("disconnect"), Json());
}

// The stand-in run by itself, with the test as its host, sent frames the host never sends.
TEST(VlessStandInPeer, HostSendingFieldsOfTheWrongTypeIsABrokenPeer) {
    const auto bundle = platform::readExtensionBundle(
        QStringLiteral(LUMIVANE_STANDIN_ROOT),
        QString::fromLatin1(VlessTunnelController::providerIdentifier()));
    ASSERT_TRUE(bundle);
    // A valid start frame, sent first in the cases whose bad field comes in a later message.
    const Json start{{"type", "start"},
                     {"configuration", {{"lumivane", {{"outbound", outbound("first")}}}}}};
    const auto message = [](const Json& data) {
        return Json{{"type", "message"}, {"id", 1}, {"data", data}};
    };
    struct Case {
        const char* name;
        std::vector<Json> frames;
    };
    const Case cases[] = {
        {"type that is no text", {Json{{"type", 5}}}},
        {"configuration that is no object", {Json{{"type", "start"}, {"configuration", 5}}}},
        {"message data that is no text", {start, message(5)}},
        {"message id that is no integer",
         {start, Json{{"type", "message"}, {"id", "1"}, {"data", R"({"method": "status"})"}}}},
        {"method that is no text", {start, message(R"({"method": 5})")}},
        {"kill switch as text",
         {start, message(R"({"method": "setProtection", "killSwitch": "yes"})")}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // SOCK_CLOEXEC keeps both ends out of the child; only the duplicate made by dup2 survives
        // exec, because dup2 clears that flag on fd 3.
        int pair[2];
        ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair), 0);
        const int hostEnd = pair[0];
        const int extensionEnd = pair[1];
        QProcess process;
        process.setProgram(bundle->executable);
        process.setProcessChannelMode(QProcess::ForwardedChannels);
        auto environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("LUMIVANE_EXTENSION_FD"), QStringLiteral("3"));
        // Keeps a started tunnel from connecting while the case's frames are still being judged.
        environment.insert(QStringLiteral("LUMIVANE_STANDIN_CONNECT_DELAY_MS"),
                           QStringLiteral("60000"));
        process.setProcessEnvironment(environment);
        // Runs in the child between fork and exec, so fd 3 is set only there.
        process.setChildProcessModifier([extensionEnd] { ::dup2(extensionEnd, 3); });
        process.start();
        ::close(extensionEnd);
        ASSERT_TRUE(process.waitForStarted(10000));
        for (const Json& frame : c.frames) {
            // Frames are length-delimited by frames::encode, as the host sends them.
            const QByteArray bytes = frames::encode(frame);
            // No SIGPIPE for the test should the stand-in be gone already.
            EXPECT_EQ(::send(hostEnd, bytes.constData(), static_cast<std::size_t>(bytes.size()),
                             MSG_NOSIGNAL),
                      bytes.size());
        }
        const bool ended = process.waitForFinished(10000);
        ::close(hostEnd);
        if (!ended) {
            process.kill();
            process.waitForFinished(1000);
        }
        EXPECT_TRUE(ended);
        EXPECT_EQ(process.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(process.exitCode(), 2);
    }
}

} // namespace
} // namespace lumivane
