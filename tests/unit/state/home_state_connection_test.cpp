/*
 * Tests the connection side of the home state: toggling the VLESS tunnel, choosing servers, status
 * polling, the tray map and tray commands, the kill switch, and the failure prompt. Scripted hosts
 * `vpn` and `tray` stand in for the native side. The `HomeConnection` fixture seeds the store with
 * three subscriptions, accepted consent, and stock replies before any `start()`. User actions go
 * through `guard`, which drops a second action while one is running; `press` waits until the
 * guarded action is done. Most checks read the order, count and arguments of recorded host calls.
 */
#include "common/errors.h"
#include "support/home_fixture.h"

#include <gtest/gtest.h>

namespace lumivane {
namespace {

using test::processUntil;

// Fixed UUID placed in every test link.
constexpr const char* uuid = "b831381d-6324-4d53-ad4f-8cda48b30811";

std::string link(const std::string& host, const std::string& security, const std::string& name) {
    return std::string("vless://") + uuid + "@" + host + ":443?security=" + security +
           "&type=tcp#" + name;
}

std::string subscriptionsJson() {
    // Index 0 is `s1` with nodes A, B and Plain, where Plain has security `none`. Index 1 is the
    // account subscription (`lumivane` true) with access `expired`. Index 2 is `empty`, with no
    // nodes. Tests refer to these indexes.
    const Json list = Json::array({
        Subscription("s1", "Первая", std::nullopt, false,
                     {Node(link("a.example.org", "tls", "A"), "A"),
                      Node(link("b.example.org", "tls", "B"), "B"),
                      Node(link("plain.example.org", "none", "Plain"), "Plain")})
            .toJson(),
        Subscription("lumivane", "Lumivane", std::nullopt, true,
                     {Node(link("l.example.org", "tls", "L"), "L")}, Usage(), "expired")
            .toJson(),
        Subscription("empty", "Пустая", std::nullopt, false, {}).toJson(),
    });
    return list.dump();
}

class HomeConnection : public test::HomeFixture {
protected:
    // The constructor runs before each test's `start()`, so the first start reads these records.
    // `v1` is the value that counts as accepted consent.
    HomeConnection() {
        store.set("subscriptions", QString::fromStdString(subscriptionsJson()));
        store.set("vpn-data-consent", "v1");
        vpn.reply("connect", nullptr);
        vpn.reply("disconnect", nullptr);
        vpn.reply("wireguardDisconnect", nullptr);
    }

    // Runs a guarded user action and waits until the home state is free again.
    void press(std::function<QCoro::Task<void>()> action) {
        test::await(state->guard(std::move(action)));
    }
};

TEST_F(HomeConnection, TwoQuickPressesStartOneConnection) {
    auto& home = start();
    // Holding `connect` keeps the first action running while the second press arrives.
    vpn.hold("connect");
    bool firstDone = false;
    home.guard([&] { return home.toggle(); }).then([&] { firstDone = true; });
    home.guard([&] { return home.toggle(); }); // dropped: the first action is running
    ASSERT_TRUE(processUntil([&] { return vpn.count("connect") == 1; }));
    EXPECT_TRUE(home.actions().busy());
    // The status reply is set before release, so the poll after `connect` reports connected.
    vpn.reply("status", Json{{"state", "connected"}});
    vpn.release("connect");
    ASSERT_TRUE(processUntil([&] { return firstDone; }));
    EXPECT_EQ(vpn.count("connect"), 1);
    EXPECT_FALSE(home.actions().busy());
    EXPECT_EQ(home.connection().stateName(), "connected");
    EXPECT_FALSE(home.messages().errorText());
    // The connect went through the transition queue, which stopped WireGuard first.
    const auto methods = vpn.methods();
    // Both calls must be present; `wireguardDisconnect` has to come before `connect`.
    const auto stop = std::find(methods.begin(), methods.end(), "wireguardDisconnect");
    const auto connect = std::find(methods.begin(), methods.end(), "connect");
    EXPECT_LT(stop, connect);
    // `methods()` runs parallel to `calls()`, so the iterator's offset indexes the matching call.
    const Json& arguments =
        vpn.calls()[static_cast<std::size_t>(connect - methods.begin())].arguments;
    EXPECT_EQ(arguments["killSwitch"], false);
    // `a.example.org` is the first node of `s1`, which is selected by default.
    EXPECT_EQ(arguments["outbound"]["settings"]["vnext"][0]["address"], "a.example.org");
}

TEST_F(HomeConnection, StartRefusalsReachTheErrorLine) {
    struct Case {
        const char* name;
        int subscription;
        int node;
        const char* message;
    };
    const Case cases[] = {
        {"unencrypted server", 0, 2,
         "Сервер не шифрует VPN-соединение. Выберите профиль с TLS, Reality или шифрованием "
         "VLESS."},
        {"service without access", 1, 0,
         "Доступ Lumivane закончился. Можно выбрать другую подписку."},
        {"no servers", 2, 0, "Сначала добавьте действующую подписку"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The saved selection chooses subscription 0, 1 or 2 by id; the empty `nodes` object
        // leaves the node at its default.
        store.set("server-selection", QString::fromStdString(Json{
                                          {"subscriptionId", c.subscription == 1   ? "lumivane"
                                                             : c.subscription == 2 ? "empty"
                                                                                   : "s1"},
                                          {"nodes",
                                           Json::object()}}.dump()));
        auto& home = start();
        // Only the unencrypted case (node 2) needs an explicit selection; the others use the
        // default node.
        if (c.node != home.library().selectedNode())
            test::await(home.selectServer(c.subscription, c.node));
        press([&] { return home.toggle(); });
        EXPECT_EQ(home.messages().errorText(), c.message);
        EXPECT_EQ(vpn.count("connect"), 0);
        EXPECT_FALSE(home.actions().busy());
    }
}

TEST_F(HomeConnection, NoConsentNoConnectionAndAcceptanceIsSaved) {
    // `no` is not accepted consent, so the first press only shows the disclosure.
    store.set("vpn-data-consent", "no");
    auto& home = start();
    press([&] { return home.toggle(); });
    EXPECT_EQ(presenter.disclosuresShown, 1);
    EXPECT_EQ(vpn.count("connect"), 0);
    EXPECT_FALSE(home.messages().errorText());

    // Accepting the disclosure connects and saves `v1`.
    presenter.disclosureAnswer = true;
    press([&] { return home.toggle(); });
    EXPECT_EQ(vpn.count("connect"), 1);
    EXPECT_EQ(store.value("vpn-data-consent"), QStringLiteral("v1"));
    EXPECT_TRUE(home.connection().dataConsent());
}

TEST_F(HomeConnection, ConnectFailuresShowTheirSentence) {
    // Each tuple holds a host error code, the host's message and the sentence expected on screen.
    // `busy` and `lumivane` become the generic connection sentence; `vpn_setup` shows the host's
    // own message.
    const std::tuple<const char*, const char*, const char*> cases[] = {
        {"busy", "Дождитесь настройки VPN",
         "Не удалось подключиться к серверу. Выберите другой сервер или обновите подписку."},
        {"vpn_setup", "Разрешите расширение в настройках", "Разрешите расширение в настройках"},
        {"lumivane", "Не удалось открыть VPN-сессию",
         "Не удалось подключиться к серверу. Выберите другой сервер или обновите подписку."},
    };
    for (const auto& [code, message, shown] : cases) {
        SCOPED_TRACE(code);
        vpn.fail("connect", code, message);
        auto& home = start();
        press([&] { return home.toggle(); });
        EXPECT_EQ(home.messages().errorText(), shown);
        EXPECT_FALSE(home.actions().busy());
    }
    // A host without `connect` gets the generic retry sentence.
    vpn.notImplemented("connect");
    auto& home = start();
    press([&] { return home.toggle(); });
    EXPECT_EQ(home.messages().errorText(), "Не удалось выполнить действие. Повторите попытку.");
}

TEST_F(HomeConnection, SwitchWhileConnectedSendsOneConnectAndNoDisconnect) {
    // The status reply is set before `start()`, so the first poll already sees a connected tunnel.
    vpn.reply("status", Json{{"state", "connected"}});
    auto& home = start();
    ASSERT_EQ(home.connection().stateName(), "connected");
    vpn.hold("connect");
    bool done = false;
    home.guard([&] { return home.selectServer(0, 1); }).then([&] { done = true; });
    ASSERT_TRUE(processUntil([&] { return vpn.count("connect") == 1; }));
    // The state changes before the held `connect` is answered.
    EXPECT_EQ(home.connection().stateName(),
              "connecting"); // shown at once, before the host answers
    vpn.release("connect");
    ASSERT_TRUE(processUntil([&] { return done; }));
    EXPECT_EQ(vpn.count("disconnect"), 0);
    EXPECT_EQ(home.library().selectedNode(), 1);
    // The switch ends with a status poll, and no disconnect is sent at any point.
    EXPECT_EQ(vpn.calls().back().method, "status");
    const Json saved = Json::parse(store.value("server-selection")->toStdString());
    // The saved selection keeps the node name for each subscription id.
    EXPECT_EQ(saved["nodes"]["s1"]["name"], "B");
}

TEST_F(HomeConnection, SelectingTheSelectedServerDoesNothing) {
    auto& home = start();
    // A new empty store means `log()` shows only writes made after this point. Reselecting 0/0
    // writes nothing.
    store = platform::MemorySecureStore();
    press([&] { return home.selectServer(0, 0); });
    EXPECT_TRUE(store.log().empty());
    // Choosing the expired account subscription is refused with an error and the selection stays
    // at 0.
    press([&] { return home.selectServer(1, 0); });
    EXPECT_EQ(home.messages().errorText(), "Сначала обновите доступ Lumivane");
    EXPECT_EQ(home.library().selectedSubscription(), 0);
}

TEST_F(HomeConnection, NewerConnectSupersedesAnOlderWaitingOne) {
    auto& home = start();
    Node a(link("a.example.org", "tls", "A"), "A");
    Node b(link("b.example.org", "tls", "B"), "B");
    // A separate `NativeVpn` on the same channel, so the runtime's queue can be driven directly.
    NativeVpn native(vpnChannel);
    WireGuardRuntime& runtime = home.wireGuard();
    // Holding `wireguardDisconnect` keeps the first transition in progress while the second one is
    // queued.
    vpn.hold("wireguardDisconnect"); // keeps the first transition running
    std::string firstFailure;
    bool secondDone = false;
    runtime.connectXray([&] { return native.connect(a, false); })
        .then([] {}, [&](const std::exception& e) { firstFailure = e.what(); });
    runtime.connectXray([&] { return native.connect(b, false); }).then([&] { secondDone = true; });
    ASSERT_TRUE(processUntil([&] { return vpn.count("wireguardDisconnect") == 1; }));
    EXPECT_TRUE(runtime.busy());
    EXPECT_FALSE(home.tray().state()["vlessCommand"].is_string()); // the tray waits too
    vpn.release("wireguardDisconnect");
    ASSERT_TRUE(processUntil([&] { return secondDone; }));
    // The older, still-waiting connect fails with the cancellation message, and only the newer one
    // reaches `connect`.
    EXPECT_EQ(firstFailure, "Подключение отменено.");
    ASSERT_EQ(vpn.count("connect"), 1);
    EXPECT_EQ(vpn.calls().back().arguments["outbound"]["settings"]["vnext"][0]["address"],
              "b.example.org");
    EXPECT_FALSE(runtime.busy());
}

TEST_F(HomeConnection, StopDisconnectsAndPolls) {
    vpn.reply("status", Json{{"state", "connected"}});
    auto& home = start();
    vpn.reply("status", Json{{"state", "disconnected"}});
    press([&] { return home.toggle(); });
    EXPECT_EQ(vpn.count("disconnect"), 1);
    EXPECT_EQ(vpn.count("connect"), 0);
    EXPECT_EQ(home.connection().stateName(), "disconnected");
}

TEST_F(HomeConnection, StatusMapRules) {
    const std::string noNetwork =
        "Нет внешнего интернета. Подключимся автоматически, когда сеть появится.";
    struct Step {
        Json status;
        std::optional<std::string> errorLine;
        std::optional<std::string> reason;
    };
    // Steps run in order against one home state. `no_network` with `blocked` shows its sentence.
    // An empty reason with an `error` shows that error. An unknown reason is kept without an error
    // line. `connected` drops the reason. A reply with no `state` reads as disconnected.
    const std::vector<Step> steps = {
        {{{"state", "blocked"}, {"reason", "no_network"}}, noNetwork, "no_network"},
        {{{"state", "connected"}}, std::nullopt, std::nullopt},
        {{{"state", "reconnecting"}, {"reason", ""}, {"error", "обрыв"}}, "обрыв", std::nullopt},
        {{{"state", "reconnecting"}, {"reason", "unknown_reason"}}, std::nullopt, "unknown_reason"},
        {{{"state", "connected"}, {"reason", "no_network"}}, std::nullopt, std::nullopt},
        {{{"recovering", true}}, std::nullopt, std::nullopt},
    };
    auto& home = start();
    for (std::size_t i = 0; i < steps.size(); ++i) {
        SCOPED_TRACE(i);
        vpn.reply("status", steps[i].status);
        test::await(home.pollStatus());
        EXPECT_EQ(home.messages().errorText(), steps[i].errorLine);
        EXPECT_EQ(home.connection().networkReason(), steps[i].reason);
    }
    EXPECT_EQ(home.connection().stateName(), "disconnected"); // no "state" in the last reply
}

// A state this side does not know is kept by name and counts as a stopped tunnel; one that is not
// text reads as down.
TEST_F(HomeConnection, StateNamesReachTheScreenAsReported) {
    // A state name outside the known set is kept as given and counts as not wanting a connection;
    // names are case-sensitive, so `Connected` stays as it is. A number reads as `disconnected`,
    // and a null reply reads as `unavailable`.
    const struct {
        Json status;
        const char* shown;
        bool wantsConnection;
    } cases[] = {
        {{{"state", "blocked"}}, "blocked", true},
        {{{"state", "paused"}}, "paused", false},
        {{{"state", "Connected"}}, "Connected", false},
        {{{"state", 5}}, "disconnected", false},
        {nullptr, "unavailable", false},
    };
    auto& home = start();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.status.dump());
        vpn.reply("status", c.status);
        test::await(home.pollStatus());
        EXPECT_EQ(home.connection().stateName(), c.shown);
        EXPECT_EQ(home.connection().wantsConnection(), c.wantsConnection);
    }
}

TEST_F(HomeConnection, ErrorLineOfAnotherActionSurvivesAHealthyStatus) {
    auto& home = start();
    // Selecting the expired account subscription leaves its own error line, which a healthy poll
    // does not clear.
    press([&] { return home.selectServer(1, 0); }); // sets an error line of its own
    ASSERT_EQ(home.messages().errorText(), "Сначала обновите доступ Lumivane");
    vpn.reply("status", Json{{"state", "connected"}});
    test::await(home.pollStatus());
    EXPECT_EQ(home.messages().errorText(), "Сначала обновите доступ Lumivane");
}

TEST_F(HomeConnection, FailedOrEmptyPollsLeaveUnavailableAndNeverWedge) {
    // Four broken host behaviours: a failure, a missing method, a null reply, and an array reply.
    // Each must leave the state `unavailable` and let the next poll go through.
    const std::vector<std::function<void(test::ScriptedHost&)>> hosts = {
        [](test::ScriptedHost& h) { h.fail("status", "lumivane", "нет профиля"); },
        [](test::ScriptedHost& h) { h.notImplemented("status"); },
        [](test::ScriptedHost& h) { h.reply("status", nullptr); },
        [](test::ScriptedHost& h) { h.reply("status", Json::array({1})); },
    };
    for (std::size_t i = 0; i < hosts.size(); ++i) {
        SCOPED_TRACE(i);
        auto& home = start();
        hosts[i](vpn);
        test::await(home.pollStatus());
        EXPECT_EQ(home.connection().stateName(), "unavailable");
        // The failed poll is over: the next one asks the host again.
        const int asked = vpn.count("status");
        test::await(home.pollStatus());
        EXPECT_EQ(vpn.count("status"), asked + 1);
        const Json tray = home.tray().state();
        // The tray then offers the start command; its title begins with the start label.
        EXPECT_EQ(tray["vlessTitle"].get<std::string>().rfind("Включить", 0), 0u);
        // A healthy reply is restored so the next iteration's `start()` does not begin from this
        // case's broken host.
        vpn.reply("status", Json{{"state", "disconnected"}});
    }
}

TEST_F(HomeConnection, HostThatNeverAnswersWedgesNothing) {
    // Short limits let held calls time out within the test.
    vpnLimits = {std::chrono::milliseconds(50), std::chrono::milliseconds(50),
                 std::chrono::milliseconds(50)};
    trayLimit = std::chrono::milliseconds(50);
    auto& home = start();

    // The held poll times out and reads as `unavailable`.
    vpn.hold("status");
    test::await(home.pollStatus());
    EXPECT_EQ(home.connection().stateName(), "unavailable");

    vpn.release("status");
    // The unanswered poll is over: the next one asks the host again.
    const int asked = vpn.count("status");
    test::await(home.pollStatus());
    EXPECT_EQ(vpn.count("status"), asked + 1);
    // The held `connect` times out; the action ends, and the tunnel-start sentence is shown rather
    // than the internet one.
    vpn.hold("connect");
    press([&] { return home.toggle(); });
    EXPECT_FALSE(home.actions().busy());
    // The tunnel start is what failed, not a download: the connection sentence, not the
    // internet one.
    EXPECT_EQ(home.messages().errorText(),
              "Не удалось подключиться к серверу. Выберите другой сервер или обновите подписку.");

    // A held tray update must not leave the tray command or the home actions stuck.
    tray.hold("update");
    test::await(tray.channel().invokeMethod("stopVless"));
    EXPECT_FALSE(home.tray().commandRunning());
    EXPECT_FALSE(home.actions().busy());
    // Held calls are released at the end so none of them outlive the test.
    tray.release("update");
    vpn.release("connect");
}

TEST_F(HomeConnection, TrayMapInKeyOrder) {
    auto& home = start();
    EXPECT_EQ(
        home.tray().state().dump(),
        R"({"vlessTitle":"Включить VLESS · A","vlessProfile":"A","vlessCommand":"startVless",)"
        R"("wireguardTitle":"Включить WireGuard · Конфигурация не выбрана",)"
        R"("wireguardProfile":"Конфигурация не выбрана","wireguardCommand":null})");
    EXPECT_EQ(tray.count("update"), 1);
    // The first tray update carries the same map the home state reports.
    EXPECT_EQ(tray.calls().front().arguments, home.tray().state());
    EXPECT_EQ(home.tray().available(), true);
}

TEST_F(HomeConnection, WithoutConsentTheTrayOffersNoStartAndIgnoresOne) {
    // An empty consent value offers no start command. A start arriving from the tray anyway is
    // ignored without showing the disclosure.
    store.set("vpn-data-consent", "");
    auto& home = start();
    EXPECT_EQ(home.tray().state()["vlessCommand"], nullptr);
    test::await(tray.channel().invokeMethod("startVless"));
    EXPECT_EQ(vpn.count("connect"), 0);
    EXPECT_EQ(presenter.disclosuresShown, 0);
    EXPECT_FALSE(home.tray().commandRunning());
}

TEST_F(HomeConnection, TrayCommandsStartAndStop) {
    auto& home = start();
    // The host reports connected as soon as `connect` is called, so the poll after the command
    // sees it.
    vpn.onCall("connect", [this] { vpn.reply("status", Json{{"state", "connected"}}); });
    test::await(tray.channel().invokeMethod("startVless"));
    EXPECT_EQ(vpn.count("connect"), 1);
    EXPECT_EQ(home.connection().stateName(), "connected");
    EXPECT_EQ(tray.calls().back().arguments["vlessCommand"], "stopVless");

    // Already running: a second start does nothing but a poll.
    test::await(tray.channel().invokeMethod("startVless"));
    EXPECT_EQ(vpn.count("connect"), 1);

    vpn.reply("status", Json{{"state", "disconnected"}});
    test::await(tray.channel().invokeMethod("stopVless"));
    // The status already says disconnected, so stop only polls.
    EXPECT_EQ(vpn.count("disconnect"), 0); // the tunnel was already down
    EXPECT_FALSE(home.tray().commandRunning());
    EXPECT_FALSE(home.actions().busy());
}

TEST_F(HomeConnection, TrayCommandWhileBusyIsDropped) {
    auto& home = start();
    vpn.hold("connect");
    home.guard([&] { return home.toggle(); });
    ASSERT_TRUE(processUntil([&] { return vpn.count("connect") == 1; }));
    // With an action running, the tray's stop sends nothing, not even a poll.
    const int polls = vpn.count("status");
    test::await(tray.channel().invokeMethod("stopVless"));
    EXPECT_EQ(vpn.count("disconnect"), 0);
    EXPECT_EQ(vpn.count("status"), polls);
    vpn.release("connect");
    ASSERT_TRUE(processUntil([&] { return !home.actions().busy(); }));
}

TEST_F(HomeConnection, TrayUpdatesOnlyOnChangeAndAgainAfterARefusal) {
    auto& home = start();
    ASSERT_EQ(tray.count("update"), 1);
    test::await(home.updateTray());
    // An identical map is not sent again.
    EXPECT_EQ(tray.count("update"), 1); // identical map: not sent

    // A refused update is forgotten, so the next update sends the same map again.
    tray.fail("update", "bad", "refused");
    vpn.reply("status", Json{{"state", "connected"}});
    test::await(home.pollStatus());
    ASSERT_TRUE(processUntil([&] { return tray.count("update") == 2; }));
    // The refusal arrives asynchronously, so events are drained before the reply is changed.
    test::drainEvents(); // the refusal arrives
    tray.reply("update", nullptr);
    test::await(home.updateTray());
    EXPECT_EQ(tray.count("update"), 3); // the same map again, now accepted
    test::await(home.updateTray());
    EXPECT_EQ(tray.count("update"), 3); // accepted: not sent again
}

TEST_F(HomeConnection, HostWithoutTrayIsNeverAskedAgain) {
    // A missing `update` method marks the tray unavailable. The notice warns that closing the
    // window will quit, and no further updates are sent.
    tray.notImplemented("update");
    auto& home = start();
    ASSERT_TRUE(processUntil([&] { return home.tray().available().has_value(); }));
    EXPECT_EQ(home.tray().available(), false);
    EXPECT_EQ(home.messages().noticeText(),
              "Значок Lumivane в трее недоступен на этом рабочем столе. Закрытие "
              "окна завершит приложение.");
    vpn.reply("status", Json{{"state", "connected"}});
    test::await(home.pollStatus());
    test::drainEvents();
    EXPECT_EQ(tray.count("update"), 1);
}

TEST_F(HomeConnection, KillSwitchChangesOnlyWhileDisconnected) {
    auto& home = start();
    // The kill switch can be changed while disconnected; the setting is saved and sent with
    // `connect`.
    test::await(home.setKillSwitch(true));
    EXPECT_TRUE(home.connection().killSwitch());
    EXPECT_EQ(store.value("kill"), QStringLiteral("true"));
    press([&] { return home.toggle(); });
    const auto connect = std::find_if(vpn.calls().begin(), vpn.calls().end(),
                                      [](const MethodCall& c) { return c.method == "connect"; });
    ASSERT_NE(connect, vpn.calls().end());
    EXPECT_EQ(connect->arguments["killSwitch"], true); // the setting travels with every connect

    // Once the state is `connecting`, a change is refused with an error line, and both the saved
    // and current values stay on.
    vpn.reply("status", Json{{"state", "connecting"}});
    test::await(home.pollStatus());
    test::await(home.setKillSwitch(false));
    EXPECT_TRUE(home.connection().killSwitch());
    EXPECT_EQ(home.messages().errorText(), "Отключитесь перед изменением защиты");
    EXPECT_EQ(store.value("kill"), QStringLiteral("true"));
}

} // namespace
} // namespace lumivane

namespace lumivane {
namespace {

// A user's own subscription that fails to connect is met with a notification and the offer to
// sign in; a system refusal is not the subscription's fault. Status polls that keep reporting
// the failure do not offer it again; the user's next attempt may.
TEST_F(HomeConnection, FailingOwnSubscriptionOffersTheAccount) {
    auto& home = start();
    // A `vpn_setup` refusal is the system's fault, so no prompt is shown.
    vpn.fail("connect", "vpn_setup", "нет разрешения");
    press([&] { return home.toggle(true); });
    EXPECT_TRUE(presenter.failurePrompts.empty());

    // A `lumivane` failure shows the prompt (signed out, hence `false`) and an error line, and
    // posts the notification separately.
    vpn.fail("connect", "lumivane", "сервер не ответил");
    press([&] { return home.toggle(true); });
    EXPECT_EQ(presenter.failurePrompts, std::vector<bool>{false}); // shown signed out
    EXPECT_TRUE(home.messages().errorText());
    // The notification is posted on its own, not awaited by the prompt.
    ASSERT_TRUE(test::processUntil([&] { return vpn.count("notify") == 1; }));
    for (const auto& call : vpn.calls()) {
        if (call.method == "notify") {
            EXPECT_EQ(call.arguments, (Json{{"title", "Подписка не работает"},
                                            {"body", "Откройте приложение, чтобы проверить "
                                                     "подписку."}}));
        }
    }

    // Polls that keep reporting the same error do not prompt again.
    vpn.reply("status", Json{{"state", "disconnected"}, {"error", "сервер не ответил"}});
    for (int i = 0; i < 3; ++i)
        test::await(home.pollStatus());
    EXPECT_EQ(presenter.failurePrompts.size(), 1u);

    // The user's next attempt prompts again.
    press([&] { return home.toggle(true); });
    EXPECT_EQ(presenter.failurePrompts.size(), 2u);
}

} // namespace
} // namespace lumivane
