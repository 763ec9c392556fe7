#include "support/home_account_fixture.h"

#include <gtest/gtest.h>

namespace lumivane {
namespace {

using namespace std::chrono_literals;
using standin::BackendStandIn;
using standin::ScriptedAnswer;
using test::access;
using test::await;
using test::email;
using test::HomeAccount;
using test::me;
using test::processUntil;
using test::servers;

// Notice expected after the service ends this device's session; it is compared in the
// revoked-session test.
constexpr const char* sessionEnded =
    "Сессия на этом устройстве завершена. Войдите по email, чтобы вернуться.";

using HomeStateAccount = test::HomeFixture;

// Each case optionally writes a `session` record and then starts. Only a record that cannot be
// parsed yields an error line; a missing record just leaves the user signed out.
TEST_F(HomeStateAccount, StartRestoresTheSavedCredentials) {
    struct Case {
        const char* name;
        std::optional<QString> saved;
        bool signedIn;
        std::optional<std::string> error;
    };
    const Case cases[] = {
        {"nothing saved", std::nullopt, false, std::nullopt},
        {"a record", QStringLiteral(R"({"access_token":"a","refresh_token":"r","device_id":"d"})"),
         true, std::nullopt},
        {"damaged", QStringLiteral("{not json"), false,
         "Не удалось восстановить вход. Повторите вход по email."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Nothing here clears the store between cases, so "nothing saved" has to run before any
        // case that writes the record. Later cases overwrite it.
        state.reset();
        if (c.saved)
            store.set(QStringLiteral("session"), *c.saved);
        HomeState& home = start();
        EXPECT_EQ(home.account().api().signedIn(), c.signedIn);
        EXPECT_EQ(home.messages().errorText(), c.error);
    }
}

TEST_F(HomeAccount, RefreshPutsTheAccountSubscriptionBesideTheOthers) {
    // The `/me` answer carries a capabilities object, which the account is expected to pass
    // through unchanged.
    backend.answerNext("/me",
                       me(access("active", {{"capabilities", {{"purchase_allowed", false}}}})));
    HomeState& home = startSignedIn();
    const auto& list = home.library().subscriptions();
    // The user's own subscription `own` comes first and the account subscription is appended after
    // it, not put in its place.
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[0].id(), "own");
    const Subscription& account = list[1];
    EXPECT_TRUE(account.lumivane());
    EXPECT_EQ(account.name(), "Lumivane");
    // The account's node count of 2 comes from the `me()` helper's default payload; the same two
    // nodes are exposed through `accountNodes()`.
    EXPECT_EQ(account.nodes().size(), 2u);
    EXPECT_EQ(account.accessState(), "active");
    EXPECT_EQ(home.account().capabilities(), (Json{{"purchase_allowed", false}}));
    EXPECT_EQ(home.account().email(), email);
    EXPECT_FALSE(home.account().stale());
    EXPECT_EQ(home.account().accountNodes().size(), 2u);
    // Saved: a restart shows it before any refresh.
    EXPECT_NE(store.value("subscriptions")->indexOf(QStringLiteral("\"lumivane\":true")), -1);
}

// A restriction that appears is told once by a notification; the same state again, or one
// learnt from a push, is not.
TEST_F(HomeAccount, NewRestrictionIsNotifiedOnce) {
    // The account starts `active`, so startup produces no notification and the step counts below
    // begin at zero.
    backend.answerNext("/me", me(access("active")));
    HomeState& home = startSignedIn();
    EXPECT_EQ(notifications(), 0);

    struct Step {
        const char* what;
        std::string state;
        bool fromPush;
        int notifications;
    };
    // Steps run in order and the counts are cumulative. Going from active to expired gives 1.
    // Expired again stays at 1. `blocked` learnt from a push is a change but stays at 1.
    // `traffic_exhausted` from a normal refresh gives 2.
    const Step steps[] = {
        {"into a restriction", "expired", false, 1},
        {"the same restriction", "expired", false, 1},
        {"another one, from a push", "blocked", true, 1},
        {"another one", "traffic_exhausted", false, 2},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.what);
        backend.answerNext("/me", me(access(step.state)));
        await(home.refreshAccount(step.fromPush));
        // The notification arrives after the refresh has been awaited, so the count is polled with
        // `processUntil` rather than read straight away.
        ASSERT_TRUE(processUntil([&] { return notifications() == step.notifications; }));
        EXPECT_EQ(home.library().accountSubscription()->accessState(), step.state);
    }
    // The last host call is the notification for `traffic_exhausted`. `rfind(prefix, 0) == 0`
    // checks only that the body starts with the traffic-limit sentence.
    const auto& last = vpn.calls().back();
    ASSERT_EQ(last.method, "notify");
    EXPECT_EQ(last.arguments["title"], "Lumivane");
    EXPECT_EQ(last.arguments["body"].get<std::string>().rfind("Лимит трафика VLESS исчерпан.", 0),
              0u);
}

TEST_F(HomeAccount, ManualRefreshWaitsForTheRunningOneAndThenAsksAgain) {
    backend.answerNext("/me", me(access("active")));
    HomeState& home = startSignedIn();
    // The `/me` request made during startup is cleared so it is not counted.
    backend.clearRequests();
    struct Case {
        bool secondManual;
        int requests;
    };
    // The first refresh is manual in both cases. When the second is not manual it joins the
    // running one, giving one `/me` request. When it is manual it waits for the first and then
    // asks again, giving two.
    for (const Case c : {Case{false, 1}, Case{true, 2}}) {
        SCOPED_TRACE(c.secondManual);
        backend.clearRequests();
        // Both tasks are created before either is awaited, so the second starts while the first is
        // still running.
        auto first = home.refreshAccount(false, true);
        auto second = home.refreshAccount(false, c.secondManual);
        await(std::move(first), 10s);
        await(std::move(second), 10s);
        EXPECT_EQ(backend.count("/me"), c.requests);
    }
}

TEST_F(HomeAccount, FailedRefreshMarksTheAccountStaleAndSaysSoOnlyWhenAsked) {
    backend.answerNext("/me", me(access("active")));
    HomeState& home = startSignedIn();
    // The 500 answer is queued once per refresh that should fail.
    ScriptedAnswer broken;
    broken.status = 500;
    broken.body = R"({"error":"internal"})";

    backend.answerNext("/me", broken);
    // An automatic refresh that fails only marks the account stale; the error line stays empty.
    await(home.refreshAccount(), 10s);
    EXPECT_TRUE(home.account().stale());
    EXPECT_FALSE(home.messages().errorText());
    EXPECT_NE(home.library().accountSubscription(), nullptr); // the saved one is kept

    backend.answerNext("/me", broken);
    // The same failure on a manual refresh shows an error whose text starts with the access-update
    // prefix.
    await(home.refreshAccount(false, true), 10s);
    ASSERT_TRUE(home.messages().errorText());
    EXPECT_EQ(home.messages().errorText()->rfind("Не удалось обновить доступ. ", 0), 0u);

    // The next good refresh takes its own message away.
    backend.answerNext("/me", me(access("active")));
    // An automatic refresh is enough to clear the message left by the failed manual one.
    await(home.refreshAccount(), 10s);
    EXPECT_FALSE(home.account().stale());
    EXPECT_FALSE(home.messages().errorText());
}

TEST_F(HomeAccount, WebPaymentIsConfirmedOnlyWithinHalfAnHour) {
    // The account starts expired with a fixed past expiry. The second value passed to
    // `watchPayment` below matches that expiry.
    backend.answerNext("/me", me(access("expired", {{"expires_at", "2020-01-01T00:00:00Z"}})));
    HomeState& home = startSignedIn();
    // The device id is read from the saved session so the matching case watches for this device.
    const std::string device = Json::parse(store.value("session")->toStdString())["device_id"];
    struct Case {
        const char* what;
        int minutesAgo;
        std::string deviceId;
        bool confirmed;
    };
    // The window is half an hour: 29 minutes ago is confirmed and 31 is not. A payment from
    // another device is not confirmed even when it was 1 minute ago.
    const Case cases[] = {
        {"29 minutes", 29, device, true},
        {"31 minutes", 31, device, false},
        {"another device", 1, "someone-else", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        int confirmed = 0;
        // The counter is connected again for each case and disconnected at its end, so
        // confirmations from an earlier case are never counted.
        const auto connection = QObject::connect(
            &home.account(), &AccountSession::purchaseConfirmed, [&] { ++confirmed; });
        // The payment start is built as now minus `60 * minutesAgo` seconds; for example 29 gives
        // 1740 seconds ago.
        home.account().watchPayment({QDateTime::currentDateTime().addSecs(-60 * c.minutesAgo),
                                     QDateTime(QDate(2020, 1, 1), QTime(0, 0), Qt::UTC),
                                     c.deviceId});
        backend.answerNext("/me", me(access("active")));
        await(home.refreshAccount(), 10s);
        EXPECT_EQ(confirmed, c.confirmed ? 1 : 0);
        QObject::disconnect(connection);
    }
}

TEST_F(HomeAccount, RevokedSessionTakesTheAccountSubscriptionAndKeepsTheOthers) {
    backend.answerNext("/me", me(access("active")));
    HomeState& home = startSignedIn();
    ASSERT_EQ(home.library().subscriptions().size(), 2u);
    // The user's own first server is chosen before the revocation, so the check below shows the
    // selection is kept rather than reset.
    await(home.selectServer(0, 0)); // the user's own subscription stays chosen

    const std::string device = Json::parse(store.value("session")->toStdString())["device_id"];
    // The device is revoked and the access tokens expired before a manual refresh, so that refresh
    // runs into the ended session.
    backend.revokeDevice(device);
    backend.expireAccessTokens();
    await(home.refreshAccount(false, true), 10s);

    // Sign-out finishes after the refresh returns, so the shrinking list is waited for for up to
    // 10 s.
    ASSERT_TRUE(processUntil([&] { return home.library().subscriptions().size() == 1; }, 10s));
    EXPECT_FALSE(home.account().signedIn());
    EXPECT_EQ(home.library().subscriptions()[0].id(), "own");
    EXPECT_EQ(home.library().current()->id(), "own");
    EXPECT_FALSE(home.account().email());
    EXPECT_EQ(home.messages().noticeText(), sessionEnded);
    ASSERT_TRUE(processUntil([&] {
        // The pattern has no leading quote, so it matches the account flag however the key is
        // quoted. The saved list is rewritten late, so this is polled too.
        return store.value("subscriptions")->indexOf(QStringLiteral("lumivane\":true")) == -1;
    }));
}

// Signing out always ends the session on this device and takes the account subscription away;
// the notice says whether the service confirmed it.
TEST_F(HomeAccount, LogoutEndsTheSessionHereWhateverTheServiceSays) {
    const char* confirmedNotice = "Вы вышли из Lumivane на этом устройстве. Аккаунт сохранён.";
    const char* unconfirmedNotice =
        "Вы вышли из Lumivane на этом устройстве, VPN отключён. Сервер не подтвердил отзыв "
        "сессии; она может оставаться в списке устройств до истечения срока.";
    struct Case {
        const char* what;
        std::function<void(BackendStandIn&)> service;
        const char* notice;
    };
    // The three service behaviours are: a normal answer; three 401 answers on `/devices/<id>`,
    // meaning the session was already gone, which still counts as confirmed; and a silent backend,
    // which gives the unconfirmed notice.
    const Case cases[] = {
        {"the service confirms", [](BackendStandIn&) {}, confirmedNotice},
        {"the session had already ended",
         [](BackendStandIn& b) {
             ScriptedAnswer gone;
             gone.status = 401;
             gone.body = R"({"error":"unauthorized"})";
             b.answerNext("/devices/" + b.lastDeviceId(), gone, 3);
         },
         confirmedNotice},
        {"the service cannot be reached", [](BackendStandIn& b) { b.setSilent(true); },
         unconfirmedNotice},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        state.reset();
        // The silent flag from the previous case is reset before signing in again; otherwise
        // startup itself could not reach the service.
        backend.setSilent(false);
        backend.answerNext("/me", me(access("active")));
        HomeState& home = startSignedIn();
        // The account's second server is selected, so logout has to move the selection back to
        // `0`/`0`.
        await(home.selectServer(1, 1)); // the account's second server is chosen
        ASSERT_TRUE(home.library().current()->lumivane());
        // The service behaviour is applied only after sign-in, so startup does not see it.
        c.service(backend);

        // The presenter answers yes to the logout confirmation.
        presenter.logoutAnswer = true;
        await(home.confirmAccountLogout(), 15s);
        EXPECT_FALSE(home.account().signedIn());
        ASSERT_EQ(home.library().subscriptions().size(), 1u);
        EXPECT_EQ(home.library().subscriptions()[0].id(), "own");
        EXPECT_EQ(home.library().selectedSubscription(), 0);
        EXPECT_EQ(home.library().selectedNode(), 0);
        EXPECT_EQ(home.messages().noticeText(), c.notice);
        EXPECT_FALSE(home.messages().errorText());
        EXPECT_EQ(store.value("subscriptions")->indexOf(QStringLiteral("lumivane\":true")), -1);
        // Logout removes the saved session along with the account entry in the saved list.
        EXPECT_FALSE(store.value("session"));
    }
    // Not confirmed: nothing happens.
    backend.setSilent(false);
    state.reset();
    backend.answerNext("/me", me(access("active")));
    HomeState& home = startSignedIn();
    // A no from the confirmation dialog leaves the account signed in.
    presenter.logoutAnswer = false;
    await(home.confirmAccountLogout(), 15s);
    EXPECT_TRUE(home.account().signedIn());
}

// The devices dialog gets the account's devices, and signing one out ends it at the service.
TEST_F(HomeAccount, DevicesAreListedAndAnotherOneCanBeSignedOut) {
    backend.answerNext("/me", me(access("active")));
    HomeState& home = startSignedIn();
    // A second device is registered for the same email; its id is what the dialog revokes.
    const std::string other = backend.addDevice(email, std::string("Телефон"), Json(0));
    // The presenter revokes the other device from inside the dialog. `guard` waits for the whole
    // devices flow, including this revocation.
    presenter.onDevices = [&](DevicesRequest request) -> QCoro::Task<void> {
        co_await request.revoke(other);
    };
    await(home.guard([&] { return home.devices(); }), 10s);
    EXPECT_FALSE(home.messages().errorText());
    ASSERT_EQ(presenter.shownDevices.size(), 1u);
    const Json& shown = presenter.shownDevices[0];
    // Both devices are listed, and the loop checks that exactly one of them is flagged `current`.
    ASSERT_EQ(shown.size(), 2u);
    int current = 0;
    for (const Json& device : shown)
        current += device.value("current", false) ? 1 : 0;
    EXPECT_EQ(current, 1);
    EXPECT_FALSE(backend.deviceActive(other));
}

// Deleting the account: a wrong code is refused in the dialog; the right one signs this device
// out, takes the account subscription away and says when the data goes.
TEST_F(HomeAccount, DeletionConfirmedByTheMailedCodeSignsOutAndSaysWhen) {
    backend.answerNext("/me", me(access("active")));
    HomeState& home = startSignedIn();
    backend.setDeletionDeadline("2026-05-01T23:30:00Z");
    std::optional<std::string> refusal;
    // The handler first submits a wrong code and stores the `ApiError` text, then submits the code
    // from the last deletion mail and returns that result.
    presenter.onDeletionCode =
        [&](DeletionCodeRequest request) -> QCoro::Task<std::optional<Json>> {
        try {
            co_await request.submit("000000");
        } catch (const ApiError& e) {
            refusal = e.what();
        }
        const std::string code = backend.lastDeletionMail()->code;
        co_return co_await request.submit(code);
    };
    presenter.deletionAnswer = true;
    await(home.requestAccountDeletion(), 15s);

    // A wrong code is refused inside the dialog without ending the deletion flow.
    EXPECT_EQ(refusal, "Код неверный, истёк или уже использован. Проверьте письмо или запросите "
                       "новый код.");
    EXPECT_TRUE(backend.deletionRequested(email));
    EXPECT_FALSE(home.account().signedIn());
    ASSERT_EQ(home.library().subscriptions().size(), 1u);
    EXPECT_EQ(home.library().subscriptions()[0].id(), "own");
    // The notice includes the deadline set on the backend, formatted as day.month.year.
    EXPECT_EQ(home.messages().noticeText(),
              "Запрос удаления сохранён. Данные ещё не удалены. Удалим не позднее 01.05.2026. "
              "Подтверждение придёт на email аккаунта.");
    EXPECT_FALSE(store.value("session"));
}

TEST_F(HomeAccount, CancelledDeletionChangesNothing) {
    backend.answerNext("/me", me(access("active")));
    HomeState& home = startSignedIn();
    // This test sets no `onDeletionCode` handler.
    presenter.deletionAnswer = true; // asked for, then the code dialog is cancelled
    await(home.requestAccountDeletion(), 15s);
    EXPECT_TRUE(home.account().signedIn());
    EXPECT_FALSE(backend.deletionRequested(email));
    EXPECT_EQ(home.library().subscriptions().size(), 2u);
}

TEST_F(HomeAccount, LoginReadsTheAccountAndChoosesItsSubscription) {
    HomeState& home = start();
    EXPECT_FALSE(home.account().signedIn());
    backend.answerNext("/me", me(access("active")));
    // The login page is simulated by returning the backend's sign-in payload.
    presenter.login = [this]() -> std::optional<Json> { return backend.signIn(email); };

    EXPECT_TRUE(await(home.login(), 10s));
    EXPECT_TRUE(home.account().signedIn());
    ASSERT_NE(home.library().current(), nullptr);
    EXPECT_TRUE(home.library().current()->lumivane());
    ASSERT_TRUE(presenter.lastLogin);
    // Both flags are false for a normal login, as opposed to a TV-mode login or a restore.
    EXPECT_FALSE(presenter.lastLogin->tvMode);
    EXPECT_FALSE(presenter.lastLogin->restoring);

    // A closed page changes nothing.
    presenter.login = nullptr;
    EXPECT_FALSE(await(home.login(), 10s));
}

} // namespace
} // namespace lumivane

namespace lumivane {
namespace {

// The home state reads the WireGuard state with every poll, gives the runtime its client at
// start, and signs out only once the account's WireGuard slot is released.
TEST_F(HomeAccount, LogoutReleasesTheWireGuardSlotFirstAndIsRefusedWhileItCannot) {
    // The account owns WireGuard slot `7`. The host replies are set before start, because startup
    // reads the WireGuard status.
    backend.setWireGuardSlot(email, "7", "Нидерланды");
    vpn.reply("wireguardDisconnect", nullptr);
    vpn.reply("wireguardConnect", nullptr);
    vpn.reply("wireguardBinding", nullptr);
    vpn.reply("wireguardBindingStatus", Json{{"stopped", false}});
    vpn.reply("wireguardStatus", Json{{"state", "connected"}});
    backend.answerNext("/me", me(access("active")));
    HomeState& home = startSignedIn();
    EXPECT_EQ(home.connection().wireGuardState(), std::optional<std::string>("connected"));
    EXPECT_TRUE(home.connection().wireGuardRunning());
    WireGuardRuntime& wg = home.wireGuard();
    // The runtime must have been given the account's API client during startup.
    EXPECT_EQ(wg.lastApi(), &home.account().api());

    const auto configuration = WireGuardConfig::parse(
        "[Interface]\nPrivateKey = yAup8SN+mJEFao15oed8vzBId+xv2aVTQvLJtJ7mBbs=\n"
        "Address = 10.0.0.2/32\n\n[Peer]\nPublicKey = "
        "xTIBA5rboUvnH4htodjb6e697QjLERt1NAB4mZqp8Dg=\n"
        "AllowedIPs = 0.0.0.0/0\nEndpoint = 127.0.0.1:51820\n");
    // Connects with slot tag `account:7`, then waits until the backend records this device as
    // holding the slot and no claim is still pending.
    await(wg.connect(configuration, true, &home.account().api(), wg.actionEpoch(), "account:7",
                     false));
    ASSERT_TRUE(processUntil(
        [&] { return backend.wireGuardHolder(email, "7").has_value() && !wg.pendingClaim(); },
        10s));

    ScriptedAnswer unavailable;
    unavailable.status = 503;
    unavailable.body = R"({"error":"temporarily_unavailable"})";
    // A single 503 on release. The first logout is refused with an error line, and the slot is
    // still held by this device.
    backend.answerNext("/wireguard/7/release", unavailable);
    presenter.logoutAnswer = true;
    await(home.confirmAccountLogout(), 15s);
    EXPECT_TRUE(home.account().signedIn());
    EXPECT_EQ(home.messages().errorText(),
              std::optional<std::string>("WireGuard отключён, освобождение слота ожидается"));
    EXPECT_EQ(backend.wireGuardHolder(email, "7"), backend.lastDeviceId());

    // The second logout releases the slot, then signs out and removes the saved WireGuard bindings
    // record.
    await(home.confirmAccountLogout(), 15s);
    EXPECT_FALSE(home.account().signedIn());
    EXPECT_FALSE(backend.wireGuardHolder(email, "7"));
    EXPECT_FALSE(wg.releasePending());
    EXPECT_FALSE(store.value("wireguard-bindings-v2"));
}

} // namespace
} // namespace lumivane
