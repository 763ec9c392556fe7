#include "ui/wireguard_view_model.h"

#include "support/home_account_fixture.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace lumivane {
namespace {

using namespace std::chrono_literals;
using test::access;
using test::email;
using test::me;
using test::processUntil;

// The private key is 42 copies of `fill` followed by "A=", giving the 44-character base64 form,
// while the peer section is always the same. Different fill characters therefore give distinct
// keys, and the same character, such as 'B' used twice, gives identical keys. The duplicate import
// case relies on that.
std::string wgViewConf(char fill) {
    return "[Interface]\nPrivateKey = " + std::string(42, fill) +
           "A=\nAddress = 10.0.0.2/32\n\n[Peer]\nPublicKey = "
           "xTIBA5rboUvnH4htodjb6e697QjLERt1NAB4mZqp8Dg=\nAllowedIPs = 0.0.0.0/0\nEndpoint = "
           "127.0.0.1:51820\n";
}

// The WireGuard tab's view over a started home state, against the backend stand-in and the
// scripted presenter.
class WireGuardView : public test::HomeAccount {
protected:
    // Replaces any model built earlier, so each call yields a fresh view over `home` with no
    // second argument and a default clock.
    WireGuardViewModel& view(HomeState& home) {
        model =
            std::make_unique<WireGuardViewModel>(home, nullptr, WireGuardViewModel::Clock(), 50ms);
        return *model;
    }

    // Lets the tab's start, refreshes and actions finish.
    void settle() {
        // Waits up to 10 s for the page to have no action, refresh or prefetch running. It then
        // drains queued events so that signals raised at the very end reach the test before its
        // checks.
        WireGuardPage& page = state->wireGuardPage();
        EXPECT_TRUE(processUntil(
            [&] { return !page.actionRunning() && !page.refreshing() && !page.prefetching(); },
            10s));
        test::drainEvents();
    }

    // An open failure is recorded as a test failure, but the path is still returned so the case
    // table can be built.
    QString file(const QString& name, const std::string& content) {
        const QString path = dir.filePath(name);
        QFile out(path);
        EXPECT_TRUE(out.open(QIODevice::WriteOnly));
        out.write(content.data(), static_cast<qint64>(content.size()));
        return path;
    }

    // Settles only when the fixture still holds a state, so page work started by the test ends
    // before the model is destroyed. The model is reset here, before the base fixture's destructor
    // runs.
    ~WireGuardView() override {
        if (state)
            settle();
        model.reset();
    }

    QTemporaryDir dir;
    std::unique_ptr<WireGuardViewModel> model;
};

// The cases share one home and run in order, so the expected names accumulate. After "office" and
// "home.conf.txt" are imported, the oversized file and the copy leave the list at those two and
// set an action error instead. The picker is asked once per import, even when it is closed without
// a file.
TEST_F(WireGuardView, FileChosenInThePickerIsImportedUnderItsName) {
    HomeState& home = start();
    auto& tab = view(home);
    // The config followed by a comment line of 65536 characters, which puts the file over 64 KiB.
    const std::string tooLarge = wgViewConf('D') + "#" + std::string(65536, 'x') + "\n";
    struct Case {
        std::optional<QString> chosen;
        std::vector<std::string> names;
        std::optional<std::string> error;
    };
    const Case cases[] = {
        // Closed without a file: nothing changes and nothing is said.
        {std::nullopt, {}, std::nullopt},
        {file(QStringLiteral("office.conf"), wgViewConf('B')), {"office"}, std::nullopt},
        // Only a final ".conf" goes.
        {file(QStringLiteral("home.conf.txt"), wgViewConf('C')),
         {"office", "home.conf.txt"},
         std::nullopt},
        {file(QStringLiteral("large.conf"), tooLarge),
         {"office", "home.conf.txt"},
         "Файл слишком большой."},
        // The same keys again, under another name.
        {file(QStringLiteral("copy.conf"), wgViewConf('B')),
         {"office", "home.conf.txt"},
         "Эта конфигурация уже добавлена."},
    };
    int asked = 0;
    for (const auto& c : cases) {
        presenter.wireGuardFile = c.chosen;
        tab.importFromFile();
        settle();
        // The count grows by exactly one each round, including the round where the picker returns
        // nothing.
        EXPECT_EQ(presenter.wireGuardFilesAsked, ++asked);
        std::vector<std::string> names;
        for (const auto& profile : home.wireGuardPage().localProfiles())
            names.push_back(profile["name"].get<std::string>());
        // The chosen path, or "none", is streamed so a failing case can be identified.
        EXPECT_EQ(names, c.names) << c.chosen.value_or(QStringLiteral("none")).toStdString();
        EXPECT_EQ(home.wireGuardPage().actionError(), c.error);
    }
}

TEST_F(WireGuardView, SignInIsNotHeldBackByAnotherActionUnderWay) {
    HomeState& home = start();
    auto& tab = view(home);
    // A home screen action that has not finished.
    Completer<> held;
    // The guarded coroutine awaits `held`, so the home actions stay busy until the end of the
    // test. Completing it at the end lets the coroutine finish before teardown.
    home.guard([held]() -> QCoro::Task<void> { co_await held; });
    ASSERT_TRUE(home.actions().busy());
    tab.login();
    EXPECT_TRUE(processUntil([&] { return presenter.loginsShown == 1; }, 2s));
    ASSERT_TRUE(presenter.lastLogin);
    // The sign-in presented from this tab is the ordinary one, not the TV form.
    EXPECT_FALSE(presenter.lastLogin->tvMode);
    held.complete();
}

// Each case replaces the account's access, starts a signed-in home, waits for the tariffs to load,
// and checks the note, the buy button and the offers. The model and the home are ended at the end
// of every round, so the next case starts fresh.
TEST_F(WireGuardView, TariffsAreOfferedOnlyToAnAccountWhoseWireGuardEnded) {
    struct Case {
        const char* name;
        Json access;
        const char* note;
        bool offered;
    };
    const Case cases[] = {
        {"active", access("active", {{"capabilities", {{"wireguard_available", true}}}}),
         "WireGuard без лимита трафика", false},
        {"ended",
         access("expired", {{"expires_at", "2020-01-01T00:00:00Z"},
                            {"capabilities", {{"wireguard_available", false}}}}),
         "Срок тарифа истёк. Доступ Lumivane по обоим протоколам закончился.", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        backend.setAccess(email, c.access);
        HomeState& home = startSignedIn();
        auto& tab = view(home);
        // The timing and offer checks below need the tariff list, so nothing is checked until it
        // has loaded.
        ASSERT_TRUE(processUntil([&] { return !home.wireGuardPage().tariffs().empty(); }, 10s));
        settle();
        // The saved account of the case before shows until this start's refresh has read "/me".
        EXPECT_TRUE(processUntil([&] { return tab.note().toStdString() == c.note; }, 10s))
            << tab.note().toStdString();
        EXPECT_EQ(tab.buyVisible(), c.offered);
        // The stand-in sells four tariffs with WireGuard devices.
        EXPECT_EQ(tab.offers().size(), c.offered ? 4 : 0);
        // The tariff line shows the expiry the account has.
        ASSERT_FALSE(tab.timing().isEmpty());
        EXPECT_TRUE(tab.timing().front().startsWith(QStringLiteral("Тариф до ")));
        // Only an account that can buy is taken through to the presenter's checkout.
        if (c.offered) {
            tab.buy();
            EXPECT_TRUE(processUntil([&] { return presenter.checkout.has_value(); }, 2s));
        }
        // The model is reset before `endHome` so it never outlives the home state it points at.
        model.reset();
        endHome();
    }
}

// Two presses in a row reach the browser once while `opening()` is set. After it clears, a browser
// that fails to open raises `openFailed` once; the attempt is still counted, so `opened` ends with
// 2 entries.
TEST_F(WireGuardView, PaymentPageOpensOnceForTwoQuickPressesAndAFailureIsSaid) {
    backend.setAccess(email,
                      access("expired", {{"expires_at", "2020-01-01T00:00:00Z"},
                                         {"capabilities", {{"wireguard_available", false}}}}));
    HomeState& home = startSignedIn();
    auto& tab = view(home);
    std::vector<QString> failures;
    QObject::connect(&tab, &WireGuardViewModel::openFailed,
                     [&failures](const QString& text) { failures.push_back(text); });
    const QString address = QStringLiteral("https://lumivane.online/?pay=DAD1000");
    tab.openPayment(address);
    tab.openPayment(address);
    EXPECT_EQ(opened.size(), 1u);
    EXPECT_TRUE(tab.opening());
    // Free again once the browser had its moment.
    EXPECT_TRUE(processUntil([&] { return !tab.opening(); }, 2s));

    // From here the browser refuses to open, which drives the failure path.
    browserOpens = false;
    tab.openPayment(address);
    EXPECT_TRUE(processUntil([&] { return failures.size() == 1; }, 2s));
    EXPECT_EQ(failures.front(), QStringLiteral("Не удалось открыть сайт. Повторите попытку."));
    EXPECT_FALSE(tab.opening());
    EXPECT_EQ(opened.size(), 2u);
}

} // namespace
} // namespace lumivane
