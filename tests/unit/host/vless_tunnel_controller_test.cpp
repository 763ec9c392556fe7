/*
 * Tests VlessTunnelController behind a real AppleVPNBridge and vpn method channel, on fake tunnel
 * preferences, with every outside effect scripted by the fixture. Extension activation waits on a
 * shared gate or throws a set error, and traffic checks are queued for the test to finish. The
 * route outside the tunnel records its arguments, stopping WireGuard can be made to fail, and the
 * clock is a field the test advances. The tests cover the outbounds connect refuses, what connect
 * saves and sends, status mapping, traffic-check reuse and repair, and the quit.
 */
#include "vless_tunnel_controller.h"

#include "apple_vpn_bridge.h"
#include "binary_property_list.h"
#include "common/async.h"
#include "common/errors.h"
#include "common/messenger.h"
#include "common/method_channel.h"
#include "host_error.h"
#include "platform/fake/fake_tunnel_preferences.h"
#include "support/await.h"
#include "support/host_fakes.h"

#include <gtest/gtest.h>

#include <QTimer>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

namespace lumivane {
namespace {

using namespace std::chrono_literals;
using platform::FakeTunnelSession;
using platform::TunnelStatus;
using test::await;

using test::NoSettings;
using test::NoWindow;

// Traffic checks answered by the test.
struct ScriptedProbes {
    // Completions of the checks the controller started, oldest first; finish answers the oldest.
    std::vector<std::function<void(bool)>> pending;
    int started = 0;

    // Each start is counted and its completion queued; the returned QObject carries nothing, and
    // results come only through the completion.
    VlessTunnelController::StartProbe starter() {
        return [this](std::function<void(bool)> completion) {
            ++started;
            pending.push_back(std::move(completion));
            return std::make_unique<QObject>();
        };
    }
    void finish(bool result) {
        // Fails the test if the controller started no check to finish.
        ASSERT_FALSE(pending.empty());
        // The completion is removed before it runs, so a completion that starts another check
        // appends to a list that is already trimmed.
        auto completion = std::move(pending.front());
        pending.erase(pending.begin());
        completion(result);
    }
};

// Counts each activation, then either throws the scripted failure or waits on the gate. Shared
// pointers let the fixture change the failure and the gate after the controller's dependency has
// captured them.
QCoro::Task<void> activateScripted(std::shared_ptr<int> calls, std::shared_ptr<Completer<>> gate,
                                   std::shared_ptr<std::optional<HostError>> failure) {
    ++*calls;
    // A set failure ends the activation before any wait.
    if (*failure)
        throw **failure;
    const Completer<> wait = *gate;
    co_await wait;
}

// extra's keys overwrite or add top-level keys of the outbound, so a test can vary one field, as
// vless({{"tag", "new"}}) does.
Json vless(const Json& extra = Json::object()) {
    Json outbound = Json::parse(R"({"protocol": "vless", "settings": {"vnext": [
        {"address": "example.net", "port": 443, "users": [{"id": "user"}]}]}})");
    for (const auto& [key, value] : extra.items())
        outbound[key] = value;
    return outbound;
}

// The controller behind a real bridge and channel, on fake preferences.
class VlessTunnel : public ::testing::Test {
protected:
    VlessTunnel() {
        // The gate starts open, so activations finish at once; tests that need a hanging
        // activation replace it.
        activationGate_->complete();
        // Short limits keep the tests fast: 100 ms for an extension reply, 10 ms between quit
        // polls and 300 ms for the whole quit.
        VlessTunnelController::Limits limits;
        limits.providerReply = 100ms;
        limits.quitPoll = 10ms;
        limits.quitDeadline = 300ms;
        // The dependencies in order: preferences, notifications, activation, probe starter, the
        // route outside the tunnel, one left empty, the WireGuard stop, the limits and the clock.
        VlessTunnelController::Dependencies dependencies{
            preferences_,
            notifications_,
            [this](QString) {
                return activateScripted(activations_, activationGate_, activationFailure_);
            },
            probes_.starter(),
            [this](Json arguments) -> QCoro::Task<Json> {
                // Every call outside the tunnel is recorded and answered with status 200 and body
                // direct, which the tests look for.
                otherRoute_.push_back(arguments);
                return answer(Json{{"status", 200}, {"body", "direct"}});
            },
            {},
            [this](VlessTunnelController::Clock::time_point) { return stopWireGuard(); },
            limits,
            [this] { return now_; }};
        // controller_ is kept so tests can reach the controller directly after the unique_ptr
        // moves into the bridge options.
        auto controller = std::make_unique<VlessTunnelController>(std::move(dependencies));
        controller_ = controller.get();
        AppleVPNBridgeOptions options;
        options.tunnels = std::move(controller);
        bridge_ = std::make_unique<AppleVPNBridge>(messenger_.host(), window_, settings_,
                                                   std::move(options));
    }

    static QCoro::Task<Json> answer(Json value) { co_return value; }

    // Counts every stop; when wireGuardFailure_ is set, the stop throws a HostError in the
    // WireGuard domain carrying that text.
    QCoro::Task<void> stopWireGuard() {
        ++wireGuardStops_;
        if (wireGuardFailure_)
            throw HostError(host_errors::wireGuardDomain, 1, *wireGuardFailure_);
        co_return;
    }

    Json call(const std::string& method, const Json& arguments = nullptr) {
        return await(vpn_.invokeMethod(method, arguments));
    }

    ChannelError callFailing(const std::string& method, const Json& arguments = nullptr) {
        return test::failureOf<ChannelError>(vpn_.invokeMethod(method, arguments), method.c_str());
    }

    // A saved VLESS profile whose tunnel is in `status`.
    FakeTunnelSession& savedTunnel(TunnelStatus status, bool killSwitch = false) {
        // A profile shaped like the one connect saves: the provider bundle, server address
        // Lumivane, the outbound under the lumivane key, and includeAllNetworks following the kill
        // switch.
        platform::TunnelProfile profile;
        platform::TunnelProviderProtocol protocol;
        protocol.providerBundleIdentifier = VlessTunnelController::providerIdentifier();
        protocol.serverAddress = "Lumivane";
        protocol.includeAllNetworks = killSwitch;
        protocol.providerConfiguration = {
            {"lumivane", {{"outbound", vless()}, {"killSwitch", killSwitch}}}};
        profile.protocol = protocol;
        profile.enabled = true;
        // addProfile hands back the fake session for the new profile, so the test can steer its
        // status and replies.
        FakeTunnelSession& session = preferences_.addProfile(profile);
        session.setStatus(status);
        return session;
    }

    // The session answers "status" as a connected tunnel of this generation and path.
    static void answersConnected(FakeTunnelSession& session, int generation, int path) {
        // Only status messages get the connected answer; any other method, such as repair, gets an
        // empty map.
        session.responder = [generation,
                             path](const QByteArray& message) -> std::optional<QByteArray> {
            const Json json = Json::parse(message.toStdString());
            if (json.value("method", "") != "status")
                return QByteArray("{}");
            return QByteArray::fromStdString(Json{
                {"state", "connected"},
                {"generation", generation},
                {"pathGeneration", path}}.dump());
        };
    }

    // Runs "status" while the test finishes the traffic check it starts with `result`.
    Json statusWithCheck(bool result) {
        // The call is not awaited yet: the controller must first start a check, and only the test
        // can finish it.
        auto reply = vpn_.invokeMethod("status", nullptr);
        // Events are processed for up to 2 s until the check is queued.
        EXPECT_TRUE(test::processUntil([&] { return !probes_.pending.empty(); }, 2s));
        probes_.finish(result);
        return await(std::move(reply));
    }

    const platform::TunnelProfile& onlyProfile() {
        // The saved list holds pairs, and the profile is the second part.
        EXPECT_EQ(preferences_.saved().size(), 1u);
        return preferences_.saved().front().second;
    }

    platform::FakeTunnelPreferences preferences_;
    platform::RecordingNotifications notifications_;
    ScriptedProbes probes_;
    // These three are shared pointers because the activation lambda copies them into each
    // activation, while tests change what they point to.
    std::shared_ptr<int> activations_ = std::make_shared<int>(0);
    std::shared_ptr<Completer<>> activationGate_ = std::make_shared<Completer<>>();
    std::shared_ptr<std::optional<HostError>> activationFailure_ =
        std::make_shared<std::optional<HostError>>();
    std::vector<Json> otherRoute_;
    int wireGuardStops_ = 0;
    std::optional<std::string> wireGuardFailure_;
    // The controller reads time only through this field; it starts at the clock's epoch, and tests
    // move it by hand.
    VlessTunnelController::Clock::time_point now_{};

    Messenger messenger_;
    // Declared after messenger_ because it is built from messenger_.app(), and members are
    // constructed in declaration order.
    MethodChannel vpn_{messenger_.app(), QStringLiteral("online.lumivane/vpn")};
    NoWindow window_;
    NoSettings settings_;
    VlessTunnelController* controller_ = nullptr;
    // Declared last, so it is destroyed before the members that were passed to it.
    std::unique_ptr<AppleVPNBridge> bridge_;
};

TEST_F(VlessTunnel, RefusesOutboundsThatReachBeyondTheTunnel) {
    // The key here is SockOpt, with mixed capitals under streamSettings, and it must still be
    // refused.
    const Json deepSockOpt =
        vless({{"streamSettings", {{"network", "tcp"}, {"SockOpt", {{"mark", 1}}}}}});
    // Every case is refused the same way. The cases are malformed arguments, a protocol other than
    // lower-case vless, and outbound keys such as sockopt, certificates, KeyFile, finalMask,
    // proxySettings, or a mux address that is a path, an abstract socket or a URL.
    const Json cases[] = {
        Json::array({1, 2}),
        Json("connect"),
        Json{{"killSwitch", true}},
        Json{{"outbound", Json::array()}},
        Json{{"outbound", {{"protocol", "VLESS"}}}},
        Json{{"outbound", {{"protocol", "vmess"}}}},
        Json{{"outbound", vless({{"protocol", nullptr}})}},
        Json{{"outbound", deepSockOpt}},
        Json{{"outbound",
              vless({{"streamSettings", {{"tlsSettings", {{"certificates", Json::array()}}}}}})}},
        Json{{"outbound",
              vless({{"list", Json::array({Json::array({{{"KeyFile", "/etc/key"}}})})}})}},
        Json{{"outbound", vless({{"finalMask", 1}})}},
        Json{{"outbound", vless({{"proxySettings", {{"tag", "x"}}}})}},
        Json{{"outbound", vless({{"mux", {{"Address", "@abstract"}}}})}},
        Json{{"outbound", vless({{"mux", {{"address", "/run/socket"}}}})}},
        Json{{"outbound", vless({{"mux", {{"address", "http://proxy.example"}}}})}},
        // The tunnel core folds case with Unicode rules: these read as refused keys there.
        Json{{"outbound", vless({{"streamSettings", {{"\u017Fockopt", {{"mark", 1}}}}}})}},
        Json{{"outbound", vless({{"proxy\u017Fettings", {{"tag", "x"}}}})}},
        Json{{"outbound", vless({{"\u212AeyFile", "/etc/key"}})}},
        Json{{"outbound", vless({{"mux", {{"addre\u017F\u017F", "/run/socket"}}}})}},
        // Any key outside ASCII, whatever it would fold to.
        Json{{"outbound", vless({{"mux", {{"\u0430ddress", "example.net"}}}})}},
        Json{{"outbound", vless({{"settings", {{"vnext", Json::array({{{"port\u00e9", 1}}})}}}})}},
    };
    for (const auto& arguments : cases) {
        const ChannelError error = callFailing("connect", arguments);
        EXPECT_EQ(error.code, "lumivane") << arguments.dump();
        EXPECT_EQ(std::string(error.what()), host_errors::privilegedProfileMessage)
            << arguments.dump();
    }
    // Refusal comes before anything is saved or activated.
    EXPECT_EQ(preferences_.saves, 0);
    EXPECT_EQ(*activations_, 0);
}

TEST_F(VlessTunnel, AcceptsOrdinaryAddressesAndNonTextAddressValues) {
    // A mux address may be an IP, a host name or even a number; only the path, abstract and URL
    // forms above are refused.
    for (const Json& address : {Json("203.0.113.5"), Json("example.net"), Json(5)}) {
        EXPECT_NO_THROW(VlessTunnelController::validateOutbound(
            Json{{"outbound", vless({{"mux", {{"address", address}}}})}}))
            << address.dump();
    }
}

TEST_F(VlessTunnel, FreshConnectSavesTheCleanedProfileAndStarts) {
    struct Case {
        Json killSwitch;
        bool includeAllNetworks;
    };
    // A null killSwitch is dropped from the saved configuration. true sets includeAllNetworks. The
    // non-boolean "yes" is kept as given but does not turn includeAllNetworks on.
    for (const Case& c : {Case{nullptr, false}, Case{true, true}, Case{"yes", false}}) {
        // Fresh fake preferences for each case, so onlyProfile finds one profile.
        preferences_ = {};
        // Nulls inside the outbound are cleaned out: flow disappears, and the list [1, null, {"a":
        // null}] is saved as [1, {}]. The unknown top-level key extra stays.
        const Json arguments{
            {"outbound",
             vless({{"flow", nullptr}, {"list", Json::array({1, nullptr, {{"a", nullptr}}})}})},
            {"killSwitch", c.killSwitch},
            {"extra", "kept"}};
        EXPECT_EQ(call("connect", arguments), Json());

        const auto& profile = onlyProfile();
        ASSERT_TRUE(profile.protocol);
        const auto& protocol = *profile.protocol;
        Json expected = Json{{"outbound", vless({{"list", Json::array({1, Json::object()})}})},
                             {"extra", "kept"}};
        // A null kill switch is left out entirely; any other value is kept under killSwitch.
        if (!c.killSwitch.is_null())
            expected = Json{{"outbound", expected["outbound"]},
                            {"killSwitch", c.killSwitch},
                            {"extra", "kept"}};
        EXPECT_EQ(protocol.providerConfiguration, (Json{{"lumivane", expected}})) << c.killSwitch;
        EXPECT_EQ(protocol.includeAllNetworks, c.includeAllNetworks) << c.killSwitch;
        // The provider bundle identifier is fixed, whatever the arguments.
        EXPECT_EQ(protocol.providerBundleIdentifier, "online.lumivane.lumivane.tunnel.system");
        EXPECT_EQ(protocol.serverAddress, "Lumivane");
        EXPECT_FALSE(protocol.excludeLocalNetworks);
        EXPECT_EQ(profile.localizedDescription, "Lumivane");
        EXPECT_TRUE(profile.enabled);
        EXPECT_FALSE(profile.onDemandEnabled);
        EXPECT_EQ(preferences_.firstSession()->starts, 1);
    }
}

// The limit applies to the arguments encoded as a binary property list, not to the JSON text:
// exactly 2'097'152 bytes (2 MiB) passes, and one byte more is refused before anything is saved.
TEST_F(VlessTunnel, SizeLimitIsMeasuredOnTheBinaryPropertyList) {
    // Builds arguments whose encoding is exactly target bytes by padding a single string.
    const auto argumentsOfSize = [](std::size_t target) {
        Json arguments{{"outbound", vless({{"padding", ""}})}, {"killSwitch", false}};
        // Lengths and offsets widen as the text grows; a few rounds settle on the exact size.
        std::size_t length = 0;
        for (int round = 0; round < 4; ++round) {
            arguments["outbound"]["padding"] = std::string(length, 'p');
            const std::size_t size = encodeBinaryPropertyList(arguments).size();
            // Adds the shortfall; after the first round it is at most the few bytes that wider
            // length fields took.
            length += target - size;
        }
        arguments["outbound"]["padding"] = std::string(length, 'p');
        EXPECT_EQ(encodeBinaryPropertyList(arguments).size(), target);
        return arguments;
    };
    EXPECT_EQ(call("connect", argumentsOfSize(2'097'152)), Json());
    preferences_ = {};
    const ChannelError error = callFailing("connect", argumentsOfSize(2'097'153));
    EXPECT_EQ(error.code, "lumivane");
    EXPECT_EQ(std::string(error.what()), host_errors::profileTooLargeMessage);
    EXPECT_EQ(preferences_.saves, 0);
}

// Each failure point in turn. A failed activation gives vpn_setup and saves nothing. A save error
// gives code lumivane with its text. A missing session and a failing start pass on their messages.
TEST_F(VlessTunnel, ActivationAndPreferenceFailuresEndTheConnect) {
    *activationFailure_ = host_errors::activationError("Разрешите расширение в настройках");
    ChannelError error = callFailing("connect", Json{{"outbound", vless()}});
    EXPECT_EQ(error.code, "vpn_setup");
    EXPECT_EQ(std::string(error.what()), "Разрешите расширение в настройках");
    EXPECT_EQ(preferences_.saves, 0);

    activationFailure_->reset();
    preferences_.saveError = "Нет доступа к настройкам VPN";
    error = callFailing("connect", Json{{"outbound", vless()}});
    EXPECT_EQ(error.code, "lumivane");
    EXPECT_EQ(std::string(error.what()), "Нет доступа к настройкам VPN");

    preferences_.saveError.reset();
    preferences_.sessionsAvailable = false;
    error = callFailing("connect", Json{{"outbound", vless()}});
    EXPECT_EQ(std::string(error.what()), host_errors::noTunnelSessionMessage);

    preferences_ = {};
    // Every session created by the save gets a start error.
    preferences_.onNewSession = [](FakeTunnelSession& s) {
        s.startError = "Туннель не запустился";
    };
    error = callFailing("connect", Json{{"outbound", vless()}});
    EXPECT_EQ(std::string(error.what()), "Туннель не запустился");
    // The gate is open again after every failure.
    EXPECT_FALSE(bridge_->operation());
}

// A connect while connected sends reconnect to the running extension and saves the new outbound,
// but never starts the session again.
TEST_F(VlessTunnel, ConnectWhileConnectedSwitchesInPlace) {
    FakeTunnelSession& session = savedTunnel(TunnelStatus::connected, true);
    // Held replies keep the extension silent, so the test can look at the state partway through
    // the switch.
    session.holdReplies = true;
    auto reply = vpn_.invokeMethod(
        "connect", Json{{"outbound", vless({{"tag", "new"}})}, {"killSwitch", false}});
    ASSERT_TRUE(test::processUntil([&] { return !session.messages.empty(); }, 2s));
    test::drainEvents();
    // No reply before the extension answered.
    EXPECT_TRUE(bridge_->operation());

    const auto sent = session.messagesNamed("reconnect");
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0]["outbound"]["tag"], "new");
    EXPECT_EQ(sent[0]["killSwitch"], false);
    const auto& protocol = *onlyProfile().protocol;
    EXPECT_EQ(protocol.providerConfiguration["lumivane"]["outbound"]["tag"], "new");
    // The kill switch of the running profile belongs to "configureProtection".
    EXPECT_TRUE(protocol.includeAllNetworks);

    // A reply of success true ends the connect with null.
    session.releaseHeld(QByteArray(R"({"success": true})"));
    EXPECT_EQ(await(std::move(reply)), Json());
    EXPECT_EQ(session.starts, 0);
}

// Only a JSON reply with success true counts. An error string is passed on as the message.
// Anything else, including a string "true", a numeric error, non-JSON, no reply or a timeout,
// gives the generic switch-failed text.
TEST_F(VlessTunnel, RefusedOrUnansweredSwitchFailsWithCodeThree) {
    struct Case {
        std::optional<QByteArray> reply;
        std::string message;
    };
    const Case cases[] = {
        {QByteArray(R"({"error": "Сервер недоступен"})"), "Сервер недоступен"},
        {QByteArray(R"({"success": "true"})"), host_errors::serverSwitchFailedMessage},
        {QByteArray(R"({"error": 5})"), host_errors::serverSwitchFailedMessage},
        {QByteArray("not json"), host_errors::serverSwitchFailedMessage},
        {std::nullopt, host_errors::serverSwitchFailedMessage},
    };
    FakeTunnelSession& session = savedTunnel(TunnelStatus::connected);
    for (const auto& c : cases) {
        // c is captured by reference; the responder only runs during the call in this same
        // iteration.
        session.responder = [&c](const QByteArray&) { return c.reply; };
        const ChannelError error = callFailing("connect", Json{{"outbound", vless()}});
        EXPECT_EQ(error.code, "lumivane");
        EXPECT_EQ(std::string(error.what()), c.message);
    }
    // A reply that never comes: the time limit answers.
    session.holdReplies = true;
    // With replies held, the 100 ms providerReply limit ends the switch.
    EXPECT_EQ(std::string(callFailing("connect", Json{{"outbound", vless()}}).what()),
              host_errors::serverSwitchFailedMessage);
}

TEST_F(VlessTunnel, StatusMapsTheSystemState) {
    // With no profile, status has no error key; with one, error is present and null until a
    // disconnect reason exists.
    EXPECT_EQ(call("status"), (Json{{"state", "disconnected"}}));

    FakeTunnelSession& session = savedTunnel(TunnelStatus::disconnected);
    EXPECT_EQ(call("status"), (Json{{"state", "disconnected"}, {"error", nullptr}}));
    // The session's disconnect error becomes the status error.
    session.disconnectError = "Сервер закрыл соединение";
    // The reason stays for every poll, not only the first.
    for (int poll = 0; poll < 2; ++poll)
        EXPECT_EQ(call("status"),
                  (Json{{"state", "disconnected"}, {"error", "Сервер закрыл соединение"}}))
            << poll;

    // invalid reads as disconnected and reasserting as connecting.
    const std::pair<TunnelStatus, const char*> rows[] = {
        {TunnelStatus::invalid, "disconnected"},
        {TunnelStatus::connecting, "connecting"},
        {TunnelStatus::reasserting, "connecting"},
        {TunnelStatus::disconnecting, "disconnecting"},
    };
    for (const auto& [status, state] : rows) {
        session.setStatus(status);
        EXPECT_EQ(call("status")["state"], state) << platform::tunnelStatusName(status);
    }

    // When connected, the extension is asked for its own status; no reply falls back to
    // connecting.
    session.setStatus(TunnelStatus::connected);
    session.responder = [](const QByteArray&) { return std::optional<QByteArray>(); };
    EXPECT_EQ(call("status"), (Json{{"state", "connecting"}}));
    session.responder = [](const QByteArray&) {
        return std::optional<QByteArray>(R"({"state": "blocked", "reason": "no_network", "x": 1})");
    };
    // A reply whose state is not connected is passed on whole, extra keys included, and starts no
    // traffic check.
    EXPECT_EQ(call("status"), (Json{{"state", "blocked"}, {"reason", "no_network"}, {"x", 1}}));
    EXPECT_EQ(probes_.started, 0);

    // A preferences load error fails status with the error's own text.
    preferences_.loadError = "Настройки VPN недоступны";
    const ChannelError error = callFailing("status");
    EXPECT_EQ(error.code, "lumivane");
    EXPECT_EQ(std::string(error.what()), "Настройки VPN недоступны");
}

// A reply nested deeper than the codec carries is no reply at all; up to that depth it is
// passed on whole.
TEST_F(VlessTunnel, RepliesNestedBeyondTheCodecLimitAreNoReply) {
    // The reply map counts as level one. At 256 levels the reply passes as is; at 257 or more it
    // counts as no reply, so status says connecting.
    FakeTunnelSession& session = savedTunnel(TunnelStatus::connected);
    // For 256 levels, x holds 255 opening brackets followed by 255 closing ones.
    const auto nested = [](int levels) {
        // The reply map itself is the first level.
        return R"({"state": "blocked", "x": )" + std::string(levels - 1, '[') +
               std::string(levels - 1, ']') + "}";
    };
    struct Case {
        int levels;
        bool passedOn;
    };
    for (const Case& c : {Case{256, true}, Case{257, false}, Case{5000, false}}) {
        SCOPED_TRACE(c.levels);
        const std::string text = nested(c.levels);
        session.responder = [text](const QByteArray&) {
            return std::optional<QByteArray>(QByteArray::fromStdString(text));
        };
        if (c.passedOn)
            EXPECT_EQ(call("status"), Json::parse(text));
        else
            EXPECT_EQ(call("status"), (Json{{"state", "connecting"}}));
    }
}

// A passed check is reused while generation and pathGeneration are unchanged and less than 15 s
// have gone by. At 10 s no new check starts, at 16 s one does, and a new path starts one at once.
TEST_F(VlessTunnel, PassedCheckIsReusedForFifteenSecondsOfTheSameGeneration) {
    FakeTunnelSession& session = savedTunnel(TunnelStatus::connected);
    answersConnected(session, 1, 1);
    const Json connected{{"state", "connected"}, {"generation", 1}, {"pathGeneration", 1}};
    EXPECT_EQ(statusWithCheck(true), connected);

    now_ += 10s;
    EXPECT_EQ(call("status"), connected);
    EXPECT_EQ(probes_.started, 1);

    // A new network path probes at once.
    answersConnected(session, 1, 2);
    // pathGeneration moving from 1 to 2 starts a check although the clock has not moved since the
    // last one.
    EXPECT_EQ(statusWithCheck(true)["pathGeneration"], 2);
    EXPECT_EQ(probes_.started, 2);

    now_ += 16s;
    // 16 s after the last check, the same path is checked again.
    EXPECT_EQ(statusWithCheck(true)["pathGeneration"], 2);
    EXPECT_EQ(probes_.started, 3);
}

// Failed checks report reconnecting with tunnel_not_ready. A repair is sent from the second
// failure in a row, and no sooner than 20 s after the last one: failures at 0 s, 1 s, 20 s and 22
// s send repairs at 1 s and 22 s.
TEST_F(VlessTunnel, RepairsAfterTwoFailuresAtMostOnceInTwentySeconds) {
    FakeTunnelSession& session = savedTunnel(TunnelStatus::connected);
    answersConnected(session, 1, 1);
    const Json notReady{{"state", "reconnecting"}, {"reason", "tunnel_not_ready"}};
    const auto repairs = [&] { return session.messagesNamed("repair").size(); };

    EXPECT_EQ(statusWithCheck(false), notReady);
    EXPECT_EQ(repairs(), 0u);
    now_ += 1s;
    EXPECT_EQ(statusWithCheck(false), notReady);
    EXPECT_EQ(repairs(), 1u);
    now_ += 19s;
    EXPECT_EQ(statusWithCheck(false), notReady);
    EXPECT_EQ(repairs(), 1u);
    now_ += 2s;
    EXPECT_EQ(statusWithCheck(false), notReady);
    EXPECT_EQ(repairs(), 2u);

    // A pass clears the count: the next failure alone repairs nothing.
    now_ += 30s;
    // The pass at 52 s clears the count. At 68 s, 46 s after the last repair, one failure alone
    // still repairs nothing.
    EXPECT_EQ(statusWithCheck(true)["state"], "connected");
    now_ += 16s;
    EXPECT_EQ(statusWithCheck(false), notReady);
    EXPECT_EQ(repairs(), 2u);
}

// A check result counts only if the tunnel it examined is still the current one when the check
// finishes.
TEST_F(VlessTunnel, CheckResultIsDiscardedWhenTheTunnelMovedOn) {
    FakeTunnelSession& session = savedTunnel(TunnelStatus::connected);
    answersConnected(session, 1, 1);

    struct Case {
        const char* what;
        std::function<void()> meanwhile;
        Json expected;
    };
    const Case cases[] = {
        // Refused, but the app has moved on from the tunnel the check was about.
        {"refused connect",
         [&] {
             // A connect refused for a null outbound still moves the app off the checked tunnel,
             // so status reports connecting.
             EXPECT_THROW(call("connect", Json{{"outbound", Json()}}), ChannelError);
         },
         Json{{"state", "connecting"}}},
        {"tunnel down", [&] { session.setStatus(TunnelStatus::disconnected); },
         Json{{"state", "disconnected"}}},
    };
    for (const auto& c : cases) {
        session.setStatus(TunnelStatus::connected);
        auto reply = vpn_.invokeMethod("status", nullptr);
        ASSERT_TRUE(test::processUntil([&] { return !probes_.pending.empty(); }, 2s)) << c.what;
        // The change happens between the start of the check and its finish.
        c.meanwhile();
        probes_.finish(true);
        EXPECT_EQ(await(std::move(reply)), c.expected) << c.what;
        // Nothing was taken from the discarded check.
        EXPECT_FALSE(controller_->traffic().trafficHealthy) << c.what;
    }
}

// A check that passes while a connect holds the bridge's operation is thrown away: status says
// connecting and trafficHealthy stays false.
TEST_F(VlessTunnel, CheckFinishingWhileAConnectRunsIsDiscarded) {
    FakeTunnelSession& session = savedTunnel(TunnelStatus::connected);
    answersConnected(session, 1, 1);
    *activationGate_ = Completer<>();
    auto connect = vpn_.invokeMethod("connect", Json{{"outbound", vless()}});
    // operation() is set while the connect is under way.
    ASSERT_TRUE(test::processUntil([&] { return bridge_->operation(); }, 2s));

    EXPECT_EQ(statusWithCheck(true), (Json{{"state", "connecting"}}));
    EXPECT_FALSE(controller_->traffic().trafficHealthy);

    activationGate_->complete();
    // The switch it then tries finds an extension that does not accept it.
    EXPECT_THROW(await(std::move(connect)), ChannelError);
}

// With no profile, disconnect succeeds and saves nothing; with one, it saves on-demand off and
// stops the session once.
TEST_F(VlessTunnel, DisconnectTurnsOnDemandOffAndStops) {
    EXPECT_EQ(call("disconnect"), Json());
    EXPECT_EQ(preferences_.saves, 0);

    FakeTunnelSession& session = savedTunnel(TunnelStatus::connected);
    EXPECT_EQ(call("disconnect"), Json());
    EXPECT_EQ(session.stops, 1);
    EXPECT_FALSE(onlyProfile().onDemandEnabled);
}

// Without a profile nothing is saved. With a running tunnel, the kill switch goes into both
// includeAllNetworks and the saved configuration, and setProtection is sent. With the tunnel down
// and a missing argument, protection is turned off, no second setProtection is recorded, and the
// call still succeeds.
TEST_F(VlessTunnel, ConfigureProtectionRewritesTheKillSwitchEverywhere) {
    EXPECT_EQ(call("configureProtection", Json{{"killSwitch", true}}), Json());
    EXPECT_EQ(preferences_.saves, 0);

    FakeTunnelSession& session = savedTunnel(TunnelStatus::connected, false);
    // Replies are held, yet the call returns: it does not wait for the extension's answer to
    // setProtection.
    session.holdReplies = true;
    EXPECT_EQ(call("configureProtection", Json{{"killSwitch", true}}), Json());
    const auto& protocol = *onlyProfile().protocol;
    EXPECT_TRUE(protocol.includeAllNetworks);
    EXPECT_EQ(protocol.providerConfiguration["lumivane"]["killSwitch"], true);
    const auto sent = session.messagesNamed("setProtection");
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0]["killSwitch"], true);

    session.setStatus(TunnelStatus::disconnected);
    session.sendError = "not running";
    EXPECT_EQ(call("configureProtection"), Json());
    EXPECT_FALSE(onlyProfile().protocol->includeAllNetworks);
    EXPECT_EQ(session.messagesNamed("setProtection").size(), 1u);
}

TEST_F(VlessTunnel, NotifyAlwaysAnswersNull) {
    // Without arguments the notification uses the default title and body, under identifier
    // lumivane-access.
    EXPECT_EQ(call("notify"), Json());
    ASSERT_EQ(notifications_.shown.size(), 1u);
    EXPECT_EQ(notifications_.shown[0].identifier, "lumivane-access");
    EXPECT_EQ(notifications_.shown[0].title, "Lumivane");
    EXPECT_EQ(notifications_.shown[0].body, "Проверьте подписку");

    // Without permission nothing is shown, authorization is asked on each call (two so far), and
    // the call still answers null.
    notifications_.granted = false;
    EXPECT_EQ(call("notify", Json{{"title", "Доступ"}, {"body", "Закончился"}}), Json());
    EXPECT_EQ(notifications_.shown.size(), 1u);
    EXPECT_EQ(notifications_.authorizationRequests, 2);
}

// Without a connected tunnel the request takes the other route with its arguments untouched.
// Through a tunnel it goes as a controlRequest message whose httpMethod is taken from method, so
// POST wins over the given DELETE.
TEST_F(VlessTunnel, ControlRequestGoesThroughTheConnectedTunnel) {
    const Json arguments{
        {"path", "/account"}, {"method", "POST"}, {"httpMethod", "DELETE"}, {"token", "secret"}};
    EXPECT_EQ(call("controlRequest", arguments), (Json{{"status", 200}, {"body", "direct"}}));
    ASSERT_EQ(otherRoute_.size(), 1u);
    EXPECT_EQ(otherRoute_[0], arguments);

    FakeTunnelSession& session = savedTunnel(TunnelStatus::connected);
    session.responder = [](const QByteArray&) {
        return std::optional<QByteArray>(R"({"status": 201, "body": "ok"})");
    };
    EXPECT_EQ(call("controlRequest", arguments), (Json{{"status", 201}, {"body", "ok"}}));
    const auto sent = session.messagesNamed("controlRequest");
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0]["httpMethod"], "POST");
    EXPECT_EQ(sent[0]["path"], "/account");

    // No reply, a non-map and empty text are all unusable; each gives 503 control_unavailable
    // without falling back to the other route.
    const std::optional<QByteArray> unusable[] = {std::nullopt, QByteArray("[1]"), QByteArray("")};
    for (const auto& reply : unusable) {
        session.responder = [reply](const QByteArray&) { return reply; };
        EXPECT_EQ(call("controlRequest", arguments),
                  (Json{{"status", 503}, {"body", "control_unavailable"}}));
    }
    EXPECT_EQ(otherRoute_.size(), 1u);

    // Preferences that cannot be read count as no tunnel.
    preferences_.loadError = "недоступно";
    // With the load failing, the request goes the other route again, which answers direct.
    EXPECT_EQ(call("controlRequest", arguments)["body"], "direct");
}

// The quit stops WireGuard and the tunnel, then polls every 10 ms while the session is
// disconnecting. The timer ends that at 50 ms, inside the 300 ms deadline.
TEST_F(VlessTunnel, QuitStopsTheTunnelAndWaitsForIt) {
    FakeTunnelSession& session = savedTunnel(TunnelStatus::connected);
    session.statusAfterStop = TunnelStatus::disconnecting;
    QTimer::singleShot(50ms, [&session] { session.setStatus(TunnelStatus::disconnected); });
    await(controller_->stopForQuit());
    EXPECT_EQ(wireGuardStops_, 1);
    EXPECT_EQ(session.stops, 1);
    EXPECT_TRUE(bridge_->isQuitting());
    // Once the quit is under way, connects fail with code closing.
    EXPECT_EQ(callFailing("connect", Json{{"outbound", vless()}}).code, "closing");
}

// Each way the quit can fail throws a HostError and leaves the bridge not quitting, so the app
// keeps running.
TEST_F(VlessTunnel, QuitFailuresLetTheAppRunOn) {
    // The test's clock runs while the quit polls: a tenth of a second every few milliseconds.
    QTimer clock;
    // The test's clock gains 100 ms for every 5 ms of real time, so the 300 ms deadline passes
    // after a few polls.
    QObject::connect(&clock, &QTimer::timeout, [this] { now_ += 100ms; });
    clock.start(5ms);
    const auto quitError = [&]() -> std::optional<HostError> {
        try {
            await(controller_->stopForQuit());
        } catch (const HostError& e) {
            EXPECT_FALSE(bridge_->isQuitting());
            return e;
        }
        ADD_FAILURE() << "the quit did not fail";
        return std::nullopt;
    };

    wireGuardFailure_ = "WireGuard не остановился";
    // A failed WireGuard stop ends the quit with that stop's description.
    auto error = quitError();
    ASSERT_TRUE(error);
    EXPECT_EQ(error->description(), "WireGuard не остановился");
    wireGuardFailure_.reset();

    // Stays disconnecting past the deadline.
    FakeTunnelSession& session = savedTunnel(TunnelStatus::connected);
    // The session never leaves disconnecting, so the deadline ends the quit with
    // quitStillDisconnecting.
    session.statusAfterStop = TunnelStatus::disconnecting;
    error = quitError();
    ASSERT_TRUE(error);
    EXPECT_EQ(error->code, host_errors::quitStillDisconnecting);

    // A connect that hangs in activation past the deadline.
    preferences_ = {};
    *activationGate_ = Completer<>();
    // The connect hangs in activation, so the quit cannot go ahead and reports
    // quitWaitsForConnect.
    auto connect = vpn_.invokeMethod("connect", Json{{"outbound", vless()}});
    ASSERT_TRUE(test::processUntil([&] { return bridge_->operation(); }, 2s));
    error = quitError();
    ASSERT_TRUE(error);
    EXPECT_EQ(error->code, host_errors::quitWaitsForConnect);
    activationGate_->complete();
    // After the failed quit, the hanging connect still completes once the gate opens.
    EXPECT_EQ(await(std::move(connect)), Json());
}

} // namespace
} // namespace lumivane
