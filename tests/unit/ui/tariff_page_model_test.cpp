/*
 * Checks TariffPageModel, which lists plans loaded through a CheckoutRequest and opens payment
 * pages through it. The TariffPage fixture builds that request from its own fields. loadPlans
 * counts each call and either fails or returns the plans array; openPayment records each address
 * and throws when browserOpens is false. These coroutines finish without suspending, so the checks
 * read the model's state straight after the constructor or a call.
 */
#include "support/await.h"
#include "ui/tariff_page_model.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace lumivane {
namespace {

using test::await;

QCoro::Task<Json> tariffList(Json list) {
    co_return list;
}

// The co_return makes this a coroutine, so the throw ends the task with an error instead of
// escaping loadPlans itself.
QCoro::Task<Json> failingLoad() {
    throw std::runtime_error("offline");
    co_return Json();
}

Json tariff(const std::string& code, Json extra = Json::object()) {
    Json t{{"code", code},
           {"price_rub", 100},
           {"payment_url", "https://lumivane.online/?pay=" + code}};
    for (auto& [key, value] : extra.items())
        t[key] = value;
    return t;
}

// Keeps only the first word of each title, which the tests compare with the plan codes.
QStringList titles(const TariffPageModel& page) {
    QStringList list;
    for (const auto& offer : page.offers())
        list << offer.toMap()
                    .value(QStringLiteral("title"))
                    .toString()
                    .section(QLatin1Char(' '), 0, 0);
    return list;
}

struct TariffPage : ::testing::Test {
    std::vector<std::string> opened;
    bool browserOpens = true;
    int loads = 0;
    bool loadFails = false;
    Json plans = Json::array();

    CheckoutRequest request(bool direct = true) {
        CheckoutRequest r;
        r.directDistribution = direct;
        r.loadPlans = [this]() -> QCoro::Task<Json> {
            // Counted before the outcome is chosen, so failed loads count too.
            ++loads;
            if (loadFails)
                return failingLoad();
            return tariffList(plans);
        };
        r.openPayment = [this](std::string address) -> QCoro::Task<void> {
            opened.push_back(address);
            if (!browserOpens)
                throw std::runtime_error("Не удалось открыть lumivane.online.");
            co_return;
        };
        return r;
    }
};

TEST_F(TariffPage, ListsEachPeriodInTheBackendsOrder) {
    plans =
        Json::array({tariff("M1"), tariff("Y1", {{"period", "year"}}), tariff("DAY", {{"days", 1}}),
                     tariff("Y365", {{"days", 365}}), tariff("M2", {{"period", "month"}})});
    TariffPageModel page(request(), "lumivane.online");
    ASSERT_TRUE(page.loaded());
    // The month view holds M1, DAY (one day) and M2 (period month). Y1 (period year) and Y365 (365
    // days) go to the year view. Each view keeps the array's order.
    EXPECT_EQ(titles(page), (QStringList{"M1", "DAY", "M2"}));
    page.setYearly(true);
    EXPECT_EQ(titles(page), (QStringList{"Y1", "Y365"}));
    EXPECT_FALSE(page.empty());
}

TEST_F(TariffPage, EmptyListAndStoreBuild) {
    TariffPageModel empty(request(), "lumivane.online");
    EXPECT_TRUE(empty.empty());

    TariffPageModel store(request(false), "lumivane.online");
    // The one load is the first model's; the store build, with directDistribution false, never
    // calls loadPlans.
    EXPECT_EQ(loads, 1) << "a store build loads nothing";
    EXPECT_FALSE(store.loaded());
    EXPECT_FALSE(store.empty());
}

TEST_F(TariffPage, FailedLoadIsShownAndRetried) {
    loadFails = true;
    TariffPageModel page(request(), "lumivane.online");
    EXPECT_TRUE(page.loadFailed());
    EXPECT_FALSE(page.loading());
    loadFails = false;
    plans = Json::array({tariff("M1")});
    page.retry();
    EXPECT_FALSE(page.loadFailed());
    EXPECT_EQ(titles(page), QStringList{"M1"});
    // One load from the constructor and one from retry.
    EXPECT_EQ(loads, 2);
}

// The browser takes the address at once; a second click right after must not open it again.
TEST_F(TariffPage, TwoQuickPressesOpenTheBrowserOnce) {
    // An hour for the last argument keeps opening() true through the checks below.
    TariffPageModel page(request(), "lumivane.online", nullptr, std::chrono::hours(1));
    page.open(QStringLiteral("https://lumivane.online/?pay=M1"));
    page.open(QStringLiteral("https://lumivane.online/?pay=M1"));
    EXPECT_EQ(opened.size(), 1u);
    EXPECT_TRUE(page.opening());
    page.setYearly(true);
    EXPECT_FALSE(page.yearly()) << "the period switch is held while a page opens";
}

TEST_F(TariffPage, BrowserThatDoesNotOpenIsSaidAndReleasesTheButtons) {
    browserOpens = false;
    TariffPageModel page(request(), "lumivane.online", nullptr, std::chrono::hours(1));
    QStringList failed;
    QObject::connect(&page, &TariffPageModel::openFailed,
                     [&](const QString& text) { failed << text; });
    // openPayment is awaited directly here, so the failure and its signal have happened before the
    // checks.
    await(page.openPayment("https://lumivane.online/?pay=M1"));
    ASSERT_EQ(failed.size(), 1);
    // The signal carries the model's own message, not the exception text thrown by openPayment.
    EXPECT_EQ(failed.front(), QStringLiteral("Не удалось открыть сайт. Повторите попытку."));
    EXPECT_FALSE(page.opening());
    await(page.openPayment("https://lumivane.online/?pay=M1"));
    // The failed open released the buttons, so the second attempt reaches the browser: two
    // recorded addresses.
    EXPECT_EQ(opened.size(), 2u);
}

} // namespace
} // namespace lumivane
