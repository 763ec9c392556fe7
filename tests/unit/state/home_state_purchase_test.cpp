#include "support/home_account_fixture.h"
#include "ui/home_view_model.h"

#include <QElapsedTimer>

#include <gtest/gtest.h>

namespace lumivane {
namespace {

using namespace std::chrono_literals;
using test::access;
using test::await;
using test::email;
using test::me;
using test::processUntil;

class HomePurchase : public test::HomeAccount {
protected:
    HomePurchase() { vpn.reply("isDirectDistribution", true); }
};

TEST_F(HomePurchase, SignedOutChoosingATariffSignsInByEmailFirst) {
    HomeState& home = start();
    await(home.openLumivaneAccess());
    EXPECT_EQ(presenter.loginsShown, 1);
    ASSERT_TRUE(presenter.lastLogin);
    EXPECT_FALSE(presenter.lastLogin->tvMode);
    EXPECT_EQ(presenter.checkoutsShown, 0);
}

// The settings sheet's way to the tariffs in a direct build: only when signed in with an account
// that may buy; it opens the tariff page.
TEST_F(HomePurchase, SettingsOfferTheTariffsOnlyToAnAccountThatMayBuy) {
    struct Case {
        const char* name;
        std::optional<Json> access; // none: signed out
        bool shown;
    };
    const Case cases[] = {
        {"signed out", std::nullopt, false},
        {"may buy", access("active"), true},
        {"may not buy", access("active", {{"capabilities", {{"purchase_allowed", false}}}}), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.access)
            backend.setAccess(email, *c.access);
        HomeState& home = c.access ? startSignedIn() : start();
        {
            HomeViewModel view(home, QStringLiteral("https://lumivane.online"));
            EXPECT_TRUE(
                processUntil([&] { return view.settingsTariffsVisible() == c.shown; }, 10s));
            EXPECT_EQ(view.settingsTariffsLabel(), QStringLiteral("Тарифы Lumivane"));
            if (c.shown) {
                view.openTariffs();
                EXPECT_TRUE(processUntil([&] { return presenter.checkoutsShown == 1; }, 10s));
            }
        }
        endHome();
    }
}

TEST_F(HomePurchase, TariffPageLoadsTheBackendsTariffs) {
    backend.answerNext("/me", me(access("expired")));
    HomeState& home = startSignedIn();
    // The WireGuard tab reads the tariffs as well when it starts: the answers scripted below are
    // for the tariff page alone.
    ASSERT_TRUE(processUntil(
        [&] { return backend.count("/wireguard") > 0 && !home.wireGuardPage().refreshing(); },
        10s));
    await(home.openLumivaneAccess());
    ASSERT_TRUE(presenter.checkout);
    EXPECT_TRUE(presenter.checkout->directDistribution);
    const Json plans = await(presenter.checkout->loadPlans(), 10s);
    ASSERT_TRUE(plans.is_array());
    EXPECT_EQ(plans, standin::BackendStandIn::defaultTariffs("lumivane.online"));

    // An answer without the list is an empty list; elements that are no objects are left out.
    standin::ScriptedAnswer odd;
    odd.body = Json{{"tariffs", Json::array({1, Json{{"code", "S"}}})}}.dump();
    backend.answerNext("/tariffs", odd);
    EXPECT_EQ(await(presenter.checkout->loadPlans(), 10s), Json::array({Json{{"code", "S"}}}));
    backend.answerNext("/tariffs", me(Json::object()));
    EXPECT_EQ(await(presenter.checkout->loadPlans(), 10s), Json::array());
}

TEST_F(HomePurchase, BrowserThatDoesNotOpenLeavesNoPaymentWatch) {
    backend.answerNext("/me", me(access("expired")));
    HomeState& home = startSignedIn();
    browserOpens = false;
    try {
        await(home.openWebPayment("https://lumivane.online/?pay=S100"));
        ADD_FAILURE() << "the payment did not fail";
    } catch (const FormatError& failure) {
        EXPECT_STREQ(failure.what(), "Не удалось открыть lumivane.online.");
    }
    EXPECT_FALSE(home.account().watchingPayment());
}

// The whole way: the page's button opens the address, the website takes the payment, the next
// refresh sees the paid access and greets it on the VLESS tab with the page closed.
TEST_F(HomePurchase, PaidAccessClosesThePageAndShowsTheSuccessCard) {
    backend.answerNext("/me", me(access("expired", {{"expires_at", "2020-01-01T00:00:00Z"}})));
    HomeState& home = startSignedIn();
    home.setShowWireGuard(true);
    await(home.openLumivaneAccess());
    ASSERT_TRUE(presenter.checkout);
    await(presenter.checkout->openPayment("https://lumivane.online/?pay=S100"));
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_EQ(opened[0], QUrl(QStringLiteral("https://lumivane.online/?pay=S100")));
    EXPECT_TRUE(home.account().watchingPayment());

    // Not yet paid: nothing.
    backend.answerNext("/me", me(access("expired", {{"expires_at", "2020-01-01T00:00:00Z"}})));
    await(home.refreshAccount(), 10s);
    EXPECT_FALSE(home.purchaseSuccess().shown());

    // The website took the payment.
    backend.answerNext("/me", me(access("active")));
    await(home.refreshAccount(), 10s);
    EXPECT_TRUE(home.purchaseSuccess().shown());
    EXPECT_EQ(home.purchaseSuccess().title(), QStringLiteral("Тариф активирован"));
    EXPECT_EQ(home.purchaseSuccess().text(),
              QStringLiteral("Доступ обновлён — можно подключаться."));
    EXPECT_FALSE(presenter.checkout) << "the tariff page was closed";
    EXPECT_FALSE(home.showWireGuard());
    EXPECT_FALSE(home.account().watchingPayment());
}

// A second success while the first card stands is a new card with its own full time: the
// first one's timer must not take it away early.
TEST_F(HomePurchase, SecondSuccessRestartsTheCardAndItsTime) {
    successDuration = 1000ms;
    HomeState& home = start();
    home.showPurchaseSuccess(QStringLiteral("Тариф активирован"), QStringLiteral("первый"));
    EXPECT_EQ(home.purchaseSuccess().key(), 1);
    processUntil([] { return false; }, 600ms);

    // Only lower bounds on time: a slow machine can make the card stay longer, never shorter
    // (beyond the 5 % a coarse timer may fire early).
    QElapsedTimer sinceSecond;
    sinceSecond.start();
    home.showPurchaseSuccess(QStringLiteral("Подписка восстановлена"), QStringLiteral("второй"));
    EXPECT_EQ(home.purchaseSuccess().key(), 2);
    EXPECT_EQ(home.purchaseSuccess().title(), QStringLiteral("Подписка восстановлена"));
    ASSERT_TRUE(processUntil([&] { return !home.purchaseSuccess().shown(); }, 10s));
    EXPECT_GE(sinceSecond.elapsed(), 900) << "the card went with the first success's time";
}

TEST_F(HomePurchase, ClosingTheCardClearsItAtOnce) {
    HomeState& home = start();
    home.showPurchaseSuccess(QStringLiteral("Тариф активирован"), QStringLiteral("текст"));
    home.purchaseSuccess().close();
    EXPECT_FALSE(home.purchaseSuccess().shown());
    EXPECT_TRUE(home.purchaseSuccess().text().isEmpty());
}

} // namespace
} // namespace lumivane
