/*
 * Exercises AppleVPNBridge, the host's handler for the vpn method channel, against a fake for each
 * thing it depends on. FakeTunnels records tunnel work and can hold or fail connect,
 * RecordingWireGuard answers every call forwarded to it, and ScriptedSettings and RecordingWindow
 * stand for host facilities. The VpnChannel fixture passes ownership of the fakes to the bridge
 * through AppleVPNBridgeOptions, keeps raw pointers to inspect them, and calls from the app end of
 * a shared Messenger. The tests cover argument reading, forwarding by name, the single-connect
 * gate and its reset of traffic state, error codes, replies from other threads and the call log.
 */
#include "apple_vpn_bridge.h"
#include "common/async.h"
#include "common/errors.h"
#include "host_error.h"
#include "support/await.h"

#include <QSysInfo>

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <sstream>
#include <thread>
#include <vector>

namespace lumivane {
namespace {

using test::await;

class RecordingWindow final : public WindowFacility {
public:
    void showMainWindow() override { ++shown; }
    int shown = 0;
};

// Counts each call and reports whatever opens holds, so a test sets the answer before calling.
class ScriptedSettings final : public ExtensionSettings {
public:
    bool openApprovalSettings() override {
        ++opened;
        return opens;
    }
    bool opens = false;
    int opened = 0;
};

// Records what reaches it; "connect" can be held open or made to fail.
class FakeTunnels final : public TunnelController {
public:
    // Both return fields of the fake itself, so the bridge's resets of traffic state land where
    // the tests read them.
    TrafficState& traffic() override { return state; }
    ChannelGates& gates() override { return gateState; }

    // Records the arguments first, so a failed or held connect still counts. A set connectFailure
    // is rethrown, and holdConnect makes the call wait on connectGate until a test completes it.
    QCoro::Task<Json> connect(Json configuration) override {
        connects.push_back(configuration);
        if (connectFailure)
            std::rethrow_exception(connectFailure);
        if (holdConnect) {
            // Only the local copy is used after resuming: the fake may be gone by then.
            const Completer<Json> gate = connectGate;
            co_return co_await gate;
        }
        co_return Json();
    }
    QCoro::Task<Json> disconnect() override {
        ++disconnects;
        co_return Json();
    }
    QCoro::Task<Json> configureProtection(bool killSwitch) override {
        protections.push_back(killSwitch);
        co_return Json();
    }
    // Returns a fixed reply that differs from the bridge's own disconnected default, so a test can
    // tell the controller answered.
    QCoro::Task<Json> status() override {
        ++statuses;
        co_return Json{{"state", "connected"}, {"generation", 7}};
    }
    QCoro::Task<Json> notify(std::string title, std::string body) override {
        notifications.emplace_back(title, body);
        co_return Json();
    }
    QCoro::Task<Json> controlRequest(Json arguments) override {
        controls.push_back(arguments);
        co_return Json{{"status", 200}, {"body", "{}"}};
    }
    QCoro::Task<Json> measureLatency(Json arguments) override {
        latencies.push_back(arguments);
        co_return Json{{"direct", false}};
    }

    TrafficState state;
    ChannelGates gateState;
    bool holdConnect = false;
    // Copies share one completion: completing this member, or any copy of it, finishes the held
    // connect.
    Completer<Json> connectGate;
    std::exception_ptr connectFailure;
    std::vector<Json> connects;
    std::vector<bool> protections;
    std::vector<std::pair<std::string, std::string>> notifications;
    std::vector<Json> controls;
    std::vector<Json> latencies;
    int disconnects = 0;
    int statuses = 0;
};

// Answers every call itself, so a forwarded call is told apart from the generic path.
class RecordingWireGuard final : public AppleWireGuardBridge {
public:
    // Keeps the whole MethodCall, arguments included, so tests can check that forwarded arguments
    // arrive exactly as the app sent them.
    void handle(const MethodCall& call, const MethodResult& result) override {
        calls.push_back(call);
        result.success("wireguard:" + call.method);
    }
    std::vector<MethodCall> calls;
};

class VpnChannel : public ::testing::Test {
protected:
    // The fakes move into the options and then into the bridge; tunnels_ and wireguard_ stay raw
    // pointers that are valid only while bridge_ lives. callLog points at log_, a member declared
    // before bridge_, so it outlives the bridge.
    VpnChannel() {
        auto tunnels = std::make_unique<FakeTunnels>();
        auto wireguard = std::make_unique<RecordingWireGuard>();
        tunnels_ = tunnels.get();
        wireguard_ = wireguard.get();
        AppleVPNBridgeOptions options;
        options.tunnels = std::move(tunnels);
        options.wireguard = std::move(wireguard);
        options.callLog = &log_;
        bridge_ = std::make_unique<AppleVPNBridge>(messenger_.host(), window_, settings_,
                                                   std::move(options));
    }

    // Sends from the app end and waits for the reply; an error reply comes back as a thrown
    // exception.
    Json call(const std::string& method, const Json& arguments = nullptr) {
        return await(vpn_.invokeMethod(method, arguments));
    }

    // The error reply of a call that must fail with one.
    ChannelError callFailing(const std::string& method, const Json& arguments = nullptr) {
        return test::failureOf<ChannelError>(vpn_.invokeMethod(method, arguments), method.c_str());
    }

    // Declared first so it is destroyed last, after the channel and the bridge that use it.
    Messenger messenger_;
    MethodChannel vpn_{messenger_.app(), QStringLiteral("online.lumivane/vpn")};
    RecordingWindow window_;
    ScriptedSettings settings_;
    std::ostringstream log_;
    FakeTunnels* tunnels_ = nullptr;
    RecordingWireGuard* wireguard_ = nullptr;
    std::unique_ptr<AppleVPNBridge> bridge_;
};

// A bridge built without options still answers host facts, accepts configureProtection and reports
// a disconnected status. Tunnel work and unknown names throw NotImplementedError, including a
// wrong-case name and an empty one.
TEST(AppleVPNBridge, AnswersHostFactsAndKnowsNothingElseYet) {
    Messenger messenger;
    RecordingWindow window;
    ScriptedSettings settings;
    AppleVPNBridge bridge(messenger.host(), window, settings);
    MethodChannel vpn(messenger.app(), QStringLiteral("online.lumivane/vpn"));

    EXPECT_EQ(await(vpn.invokeMethod("configureProtection", Json{{"killSwitch", true}})), Json());
    EXPECT_EQ(await(vpn.invokeMethod("isDirectDistribution")), Json(true));
    EXPECT_EQ(await(vpn.invokeMethod("isTv")), Json(false));
    EXPECT_EQ(await(vpn.invokeMethod("status")), (Json{{"state", "disconnected"}}));
    for (const char* method : {"connect", "controlRequest", "wireguardStatus", "Status", ""})
        EXPECT_THROW(await(vpn.invokeMethod(method)), NotImplementedError) << method;
}

TEST(AppleVPNBridge, StoreDistributionIsNoDirectDistribution) {
    Messenger messenger;
    RecordingWindow window;
    ScriptedSettings settings;
    AppleVPNBridgeOptions options;
    options.storeDistribution = true;
    AppleVPNBridge bridge(messenger.host(), window, settings, std::move(options));
    MethodChannel vpn(messenger.app(), QStringLiteral("online.lumivane/vpn"));
    EXPECT_EQ(await(vpn.invokeMethod("isDirectDistribution")), Json(false));
}

// The pending controller throws NotImplementedError from connect. Yet each attempt still advances
// trafficEpoch, clears the health flag and failure count, and leaves the busy gate open
// afterwards. Two attempts bring the epoch to 2.
TEST(AppleVPNBridge, ConnectWithoutTheControllerStillResetsAndNeverStaysBusy) {
    Messenger messenger;
    RecordingWindow window;
    ScriptedSettings settings;
    auto tunnels = std::make_unique<PendingTunnelController>();
    TrafficState& traffic = tunnels->traffic();
    traffic.trafficHealthy = true;
    traffic.trafficFailures = 4;
    AppleVPNBridgeOptions options;
    options.tunnels = std::move(tunnels);
    AppleVPNBridge bridge(messenger.host(), window, settings, std::move(options));
    MethodChannel vpn(messenger.app(), QStringLiteral("online.lumivane/vpn"));

    for (int i = 0; i < 2; ++i)
        EXPECT_THROW(await(vpn.invokeMethod("connect", Json{{"outbound", Json::object()}})),
                     NotImplementedError);
    EXPECT_FALSE(bridge.operation());
    EXPECT_EQ(traffic.trafficEpoch, 2);
    EXPECT_FALSE(traffic.trafficHealthy);
    EXPECT_EQ(traffic.trafficFailures, 0);

    // Once quitting, connect is answered with the closing code, but the epoch still advances, to
    // 3.
    bridge.setQuitting(true);
    const auto closing = [&] {
        try {
            await(vpn.invokeMethod("connect"));
        } catch (const ChannelError& e) {
            return std::string(e.code);
        }
        return std::string("no error reply");
    }();
    EXPECT_EQ(closing, "closing");
    EXPECT_EQ(traffic.trafficEpoch, 3);
}

// Any argument that is not a map, null included, reads as an empty map: connect and controlRequest
// pass on an empty object, and configureProtection falls back to false.
TEST_F(VpnChannel, ArgumentsThatAreNoMapReadAsAnEmptyMap) {
    const std::vector<Json> notMaps{Json::array({1, 2}), Json("killSwitch"), Json(42), Json()};
    for (const Json& arguments : notMaps) {
        SCOPED_TRACE(arguments.dump());
        tunnels_->connects.clear();
        tunnels_->protections.clear();
        tunnels_->controls.clear();
        call("connect", arguments);
        call("configureProtection", arguments);
        call("controlRequest", arguments);
        EXPECT_EQ(tunnels_->connects, std::vector<Json>{Json::object()});
        EXPECT_EQ(tunnels_->protections, std::vector<bool>{false});
        EXPECT_EQ(tunnels_->controls, std::vector<Json>{Json::object()});
    }
}

// Only a real boolean counts for killSwitch; a string, a number, null or a list gives false.
TEST_F(VpnChannel, AWronglyTypedArgumentTakesItsDefault) {
    struct Case {
        Json killSwitch;
        bool expected;
    };
    const std::vector<Case> cases{
        {true, true}, {false, false},   {"true", false},
        {1, false},   {nullptr, false}, {Json::array({true}), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.killSwitch.dump());
        tunnels_->protections.clear();
        call("configureProtection", Json{{"killSwitch", c.killSwitch}});
        EXPECT_EQ(tunnels_->protections, std::vector<bool>{c.expected});
    }

    // A title or body that is not a string is replaced by a fixed default text, while valid
    // strings pass through unchanged.
    call("notify", Json{{"title", 5}, {"body", nullptr}});
    call("notify", Json{{"title", "Доступ"}, {"body", "Истекает"}});
    using Note = std::pair<std::string, std::string>;
    EXPECT_EQ(tunnels_->notifications,
              (std::vector<Note>{{"Lumivane", "Проверьте подписку"}, {"Доступ", "Истекает"}}));
}

// Each reply is exactly what the controller returned, and each method reaches the controller once.
TEST_F(VpnChannel, TunnelMethodsReachTheControllerWithTheirArguments) {
    const Json outbound{{"protocol", "vless"}, {"settings", {{"vnext", Json::array()}}}};
    const Json connect{{"outbound", outbound}, {"killSwitch", "yes"}, {"extra", nullptr}};
    const Json control{{"path", "/me"}, {"method", "GET"}, {"token", "t"}, {"httpMethod", 3}};
    const Json latency{{"host", "example.org"}, {"port", 443}};

    EXPECT_EQ(call("connect", connect), Json());
    EXPECT_EQ(call("status"), (Json{{"state", "connected"}, {"generation", 7}}));
    EXPECT_EQ(call("controlRequest", control), (Json{{"status", 200}, {"body", "{}"}}));
    EXPECT_EQ(call("measureLatency", latency), (Json{{"direct", false}}));
    EXPECT_EQ(call("disconnect"), Json());

    // The connect map and the control map go on whole: which keys count is the tunnel's rule.
    EXPECT_EQ(tunnels_->connects, std::vector<Json>{connect});
    EXPECT_EQ(tunnels_->controls, std::vector<Json>{control});
    EXPECT_EQ(tunnels_->latencies, std::vector<Json>{latency});
    EXPECT_EQ(tunnels_->statuses, 1);
    EXPECT_EQ(tunnels_->disconnects, 1);
}

// Every name starting with the lower-case prefix is forwarded, even one that is only the prefix,
// and the reply is the WireGuard bridge's own.
TEST_F(VpnChannel, NamesBeginningWithWireguardGoToTheWireGuardBridgeUnread) {
    const Json listArguments = Json::array({"a", 1});
    for (const std::string method : {"wireguardStatus", "wireguardNoSuchThing", "wireguard"}) {
        SCOPED_TRACE(method);
        EXPECT_EQ(call(method, listArguments), Json("wireguard:" + method));
        ASSERT_FALSE(wireguard_->calls.empty());
        EXPECT_EQ(wireguard_->calls.back().method, method);
        // Forwarded before the arguments are read: the list arrives as the app sent it.
        EXPECT_EQ(wireguard_->calls.back().arguments, listArguments);
    }
    EXPECT_EQ(wireguard_->calls.size(), 3u);

    // Only the exact lower-case prefix is the WireGuard bridge's; names are matched exactly.
    for (const char* method : {"WireguardStatus", "wireGuardStatus", "xwireguard", "Status",
                               "status ", "connectx", ""}) {
        SCOPED_TRACE(method);
        EXPECT_THROW(call(method), NotImplementedError);
    }
    // The refused names reached neither the WireGuard bridge nor the tunnel controller.
    EXPECT_EQ(wireguard_->calls.size(), 3u);
    EXPECT_EQ(tunnels_->statuses, 0);
    EXPECT_TRUE(tunnels_->connects.empty());
}

// The first connect is held on the gate, and starting it moves the epoch from 5 to 6. The second
// is refused as busy, yet still moves the epoch to 7 and clears health and failures, so traffic
// checks restart even on a refusal.
TEST_F(VpnChannel, ASecondConnectWhileTheFirstRunsIsBusyAndBothResetTheTraffic) {
    tunnels_->holdConnect = true;
    tunnels_->state = {5, true, 3};
    auto first = vpn_.invokeMethod("connect", Json{{"outbound", Json::object()}});
    ASSERT_TRUE(test::processUntil([&] { return tunnels_->connects.size() == 1; }));
    EXPECT_TRUE(bridge_->operation());
    EXPECT_EQ(tunnels_->state.trafficEpoch, 6);

    tunnels_->state.trafficHealthy = true;
    tunnels_->state.trafficFailures = 2;
    const ChannelError busy = callFailing("connect", Json{{"outbound", Json::object()}});
    EXPECT_EQ(busy.code, "busy");
    EXPECT_STREQ(busy.what(), "Дождитесь настройки VPN");
    EXPECT_EQ(tunnels_->connects.size(), 1u);
    EXPECT_EQ(tunnels_->state.trafficEpoch, 7);
    EXPECT_FALSE(tunnels_->state.trafficHealthy);
    EXPECT_EQ(tunnels_->state.trafficFailures, 0);

    // "disconnect" does not wait for the gate, and restarts the checks as well.
    EXPECT_EQ(call("disconnect"), Json());
    EXPECT_EQ(tunnels_->state.trafficEpoch, 8);

    // Opening the gate lets the held first connect reply with null, after which operation() is
    // false again.
    tunnels_->connectGate.complete(nullptr);
    EXPECT_EQ(await(std::move(first)), Json());
    EXPECT_FALSE(bridge_->operation());

    // Once the first has been answered the gate is open again.
    tunnels_->holdConnect = false;
    EXPECT_EQ(call("connect", Json{{"outbound", Json::object()}}), Json());
    EXPECT_EQ(tunnels_->connects.size(), 2u);
}

// After quit has begun, connect is refused as closing whether or not another connect is running,
// so closing wins over busy. Each refusal still advances the epoch: to 1 here, then to 3 after the
// held connect's own step.
TEST_F(VpnChannel, ConnectAfterQuitBeganIsClosingBeforeBusy) {
    bridge_->setQuitting(true);
    const ChannelError idle = callFailing("connect");
    EXPECT_EQ(idle.code, "closing");
    EXPECT_STREQ(idle.what(), "Приложение завершает работу");
    EXPECT_EQ(tunnels_->state.trafficEpoch, 1);
    EXPECT_TRUE(tunnels_->connects.empty());

    bridge_->setQuitting(false);
    tunnels_->holdConnect = true;
    auto running = vpn_.invokeMethod("connect");
    ASSERT_TRUE(test::processUntil([&] { return bridge_->operation(); }));
    bridge_->setQuitting(true);
    EXPECT_EQ(callFailing("connect").code, "closing");
    EXPECT_EQ(tunnels_->state.trafficEpoch, 3);

    tunnels_->connectGate.complete(nullptr);
    EXPECT_EQ(await(std::move(running)), Json());
    EXPECT_FALSE(bridge_->operation());
}

// Each failure thrown by the controller's connect becomes a ChannelError. The setup domain maps to
// vpn_setup, and the other cases shown map to one common code carrying their message. A server
// switch without text and a thrown value that is no exception get fixed texts. NotImplementedError
// passes through as itself.
TEST_F(VpnChannel, FailuresOfTheWorkBecomeTheChannelsErrorCodes) {
    struct Case {
        const char* name;
        std::exception_ptr failure;
        std::optional<std::pair<std::string, std::string>> reply; // none: not-implemented
    };
    const std::vector<Case> cases{
        {"activation",
         std::make_exception_ptr(host_errors::activationError("Разрешите Lumivane")),
         {{"vpn_setup", "Разрешите Lumivane"}}},
        {"setup domain, other code",
         std::make_exception_ptr(HostError("LumivaneSetup", 5, "Расширение не найдено")),
         {{"vpn_setup", "Расширение не найдено"}}},
        {"validation",
         std::make_exception_ptr(host_errors::privilegedProfileError()),
         {{"lumivane", "Профиль содержит неподдерживаемые привилегированные параметры"}}},
        {"size",
         std::make_exception_ptr(host_errors::profileTooLargeError()),
         {{"lumivane", "Профиль VPN слишком большой"}}},
        {"no session",
         std::make_exception_ptr(host_errors::noTunnelSessionError()),
         {{"lumivane", "Не удалось открыть VPN-сессию"}}},
        {"switch, tunnel's text",
         std::make_exception_ptr(host_errors::serverSwitchError("Занят")),
         {{"lumivane", "Занят"}}},
        {"switch, no text",
         std::make_exception_ptr(host_errors::serverSwitchError()),
         {{"lumivane", "Не удалось сменить сервер. Отключите VPN и подключитесь снова."}}},
        {"wireguard domain",
         std::make_exception_ptr(HostError("LumivaneWireGuard", 1, "Нет")),
         {{"lumivane", "Нет"}}},
        {"preferences",
         std::make_exception_ptr(std::runtime_error("Preferences are locked")),
         {{"lumivane", "Preferences are locked"}}},
        {"no description", std::make_exception_ptr(42), {{"lumivane", "Неизвестная ошибка"}}},
        {"not there yet", std::make_exception_ptr(NotImplementedError("connect")), std::nullopt},
    };
    // One fixture serves every case, so connectFailure is replaced each time and the gate must be
    // open again before the next connect.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        tunnels_->connectFailure = c.failure;
        if (c.reply) {
            const ChannelError error = callFailing("connect");
            EXPECT_EQ(error.code, c.reply->first);
            EXPECT_EQ(std::string(error.what()), c.reply->second);
        } else {
            EXPECT_THROW(call("connect"), NotImplementedError);
        }
        // Every way out of a connect opens the gate again.
        EXPECT_FALSE(bridge_->operation());
    }
    // Every case reached the controller exactly once, failures included.
    EXPECT_EQ(tunnels_->connects.size(), cases.size());
}

// A worker thread completes a copy of the gate, but the answer is only posted to the main thread.
// operation() stays true until await runs the event loop and the reply is delivered.
TEST_F(VpnChannel, WorkFinishedOnAnotherThreadIsAnsweredFromTheMainThread) {
    tunnels_->holdConnect = true;
    auto reply = vpn_.invokeMethod("connect");
    ASSERT_TRUE(test::processUntil([&] { return bridge_->operation(); }));

    // The gate is captured by copy and the lambda is mutable, because completing changes the copy
    // while it still shares the one completion.
    std::thread worker([gate = tunnels_->connectGate]() mutable { gate.complete(Json("done")); });
    worker.join();
    // The worker only posted the answer; the gate opens when the main thread takes it.
    EXPECT_TRUE(bridge_->operation());
    EXPECT_EQ(await(std::move(reply)), Json("done"));
    EXPECT_FALSE(bridge_->operation());
}

// Destroying the bridge while connect is held leaves the caller with one reply, the no_reply
// error, instead of the later value.
TEST_F(VpnChannel, WorkThatOutlivesTheBridgeIsStillAnsweredOnce) {
    tunnels_->holdConnect = true;
    const Completer<Json> gate = tunnels_->connectGate;
    auto reply = vpn_.invokeMethod("connect");
    ASSERT_TRUE(test::processUntil([&] { return bridge_->operation(); }));

    bridge_.reset();
    // Completed through a copy kept before the reset, since the fake that owned connectGate was
    // destroyed with the bridge.
    Completer<Json>(gate).complete(nullptr);
    try {
        await(std::move(reply));
        ADD_FAILURE() << "the call was answered with a value after the bridge was gone";
    } catch (const ChannelError& e) {
        EXPECT_EQ(e.code, "no_reply");
    }
    // With the bridge gone the channel has no handler left.
    EXPECT_THROW(call("isTv"), NotImplementedError);
}

// showWindow ignores its arguments, and macosPermissionSettings asks the settings afresh on each
// call and returns their answer. distributionInfo reports the direct channel and the CPU
// architecture Qt was built for.
TEST_F(VpnChannel, HostFacilitiesAnswerAtOnce) {
    EXPECT_EQ(call("showWindow", Json{{"ignored", true}}), Json());
    EXPECT_EQ(window_.shown, 1);

    for (const bool opens : {true, false}) {
        settings_.opens = opens;
        EXPECT_EQ(call("macosPermissionSettings"), Json(opens));
    }
    EXPECT_EQ(settings_.opened, 2);

    EXPECT_EQ(call("distributionInfo"),
              (Json{{"channel", "direct"},
                    {"architecture", QSysInfo::buildCpuArchitecture().toStdString()}}));
    EXPECT_EQ(call("isDirectDistribution"), Json(true));
    EXPECT_EQ(call("isTv"), Json(false));
    // None of them is tunnel work.
    EXPECT_EQ(tunnels_->statuses, 0);
    EXPECT_TRUE(wireguard_->calls.empty());
}

// Each call, known or not, adds one log line naming only the method; tokens and keys in the
// arguments never appear.
TEST_F(VpnChannel, TheCallLogNamesMethodsAndNeverArguments) {
    call("controlRequest", Json{{"path", "/me"}, {"token", "secret-token"}});
    call("wireguardConnect", Json{{"configuration", "PrivateKey = secret-key"}});
    EXPECT_THROW(call("nope", Json{{"token", "secret-token"}}), NotImplementedError);

    EXPECT_EQ(log_.str(), "lumivane: vpn call controlRequest\n"
                          "lumivane: vpn call wireguardConnect\n"
                          "lumivane: vpn call nope\n");
}

} // namespace
} // namespace lumivane
