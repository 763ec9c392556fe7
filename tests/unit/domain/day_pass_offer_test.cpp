/*
 * Checks the day-pass offer texts built from a plan or an offer JSON object: the plan's line, its
 * buying button, whether a plan is enabled for a given host, and the two lines about the current
 * tariff.
 */
#include "domain/day_pass_offer.h"

#include <gtest/gtest.h>

namespace lumivane {
namespace {

TEST(DayPassOffer, PlanLinesAndButtons) {
    struct Case {
        const char* what;
        Json plan;
        bool hasDayPurchase;
        std::string line;
        std::string button;
    };
    const Case cases[] = {
        {"a day",
         {{"days", 1}, {"price_rub", 99}},
         false,
         "2000 ГБ VLESS на 24 часа",
         "VAD2000 на 1 день — 99 ₽"},
        {"30 days",
         {{"days", 30}, {"price_rub", 899}},
         false,
         "2000 ГБ VLESS на 30 дней",
         "VAD2000 на 30 дней — 899 ₽"},
        {"a day pass already bought",
         {{"days", 1}, {"price_rub", 99}},
         true,
         "2000 ГБ VLESS на 24 часа",
         "1 день — 99 ₽"},
        {"no days",
         {{"price_rub", 899}},
         true,
         "2000 ГБ VLESS на 30 дней",
         "30 дней — 899 ₽"},
        {"a price with kopecks",
         {{"days", 1}, {"price_rub", 99.5}},
         true,
         "2000 ГБ VLESS на 24 часа",
         "1 день — 99.5 ₽"},
        // Beyond what a long long holds: the number as given, not an overflowed one.
        {"a whole price too large for a long long",
         {{"days", 30}, {"price_rub", 1e19}},
         true,
         "2000 ГБ VLESS на 30 дней",
         "30 дней — 10000000000000000000 ₽"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(dayPassPlanLine(c.plan), c.line);
        EXPECT_EQ(dayPassPlanButton(c.plan, c.hasDayPurchase), c.button);
    }
}

// The payment address's host must equal the given host; the same plan code on another host is
// disabled.
TEST(DayPassOffer, PlanWithAnInvalidAddressIsDisabled) {
    const Json good{{"code", "VAD2000D"}, {"payment_url", "https://lumivane.online/?pay=VAD2000D"}};
    const Json otherHost{{"code", "VAD2000D"},
                         {"payment_url", "https://pay.example.org/?pay=VAD2000D"}};
    EXPECT_TRUE(dayPassPlanEnabled(good, "lumivane.online"));
    EXPECT_FALSE(dayPassPlanEnabled(otherHost, "lumivane.online"));
}

// The tariff line quotes the label, while the continue button names only the code.
TEST(DayPassOffer, CurrentTariffTexts) {
    const Json offer{{"current_tariff", {{"label", "S100 · 100 ГБ"}, {"code", "S100"}}}};
    EXPECT_EQ(dayPassCurrentTariffLine(offer),
              "Ваш текущий тариф: S100 · 100 ГБ. Его срок сохраняется.");
    EXPECT_EQ(dayPassContinueLabel(offer), "Продолжить с S100");
}

} // namespace
} // namespace lumivane
