#include "backend_standin.h"
#include "common/messenger.h"
#include "direct_request.h"
#include "platform/fake/memory_secure_store.h"
#include "services/client_api.h"
#include "support/await.h"
#include "support/scripted_host.h"
#include "ui/login_view_model.h"

#include <gtest/gtest.h>

#include <memory>

namespace lumivane {
namespace {

using namespace std::chrono_literals;
using standin::BackendStandIn;
using test::await;
using test::processUntil;

// The account the fixture seeds with the password "secret"; most tests sign in as it.
constexpr const char* email = "user@example.org";
// Message the page shows once a mailed code has outlived the clock; the expiry test compares
// against it twice.
const QString codeExpired = QStringLiteral("Код истёк. Запросите новое письмо.");

// The login page over the app's real client, whose requests the host side performs against the
// backend stand-in on loopback. The page's clock is the test's, and it polls every 20 ms.
class LoginPage : public ::testing::Test {
protected:
    // A constructor cannot use fatal gtest assertions, so a failed start is only recorded and the
    // test goes on.
    LoginPage() {
        EXPECT_TRUE(backend.start());
        backend.addAccount(email, "secret");
        DirectRequestSettings settings;
        settings.apiBase = backend.apiBase();
        settings.extraAuthorities = {backend.authority()};
        // A withheld answer ends here, so polling goes on within the test.
        settings.idleLimit = 1s;
        // Together with idleLimit this bounds how long a withheld verify answer can hold a request
        // open.
        settings.wholeLimit = 2s;
        direct = std::make_unique<DirectRequest>(settings);
        // Each "controlRequest" call the host receives is passed to DirectRequest::perform, and
        // its result becomes the reply.
        host.perform("controlRequest",
                     [this](Json arguments) { return direct->perform(arguments); });
        // The client talks over the app end of the same messenger and channel name, so its
        // requests reach the handler registered above.
        api = std::make_unique<ClientApi>(store, NativeVpn(appChannel));
    }
    // The page holds the client by reference through its LoginRequest, so it is released first;
    // draining events afterwards lets queued callbacks finish before the members go.
    ~LoginPage() override {
        page.reset();
        api.reset();
        test::drainEvents();
    }

    LoginViewModel& open(bool tvMode = false) {
        // The consent coroutine counts each time it is asked and answers with the fixture's
        // current consent flag, which DeclinedDisclosureSendsNothing relies on.
        LoginRequest request{*api, tvMode, false, [this]() -> QCoro::Task<bool> {
                                 ++consentAsked;
                                 co_return consent;
                             }};
        // The clock lambda reads the fixture's field on every call, so assigning clock in a test
        // moves the page's time at once.
        page = std::make_unique<LoginViewModel>(
            std::move(request), nullptr, [this] { return clock; }, 20ms);
        return *page;
    }

    // Lets the page's poll timer run for a while.
    void runFor(std::chrono::milliseconds time) {
        // The predicate is never true, so events are processed for the full time and the result is
        // ignored.
        processUntil([] { return false; }, time);
    }

    bool signedIn() const { return api->signedIn(); }

    BackendStandIn backend;
    Messenger messenger;
    test::ScriptedHost host{messenger.host(), QStringLiteral("online.lumivane/vpn")};
    MethodChannel appChannel{messenger.app(), QStringLiteral("online.lumivane/vpn")};
    std::unique_ptr<DirectRequest> direct;
    platform::MemorySecureStore store;
    std::unique_ptr<ClientApi> api;
    std::unique_ptr<LoginViewModel> page;
    // Starts at real time; tests only ever move it forward with addSecs.
    QDateTime clock = QDateTime::currentDateTime();
    bool consent = true;
    int consentAsked = 0;
};

TEST_F(LoginPage, CodeFieldTakesSixDigitsAtMost) {
    auto& login = open();
    // Only ASCII digits survive, in order, cut to six: "12a3b4" keeps "1234", "1234567" keeps
    // "123456", and Arabic-Indic digits are dropped.
    const std::pair<const char*, const char*> cases[] = {
        {"123456", "123456"}, {"1234567", "123456"}, {"12a3b4", "1234"},
        {" 1 2 ", "12"},      {"abc", ""},           {"١٢٣", ""},
    };
    for (const auto& [typed, kept] : cases) {
        SCOPED_TRACE(typed);
        login.setCode(QString::fromUtf8(typed));
        EXPECT_EQ(login.code(), QString::fromUtf8(kept));
    }
}

TEST_F(LoginPage, CodeFromTheMailSignsIn) {
    auto& login = open();
    // The padded address must still reach a pending challenge.
    login.setEmail(QStringLiteral("  user@example.org "));
    await(login.requestCode(), 10s);
    ASSERT_TRUE(login.challengePending()) << login.error().toStdString();
    // The method switch is hidden while a mailed code is awaited.
    EXPECT_FALSE(login.switchVisible());
    const auto mail = backend.lastMail();
    ASSERT_TRUE(mail);

    // A wrong code is refused under the form; the right one signs in.
    login.setCode(QStringLiteral("000000"));
    await(login.checkCode(false), 10s);
    // A wrong code gets the same refusal as an expired one or an unconfirmed link.
    EXPECT_EQ(login.error(), QStringLiteral("Код неверный, истёк или ссылка ещё не подтверждена"));
    login.setCode(QString::fromStdString(mail->code));
    await(login.checkCode(false), 10s);
    EXPECT_TRUE(signedIn());
    EXPECT_TRUE(await(login.result(), 1s));
    // The device is listed under this system's name.
    bool named = false;
    // Every recorded request is scanned, and a later match to the path overwrites an earlier one,
    // so the last code request decides.
    for (const auto& request : backend.requests())
        if (request.path == "/auth/email/request")
            named = Json::parse(request.body)["device_name"] == "Lumivane linux";
    EXPECT_TRUE(named);
}

// Confirming the mail's link on another device signs this page in at its next poll; two ticks
// while a poll is on its way send one request.
TEST_F(LoginPage, LinkConfirmedElsewhereSignsInAtTheNextPollAndPollsNeverOverlap) {
    auto& login = open();
    login.setEmail(QString::fromLatin1(email));
    await(login.requestCode(), 10s);
    ASSERT_TRUE(login.challengePending());

    // With the verify answer withheld, 200 ms covers ten 20 ms ticks, yet the count must stay at
    // one because no new poll starts while one is pending.
    backend.withholdAnswers("/auth/email/verify");
    ASSERT_TRUE(processUntil([&] { return backend.count("/auth/email/verify") == 1; }));
    runFor(200ms); // ten ticks while the poll waits
    EXPECT_EQ(backend.count("/auth/email/verify"), 1);
    backend.withholdAnswers("/auth/email/verify", false);

    // Polls before the confirmation change nothing and show nothing.
    ASSERT_TRUE(processUntil([&] { return backend.count("/auth/email/verify") >= 3; }, 10s));
    EXPECT_FALSE(signedIn());
    EXPECT_TRUE(login.error().isEmpty());

    ASSERT_TRUE(backend.confirmEmailLink());
    EXPECT_TRUE(processUntil([&] { return signedIn(); }, 10s));
    EXPECT_TRUE(await(login.result(), 1s));
}

TEST_F(LoginPage, ExpiredCodeStopsPollingAndIsRefusedWithoutARequest) {
    auto& login = open();
    login.setEmail(QString::fromLatin1(email));
    await(login.requestCode(), 10s);
    ASSERT_TRUE(login.challengePending());
    ASSERT_TRUE(processUntil([&] { return backend.count("/auth/email/verify") >= 1; }, 10s));

    // 601 s is one second past the code's 600 s life.
    clock = clock.addSecs(601); // the stand-in's codes live 600 s
    ASSERT_TRUE(processUntil([&] { return login.error() == codeExpired; }, 10s));
    // Any poll already queued is allowed to finish before the baseline count is taken.
    test::drainEvents();
    const int polls = backend.count("/auth/email/verify");
    runFor(200ms);
    EXPECT_EQ(backend.count("/auth/email/verify"), polls);

    // After expiry the check is refused locally, so the verify count stays unchanged.
    login.setCode(QStringLiteral("123456"));
    await(login.checkCode(false), 10s);
    EXPECT_EQ(login.error(), codeExpired);
    EXPECT_EQ(backend.count("/auth/email/verify"), polls);
    EXPECT_FALSE(signedIn());
}

TEST_F(LoginPage, SwitchingToThePasswordFormForgetsTheCodeAndStopsPolling) {
    auto& login = open();
    login.setEmail(QString::fromLatin1(email));
    await(login.requestCode(), 10s);
    // A partial code is typed so that clearing it on the switch is observable.
    login.setCode(QStringLiteral("12"));
    ASSERT_TRUE(processUntil([&] { return backend.count("/auth/email/verify") >= 1; }, 10s));
    test::drainEvents();

    login.switchLoginMethod();
    EXPECT_TRUE(login.passwordMode());
    EXPECT_FALSE(login.challengePending());
    EXPECT_TRUE(login.code().isEmpty());
    EXPECT_EQ(login.switchLabel(), QStringLiteral("Вход по email"));
    // The baseline is taken only after a poll still on its way has had time to land.
    runFor(300ms); // a poll already on its way may still arrive
    const int polls = backend.count("/auth/email/verify");
    runFor(200ms);
    EXPECT_EQ(backend.count("/auth/email/verify"), polls);
}

TEST_F(LoginPage, PasswordSignInAndItsRefusals) {
    struct Case {
        const char* what;
        const char* password;
        bool enabled;
        const char* error;
    };
    // The cases run in order on one page; the right password comes last because it signs in.
    const Case cases[] = {
        {"wrong password", "nope", true, "Неверный email или пароль"},
        {"switched off", "secret", false,
         "Вход по паролю временно недоступен. Используйте код из письма"},
        {"right password", "secret", true, ""},
    };
    auto& login = open();
    login.switchLoginMethod();
    login.setEmail(QString::fromLatin1(email));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        backend.setPasswordLogin(c.enabled);
        login.setPassword(QString::fromUtf8(c.password));
        await(login.signInWithPassword(), 10s);
        EXPECT_EQ(login.error(), QString::fromUtf8(c.error));
        // An empty expected error means the case should end signed in.
        EXPECT_EQ(signedIn(), *c.error == '\0');
        EXPECT_FALSE(login.busy());
    }
    // The password field is empty after the attempts.
    EXPECT_TRUE(login.password().isEmpty());
}

TEST_F(LoginPage, DeclinedDisclosureSendsNothing) {
    consent = false;
    auto& login = open();
    login.setEmail(QString::fromLatin1(email));
    await(login.requestCode(), 10s);
    login.switchLoginMethod();
    login.setPassword(QStringLiteral("secret"));
    await(login.signInWithPassword(), 10s);
    EXPECT_EQ(consentAsked, 2);
    EXPECT_TRUE(backend.requests().empty());
    EXPECT_FALSE(login.challengePending());
    EXPECT_TRUE(login.error().isEmpty());
}

TEST_F(LoginPage, QrCodeConfirmedOnAPhoneSignsInAndThePasswordFormIsOneSwitchAway) {
    // TV mode starts on the QR form, and each switch toggles between it and the password form,
    // changing the label.
    auto& login = open(true);
    EXPECT_EQ(login.title(), QStringLiteral("Подключить TV"));
    EXPECT_TRUE(login.showsQr());
    login.switchLoginMethod();
    EXPECT_FALSE(login.showsQr());
    EXPECT_EQ(login.switchLabel(), QStringLiteral("Вход по email"));
    login.switchLoginMethod();
    EXPECT_TRUE(login.showsQr());
    EXPECT_EQ(login.switchLabel(), QStringLiteral("У меня есть пароль"));

    await(login.requestQr(), 10s);
    const auto request = backend.lastTvLogin();
    ASSERT_TRUE(request);
    EXPECT_EQ(login.verificationUri().toStdString(), request->verificationUri);
    EXPECT_EQ(login.userCode().toStdString(), request->userCode);
    // Two token polls before confirmation must leave the page signed out and free of errors.
    ASSERT_TRUE(processUntil([&] { return backend.count("/tv/token") >= 2; }, 10s));
    EXPECT_FALSE(signedIn());
    EXPECT_TRUE(login.error().isEmpty());

    // The TV login is confirmed with an empty first argument for the seeded account.
    ASSERT_TRUE(backend.confirmTvLogin({}, email));
    EXPECT_TRUE(processUntil([&] { return signedIn(); }, 10s));
    EXPECT_TRUE(await(login.result(), 1s));
}

TEST_F(LoginPage, ExpiredQrCodeAsksForANewOne) {
    auto& login = open(true);
    await(login.requestQr(), 10s);
    ASSERT_FALSE(login.userCode().isEmpty());
    // The clock moves one hour forward, which the test expects the QR code not to survive.
    clock = clock.addSecs(3600);
    EXPECT_TRUE(processUntil(
        [&] { return login.error() == QStringLiteral("Код истёк. Обновите QR-код."); }, 10s));
}

TEST_F(LoginPage, ClosingEndsThePageWithoutSigningIn) {
    auto& login = open();
    // Once the page is closed, its result resolves false and a later code request sends nothing.
    login.close();
    EXPECT_FALSE(await(login.result(), 1s));
    login.setEmail(QString::fromLatin1(email));
    await(login.requestCode(), 10s);
    EXPECT_TRUE(backend.requests().empty());
}

} // namespace
} // namespace lumivane
