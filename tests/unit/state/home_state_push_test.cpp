#include "common/build_settings.h"
#include "platform/fake/fake_push_messaging.h"
#include "support/home_account_fixture.h"
#include "support/log_capture.h"
#include "ui/home_view_model.h"

#include <gtest/gtest.h>

namespace lumivane {
namespace {

using namespace std::chrono_literals;
using test::await;
using test::email;
using test::processUntil;

constexpr const char* delivered = "Уведомления подключены";
constexpr const char* pending = "Уведомления пока не подключены. Повторим автоматически.";
constexpr const char* denied =
    "Уведомления выключены в настройках устройства. Разрешите уведомления для Lumivane.";
constexpr const char* pushPath = "/devices/current/push";

// A signed-in home state with the fake push client, a clock the test moves and token waits that
// pass at once unless a test says otherwise.
class HomePush : public test::HomeAccount {
protected:
    HomePush() {
        push = &client;
        pushTiming.clock = [this] { return now; };
        pushTiming.delay = [this](std::chrono::milliseconds) -> QCoro::Task<void> {
            ++waits;
            if (onWait) {
                auto waiting = onWait();
                co_await std::move(waiting);
            }
        };
        vpn.reply("showWindow", nullptr);
    }
    // The home state goes before the client it listens to.
    ~HomePush() override { endHome(); }

    // The next attempt the minute timer or the resume would make, at `later` after the start.
    void ensurePushAt(std::chrono::seconds later, bool force = false) {
        now = start_.addSecs(later.count());
        await(state->ensurePush(force), 10s);
    }

    QStringList pushLogLines(const test::LogCapture& log) const {
        return log.lines().filter(QStringLiteral("LumivanePush"));
    }

    platform::FakePushMessaging client;
    const QDateTime start_ =
        QDateTime::fromString(QStringLiteral("2026-03-05T12:00:00Z"), Qt::ISODate);
    QDateTime now = start_;
    int waits = 0;
    std::function<QCoro::Task<void>()> onWait;
};

TEST_F(HomePush, StartRegistersTheTokenAndPushesRefreshTheAccount) {
    HomeState& home = startSignedIn();
    ASSERT_TRUE(processUntil([&] { return home.push().deliveryConfigured(); }, 10s));
    EXPECT_EQ(backend.pushToken(backend.lastDeviceId()), client.registrationToken);
    EXPECT_EQ(home.push().statusText(), delivered);
    EXPECT_EQ(home.push().stage(), "ready");
    EXPECT_EQ(client.options->senderId, build_settings::pushSenderId);
    EXPECT_TRUE(client.foregroundPresentation);

    // A received push and an opened notification each read the account again.
    const int reads = backend.count("/me");
    client.deliver(Json{{"kind", "traffic_exhausted"}});
    ASSERT_TRUE(processUntil([&] { return backend.count("/me") == reads + 1; }, 10s));
    ASSERT_TRUE(processUntil([&] { return !home.account().refreshing(); }, 10s));
    client.open(Json::object());
    ASSERT_TRUE(processUntil([&] { return backend.count("/me") == reads + 2; }, 10s));
    EXPECT_EQ(vpn.count("showWindow"), 1);

    // A delivered registration is not repeated, even when forced.
    ensurePushAt(120s, true);
    EXPECT_EQ(client.registrations, 1);

    // A refreshed token is registered again.
    client.refreshToken("second-token");
    ASSERT_TRUE(processUntil(
        [&] { return backend.pushToken(backend.lastDeviceId()) == "second-token"; }, 10s));

    // Signing out drops the registration and its listeners.
    presenter.logoutAnswer = true;
    await(home.confirmAccountLogout(), 15s);
    EXPECT_EQ(client.liveListeners(), 0);
    EXPECT_EQ(home.push().statusText(), pending);
    const int afterLogout = backend.count("/me");
    client.deliver(Json::object());
    test::drainEvents();
    EXPECT_EQ(backend.count("/me"), afterLogout);
}

TEST_F(HomePush, DeliveredPushesReplaceTheAppsOwnRestrictionNotice) {
    backend.answerNext("/me", test::me(test::access("active")));
    HomeState& home = startSignedIn();
    ASSERT_TRUE(processUntil([&] { return home.push().deliveryConfigured(); }, 10s));
    backend.answerNext("/me", test::me(test::access("expired")));
    await(home.refreshAccount(), 10s);
    EXPECT_EQ(home.library().accountSubscription()->accessState(), "expired");
    EXPECT_EQ(notifications(), 0);
}

TEST_F(HomePush, RevocationDropsTheRegistration) {
    HomeState& home = startSignedIn();
    ASSERT_TRUE(processUntil([&] { return home.push().deliveryConfigured(); }, 10s));
    backend.revokeDevice(backend.lastDeviceId());
    backend.expireAccessTokens();
    await(home.refreshAccount(false, true), 10s);
    ASSERT_TRUE(processUntil([&] { return !home.account().signedIn(); }, 10s));
    test::drainEvents();
    EXPECT_EQ(client.liveListeners(), 0);
    EXPECT_EQ(home.push().statusText(), pending);
}

TEST_F(HomePush, AttemptsWithinAMinuteAreOneUnlessForced) {
    client.permission = false;
    HomeState& home = startSignedIn();
    ASSERT_TRUE(processUntil([&] { return client.permissionRequests == 1; }, 10s));
    ASSERT_TRUE(processUntil([&] { return !home.push().initializing(); }, 10s));
    EXPECT_EQ(home.push().statusText(), denied);

    ensurePushAt(30s);
    EXPECT_EQ(client.permissionRequests, 1);
    ensurePushAt(59s);
    EXPECT_EQ(client.permissionRequests, 1);
    // Returning to the app forces an attempt.
    now = start_.addSecs(59);
    lifecycle.report(QStringLiteral("resumed"));
    ASSERT_TRUE(processUntil([&] { return client.permissionRequests == 2; }, 10s));
    ASSERT_TRUE(processUntil([&] { return !home.push().initializing(); }, 10s));
    // The next minute asks again, and this time the user allows it.
    client.permission = true;
    ensurePushAt(120s);
    EXPECT_EQ(client.permissionRequests, 3);
    ASSERT_TRUE(processUntil([&] { return home.push().deliveryConfigured(); }, 10s));
}

// The minute timer itself, not a call made for it: its ticks within a minute of the last attempt
// ask nothing, the first one after it asks, and the ones after that wait for the next minute.
// The timer ticks quickly here; the push clock says how much time has passed.
TEST_F(HomePush, TheMinuteTimerKeepsAttemptsAMinuteApart) {
    minuteInterval = 50ms;
    client.permission = false;
    HomeState& home = startSignedIn();
    ASSERT_TRUE(processUntil([&] { return client.permissionRequests == 1; }, 10s));
    ASSERT_TRUE(processUntil([&] { return !home.push().initializing(); }, 10s));

    // Each tick reads the account: two more reads are two more ticks.
    const auto ticksPass = [&] {
        const int reads = backend.count("/me");
        return processUntil([&] { return backend.count("/me") >= reads + 2; }, 10s);
    };
    now = start_.addSecs(30);
    ASSERT_TRUE(ticksPass());
    EXPECT_EQ(client.permissionRequests, 1);

    now = start_.addSecs(61);
    ASSERT_TRUE(processUntil([&] { return client.permissionRequests == 2; }, 10s));
    ASSERT_TRUE(processUntil([&] { return !home.push().initializing(); }, 10s));
    ASSERT_TRUE(ticksPass());
    EXPECT_EQ(client.permissionRequests, 2);
    EXPECT_EQ(home.push().statusText(), denied);
}

TEST_F(HomePush, SettingsLineAndItsCheckButton) {
    client.permission = false;
    HomeState& home = startSignedIn();
    ASSERT_TRUE(processUntil([&] { return !home.push().initializing(); }, 10s));
    HomeViewModel view(home, QStringLiteral("https://example.org/"));
    EXPECT_EQ(view.pushStatus(), QString::fromUtf8(denied));
    EXPECT_TRUE(view.pushCheckVisible());

    // The check goes ahead within the minute and asks again.
    client.permission = true;
    view.checkPush();
    ASSERT_TRUE(processUntil([&] { return home.push().deliveryConfigured(); }, 10s));
    EXPECT_EQ(client.permissionRequests, 2);
    EXPECT_EQ(view.pushStatus(), QString::fromUtf8(delivered));
    EXPECT_FALSE(view.pushCheckVisible());
}

TEST_F(HomePush, SignInAsAnotherAccountDuringTheTokenWaitEndsTheAttempt) {
    const std::string other = "other@example.org";
    backend.addAccount(other);
    client.emptyTokenReads = 5;
    bool switched = false;
    onWait = [this, other, &switched]() -> QCoro::Task<void> {
        if (switched)
            co_return;
        switched = true;
        const Json record = backend.signIn(other);
        auto saving = state->account().api().save(record);
        co_await std::move(saving);
    };
    // The account read of the start is left to itself: the switch may overtake it.
    store.set("session", QString::fromStdString(backend.signIn(email).dump()));
    HomeState& home = start();
    ASSERT_TRUE(processUntil([&] { return waits == 1 && !home.push().initializing(); }, 10s));
    test::drainEvents();
    EXPECT_EQ(client.tokenReads, 1);
    EXPECT_EQ(client.registrations, 0);
    EXPECT_EQ(backend.count(pushPath), 0);
    EXPECT_FALSE(home.push().lastFailure());
    EXPECT_EQ(client.liveListeners(), 0);
    EXPECT_EQ(home.push().statusText(), pending);
}

TEST_F(HomePush, UndeliverableRegistrationStaysPendingAndTheNextMinuteRetries) {
    backend.setPushDelivery(false);
    HomeState& home = startSignedIn();
    ASSERT_TRUE(processUntil([&] { return backend.count(pushPath) == 1; }, 10s));
    ASSERT_TRUE(processUntil([&] { return !home.push().initializing(); }, 10s));
    test::drainEvents();
    EXPECT_TRUE(home.push().initialized());
    EXPECT_FALSE(home.push().deliveryConfigured());
    EXPECT_EQ(home.push().statusText(), pending);

    backend.setPushDelivery(true);
    ensurePushAt(61s);
    ASSERT_TRUE(processUntil([&] { return home.push().deliveryConfigured(); }, 10s));
    EXPECT_EQ(client.registrations, 2);
    EXPECT_EQ(home.push().statusText(), delivered);
}

TEST_F(HomePush, TheSameFailureTwiceLogsOnce) {
    test::LogCapture log;
    client.registrationFailure = "registration-failed";
    HomeState& home = startSignedIn();
    ASSERT_TRUE(processUntil([&] { return client.registrations == 1; }, 10s));
    ASSERT_TRUE(processUntil([&] { return !home.push().initializing(); }, 10s));
    ensurePushAt(61s);
    EXPECT_EQ(client.registrations, 2);
    EXPECT_EQ(home.push().lastFailure(), "registration-failed");
    EXPECT_EQ(
        pushLogLines(log),
        QStringList{QStringLiteral("lumivane.api: LumivanePush registration:registration-failed")});

    // No device token after every read: a failure of its own at its own stage.
    client.registrationFailure.clear();
    client.emptyTokenReads = -1;
    const int readsBefore = client.tokenReads;
    ensurePushAt(122s);
    EXPECT_EQ(client.tokenReads - readsBefore, 20);
    EXPECT_EQ(waits, 19);
    EXPECT_EQ(pushLogLines(log).size(), 2);
    EXPECT_EQ(pushLogLines(log).last(),
              QStringLiteral("lumivane.api: LumivanePush apns:api-0-transport"));
}

TEST_F(HomePush, FailureCodes) {
    HomeState& home = start();
    struct Case {
        const char* name;
        std::exception_ptr error;
        std::string code;
    };
    const Case cases[] = {
        {"push service", std::make_exception_ptr(platform::PushServiceError("quota", "x")),
         "quota"},
        {"backend with a code", std::make_exception_ptr(ApiError("x", 503, "busy")),
         "api-503-busy"},
        {"backend without one", std::make_exception_ptr(ApiError("x", 0)), "api-0-transport"},
        {"any other", std::make_exception_ptr(TimeoutError()), "TimeoutError"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        home.push().recordFailure(c.error);
        EXPECT_EQ(home.push().lastFailure(), c.code);
    }

    // The log line keeps only letters, digits, "_" and "-", at most 64 of them.
    test::LogCapture log;
    home.push().recordFailure(std::make_exception_ptr(
        platform::PushServiceError("bad code/with: spaces" + std::string(80, 'x'), "x")));
    const QStringList lines = pushLogLines(log);
    ASSERT_EQ(lines.size(), 1);
    EXPECT_EQ(lines.first(), QStringLiteral("lumivane.api: LumivanePush idle:badcodewithspaces") +
                                 QString(47, QLatin1Char('x')));
}

} // namespace
} // namespace lumivane
