/*
 * Tests the texts on a subscription card and the latency label. Each case builds a two-node
 * Subscription around a chosen Usage, passes it to subscriptionCardTexts with an account-stale
 * flag and a fixed "now", and checks the used and limit figures, the progress fraction, the
 * valid-until date, the info line with its warning flag, and the access-ended line. The fourth
 * Subscription argument changes how dates and the info line read. Because the clock is fixed,
 * results do not depend on when the tests run.
 */
#include "domain/labels.h"
#include "domain/subscription_card_texts.h"

#include <gtest/gtest.h>

#include <limits>

namespace lumivane {
namespace {

// With a trailing "Z" the result is in UTC; text that does not parse gives an invalid QDateTime.
QDateTime utc(const char* iso) {
    return QDateTime::fromString(QString::fromLatin1(iso), Qt::ISODate);
}

// Two nodes make every info line start with "2 сервера". `service` goes into the fourth
// constructor argument.
Subscription withUsage(Usage usage, bool service = false) {
    return Subscription("s", "S", std::nullopt, service,
                        {Node("vless://a", "A"), Node("vless://b", "B")}, std::move(usage));
}

TEST(SubscriptionCardTexts, FiguresAndProgress) {
    const QDateTime now = utc("2026-06-01T12:00:00Z");
    // Used is the sum 10 + 20 = 30. A total of 0 reads as "not given", so there is no limit and no
    // progress fraction.
    const auto zeroTotal = subscriptionCardTexts(withUsage(Usage(10, 20, 0)), false, now);
    EXPECT_EQ(zeroTotal.used.value, "30 Б");
    EXPECT_EQ(zeroTotal.limit.value, "Не указан");
    EXPECT_FALSE(zeroTotal.progress);

    const auto noTotal = subscriptionCardTexts(
        withUsage(Usage(std::nullopt, std::nullopt, std::nullopt)), false, now);
    EXPECT_EQ(noTotal.used.value, "Нет данных");
    EXPECT_EQ(noTotal.limit.value, "Нет данных");
    EXPECT_EQ(noTotal.validUntil.value, "Не указано");
    EXPECT_FALSE(noTotal.trafficReset);

    // 1536 + 1024 = 2560 bytes against a 2048-byte limit, so progress is clamped to 1.0. The limit
    // is shown in 1024-byte units as "2.0 КБ".
    const auto over = subscriptionCardTexts(withUsage(Usage(1536, 1024, 2048)), false, now);
    EXPECT_EQ(over.progress, 1.0);
    EXPECT_EQ(over.limit.value, "2.0 КБ");
    // A missing download adds nothing: 256 / 1024 = 0.25.
    EXPECT_EQ(subscriptionCardTexts(withUsage(Usage(256, std::nullopt, 1024)), false, now).progress,
              0.25);
}

// Counters come from providers: a sum past the 64-bit range shows the largest size, never a
// negative one.
TEST(SubscriptionCardTexts, UsedTrafficSaturatesInsteadOfOverflowing) {
    const QDateTime now = utc("2026-06-01T12:00:00Z");
    constexpr std::int64_t max = std::numeric_limits<std::int64_t>::max();
    constexpr std::int64_t min = std::numeric_limits<std::int64_t>::min();
    struct Case {
        std::optional<std::int64_t> upload;
        std::optional<std::int64_t> download;
        std::string used;
    };
    // Sums past either end of the 64-bit range stop at that end: max + 1 shows max, and min + (-1)
    // shows min.
    const Case cases[] = {
        {max, 1, bytesLabel(max)},
        {1, max, bytesLabel(max)},
        {max, max, bytesLabel(max)},
        {min, -1, bytesLabel(min)},
        {max, std::nullopt, bytesLabel(max)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.used);
        const auto texts =
            subscriptionCardTexts(withUsage(Usage(c.upload, c.download, 1024)), false, now);
        EXPECT_EQ(texts.used.value, c.used);
    }
    // The same saturation applies when counters come from the subscription-userinfo header. The
    // label is max in terabytes, 2^63 / 2^40 = 8388608, and progress clamps at 1.0.
    const Usage fromHeader = Usage::fromHeaders(
        {{"subscription-userinfo", "upload=9223372036854775807; download=1; total=1024"}}, now);
    const auto texts = subscriptionCardTexts(withUsage(fromHeader), false, now);
    EXPECT_EQ(texts.used.value, "8388608 ТБ");
    EXPECT_EQ(texts.progress, 1.0);
}

TEST(SubscriptionCardTexts, ValidUntilByOrigin) {
    // Both times are local so the expected texts do not shift with the machine's time zone. The
    // ordinary subscription shows only the date; the one built with the flag set also shows the
    // time.
    const QDateTime expires = QDateTime(QDate(2026, 3, 5), QTime(9, 7), Qt::LocalTime);
    const QDateTime now = QDateTime(QDate(2026, 1, 1), QTime(0, 0), Qt::LocalTime);
    EXPECT_EQ(
        subscriptionCardTexts(withUsage(Usage({}, {}, {}, expires)), false, now).validUntil.value,
        "05.03.2026");
    EXPECT_EQ(subscriptionCardTexts(withUsage(Usage({}, {}, {}, expires), true), false, now)
                  .validUntil.value,
              "05.03.2026, 09:07");
}

TEST(SubscriptionCardTexts, InfoLineStates) {
    const QDateTime now = QDateTime(QDate(2026, 6, 1), QTime(12, 0), Qt::LocalTime);
    struct Case {
        Usage usage;
        bool service;
        bool accountStale;
        const char* line;
        bool warns;
    };
    // No update time means the provider sent no statistics. An update 25 hours old gives the
    // warning to refresh, while one an hour old shows its clock time, 11:00 at a "now" of 12:00.
    // With both flags set, stored counters read as saved data, but an empty Usage still reports no
    // statistics.
    const Case cases[] = {
        {Usage(), false, false, "2 сервера · Провайдер не передал статистику", false},
        {Usage({}, {}, {}, {}, now.addSecs(-25 * 3600)), false, false,
         "2 сервера · Данные устарели — обновите подписку", true},
        {Usage({}, {}, {}, {}, now.addSecs(-3600)), false, false, "2 сервера · Обновлено 11:00",
         false},
        {Usage(1, 2, 3, {}, now.addSecs(-3600)), true, true, "2 сервера · Сохранённые данные",
         false},
        {Usage(), true, true, "2 сервера · Провайдер не передал статистику", false},
    };
    for (const auto& c : cases) {
        const auto texts =
            subscriptionCardTexts(withUsage(c.usage, c.service), c.accountStale, now);
        EXPECT_EQ(texts.infoLine, c.line);
        EXPECT_EQ(texts.infoWarns, c.warns) << c.line;
    }
}

// The line appears when traffic is used up (60 + 40 of 100) or expiry equals now. It never appears
// for the subscription built with the flag set, and 99 of 100 does not trigger it.
TEST(SubscriptionCardTexts, AccessEndedOnlyForOtherProviders) {
    const QDateTime now = utc("2026-06-01T12:00:00Z");
    const std::string line = "По последним данным доступ закончился. Обновите данные для проверки.";
    EXPECT_EQ(subscriptionCardTexts(withUsage(Usage(60, 40, 100)), false, now).accessEndedLine,
              line);
    EXPECT_EQ(subscriptionCardTexts(withUsage(Usage({}, {}, {}, now)), false, now).accessEndedLine,
              line);
    EXPECT_FALSE(
        subscriptionCardTexts(withUsage(Usage(60, 40, 100), true), false, now).accessEndedLine);
    EXPECT_FALSE(subscriptionCardTexts(withUsage(Usage(60, 39, 100)), false, now).accessEndedLine);
}

// An empty state gives no label. The first field set means measuring ("…"), no value means failed
// ("—"), and 0 ms reads as "<1 мс". A measured label shares the measuring tooltip, not the failed
// one.
TEST(LatencyLabel, States) {
    EXPECT_FALSE(latencyLabel({}));
    EXPECT_EQ(latencyLabel({true, std::nullopt})->text, "…");
    EXPECT_EQ(latencyLabel({false, std::optional<std::int64_t>()})->text, "—");
    EXPECT_EQ(latencyLabel({false, std::optional<std::int64_t>(0)})->text, "<1 мс");
    const auto measured = latencyLabel({false, std::optional<std::int64_t>(42)});
    EXPECT_EQ(measured->text, "42 мс");
    EXPECT_EQ(measured->tooltip, latencyLabel({true, std::nullopt})->tooltip);
    EXPECT_NE(measured->tooltip, latencyLabel({false, std::optional<std::int64_t>()})->tooltip);
}

} // namespace
} // namespace lumivane
