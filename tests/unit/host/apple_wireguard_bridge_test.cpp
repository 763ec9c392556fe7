/*
 * Drives AppleWireGuardBridge the way the app does, through the VPN method channel, and calls its
 * control-request and quit entry points directly. The fixture builds the bridge from fake tunnel
 * preferences, a fake system extension manager, a group container on a temporary folder and a
 * direct route that records each request it gets. AppleVPNBridge owns the bridge and answers on
 * the host side of a Messenger, while the tests call from the app side. State is shared across
 * calls: saved profiles and sessions live in preferences_, the release receipt lives as a file in
 * the container, and direct_ counts direct requests. Short limits keep the deadline paths fast,
 * and tests reset preferences_ with `= {}` to start again from no saved profile.
 */
#include "apple_wireguard_bridge.h"

#include "apple_vpn_bridge.h"
#include "common/async.h"
#include "common/errors.h"
#include "common/messenger.h"
#include "common/method_channel.h"
#include "direct_extension_activator.h"
#include "extension_privilege.h"
#include "host_error.h"
#include "platform/fake/fake_system_extensions.h"
#include "platform/fake/fake_tunnel_preferences.h"
#include "platform/linux/linux_group_container.h"
#include "support/await.h"
#include "support/host_fakes.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <sys/stat.h>

namespace lumivane {
namespace {

using namespace std::chrono_literals;
using platform::FakeTunnelSession;
using platform::TunnelStatus;
using test::await;

// A minimal two-section WireGuard configuration. Connect receives it, and saved profiles carry it
// under wireguardConfiguration.
const std::string configuration = "[Interface]\nPrivateKey = a\n\n[Peer]\nPublicKey = b\n";
// The reply controlRequest gives when the tunnel route was chosen but failed. Tests compare whole
// replies against it to show the request did not fall back to the direct route.
const Json unavailable{{"status", 503}, {"body", "control_unavailable"}};

// The real container on a scratch folder, with failures on demand.
class ScriptedContainer final : public platform::GroupContainer {
public:
    // Reads pass straight to the Linux container. Writes and removes throw a failed
    // GroupContainerError while failWrites is set, so tests can make the bridge's receipt updates
    // fail without touching the disk.
    explicit ScriptedContainer(const QString& root) : files(root) {}

    std::optional<QByteArray> read(const QString& group, const QString& name) override {
        return files.read(group, name);
    }
    void write(const QString& group, const QString& name, const QByteArray& bytes) override {
        if (failWrites)
            throw platform::GroupContainerError(platform::GroupContainerError::Kind::failed,
                                                "disk full");
        files.write(group, name, bytes);
    }
    void remove(const QString& group, const QString& name) override {
        if (failWrites)
            throw platform::GroupContainerError(platform::GroupContainerError::Kind::failed,
                                                "disk full");
        files.remove(group, name);
    }

    // Public so the fixture can write and inspect files underneath the bridge, bypassing
    // failWrites.
    platform::LinuxGroupContainer files;
    bool failWrites = false;
};

// A task that finishes at once with the value; the direct route uses it for its default 200
// answer.
QCoro::Task<Json> answerWith(Json value) {
    co_return value;
}

// Suspends until the completer is given a value, which lets a test hold the direct route's answer
// open for as long as it likes.
QCoro::Task<Json> answerWhen(Completer<Json> answer) {
    co_return co_await answer;
}

class WireGuardBridge : public ::testing::Test {
protected:
    // Registers a bundle under the bridge's own identifier so activation requests find it. The
    // executable path built here is what the privilege test expects to be run.
    WireGuardBridge() {
        platform::ExtensionBundle bundle;
        bundle.identifier = QString::fromLatin1(AppleWireGuardBridge::identifier());
        bundle.version = QStringLiteral("1");
        bundle.usageDescription = QStringLiteral("Туннель WireGuard");
        bundle.path = QStringLiteral("/fake/wireguard");
        bundle.executable = bundle.path + QStringLiteral("/wireguard");
        extensions_.addBundle(bundle);

        // Limits shorter than any await timeout used below. For example, a stop still pending
        // after 300ms fails the disconnect well inside call's 3s.
        AppleWireGuardBridge::Limits limits;
        limits.providerReply = 100ms;
        limits.stopDeadline = 300ms;
        limits.poll = 10ms;
        limits.releaseAnswer = 300ms;
        // Positional order matters: preferences, container, activator, the direct route, the quit
        // predicate, the settings label reported by the permission status, the limits, then an
        // empty last dependency.
        AppleWireGuardBridge::Dependencies dependencies{
            preferences_,
            container_,
            activator_,
            [this](Json arguments) {
                // Every direct request is logged before it is answered, so a request whose answer
                // is held still counts.
                direct_.push_back(arguments);
                // With heldAnswer_ set, the reply waits until the test completes it; otherwise it
                // is an immediate 200 whose body is direct.
                return heldAnswer_ ? answerWhen(*heldAnswer_)
                                   : answerWith(Json{{"status", 200}, {"body", "direct"}});
            },
            [this] { return quitting_; },
            "Настройки сети",
            limits,
            {}};
        // Ownership moves to AppleVPNBridge below. wireguard_ stays valid only while bridge_
        // lives, and bridge_ is declared last so it is destroyed first.
        auto wireguard = std::make_unique<AppleWireGuardBridge>(std::move(dependencies));
        wireguard_ = wireguard.get();
        AppleVPNBridgeOptions options;
        options.wireguard = std::move(wireguard);
        bridge_ = std::make_unique<AppleVPNBridge>(messenger_.host(), window_, settings_,
                                                   std::move(options));
    }

    // Returns the method's result, or fails the test if nothing arrives within 3s.
    Json call(const std::string& method, const Json& arguments = nullptr) {
        return await(vpn_.invokeMethod(method, arguments), 3s);
    }

    // Expects the call to fail and returns the ChannelError it failed with. The method name labels
    // the failure message.
    ChannelError callFailing(const std::string& method, const Json& arguments = nullptr) {
        return test::failureOf<ChannelError>(vpn_.invokeMethod(method, arguments), method.c_str());
    }

    // The generic failure the bridge reports for preference, session, receipt and unknown-method
    // problems, as opposed to activation problems, which carry vpn_setup.
    static void expectWireGuardFailure(const ChannelError& error) {
        EXPECT_EQ(error.code, "wireguard");
        EXPECT_STREQ(error.what(), "Не удалось выполнить действие WireGuard. Проверьте системное "
                                   "разрешение VPN и конфигурацию.");
    }

    // A saved WireGuard profile whose tunnel is in `status`.
    FakeTunnelSession& savedTunnel(TunnelStatus status) {
        // Mirrors the profile that connect writes, with the kill switch on. This lets status,
        // disconnect and quit tests begin from a saved tunnel without running a connect.
        platform::TunnelProfile profile;
        platform::TunnelProviderProtocol protocol;
        protocol.providerBundleIdentifier = AppleWireGuardBridge::identifier();
        protocol.serverAddress = "Lumivane WireGuard";
        protocol.providerConfiguration = {{"killSwitch", true},
                                          {"wireguardConfiguration", configuration}};
        protocol.includeAllNetworks = true;
        profile.protocol = protocol;
        profile.localizedDescription = "Lumivane WireGuard";
        profile.enabled = true;
        profile.onDemandEnabled = true;
        // The fake returns the session bound to this profile. Tests keep the reference to steer
        // its status and replies, so it must not outlive a later reset of preferences_.
        FakeTunnelSession& session = preferences_.addProfile(profile);
        session.setStatus(status);
        return session;
    }

    const platform::TunnelProfile& onlyProfile() {
        // Fails the expectation unless exactly one profile is saved. A second connect that added a
        // profile instead of reusing the first would show up here.
        EXPECT_EQ(preferences_.saved().size(), 1u);
        return preferences_.saved().front().second;
    }

    // Absolute path of a file inside the group's folder in the temporary root.
    QString containerFile(const QString& name) const {
        return container_.files.folder(QString::fromLatin1(AppleWireGuardBridge::group())) +
               QLatin1Char('/') + name;
    }

    // Writes through the container's files member, not ScriptedContainer::write, so a receipt can
    // be planted even while failWrites is set.
    void writeReceiptBytes(const QByteArray& bytes) {
        container_.files.write(QString::fromLatin1(AppleWireGuardBridge::group()),
                               QStringLiteral("wireguard-release.json"), bytes);
    }
    void writeReceipt(const Json& receipt) {
        writeReceiptBytes(QByteArray::fromStdString(receipt.dump()));
    }
    // Returns nullopt when the receipt file is absent. Json::parse throws on bytes that are not
    // JSON, so this is only used after the bridge has written the file.
    std::optional<Json> receipt() {
        QFile file(containerFile(QStringLiteral("wireguard-release.json")));
        if (!file.open(QIODevice::ReadOnly))
            return std::nullopt;
        return Json::parse(file.readAll().toStdString());
    }

    // Converts a budget into the absolute deadline stopForQuit takes. A 15s default leaves the
    // bridge's own limits as the only constraint.
    QCoro::Task<void> quit(AppleWireGuardBridge::Clock::duration budget = 15s) {
        return wireguard_->stopForQuit(AppleWireGuardBridge::Clock::now() + budget);
    }

    // root_ is declared before container_ so the temporary folder exists when the container is
    // constructed on its path.
    QTemporaryDir root_;
    ScriptedContainer container_{root_.path()};
    platform::FakeTunnelPreferences preferences_;
    platform::FakeSystemExtensionManager extensions_;
    // Activates extensions through extensions_. Tests inspect extensions_.requests() to see
    // whether an activation was ever submitted.
    DirectExtensionActivator activator_{extensions_, {100ms, 60s}};
    std::vector<Json> direct_;
    // When set, direct requests wait for this completer, so a test can watch a quit that is
    // waiting for the release answer.
    std::optional<Completer<Json>> heldAnswer_;
    bool quitting_ = false;

    Messenger messenger_;
    // The app side of the messenger. Calls made here are answered by bridge_ on messenger_.host()
    // under this channel name.
    MethodChannel vpn_{messenger_.app(), QStringLiteral("online.lumivane/vpn")};
    test::NoWindow window_;
    test::NoSettings settings_;
    AppleWireGuardBridge* wireguard_ = nullptr;
    std::unique_ptr<AppleVPNBridge> bridge_;
};

TEST_F(WireGuardBridge, ConnectWritesTheProfileAndStartsTheTunnel) {
    // A successful connect answers with JSON null after saving the profile, activating the
    // extension and starting the session once.
    EXPECT_EQ(
        call("wireguardConnect", Json{{"configuration", configuration}, {"killSwitch", true}}),
        Json());

    const auto& profile = onlyProfile();
    ASSERT_TRUE(profile.protocol);
    EXPECT_EQ(profile.protocol->providerBundleIdentifier,
              "online.lumivane.lumivane.wireguard.system");
    EXPECT_EQ(profile.protocol->serverAddress, "Lumivane WireGuard");
    EXPECT_EQ(profile.protocol->providerConfiguration.dump(),
              Json({{"killSwitch", true}, {"wireguardConfiguration", configuration}}).dump());
    EXPECT_TRUE(profile.protocol->includeAllNetworks);
    EXPECT_EQ(profile.localizedDescription, "Lumivane WireGuard");
    EXPECT_TRUE(profile.enabled);
    ASSERT_NE(preferences_.firstSession(), nullptr);
    EXPECT_EQ(preferences_.firstSession()->starts, 1);
    EXPECT_TRUE(extensions_.installed(QString::fromLatin1(AppleWireGuardBridge::identifier())));

    // A kill switch that is no boolean counts as off; the existing profile is reused.
    EXPECT_EQ(call("wireguardConnect", Json{{"configuration", configuration}, {"killSwitch", "1"}}),
              Json());
    EXPECT_FALSE(onlyProfile().protocol->includeAllNetworks);
    EXPECT_EQ(onlyProfile().protocol->providerConfiguration["killSwitch"], false);
}

TEST_F(WireGuardBridge, UnusableConfigurationFailsBeforeAnyActivation) {
    // Rejected inputs: no configuration, a non-string, an empty string, one byte over the 65,536
    // limit, too many bytes though fewer letters, and arguments that are an array rather than an
    // object.
    const Json cases[] = {
        Json::object(),
        Json{{"configuration", 5}},
        Json{{"configuration", ""}},
        Json{{"configuration", std::string(65537, 'a')}},
        // 32,769 two-byte letters: 65,538 bytes of UTF-8.
        Json{{"configuration",
              [] {
                  std::string text;
                  for (int i = 0; i < 32769; ++i)
                      text += "ж";
                  return text;
              }()}},
        Json::array({configuration}),
    };
    for (const Json& arguments : cases) {
        // Only the first 40 characters of each case are traced, so the long cases do not flood the
        // test log.
        SCOPED_TRACE(arguments.dump().substr(0, 40));
        expectWireGuardFailure(callFailing("wireguardConnect", arguments));
    }
    // Validation runs before activation and before saving, so no rejected case left an extension
    // request or a profile behind.
    EXPECT_TRUE(extensions_.requests().empty());
    EXPECT_TRUE(preferences_.saved().empty());

    // Exactly at the limit is accepted.
    EXPECT_EQ(call("wireguardConnect", Json{{"configuration", std::string(65536, 'a')}}), Json());
}

TEST_F(WireGuardBridge, ActivationProblemsReachTheAppWithTheirOwnMessage) {
    const QString identifier = QString::fromLatin1(AppleWireGuardBridge::identifier());
    // The script asks the user for approval first and never finishes, so the first activation
    // stays pending for the rest of the test.
    platform::FakeActivationScript waiting;
    waiting.approvalFirst = true;
    waiting.end = platform::FakeActivationScript::End::noAnswer;
    extensions_.scriptActivation(identifier, waiting);
    const std::string approval = "Разрешите Lumivane в открывшихся настройках macOS.";

    // An activation problem keeps its own code, vpn_setup, and message rather than the generic
    // WireGuard failure.
    ChannelError error = callFailing("wireguardConnect", Json{{"configuration", configuration}});
    EXPECT_EQ(error.code, "vpn_setup");
    EXPECT_EQ(error.what(), approval);
    // While the first waits for the user, a second fails at once, as does a permission request.
    const auto submitted = extensions_.requests().size();
    error = callFailing("wireguardConnect", Json{{"configuration", configuration}});
    EXPECT_EQ(error.code, "vpn_setup");
    EXPECT_EQ(error.what(), approval);
    error = callFailing("wireguardRequestPermission");
    EXPECT_EQ(error.code, "vpn_setup");
    // An unchanged request count shows that the second connect and the permission request reused
    // the pending activation's state instead of submitting new activations.
    EXPECT_EQ(extensions_.requests().size(), submitted);
    EXPECT_TRUE(preferences_.saved().empty());
}

TEST_F(WireGuardBridge, PermissionFollowsTheExtensionsActivation) {
    // Before any activation the status is required, of kind extension, and carries the settings
    // label passed in the dependencies.
    const Json required{
        {"state", "required"}, {"kind", "extension"}, {"settingsLabel", "Настройки сети"}};
    EXPECT_EQ(call("wireguardPermissionStatus"), required);
    // A request activates the extension and answers null, after which the status reads enabled.
    EXPECT_EQ(call("wireguardRequestPermission"), Json());
    EXPECT_EQ(call("wireguardPermissionStatus")["state"], "enabled");

    // When the system gives no extension properties, the bridge cannot tell whether the extension
    // is active, so the status is unknown rather than required.
    extensions_.setPropertiesUnanswered(true);
    EXPECT_EQ(call("wireguardPermissionStatus")["state"], "unknown");
}

// An extension that needs a privilege beyond its activation (the Linux one): the permission is
// given only when both are, and the request asks for both.
TEST_F(WireGuardBridge, PermissionIncludesTheExtensionsPrivilege) {
    // The bundle is re-added with privilegeCommands set, which makes the bridge also ask the
    // extension's executable about its privilege.
    auto bundle = extensions_.bundle(QString::fromLatin1(AppleWireGuardBridge::identifier()));
    ASSERT_TRUE(bundle);
    bundle->privilegeCommands = true;
    extensions_.addBundle(*bundle);
    std::vector<QString> asked;
    // Captured by reference in the runner below, so reassigning these changes what the next status
    // or request call sees.
    std::optional<QByteArray> statusOutput = QByteArray(R"({"state": "required"})");
    std::optional<QByteArray> requestOutput = QByteArray(R"({"granted": false})");
    ExtensionPrivilege privilege(
        extensions_, QString::fromLatin1(AppleWireGuardBridge::identifier()),
        [&](QString program, QString argument,
            std::chrono::milliseconds) -> QCoro::Task<std::optional<QByteArray>> {
            // The runner must be given the bundle's executable, which the fixture built as path
            // plus /wireguard.
            EXPECT_EQ(program, QStringLiteral("/fake/wireguard/wireguard"));
            asked.push_back(argument);
            co_return argument == QStringLiteral("--permission-status") ? statusOutput
                                                                        : requestOutput;
        });
    // A raw pointer is handed over, so privilege must outlive every call in this test.
    wireguard_->setPrivilege(&privilege);

    // Not activated yet: required, whatever the privilege.
    EXPECT_EQ(call("wireguardPermissionStatus")["state"], "required");
    EXPECT_TRUE(asked.empty());

    // Activated, but the password was not given.
    const ChannelError refused = callFailing("wireguardRequestPermission");
    EXPECT_EQ(refused.code, "vpn_setup");
    EXPECT_EQ(std::string(refused.what()), "Система не выдала WireGuard права на настройку сети. "
                                           "Повторите и введите пароль администратора.");
    EXPECT_EQ(asked, std::vector<QString>{QStringLiteral("--request-permission")});

    struct Case {
        const char* name;
        std::optional<QByteArray> output;
        const char* state;
    };
    // Maps each status output to the reported state. Only required, enabled and unknown pass
    // through; an unknown word, non-JSON output or no output at all (failure or timeout) becomes
    // unknown.
    const Case cases[] = {
        {"required", QByteArray(R"({"state": "required"})"), "required"},
        {"enabled", QByteArray(R"({"state": "enabled"})"), "enabled"},
        {"unknown", QByteArray(R"({"state": "unknown"})"), "unknown"},
        {"a state it does not know", QByteArray(R"({"state": "granted"})"), "unknown"},
        {"not JSON", QByteArray("enabled"), "unknown"},
        {"failed or timed out", std::nullopt, "unknown"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        statusOutput = c.output;
        EXPECT_EQ(call("wireguardPermissionStatus")["state"], c.state);
    }

    requestOutput = QByteArray(R"({"granted": true})");
    // With granted true the request succeeds and answers null.
    EXPECT_EQ(call("wireguardRequestPermission"), Json());

    // The stand-in and the fakes do not say they answer: only the activation counts.
    bundle->privilegeCommands = false;
    extensions_.addBundle(*bundle);
    asked.clear();
    statusOutput = QByteArray(R"({"state": "required"})");
    EXPECT_EQ(call("wireguardPermissionStatus")["state"], "enabled");
    EXPECT_EQ(call("wireguardRequestPermission"), Json());
    EXPECT_TRUE(asked.empty());
}

TEST_F(WireGuardBridge, PreferenceAndStartFailuresAreWireGuardFailures) {
    const Json arguments{{"configuration", configuration}};
    // A load error fails connect, status and disconnect, since each must first read the saved
    // profiles.
    preferences_.loadError = "locked";
    expectWireGuardFailure(callFailing("wireguardConnect", arguments));
    expectWireGuardFailure(callFailing("wireguardStatus"));
    expectWireGuardFailure(callFailing("wireguardDisconnect"));
    preferences_.loadError.reset();

    // Loading works but saving fails, so only connect, which writes a profile, is checked.
    preferences_.saveError = "read-only";
    expectWireGuardFailure(callFailing("wireguardConnect", arguments));
    preferences_.saveError.reset();

    // Each new session refuses to start, so connect fails after saving the profile.
    preferences_.onNewSession = [](FakeTunnelSession& session) { session.startError = "busy"; };
    expectWireGuardFailure(callFailing("wireguardConnect", arguments));

    // Resetting to a default fake also clears the onNewSession hook. With sessionsAvailable off,
    // both connect and status fail.
    preferences_ = {};
    preferences_.sessionsAvailable = false;
    expectWireGuardFailure(callFailing("wireguardConnect", arguments));
    expectWireGuardFailure(callFailing("wireguardStatus"));
}

TEST_F(WireGuardBridge, UnknownNamesOfTheFamilyFailAsWireGuard) {
    // Names that begin with wireguard but are not methods fail with the wireguard code. The
    // case-variant wireguardstatus shows that matching is case-sensitive.
    for (const char* method : {"wireguard", "wireguardReconnect", "wireguardstatus"})
        expectWireGuardFailure(callFailing(method));
}

TEST_F(WireGuardBridge, StatusFollowsTheSystemAndTheExtension) {
    // With no saved profile, status is disconnected without asking the system.
    EXPECT_EQ(call("wireguardStatus"), (Json{{"state", "disconnected"}}));

    FakeTunnelSession& session = savedTunnel(TunnelStatus::disconnected);
    // Every status except connected is mapped from the system alone: invalid counts as
    // disconnected and reasserting as connecting.
    const std::pair<TunnelStatus, Json> system[] = {
        {TunnelStatus::invalid, Json{{"state", "disconnected"}}},
        {TunnelStatus::disconnected, Json{{"state", "disconnected"}}},
        {TunnelStatus::connecting, Json{{"state", "connecting"}}},
        {TunnelStatus::reasserting, Json{{"state", "connecting"}}},
        {TunnelStatus::disconnecting, Json{{"state", "disconnecting"}}},
    };
    for (const auto& [status, reply] : system) {
        session.setStatus(status);
        EXPECT_EQ(call("wireguardStatus"), reply) << platform::tunnelStatusName(status);
    }
    // None of those states sent anything to the extension.
    EXPECT_TRUE(session.messages.empty());

    session.setStatus(TunnelStatus::connected);
    // Once connected, the extension's JSON object is returned as is, extra keys included.
    session.responder = [](const QByteArray&) {
        return std::optional<QByteArray>(
            R"({"state": "reconnecting", "reason": "offline", "x": 1})");
    };
    EXPECT_EQ(call("wireguardStatus"),
              (Json{{"state", "reconnecting"}, {"reason", "offline"}, {"x", 1}}));
    ASSERT_FALSE(session.messages.empty());
    // The WireGuard extension is asked with the bare text.
    EXPECT_EQ(session.messages.back(), QByteArray("status"));

    // No reply, non-JSON text, a JSON array and empty bytes all fall back to a bare reconnecting
    // state.
    const std::optional<QByteArray> unusable[] = {std::nullopt, QByteArray("status"),
                                                  QByteArray("[1]"), QByteArray()};
    for (const auto& reply : unusable) {
        session.responder = [reply](const QByteArray&) { return reply; };
        EXPECT_EQ(call("wireguardStatus"), (Json{{"state", "reconnecting"}}));
    }

    // A failed send is a WireGuard failure, not the reconnecting fallback.
    session.sendError = "gone";
    expectWireGuardFailure(callFailing("wireguardStatus"));
}

TEST_F(WireGuardBridge, SilentExtensionIsGivenUpOn) {
    FakeTunnelSession& session = savedTunnel(TunnelStatus::connected);
    // The extension never replies, so after the 100ms provider-reply limit status falls back to
    // reconnecting.
    session.holdReplies = true;
    EXPECT_EQ(call("wireguardStatus"), (Json{{"state", "reconnecting"}}));
    // A control request through a silent tunnel gets the unavailable reply, and direct_ stays
    // empty because the bridge does not retry directly.
    EXPECT_EQ(await(wireguard_->controlRequest(Json{{"path", "/me"}}), 3s), unavailable);
    EXPECT_TRUE(direct_.empty());
}

TEST_F(WireGuardBridge, ControlRequestsGoThroughTheConnectedTunnelElseDirectly) {
    // Both method and httpMethod are given to show which one the tunnel message uses.
    const Json arguments{
        {"path", "/account"}, {"method", "POST"}, {"httpMethod", "DELETE"}, {"token", "secret"}};
    // With no saved profile, the request goes to the direct route with its arguments untouched.
    EXPECT_EQ(await(wireguard_->controlRequest(arguments)),
              (Json{{"status", 200}, {"body", "direct"}}));
    ASSERT_EQ(direct_.size(), 1u);
    EXPECT_EQ(direct_[0], arguments);

    FakeTunnelSession& session = savedTunnel(TunnelStatus::connected);
    session.responder = [](const QByteArray&) {
        return std::optional<QByteArray>(R"({"status": 201, "body": "ok"})");
    };
    EXPECT_EQ(await(wireguard_->controlRequest(arguments)),
              (Json{{"status", 201}, {"body", "ok"}}));
    // The tunnel message carries the request's own method, POST, as httpMethod, overriding the
    // DELETE that was passed in.
    const auto sent = session.messagesNamed("controlRequest");
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0]["httpMethod"], "POST");
    EXPECT_EQ(sent[0]["path"], "/account");
    EXPECT_EQ(sent[0]["token"], "secret");

    // No reply or a reply that is not an object gives the unavailable reply, without using the
    // direct route.
    for (const std::optional<QByteArray>& reply :
         {std::optional<QByteArray>(), std::optional<QByteArray>("[1]")}) {
        session.responder = [reply](const QByteArray&) { return reply; };
        EXPECT_EQ(await(wireguard_->controlRequest(arguments)), unavailable);
    }
    session.sendError = "gone";
    EXPECT_EQ(await(wireguard_->controlRequest(arguments)), unavailable);

    // A tunnel that is not connected leaves the request to the direct route.
    session.setStatus(TunnelStatus::connecting);
    // Connecting is not connected, so the direct route answers; this is the second direct request.
    EXPECT_EQ(await(wireguard_->controlRequest(arguments))["body"], "direct");
    EXPECT_EQ(direct_.size(), 2u);

    // Preferences that cannot be read: no route can be chosen.
    preferences_.loadError = "locked";
    // Without readable preferences the bridge answers unavailable and does not try the direct
    // route, so the count stays at 2.
    EXPECT_EQ(await(wireguard_->controlRequest(arguments)), unavailable);
    EXPECT_EQ(direct_.size(), 2u);
}

TEST_F(WireGuardBridge, DisconnectBringsTheTunnelDownAndDisablesTheProfile) {
    // Nothing to stop: only a leftover configuration file goes.
    const QString leftover = containerFile(QStringLiteral("wireguard.conf"));
    // A leftover configuration with no profile: disconnect still answers null and removes the
    // file.
    container_.files.write(QString::fromLatin1(AppleWireGuardBridge::group()),
                           QStringLiteral("wireguard.conf"), "[Interface]");
    EXPECT_EQ(call("wireguardDisconnect"), Json());
    EXPECT_FALSE(QFile::exists(leftover));

    FakeTunnelSession& session = savedTunnel(TunnelStatus::connected);
    // Stopping leaves the session in disconnecting, and the timer below moves it to disconnected
    // after 50ms, within the 300ms stop deadline, so the disconnect waits and succeeds.
    session.statusAfterStop = TunnelStatus::disconnecting;
    writeReceipt(Json{{"slot", "s"}, {"version", "v"}, {"token", "t"}, {"owner", "o"}});
    container_.files.write(QString::fromLatin1(AppleWireGuardBridge::group()),
                           QStringLiteral("wireguard.conf"), "[Interface]");
    QTimer::singleShot(50ms, [&session] { session.setStatus(TunnelStatus::disconnected); });
    EXPECT_EQ(call("wireguardDisconnect"), Json());

    // The session was stopped once, the profile was disabled with on-demand off and no rules, and
    // the stored configuration was stripped down to the kill switch.
    EXPECT_EQ(session.stops, 1);
    const auto& profile = onlyProfile();
    EXPECT_FALSE(profile.enabled);
    EXPECT_FALSE(profile.onDemandEnabled);
    EXPECT_EQ(profile.onDemandRules, Json::array());
    EXPECT_EQ(profile.protocol->providerConfiguration, (Json{{"killSwitch", true}}));
    EXPECT_FALSE(QFile::exists(leftover));
    // The app asked for it: the app releases the slot itself.
    EXPECT_EQ(receipt(), (Json{{"slot", "s"},
                               {"version", "v"},
                               {"token", "t"},
                               {"owner", "o"},
                               {"managed_stop", true}}));
    // An app-requested stop only marks the receipt with managed_stop true and sends no release
    // request.
    EXPECT_TRUE(direct_.empty());
}

TEST_F(WireGuardBridge, TunnelStillUpAtTheDeadlineKeepsTheProfileEnabled) {
    FakeTunnelSession& session = savedTunnel(TunnelStatus::connected);
    // The session stays disconnecting past the 300ms deadline, so disconnect fails and the profile
    // stays enabled with its configuration.
    session.statusAfterStop = TunnelStatus::disconnecting;
    expectWireGuardFailure(callFailing("wireguardDisconnect"));
    EXPECT_TRUE(onlyProfile().enabled);
    EXPECT_EQ(onlyProfile().protocol->providerConfiguration["wireguardConfiguration"],
              configuration);
}

TEST_F(WireGuardBridge, BindingKeepsTheHostsMarksOnlyForTheSameClaim) {
    // With no receipt, stopped reads false.
    EXPECT_EQ(call("wireguardBindingStatus"), (Json{{"stopped", false}}));
    const Json claim{{"slot", "s1"}, {"version", "v1"}, {"token", "t1"}, {"owner", "d1"}};
    // A receipt for the claim as a previous stop marked it.
    const Json marked = [&] {
        Json json = claim;
        json["stopped"] = true;
        json["managed_stop"] = false;
        return json;
    }();
    struct Case {
        const char* name;
        Json binding;
        bool keepsMarks;
    };
    // Only a binding with the same slot, version and owner keeps the stopped and managed_stop
    // marks; a new token alone does not count. Marks sent by the app itself are never stored.
    const Case cases[] = {
        {"fresh token for the same claim",
         Json{{"slot", "s1"}, {"version", "v1"}, {"token", "t2"}, {"owner", "d1"}}, true},
        {"new version", Json{{"slot", "s1"}, {"version", "v2"}, {"token", "t2"}, {"owner", "d1"}},
         false},
        {"new slot, same version",
         Json{{"slot", "s2"}, {"version", "v1"}, {"token", "t2"}, {"owner", "d1"}}, false},
        {"other device", Json{{"slot", "s1"}, {"version", "v1"}, {"token", "t2"}, {"owner", "d2"}},
         false},
        {"marks sent by the app for a new claim",
         Json{{"slot", "s3"}, {"version", "v3"}, {"stopped", true}, {"managed_stop", true}}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        writeReceipt(marked);
        EXPECT_EQ(call("wireguardBinding", c.binding), Json());
        const std::optional<Json> stored = receipt();
        ASSERT_TRUE(stored);
        // The stored receipt is the binding without any marks, plus the old marks only when the
        // claim is the same.
        Json expected = c.binding;
        expected.erase("stopped");
        expected.erase("managed_stop");
        if (c.keepsMarks) {
            expected["stopped"] = true;
            expected["managed_stop"] = false;
        }
        EXPECT_EQ(*stored, expected);
        EXPECT_EQ(call("wireguardBindingStatus"), (Json{{"stopped", c.keepsMarks}}));
    }

    // Clearing removes the receipt, after which stopped reads false.
    EXPECT_EQ(call("wireguardBinding", Json{{"clear", true}}), Json());
    EXPECT_FALSE(receipt());
    EXPECT_EQ(call("wireguardBindingStatus"), (Json{{"stopped", false}}));
    // Clearing what is not there is no failure.
    EXPECT_EQ(call("wireguardBinding", Json{{"clear", true}}), Json());
}

TEST_F(WireGuardBridge, ReceiptFailuresOfTheBindingCallsAreWireGuardFailures) {
    // A truncated object makes both binding calls fail rather than treat the receipt as absent.
    writeReceiptBytes("{\"slot\": ");
    expectWireGuardFailure(callFailing("wireguardBindingStatus"));
    expectWireGuardFailure(callFailing("wireguardBinding", Json{{"slot", "s"}}));

    // JSON that is no object counts as no receipt.
    writeReceiptBytes("[1]");
    EXPECT_EQ(call("wireguardBindingStatus"), (Json{{"stopped", false}}));

    // Updating and clearing the receipt both go through the container, so both fail once writes
    // throw.
    container_.failWrites = true;
    expectWireGuardFailure(callFailing("wireguardBinding", Json{{"slot", "s"}}));
    expectWireGuardFailure(callFailing("wireguardBinding", Json{{"clear", true}}));
}

TEST_F(WireGuardBridge, DamagedReceiptNeverKeepsTheTunnelUp) {
    // Runs once for an app-requested stop and once for a quit, from a fresh profile each time.
    for (const bool managed : {true, false}) {
        SCOPED_TRACE(managed ? "the app's stop" : "the quit");
        preferences_ = {};
        FakeTunnelSession& session = savedTunnel(TunnelStatus::connected);
        // A receipt that breaks off mid-key cannot be parsed, yet the tunnel still stops once and
        // the profile is disabled.
        writeReceiptBytes("{\"slot\": \"s\", \"tok");
        if (managed)
            EXPECT_EQ(call("wireguardDisconnect"), Json());
        else
            await(quit());
        EXPECT_EQ(session.stops, 1);
        EXPECT_FALSE(onlyProfile().enabled);
        // Replaced by a fresh receipt with the stop's marks; nothing to release from it.
        if (managed)
            EXPECT_EQ(receipt(), (Json{{"managed_stop", true}}));
        else
            EXPECT_EQ(receipt(), (Json{{"managed_stop", false}, {"stopped", true}}));
        EXPECT_TRUE(direct_.empty());
    }
}

TEST_F(WireGuardBridge, ContainerThatCannotBeUsedNeverKeepsTheTunnelUp) {
    // A folder of the group that others could enter is never used, not even to clean up.
    const QString folder =
        container_.files.folder(QString::fromLatin1(AppleWireGuardBridge::group()));
    // chmod 0755 lets other users enter the group folder. The bridge refuses such a folder, so
    // binding status fails.
    ASSERT_TRUE(QDir().mkpath(folder));
    ASSERT_EQ(::chmod(QFile::encodeName(folder).constData(), 0755), 0);
    expectWireGuardFailure(callFailing("wireguardBindingStatus"));

    // Disconnect with no saved profile still answers null, even though the folder cannot be used
    // for cleanup.
    EXPECT_EQ(call("wireguardDisconnect"), Json());
    FakeTunnelSession& session = savedTunnel(TunnelStatus::connected);
    // The quit stops the tunnel and disables the profile, but writes no receipt and sends no
    // release. The folder stays empty, hidden files included.
    await(quit());
    EXPECT_EQ(session.stops, 1);
    EXPECT_FALSE(onlyProfile().enabled);
    EXPECT_TRUE(direct_.empty());
    EXPECT_EQ(QDir(folder).entryList(QDir::Files | QDir::Hidden), QStringList());
}

TEST_F(WireGuardBridge, QuitStopsTheTunnelAndReleasesTheSlot) {
    FakeTunnelSession& session = savedTunnel(TunnelStatus::connected);
    // A slot containing a space and a slash checks the escaping of the release path.
    writeReceipt(Json{{"slot", "slot 1/x"}, {"version", "v1"}, {"token", "t1"}, {"owner", "d1"}});
    await(quit());

    EXPECT_EQ(session.stops, 1);
    EXPECT_FALSE(onlyProfile().enabled);
    ASSERT_EQ(direct_.size(), 1u);
    // The release goes out through the direct route, with the slot percent-encoded ("slot 1/x"
    // becomes slot%201%2Fx), the version in a JSON body and the receipt's token.
    EXPECT_EQ(direct_[0], (Json{{"path", "/wireguard/slot%201%2Fx/release"},
                                {"method", "POST"},
                                {"body", R"({"version":"v1"})"},
                                {"token", "t1"}}));
    // After the quit the receipt keeps the claim and is marked stopped by the host rather than by
    // the app, which binding status then reports.
    EXPECT_EQ(receipt(), (Json{{"slot", "slot 1/x"},
                               {"version", "v1"},
                               {"token", "t1"},
                               {"owner", "d1"},
                               {"managed_stop", false},
                               {"stopped", true}}));
    EXPECT_EQ(call("wireguardBindingStatus"), (Json{{"stopped", true}}));

    // The receipt stays private to the user.
    struct stat info {};
    // The rewritten receipt must be readable and writable by its owner only, mode 0600.
    ASSERT_EQ(
        ::stat(
            QFile::encodeName(containerFile(QStringLiteral("wireguard-release.json"))).constData(),
            &info),
        0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
}

TEST_F(WireGuardBridge, QuitReleasesOnlyWhatTheHostStoppedAndCanName) {
    struct Case {
        const char* name;
        TunnelStatus status;
        Json receipt;
        Json after;
    };
    // A release needs a host stop and a named claim. A receipt from the app's own stop is left
    // untouched, while a missing token or a non-text version only gets the marks. None of these
    // sends a release.
    const Case cases[] = {
        {"after the app's own stop", TunnelStatus::disconnected,
         Json{{"slot", "s"}, {"version", "v"}, {"token", "t"}, {"managed_stop", true}},
         Json{{"slot", "s"}, {"version", "v"}, {"token", "t"}, {"managed_stop", true}}},
        {"without a token", TunnelStatus::connected, Json{{"slot", "s"}, {"version", "v"}},
         Json{{"slot", "s"}, {"version", "v"}, {"managed_stop", false}, {"stopped", true}}},
        {"version that is no text", TunnelStatus::connected,
         Json{{"slot", "s"}, {"version", 2}, {"token", "t"}},
         Json{{"slot", "s"},
              {"version", 2},
              {"token", "t"},
              {"managed_stop", false},
              {"stopped", true}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        preferences_ = {};
        savedTunnel(c.status);
        writeReceipt(c.receipt);
        await(quit());
        EXPECT_EQ(receipt(), c.after);
        EXPECT_TRUE(direct_.empty());
    }

    // Without a receipt the quit only stops.
    QFile::remove(containerFile(QStringLiteral("wireguard-release.json")));
    preferences_ = {};
    FakeTunnelSession& session = savedTunnel(TunnelStatus::connected);
    await(quit());
    EXPECT_EQ(session.stops, 1);
    EXPECT_FALSE(receipt());
    EXPECT_TRUE(direct_.empty());
}

TEST_F(WireGuardBridge, QuitWaitsForTheReleaseToBeAnsweredWithinItsLimit) {
    savedTunnel(TunnelStatus::connected);
    const Json claim{{"slot", "s"}, {"version", "v"}, {"token", "t"}};
    writeReceipt(claim);
    // The direct route now waits until the test answers, so the quit cannot finish on its own.
    heldAnswer_ = Completer<Json>();
    auto outcome = std::make_shared<bool>(false);
    // Takes the task by value and sets the shared flag when it completes, so the test can poll the
    // quit without awaiting it.
    const auto watch = [](QCoro::Task<void> task, std::shared_ptr<bool> done) -> QCoro::Task<void> {
        co_await std::move(task);
        *done = true;
    };
    watch(quit(), outcome);
    // Wait until the release has been sent, then drain events so that a quit not waiting on the
    // answer would already have finished.
    ASSERT_TRUE(test::processUntil([&] { return !direct_.empty(); }, 2s));
    test::drainEvents();
    // Sent but unanswered: the process must not end yet.
    EXPECT_FALSE(*outcome);
    // Answering the release lets the quit finish within 1s.
    heldAnswer_->complete(Json{{"status", 200}, {"body", "{}"}});
    EXPECT_TRUE(test::processUntil([&] { return *outcome; }, 1s));

    // An answer that never comes holds the quit no longer than the limit.
    preferences_ = {};
    savedTunnel(TunnelStatus::connected);
    writeReceipt(claim);
    heldAnswer_ = Completer<Json>();
    // This completer is never answered, so the quit gives up after the 300ms release-answer limit,
    // well inside the 2s await. A second release was still sent.
    await(quit(), 2s);
    EXPECT_EQ(direct_.size(), 2u);
}

TEST_F(WireGuardBridge, ConnectIsRefusedOnceTheQuitBeganAndTheQuitWaitsForOneOnItsWay) {
    // Activation requests stay pending until the test reports their outcome, which holds the first
    // connect mid-way.
    extensions_.setManualAnswers(true);
    auto connect = vpn_.invokeMethod("wireguardConnect", Json{{"configuration", configuration}});
    ASSERT_TRUE(test::processUntil([&] { return !extensions_.requests().empty(); }, 2s));
    EXPECT_TRUE(wireguard_->connectRunning());

    // Once the quit predicate is true, a new connect is refused with closing before it does
    // anything.
    quitting_ = true;
    const ChannelError closing =
        callFailing("wireguardConnect", Json{{"configuration", configuration}});
    EXPECT_EQ(closing.code, "closing");
    EXPECT_STREQ(closing.what(), "Приложение завершает работу");

    auto stopped = std::make_shared<bool>(false);
    const auto watch = [](QCoro::Task<void> task, std::shared_ptr<bool> done) -> QCoro::Task<void> {
        co_await std::move(task);
        *done = true;
    };
    // The quit must wait for the connect still in flight, so it has not finished after draining
    // events.
    watch(quit(), stopped);
    test::drainEvents();
    EXPECT_FALSE(*stopped);

    // The connect in flight goes on, but starts nothing once the quit has begun.
    extensions_.reportFinished(*extensions_.requests().front(),
                               platform::ActivationOutcome::completed);
    EXPECT_EQ(await(std::move(connect)), Json());
    EXPECT_TRUE(test::processUntil([&] { return *stopped; }, 2s));
    ASSERT_NE(preferences_.firstSession(), nullptr);
    EXPECT_EQ(preferences_.firstSession()->starts, 0);
    EXPECT_FALSE(onlyProfile().enabled);
}

TEST_F(WireGuardBridge, QuitGivesUpOnAConnectThatOutlastsItsBudget) {
    extensions_.setManualAnswers(true);
    auto connect = vpn_.invokeMethod("wireguardConnect", Json{{"configuration", configuration}});
    // The connect is held in activation while the quit's 100ms budget runs out.
    ASSERT_TRUE(test::processUntil([&] { return wireguard_->connectRunning(); }, 2s));
    quitting_ = true;
    try {
        // Rather than returning while a connect is still running, the quit throws HostError with
        // quitWaitsForConnect; returning normally fails the test.
        await(quit(100ms));
        ADD_FAILURE() << "the quit did not wait for the connect";
    } catch (const HostError& e) {
        EXPECT_EQ(e.code, host_errors::quitWaitsForConnect);
    }
}

} // namespace
} // namespace lumivane
