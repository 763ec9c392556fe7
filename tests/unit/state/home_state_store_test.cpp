/*
 * Tests the home state's in-app store purchases on a store build. The `HomeStore` fixture signs in
 * against a scripted backend, lists four products in `fakeStore` and hands it in as `purchases`
 * before any start. The tests load `AppleSubscriptions` through the home state, buy or restore,
 * and then check the status text, whether `fakeStore` finished the transaction, what the backend
 * confirmed, and the purchase greeting. A transaction the backend did not confirm is expected to
 * stay unfinished, so a restore or the next start can confirm it. Parameterised suites cover
 * purchase outcomes, an unavailable store, a fresh traffic cycle after a purchase, and what
 * `StorePageModel` shows for each way its load ends.
 */
#include "domain/access_presentation.h"
#include "domain/store_offer.h"
#include "platform/fake/fake_store_purchases.h"
#include "support/home_account_fixture.h"
#include "ui/store_page_model.h"

#include <gtest/gtest.h>

namespace lumivane {
namespace {

using namespace std::chrono_literals;
using platform::FakeStorePurchases;
using Outcome = platform::FakeStorePurchases::Outcome;
using test::await;
using test::email;
using test::processUntil;

// The status shown when the backend did not confirm a purchase. The transaction then stays open
// for a restore.
constexpr const char* waitingForServer =
    "Покупка ожидает подтверждения сервера. Нажмите «Восстановить покупки».";
// The status after the backend confirms a purchase and the transaction is finished.
constexpr const char* confirmed = "Подписка подтверждена. Доступ обновлён.";

// A store build signed in against the backend stand-in, buying from the fake store. The store
// sells the stand-in's monthly tariffs and one yearly tariff, so other yearly ones have no card.
class HomeStore : public test::HomeAccount {
protected:
    HomeStore() {
        // A false `isDirectDistribution` makes this a store build.
        // `DirectBuildNeverStartsTheStore` flips it back to true.
        vpn.reply("isDirectDistribution", false);
        // Three monthly products and one yearly, with display prices. `product()` looks ids up
        // here, so an id missing from the catalogue throws.
        fakeStore.catalogue = {{"online.lumivane.s100.month", "149 ₽"},
                               {"online.lumivane.dad1000.month", "499 ₽"},
                               {"online.lumivane.vad2000.month", "899 ₽"},
                               {"online.lumivane.dad1000.year", "4990 ₽"}};
        // Set in the constructor so every `start()` in a test finds the store already in place.
        purchases = &fakeStore;
    }
    // The home state lets go of the store before the store goes.
    ~HomeStore() override { endHome(); }

    // The account's tariff has ended, at the stand-in too.
    void expireAccess() {
        // An expiry date in the past leaves the account without paid access, so buying is enabled
        // and a purchase visibly changes the state.
        backend.setAccess(email, test::access("expired", {{"expires_at", "2020-01-01T00:00:00Z"}}));
    }

    AppleSubscriptions& loaded(HomeState& home) {
        AppleSubscriptions& store = home.appleSubscriptions();
        // Store loads are given up to 10 s, since they go through the backend and the store.
        await(store.load(), 10s);
        return store;
    }

    platform::StoreProduct product(const std::string& id = "online.lumivane.dad1000.month") {
        return {id, fakeStore.catalogue.at(id)};
    }

    // Buys and waits until the purchase is over.
    void buy(AppleSubscriptions& store, const platform::StoreProduct& what) {
        // The awaited `buy` can finish while the purchase is still busy, as in the pending case,
        // so this also waits for `busy()` to clear. The status is printed if the wait times out.
        await(store.buy(what), 10s);
        EXPECT_TRUE(processUntil([&] { return !store.busy(); }, 10s))
            << store.status().value_or("");
    }

    FakeStorePurchases fakeStore;
};

// On a store build, the store listens for transactions from start-up, and checkout is opened with
// this store.
TEST_F(HomeStore, StoreBuildOpensTheStorePageAndListensFromTheStart) {
    HomeState& home = startSignedIn();
    EXPECT_TRUE(home.appleSubscriptions().listening());
    await(home.openLumivaneAccess());
    ASSERT_TRUE(presenter.checkout);
    EXPECT_EQ(presenter.checkout->store, &home.appleSubscriptions());
    EXPECT_FALSE(presenter.checkout->directDistribution);
}

TEST_F(HomeStore, DirectBuildNeverStartsTheStore) {
    vpn.reply("isDirectDistribution", true);
    HomeState& home = startSignedIn();
    // On a direct build, no listener is ever attached to the store.
    EXPECT_EQ(fakeStore.liveListeners(), 0);
    await(home.openLumivaneAccess());
    ASSERT_TRUE(presenter.checkout);
    EXPECT_EQ(presenter.checkout->store, nullptr);
}

TEST_F(HomeStore, CardsFollowTheTariffsTheStoreSells) {
    HomeState& home = startSignedIn();
    AppleSubscriptions& store = loaded(home);
    EXPECT_TRUE(store.purchaseEnabled());
    // The account token comes from the backend and is later passed to the store as
    // `applicationUserName`.
    EXPECT_EQ(store.appAccountToken(), backend.appleAccountToken(email));
    EXPECT_EQ(store.recommendedCode(), std::optional<std::string>("DAD1000"));

    std::vector<StoreOfferProduct> products;
    for (const auto& p : store.products())
        products.push_back({p.id, p.price});
    // Lists the codes of the cards shown for one period, marking the recommended one with "*".
    const auto codes = [&](bool yearly) {
        std::vector<std::string> shown;
        for (const auto& card :
             storeOfferCards(store.tariffs(), products, yearly, store.recommendedCode()))
            shown.push_back(card.code + (card.recommended ? "*" : ""));
        return shown;
    };
    // The 24-hour tariff has no store product; neither have the yearly S100 and VAD2000 here.
    EXPECT_EQ(codes(false), (std::vector<std::string>{"S100", "DAD1000*", "VAD2000"}));
    // "DAD1000Y" shows without its "Y", and is recommended as the monthly one is.
    EXPECT_EQ(codes(true), (std::vector<std::string>{"DAD1000*"}));
    // Without a recommended code, the single yearly card still carries its price per year and the
    // tariff's limits.
    const auto yearly = storeOfferCards(store.tariffs(), products, true, std::nullopt);
    ASSERT_EQ(yearly.size(), 1u);
    EXPECT_EQ(yearly[0].button, "Подключить за 4990 ₽ / год");
    EXPECT_EQ(yearly[0].traffic, "1000 ГБ VLESS");
    EXPECT_EQ(yearly[0].wireGuardDevices, std::optional<std::string>("3 конфигураций"));
    EXPECT_EQ(yearly[0].networks, "VLESS: Wi-Fi");
}

// The full purchase path. The token goes to the store, the backend confirms, the transaction is
// finished, and access turns active, which turns buying off. The greeting is shown, and the
// WireGuard tab set just before is left.
TEST_F(HomeStore, PurchaseIsConfirmedThenFinishedAndGreeted) {
    expireAccess();
    HomeState& home = startSignedIn();
    home.setShowWireGuard(true);
    AppleSubscriptions& store = loaded(home);
    buy(store, product());

    ASSERT_EQ(fakeStore.bought.size(), 1u);
    EXPECT_EQ(fakeStore.bought[0].applicationUserName, backend.appleAccountToken(email));
    EXPECT_EQ(store.status(), std::optional<std::string>(confirmed));
    ASSERT_EQ(fakeStore.finished.size(), 1u);
    EXPECT_EQ(backend.access(email).value("state", ""), "active");
    EXPECT_FALSE(store.purchaseEnabled());
    EXPECT_FALSE(store.confirming());
    // The refreshed account greets the paid access on the VLESS tab.
    EXPECT_TRUE(home.purchaseSuccess().shown());
    EXPECT_EQ(home.purchaseSuccess().title(), QStringLiteral("Тариф активирован"));
    EXPECT_EQ(home.purchaseSuccess().text(),
              QStringLiteral("Доступ обновлён — можно подключаться."));
    EXPECT_FALSE(home.showWireGuard());
}

TEST_F(HomeStore, FailedConfirmationLeavesTheTransactionForARestore) {
    HomeState& home = startSignedIn();
    AppleSubscriptions& store = loaded(home);
    // The next confirm request gets a 503, so the purchase cannot be confirmed in this attempt.
    standin::ScriptedAnswer failure;
    failure.status = 503;
    failure.body = R"({"error":"temporarily_unavailable"})";
    backend.answerNext("/billing/apple/confirm", failure);
    buy(store, product());

    EXPECT_EQ(store.status(), std::optional<std::string>(waitingForServer));
    EXPECT_TRUE(fakeStore.finished.empty());
    EXPECT_FALSE(home.purchaseSuccess().shown());
    // Buying stays off while the confirmation is owed, whatever the backend now says.
    EXPECT_TRUE(store.confirming());
    // Reloading options does not re-enable buying while a confirmation is still owed.
    await(store.loadOptions(), 10s);
    EXPECT_FALSE(store.purchaseEnabled());

    // The restore confirms the held transaction, finishes it and greets with the restored title
    // rather than the purchase one.
    await(store.restore(), 10s);
    EXPECT_EQ(fakeStore.finished.size(), 1u);
    EXPECT_FALSE(store.confirming());
    EXPECT_EQ(store.status(), std::optional<std::string>(confirmed));
    EXPECT_EQ(home.purchaseSuccess().title(), QStringLiteral("Подписка восстановлена"));
}

TEST_F(HomeStore, UnfinishedTransactionComesBackAtTheNextStart) {
    {
        HomeState& home = startSignedIn();
        AppleSubscriptions& store = loaded(home);
        // A 500 from confirm leaves the transaction unfinished when this home state ends.
        standin::ScriptedAnswer failure;
        failure.status = 500;
        failure.body = "{}";
        backend.answerNext("/billing/apple/confirm", failure);
        buy(store, product());
        ASSERT_TRUE(fakeStore.finished.empty());
        endHome();
    }
    // The next start confirms and finishes the held transaction by itself, with no restore.
    HomeState& again = start();
    EXPECT_TRUE(processUntil(
        [&] { return fakeStore.finished.size() == 1 && !again.appleSubscriptions().busy(); }, 10s));
    EXPECT_EQ(again.appleSubscriptions().status(), std::optional<std::string>(confirmed));
}

TEST_F(HomeStore, PurchaseWhileSignedOutWaitsForSignInAndRestore) {
    HomeState& home = start();
    ASSERT_FALSE(home.account().signedIn());
    AppleSubscriptions& store = home.appleSubscriptions();
    // A purchase arrives while signed out. It is not sent to the backend and not finished, and the
    // status asks the user to sign in and restore.
    const std::string id =
        fakeStore.deliverPurchase("online.lumivane.s100.month", backend.appleAccountToken(email));
    EXPECT_TRUE(processUntil([&] { return store.status().has_value(); }));
    EXPECT_EQ(store.status(),
              std::optional<std::string>("Войдите в аккаунт Lumivane и восстановите покупки."));
    EXPECT_FALSE(store.busy());
    EXPECT_FALSE(fakeStore.isFinished(id));
    EXPECT_EQ(backend.count("/billing/apple/confirm"), 0);

    // Once signed in, a restore confirms and finishes that same transaction.
    await(home.account().api().save(backend.signIn(email)), 10s);
    await(store.restore(), 10s);
    EXPECT_TRUE(fakeStore.isFinished(id));
    EXPECT_EQ(store.status(), std::optional<std::string>(confirmed));
}

TEST_F(HomeStore, PurchaseBoundToAnotherAccountIsNotFinished) {
    expireAccess();
    HomeState& home = startSignedIn();
    AppleSubscriptions& store = home.appleSubscriptions();
    // A token of another account is sent once for confirmation. The backend does not grant it, so
    // it stays unfinished and this account stays expired.
    const std::string id =
        fakeStore.deliverPurchase("online.lumivane.s100.month", "token-of-another-account");
    EXPECT_TRUE(processUntil([&] { return backend.count("/billing/apple/confirm") == 1; }, 10s));
    EXPECT_TRUE(processUntil([&] { return !store.busy(); }, 10s));
    EXPECT_EQ(store.status(), std::optional<std::string>(waitingForServer));
    EXPECT_FALSE(fakeStore.isFinished(id));
    EXPECT_EQ(backend.access(email).value("state", ""), "expired");
}

TEST_F(HomeStore, SignOutDuringTheConfirmationLeavesItUnfinished) {
    HomeState& home = startSignedIn();
    AppleSubscriptions& store = loaded(home);
    // The user signs out (and the account's tokens go) while the backend confirms.
    QObject::connect(&backend, &standin::BackendStandIn::received, &backend,
                     [&](const QString& path) {
                         if (path == QStringLiteral("/billing/apple/confirm"))
                             home.account().api().clear();
                     });
    buy(store, product());
    EXPECT_EQ(store.status(), std::optional<std::string>(
                                  "Войдите в аккаунт покупки и нажмите «Восстановить покупки»."));
    EXPECT_TRUE(fakeStore.finished.empty());
    EXPECT_FALSE(home.purchaseSuccess().shown());
}

// A tariff bought after the traffic ran out counts from nothing: the old cycle's figures must
// not keep the new tariff reading as used up. A yearly tariff still counts traffic by month.
class HomeStoreFreshCycle : public HomeStore, public ::testing::WithParamInterface<const char*> {};

TEST_P(HomeStoreFreshCycle, PurchaseAfterUsedUpTrafficStartsAFreshCycle) {
    // Traffic is used up (400 + 600 bytes) and the cycle would reset in 5 days, so the account
    // reads as `TrafficExhausted` before the purchase.
    const QDateTime soon = QDateTime::currentDateTimeUtc().addDays(5);
    backend.setAccess(
        email, test::access("traffic_exhausted",
                            {{"upload_bytes", 400},
                             {"download_bytes", 600},
                             {"traffic_reset_at", soon.toString(Qt::ISODate).toStdString()}}));
    HomeState& home = startSignedIn();
    ASSERT_EQ(
        accountRestriction(home.account().accountSubscription(), QDateTime::currentDateTimeUtc()),
        std::optional(AccessRestriction::TrafficExhausted));
    AppleSubscriptions& store = loaded(home);
    buy(store, product(GetParam()));

    EXPECT_EQ(store.status(), std::optional<std::string>(confirmed));
    const QDateTime now = QDateTime::currentDateTimeUtc();
    EXPECT_EQ(accountRestriction(home.account().accountSubscription(), now), std::nullopt);
    const Json access = backend.access(email);
    // The purchase zeroes both counters and moves the reset about 30 days out. For the yearly
    // product too, the window is 29–31 days, not a year.
    EXPECT_EQ(access.value("upload_bytes", -1), 0);
    EXPECT_EQ(access.value("download_bytes", -1), 0);
    const QDateTime resets = QDateTime::fromString(
        QString::fromStdString(access.value("traffic_reset_at", "")), Qt::ISODate);
    EXPECT_GT(resets, now.addDays(29));
    EXPECT_LT(resets, now.addDays(31));
}

INSTANTIATE_TEST_SUITE_P(Periods, HomeStoreFreshCycle,
                         ::testing::Values("online.lumivane.dad1000.month",
                                           "online.lumivane.dad1000.year"),
                         [](const auto& tested) {
                             // Test names come from the parameter's index: 0 is the monthly
                             // product, 1 the yearly.
                             return std::string(tested.index == 0 ? "monthly" : "yearly");
                         });

TEST_F(HomeStore, SandboxConfirmationLeavesTheRealTariff) {
    expireAccess();
    HomeState& home = startSignedIn();
    // The host reports a test distribution channel. The load then asks the backend's sandbox
    // endpoint once and marks the store as a sandbox environment.
    vpn.reply("distributionInfo", Json{{"channel", "testflight"}});
    AppleSubscriptions& store = loaded(home);
    EXPECT_EQ(backend.count("/billing/apple/sandbox"), 1);
    EXPECT_TRUE(store.sandboxEnvironment());
    // The stand-in's own test environment: confirmations change no access.
    backend.configureAppleBilling(Json{{"environment", "Sandbox"}});
    buy(store, product());
    EXPECT_EQ(store.status(), std::optional<std::string>(
                                  "Тестовая покупка подтверждена. Реальный тариф не изменён."));
    EXPECT_EQ(fakeStore.finished.size(), 1u);
    EXPECT_FALSE(home.purchaseSuccess().shown());
    EXPECT_EQ(backend.access(email).value("state", ""), "expired");
}

TEST_F(HomeStore, PurchaseNotAllowedStartsNothing) {
    HomeState& home = startSignedIn();
    // The backend forbids purchases. `buy` then reaches the store for nothing, does not stay busy,
    // and leaves the preparing status.
    backend.configureAppleBilling(Json{{"purchase_allowed", false}});
    AppleSubscriptions& store = loaded(home);
    EXPECT_FALSE(store.purchaseEnabled());
    await(store.buy(product()), 10s);
    EXPECT_TRUE(fakeStore.bought.empty());
    EXPECT_FALSE(store.busy());
    EXPECT_EQ(store.status(), std::optional<std::string>("Подготавливаем оплату…"));
}

// What the store's answer to a purchase turns into.
struct OutcomeCase {
    const char* name;
    std::vector<Outcome> outcomes;
    // Pending purchases are then approved (true) or declined.
    std::optional<bool> approve;
    const char* status;
    bool finished;
};

class HomeStoreOutcome : public HomeStore, public ::testing::WithParamInterface<OutcomeCase> {};

TEST_P(HomeStoreOutcome, EndsInItsStatusAndFinishesOnlyWhatIsOver) {
    const OutcomeCase& c = GetParam();
    HomeState& home = startSignedIn();
    AppleSubscriptions& store = loaded(home);
    fakeStore.outcomes.assign(c.outcomes.begin(), c.outcomes.end());
    await(store.buy(product()), 10s);
    // A pending purchase waits with the store busy. A second purchase during the wait is refused
    // before it reaches the store, and only then is the pending one decided.
    if (c.approve) {
        ASSERT_TRUE(processUntil([&] {
            return store.status() ==
                   std::optional<std::string>("Покупка ожидает подтверждения Apple.");
        }));
        EXPECT_TRUE(store.busy());
        // A second purchase is refused while one waits.
        await(store.buy(product("online.lumivane.s100.month")), 10s);
        EXPECT_EQ(fakeStore.bought.size(), 1u);
        ASSERT_TRUE(fakeStore.decidePending(*c.approve));
    }
    ASSERT_TRUE(processUntil([&] { return !store.busy(); }, 10s));
    EXPECT_EQ(store.status(), std::optional<std::string>(c.status));
    EXPECT_EQ(fakeStore.finished.size(), c.finished ? 1u : 0u);
}

// Cancelled, failed and declined purchases are finished. Not started and refused ones never
// produce a transaction to finish.
INSTANTIATE_TEST_SUITE_P(
    Outcomes, HomeStoreOutcome,
    ::testing::Values(
        OutcomeCase{"cancelled", {Outcome::cancel}, std::nullopt, "Покупка отменена.", true},
        OutcomeCase{"failed", {Outcome::fail}, std::nullopt, "Не удалось завершить покупку.", true},
        OutcomeCase{"notStarted",
                    {Outcome::notStarted},
                    std::nullopt,
                    "Покупка не началась. Повторите попытку.",
                    false},
        OutcomeCase{"refused",
                    {Outcome::refuse},
                    std::nullopt,
                    "Не удалось начать покупку. Повторите попытку.",
                    false},
        OutcomeCase{"pendingApproved", {Outcome::pending}, true, confirmed, true},
        OutcomeCase{
            "pendingDeclined", {Outcome::pending}, false, "Не удалось завершить покупку.", true}),
    [](const auto& testCase) { return std::string(testCase.param.name); });

// Ways the store cannot sell: the page's load fails.
struct UnavailableCase {
    const char* name;
    std::function<void(FakeStorePurchases&)> script;
};

class HomeStoreUnavailable : public HomeStore,
                             public ::testing::WithParamInterface<UnavailableCase> {};

// Either way the store cannot sell, `load` throws and no products are kept.
TEST_P(HomeStoreUnavailable, LoadFails) {
    HomeState& home = startSignedIn();
    GetParam().script(fakeStore);
    EXPECT_THROW(await(home.appleSubscriptions().load(), 10s), std::runtime_error);
    EXPECT_TRUE(home.appleSubscriptions().products().empty());
}

INSTANTIATE_TEST_SUITE_P(
    Unavailable, HomeStoreUnavailable,
    ::testing::Values(UnavailableCase{"notAvailable", [](auto& s) { s.available = false; }},
                      UnavailableCase{"queryError", [](auto& s) { s.queryError = "offline"; }}),
    [](const auto& testCase) { return std::string(testCase.param.name); });

TEST_F(HomeStore, RestoreWithNothingToRestoreSaysSo) {
    HomeState& home = startSignedIn();
    AppleSubscriptions& store = home.appleSubscriptions();
    await(store.restore(), 10s);
    // The store is asked to restore once, and with nothing to restore the status advises retrying
    // under the account used for the purchase.
    EXPECT_EQ(fakeStore.restores, 1);
    EXPECT_FALSE(store.busy());
    EXPECT_EQ(store.status(),
              std::optional<std::string>("Проверка завершена. Если доступ не обновился, повторите "
                                         "восстановление под Apple Account, с которым оформляли "
                                         "подписку."));
}

TEST_F(HomeStore, BrokenUpdateStreamEndsTheWait) {
    HomeState& home = startSignedIn();
    AppleSubscriptions& store = loaded(home);
    fakeStore.outcomes = {Outcome::pending};
    await(store.buy(product()), 10s);
    // Waits until the pending purchase is bought, busy and past its initial waiting status. Then
    // the update stream breaks.
    ASSERT_TRUE(processUntil([&] {
        return fakeStore.bought.size() == 1 && store.busy() &&
               store.status() != std::optional<std::string>("Ожидание подтверждения Apple…");
    }));
    fakeStore.failStream("gone");
    // Checked with no event processing, so the broken stream ends the wait immediately.
    EXPECT_FALSE(store.busy());
    EXPECT_EQ(store.status(),
              std::optional<std::string>("Магазин временно недоступен. Повторите попытку."));
}

// The page over the store purchases: what it shows once loaded, for each way the load ends.
struct PageCase {
    const char* name;
    std::function<void(FakeStorePurchases&, standin::BackendStandIn&)> script;
    int monthlyCards;
    bool paidNote;
    bool emptyText;
    bool loadError;
};

class HomeStorePage : public HomeStore, public ::testing::WithParamInterface<PageCase> {};

TEST_P(HomeStorePage, ShowsWhatTheLoadGave) {
    const PageCase& c = GetParam();
    HomeState& home = startSignedIn();
    c.script(fakeStore, backend);
    std::vector<QUrl> linksOpened;
    // The opener records links instead of opening them. Returning true reports success.
    StorePageModel page(home.appleSubscriptions(),
                        {QStringLiteral("https://store.example/subscriptions"),
                         QStringLiteral("https://store.example/licence"),
                         QStringLiteral("https://lumivane.online/privacy")},
                        [&](const QUrl& url) {
                            linksOpened.push_back(url);
                            return true;
                        });
    // The page starts loading as soon as it is built.
    EXPECT_TRUE(page.loading());
    ASSERT_TRUE(processUntil([&] { return !page.loading(); }, 10s));
    EXPECT_EQ(page.offers().size(), c.monthlyCards);
    EXPECT_EQ(!page.paidNote().isEmpty(), c.paidNote);
    EXPECT_EQ(!page.emptyText().isEmpty(), c.emptyText);
    EXPECT_EQ(page.loadError().isEmpty(), !c.loadError);
    // Every buy button stays off when buying is.
    if (c.paidNote) {
        page.buy(QStringLiteral("online.lumivane.s100.month"));
        test::drainEvents();
        EXPECT_TRUE(fakeStore.bought.empty());
    }
    // Management opens the first of the three links, whatever the load gave.
    page.openManagement();
    ASSERT_EQ(linksOpened.size(), 1u);
    EXPECT_EQ(linksOpened[0], QUrl(QStringLiteral("https://store.example/subscriptions")));
}

// Purchase not allowed still shows the three cards, with the paid note. An empty catalogue gives
// no cards and the empty text. An unavailable store gives no cards and a load error.
INSTANTIATE_TEST_SUITE_P(
    Loads, HomeStorePage,
    ::testing::Values(PageCase{"sells", [](auto&, auto&) {}, 3, false, false, false},
                      PageCase{"purchaseNotAllowed",
                               [](auto&, auto& backend) {
                                   backend.configureAppleBilling(Json{{"purchase_allowed", false}});
                               },
                               3, true, false, false},
                      PageCase{"noProducts", [](auto& store, auto&) { store.catalogue.clear(); }, 0,
                               false, true, false},
                      PageCase{"storeUnavailable",
                               [](auto& store, auto&) { store.available = false; }, 0, false, false,
                               true}),
    [](const auto& testCase) { return std::string(testCase.param.name); });

TEST_F(HomeStore, PagePeriodSwitchHoldsStillWhileBuying) {
    HomeState& home = startSignedIn();
    // No links and no opener: this test never opens one.
    StorePageModel page(home.appleSubscriptions(), {}, {});
    ASSERT_TRUE(processUntil([&] { return !page.loading(); }, 10s));
    page.setYearly(true);
    // The yearly period shows the single yearly product.
    EXPECT_EQ(page.offers().size(), 1);
    fakeStore.outcomes = {Outcome::pending};
    page.buy(QStringLiteral("online.lumivane.dad1000.year"));
    ASSERT_TRUE(processUntil([&] { return !fakeStore.bought.empty(); }, 10s));
    EXPECT_TRUE(page.busy());
    // While the yearly purchase is pending, switching period is ignored, and no restore prompt
    // appears.
    page.setYearly(false);
    EXPECT_TRUE(page.yearly());
    EXPECT_FALSE(page.statusRestore());
}

} // namespace
} // namespace lumivane
