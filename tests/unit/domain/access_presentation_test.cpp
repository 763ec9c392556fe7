/*
 * Tests the rules that turn an account's subscription state, traffic figures, dates and capability
 * flags into what the access card shows. They cover which restriction applies, whether WireGuard
 * remains available, which tariff offers appear, the message text and whether purchase is allowed.
 * Every date rule is judged against the fixed instant now and its neighbours an hour and a day
 * either side, so "exactly now" is tested from both sides. The last table passes AccessCardInputs
 * to accessCardContent and compares whole cards, combining the pieces tested one by one before it.
 */
#include "domain/access_presentation.h"
#include "support/time_zone.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <ostream>

namespace lumivane {

// Failures name the restriction and show the whole card instead of its bytes.
void PrintTo(AccessRestriction restriction, std::ostream* out) {
    *out << restrictionName(restriction);
}

void PrintTo(const AccessCardContent& content, std::ostream* out) {
    *out << "{message: " << content.message.value_or("<none>")
         << ", chooseTariff: " << content.chooseTariff << ", useWireGuard: " << content.useWireGuard
         << ", wireGuardNote: " << content.wireGuardNote.value_or("<none>")
         << ", wireGuardTariff: " << content.wireGuardTariff << "}";
}

namespace {

using Restriction = std::optional<AccessRestriction>;
constexpr auto blocked = AccessRestriction::Blocked;
constexpr auto inactive = AccessRestriction::Inactive;
constexpr auto expired = AccessRestriction::Expired;
constexpr auto exhausted = AccessRestriction::TrafficExhausted;

// now is fixed at midday UTC, and the neighbouring instants are derived from it. Every case's
// order against now therefore does not depend on the machine's clock or zone.
const QDateTime now(QDate(2026, 6, 1), QTime(12, 0), Qt::UTC);
const QDateTime hourAgo = now.addSecs(-3600);
const QDateTime dayAgo = now.addDays(-1);
const QDateTime hourLater = now.addSecs(3600);

// Arguments are upload, download and total. Here 600 + 500 = 1100 exceeds 1000, which the tests
// read as traffic used up, while spare uses 200 of 1000.
Usage usedUp() {
    return Usage(600, 500, 1000);
}
Usage spare() {
    return Usage(100, 100, 1000);
}
// Keeps the counters of counters and sets three dates. expires ends the paid period, updated is
// when the figures were obtained, and resets is the next traffic reset. Any date left out stays
// unknown.
Usage dated(std::optional<QDateTime> expires, std::optional<QDateTime> updated = {},
            std::optional<QDateTime> resets = {}, Usage counters = {}) {
    return Usage(counters.upload(), counters.download(), counters.total(), expires, updated,
                 resets);
}

// account and someoneElses differ in the fourth constructor argument (true here, false there).
// Only subscriptions built by account get a restriction, a WireGuard answer or card text in these
// tests.
Subscription account(std::optional<std::string> state, Usage usage = {},
                     Json capabilities = Json::object()) {
    return Subscription("lumivane", "Lumivane", std::nullopt, true, {Node("vless://a", "A")},
                        std::move(usage), std::move(state), std::move(capabilities));
}

Subscription someoneElses(std::optional<std::string> state, Usage usage = {},
                          Json capabilities = Json::object()) {
    return Subscription("own", "Своя", std::nullopt, false, {Node("vless://a", "A")},
                        std::move(usage), std::move(state), std::move(capabilities));
}

TEST(AccessRestriction, WireNames) {
    EXPECT_EQ(restrictionName(blocked), "blocked");
    EXPECT_EQ(restrictionName(inactive), "inactive");
    EXPECT_EQ(restrictionName(expired), "expired");
    EXPECT_EQ(restrictionName(exhausted), "traffic_exhausted");
}

TEST(AccessRestriction, FromStateUsageAndReset) {
    struct Case {
        const char* name;
        Subscription subscription;
        Restriction expected;
    };
    // Traced reset rules. Figures dated before a reset that is now or earlier are stale, so
    // exhaustion is ignored. Figures of unknown age after a passed reset are ignored as well.
    // Figures taken at or after the reset count. A reset still to come leaves the figures in
    // force. States blocked, inactive and expired apply whatever the figures say, and the unknown
    // state "paused" with spare traffic gives no restriction.
    const Case cases[] = {
        {"someone else's subscription is never restricted", someoneElses("blocked", usedUp()),
         std::nullopt},
        {"active with spare traffic", account("active", spare()), std::nullopt},
        {"blocked", account("blocked", spare()), blocked},
        {"inactive", account("inactive"), inactive},
        {"expired regardless of traffic", account("expired", usedUp()), expired},
        {"expired even when the counters were reset since",
         account("expired", dated({}, dayAgo, hourAgo, usedUp())), expired},
        {"unknown state with spare traffic", account("paused", spare()), std::nullopt},
        {"state says exhausted", account("traffic_exhausted"), exhausted},
        {"figures show exhausted while the state is active", account("active", usedUp()),
         exhausted},
        {"figures show exhausted without a state", account(std::nullopt, usedUp()), exhausted},
        {"reset since, figures from before it",
         account("active", dated({}, dayAgo, hourAgo, usedUp())), std::nullopt},
        {"reset since, figures of unknown age",
         account("traffic_exhausted", dated({}, {}, hourAgo, usedUp())), std::nullopt},
        {"reset exactly now, figures from before it",
         account("traffic_exhausted", dated({}, hourAgo, now, usedUp())), std::nullopt},
        {"reset since, figures taken at the reset",
         account("active", dated({}, hourAgo, hourAgo, usedUp())), exhausted},
        {"reset since, figures taken after it",
         account("traffic_exhausted", dated({}, now, hourAgo)), exhausted},
        {"reset still to come, older figures",
         account("active", dated({}, dayAgo, hourLater, usedUp())), exhausted},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(accountRestriction(&c.subscription, now), c.expected);
    }
    // A null subscription, meaning signed out, has no restriction.
    EXPECT_EQ(accountRestriction(nullptr, now), std::nullopt);
}

TEST(AccessWireGuard, AvailableAtFromCapabilitiesAndDates) {
    const Json unlimited = {{"wireguard_available", true}};
    const auto until = [](Json expiry) {
        return Json{{"wireguard_available", true}, {"wireguard_expires_at", std::move(expiry)}};
    };
    struct Case {
        const char* name;
        Subscription subscription;
        std::optional<bool> expected;
    };
    // Only a boolean wireguard_available counts, and false wins over every date. With true, an own
    // expiry given as text must be strictly after now to keep WireGuard, and text that does not
    // parse reads as available. An expiry that is not text is ignored and the paid period decides.
    // The paid period keeps WireGuard while running, or once over only when the figures were
    // obtained at or after its end. An end exactly at now with figures of unknown age gives false.
    const Case cases[] = {
        {"someone else's subscription", someoneElses("active", {}, unlimited), std::nullopt},
        {"not said", account("active"), std::nullopt},
        {"said as text", account("active", {}, {{"wireguard_available", "true"}}), std::nullopt},
        {"said as null", account("active", {}, {{"wireguard_available", nullptr}}), std::nullopt},
        {"not available, whatever the dates",
         account("active", dated(hourLater, now), {{"wireguard_available", false}}), false},
        {"available without any expiry", account("expired", {}, unlimited), true},
        {"own expiry still to come, paid period over",
         account("expired", dated(hourAgo, dayAgo), until("2026-06-02T00:00:00Z")), true},
        {"own expiry passed, figures obtained since",
         account("active", dated(hourLater, now), until("2026-05-31T00:00:00Z")), false},
        {"own expiry exactly now", account("active", {}, until("2026-06-01T12:00:00Z")), false},
        {"own expiry unreadable, paid period over",
         account("expired", dated(hourAgo, dayAgo), until("soon")), true},
        {"own expiry not text: the paid period decides",
         account("expired", dated(hourAgo, dayAgo), until(1780000000)), false},
        {"paid period still running", account("active", dated(hourLater), unlimited), true},
        {"paid period over, figures of unknown age", account("expired", dated(hourAgo), unlimited),
         false},
        {"paid period over, figures from before its end",
         account("expired", dated(hourAgo, dayAgo), unlimited), false},
        {"paid period over, figures from its last moment",
         account("expired", dated(hourAgo, hourAgo), unlimited), true},
        {"paid period over, figures obtained since",
         account("expired", dated(hourAgo, now), unlimited), true},
        {"paid period ending exactly now", account("expired", dated(now), unlimited), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(wireGuardAvailableAt(&c.subscription, now), c.expected);
    }
    // A null subscription gives no answer, the same as an unset flag.
    EXPECT_EQ(wireGuardAvailableAt(nullptr, now), std::nullopt);
}

TEST(AccessTariffOffer, VlessByRestrictionAndWireGuard) {
    struct Case {
        Restriction restriction;
        std::optional<bool> wireGuard;
        bool expected;
    };
    // VLESS tariffs are offered for any exhausted case. For expired they are offered only when
    // WireGuard is explicitly gone. Blocked, inactive and no restriction never offer them.
    const Case cases[] = {
        {exhausted, true, true}, {exhausted, false, true}, {exhausted, std::nullopt, true},
        {expired, false, true},  {expired, true, false},   {expired, std::nullopt, false},
        {blocked, false, false}, {inactive, false, false}, {std::nullopt, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.restriction) + " / WireGuard " +
                     testing::PrintToString(c.wireGuard));
        EXPECT_EQ(offerVlessTariff(c.restriction, c.wireGuard), c.expected);
    }
}

TEST(AccessTariffOffer, WireGuardByRestrictionWireGuardAndPaidPeriod) {
    const Subscription periodOver = account("traffic_exhausted", dated(hourAgo));
    const Subscription periodEndsNow = account("traffic_exhausted", dated(now));
    const Subscription periodRuns = account("traffic_exhausted", dated(hourLater));
    const Subscription noPeriod = account("traffic_exhausted");
    struct Case {
        const char* name;
        const Subscription* subscription;
        Restriction restriction;
        std::optional<bool> wireGuard;
        bool expected;
    };
    // The WireGuard tariff needs WireGuard explicitly gone. For expired the paid period is not
    // looked at, so even a running period offers it. For exhausted the period must have ended at
    // or before now. A running period, no period or no subscription gives false.
    const Case cases[] = {
        {"expired, WireGuard gone", &periodRuns, expired, false, true},
        {"expired, WireGuard still there", &periodOver, expired, true, false},
        {"expired, WireGuard not said", &periodOver, expired, std::nullopt, false},
        {"exhausted, WireGuard gone, period over", &periodOver, exhausted, false, true},
        {"exhausted, WireGuard gone, period ends now", &periodEndsNow, exhausted, false, true},
        {"exhausted, WireGuard gone, period runs", &periodRuns, exhausted, false, false},
        {"exhausted, WireGuard gone, no period", &noPeriod, exhausted, false, false},
        {"exhausted, WireGuard gone, signed out", nullptr, exhausted, false, false},
        {"exhausted, WireGuard not said, period over", &periodOver, exhausted, std::nullopt, false},
        {"blocked, WireGuard gone, period over", &periodOver, blocked, false, false},
        {"no restriction, WireGuard gone, period over", &periodOver, std::nullopt, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(offerWireGuardTariff(c.subscription, c.restriction, c.wireGuard, now),
                  c.expected);
    }
}

TEST(AccessMessage, ByRestriction) {
    // The reset time is local, so the label prints 09:07 in any machine zone.
    const Usage resetKnown =
        dated({}, {}, QDateTime(QDate(2026, 3, 5), QTime(9, 7), Qt::LocalTime));
    struct Case {
        Restriction restriction;
        Usage usage;
        bool renewOnSite;
        bool useWireGuard;
        const char* expected;
    };
    // Only exhausted messages mention the reset: they append the formatted reset time, or a fixed
    // sentence when the time is unknown. useWireGuard switches exhausted to the text that
    // recommends WireGuard. renewOnSite adds a sentence to expired. blocked, inactive and no
    // restriction share one text and ignore the flags.
    const Case cases[] = {
        {exhausted, resetKnown, false, false,
         "Лимит трафика VLESS исчерпан. Следующий сброс трафика: 05.03.2026, 09:07."},
        {exhausted,
         {},
         true,
         false,
         "Лимит трафика VLESS исчерпан. Дата следующего сброса пока недоступна. Проверьте доступ "
         "позже."},
        {exhausted, resetKnown, false, true,
         "Трафик VLESS закончился. Используйте WireGuard — он остаётся доступен по вашему тарифу. "
         "Трафик WireGuard безлимитный. Следующий сброс трафика: 05.03.2026, 09:07."},
        {exhausted,
         {},
         false,
         true,
         "Трафик VLESS закончился. Используйте WireGuard — он остаётся доступен по вашему тарифу. "
         "Трафик WireGuard безлимитный. Дата следующего сброса пока недоступна. Проверьте доступ "
         "позже."},
        {expired, resetKnown, false, true, "Истёк срок тарифа Lumivane."},
        {expired,
         {},
         true,
         false,
         "Истёк срок тарифа Lumivane. Продлить тариф можно на сайте Lumivane."},
        {blocked, resetKnown, true, true,
         "Доступ Lumivane приостановлен. Проверьте состояние аккаунта."},
        {inactive,
         {},
         false,
         false,
         "Доступ Lumivane приостановлен. Проверьте состояние аккаунта."},
        {std::nullopt,
         {},
         false,
         false,
         "Доступ Lumivane приостановлен. Проверьте состояние аккаунта."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.expected);
        EXPECT_EQ(accessMessage(c.restriction, c.usage, c.renewOnSite, c.useWireGuard), c.expected);
    }
}

// The label shows the local time; the machine's own zone is set aside for a known one.
class AccessDateTimeLabel : public testing::Test {
    // The POSIX TZ string names a fixed zone three hours ahead of UTC with no daylight saving,
    // which the cases rely on: 06:07 UTC shows as 09:07.
    test::TimeZone zone_{"<+03>-3"};
};

TEST_F(AccessDateTimeLabel, LocalTimePadded) {
    struct Case {
        QDateTime time;
        const char* expected;
    };
    // Seconds are dropped, not rounded, so 23:59:59 shows 23:59. 22:30 UTC plus three hours
    // crosses into the next year at 01:30. Midnight at UTC-5 is 05:00 UTC, shown as 08:00.
    const Case cases[] = {
        {QDateTime(QDate(2026, 3, 5), QTime(9, 7), Qt::LocalTime), "05.03.2026, 09:07"},
        {QDateTime(QDate(2026, 12, 31), QTime(23, 59, 59), Qt::LocalTime), "31.12.2026, 23:59"},
        {QDateTime(QDate(2026, 3, 5), QTime(6, 7), Qt::UTC), "05.03.2026, 09:07"},
        {QDateTime(QDate(2026, 12, 31), QTime(22, 30), Qt::UTC), "01.01.2027, 01:30"},
        {QDateTime(QDate(2026, 1, 1), QTime(0, 0), Qt::OffsetFromUTC, -5 * 3600),
         "01.01.2026, 08:00"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.expected);
        EXPECT_EQ(dateTimeLabel(c.time), c.expected);
    }
}

TEST(AccessPurchase, ByCapabilitiesAndBuild) {
    const Json forbidden = {{"purchase_allowed", false}};
    const Json forbiddenTestAccount = {{"purchase_allowed", false},
                                       {"apple_sandbox_test_account", true}};
    struct Case {
        const char* name;
        Json capabilities;
        bool directDistribution;
        bool purchaseEnabled;
        bool expected;
    };
    // Only a boolean false purchase_allowed forbids, and anything else, a non-object included,
    // allows. A forbidden purchase is still allowed in a build that is not direct when store
    // purchases are enabled, or when the test-account flag is the boolean true. A direct build
    // ignores the test-account flag.
    const Case cases[] = {
        {"nothing said", Json::object(), true, false, true},
        {"not an object", Json::array(), false, false, true},
        {"allowed, store closed", {{"purchase_allowed", true}}, false, false, true},
        {"false as text is not false", {{"purchase_allowed", "false"}}, true, false, true},
        {"null is not false", {{"purchase_allowed", nullptr}}, true, false, true},
        {"forbidden, direct build", forbidden, true, true, false},
        {"forbidden, direct build, test account", forbiddenTestAccount, true, true, false},
        {"forbidden, store test account", forbiddenTestAccount, false, false, true},
        {"forbidden, test account as text",
         {{"purchase_allowed", false}, {"apple_sandbox_test_account", "true"}},
         false,
         false,
         false},
        {"forbidden, store open", forbidden, false, true, true},
        {"forbidden, store closed", forbidden, false, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(canPurchaseAccess(c.capabilities, c.directDistribution, c.purchaseEnabled),
                  c.expected);
    }
}

// An expected card, spelled as what it shows.
struct Card : AccessCardContent {
    // Only message is set. Every other field keeps AccessCardContent's default, which the cases
    // treat as off or absent. Each with-method returns a changed copy, so one base card can begin
    // several chains.
    explicit Card(std::optional<std::string> text = std::nullopt) { message = std::move(text); }
    Card withChooseTariff() const {
        Card card = *this;
        card.chooseTariff = true;
        return card;
    }
    Card withUseWireGuard() const {
        Card card = *this;
        card.useWireGuard = true;
        return card;
    }
    Card withNote(std::string note) const {
        Card card = *this;
        card.wireGuardNote = std::move(note);
        return card;
    }
    Card withWireGuardTariff() const {
        Card card = *this;
        card.wireGuardTariff = true;
        return card;
    }
};

TEST(AccessCardContent, FromAccountAndTunnel) {
    const std::string bothEnded =
        "Срок тарифа истёк. Доступ Lumivane по обоим протоколам закончился.";
    const std::string wireGuardStays =
        "Срок доступа VLESS истёк. WireGuard по-прежнему доступен без лимита трафика.";
    const std::string revoked =
        "Сессия на этом устройстве завершена. Войдите по email, чтобы вернуться.";
    const std::string unlimitedNote = "WireGuard без лимита трафика";
    const std::string limitedNote = "WireGuard доступен с DAD1000";
    const std::string suspended = "Доступ Lumivane приостановлен. Проверьте состояние аккаунта.";
    const std::string noResetDate =
        " Дата следующего сброса пока недоступна. Проверьте доступ позже.";
    const Json available = {{"wireguard_available", true}};
    const Json gone = {{"wireguard_available", false}};
    const Json limited = {{"wireguard_traffic_unlimited", false}};
    // Named constants stand in for the bare booleans of the table, so each row reads as tunnel
    // state and purchase right.
    constexpr bool tunnelUp = true;
    constexpr bool tunnelDown = false;
    constexpr bool mayBuy = true;
    constexpr bool mayNotBuy = false;

    struct Case {
        const char* name;
        std::optional<Subscription> account;
        bool wireGuardConnected;
        bool canPurchase;
        std::optional<std::string> notice;
        AccessCardContent expected;
    };
    // Traced outcomes. A connected WireGuard tunnel makes an expired account show WireGuard as
    // still available, even when the flag says gone or is unset. With the flag gone and the tunnel
    // down, the card ends both protocols, and mayBuy adds both tariff offers. blocked replaces any
    // notice with the suspended text and hides the limited note, while inactive keeps the note. A
    // notice is shown when no restriction applies, or when signed out.
    const Case cases[] = {
        {"signed out", std::nullopt, tunnelDown, mayBuy, std::nullopt, Card()},
        {"signed out with a notice, tunnel up", std::nullopt, tunnelUp, mayBuy, revoked,
         Card(revoked)},
        {"someone else's exhausted subscription", someoneElses("traffic_exhausted", usedUp(), gone),
         tunnelDown, mayBuy, std::nullopt, Card()},
        {"active, nothing to say", account("active", spare()), tunnelDown, mayBuy, std::nullopt,
         Card()},
        {"active with a notice and WireGuard", account("active", spare(), available), tunnelDown,
         mayBuy, "Готово", Card("Готово").withNote(unlimitedNote)},
        {"active, WireGuard traffic limited", account("active", spare(), limited), tunnelDown,
         mayBuy, std::nullopt, Card().withNote(limitedNote)},
        {"blocked hides the notice and the limited note", account("blocked", spare(), limited),
         tunnelDown, mayBuy, revoked, Card(suspended)},
        {"inactive keeps the limited note", account("inactive", spare(), limited), tunnelDown,
         mayBuy, std::nullopt, Card(suspended).withNote(limitedNote)},
        {"expired, WireGuard still available", account("expired", usedUp(), available), tunnelDown,
         mayBuy, std::nullopt, Card(wireGuardStays).withUseWireGuard().withNote(unlimitedNote)},
        {"expired, WireGuard not said but the tunnel is up", account("expired"), tunnelUp, mayBuy,
         std::nullopt, Card(wireGuardStays).withUseWireGuard().withNote(unlimitedNote)},
        {"expired, WireGuard gone but the tunnel is up", account("expired", {}, gone), tunnelUp,
         mayBuy, std::nullopt, Card(wireGuardStays).withUseWireGuard().withNote(unlimitedNote)},
        {"expired, WireGuard gone", account("expired", {}, gone), tunnelDown, mayBuy, std::nullopt,
         Card(bothEnded).withChooseTariff().withNote(bothEnded).withWireGuardTariff()},
        {"expired, WireGuard gone, no purchases", account("expired", {}, gone), tunnelDown,
         mayNotBuy, std::nullopt, Card(bothEnded).withNote(bothEnded)},
        {"expired, WireGuard not said", account("expired", {}, limited), tunnelDown, mayBuy,
         std::nullopt, Card("Истёк срок тарифа Lumivane.").withNote(limitedNote)},
        {"exhausted, WireGuard not said", account("traffic_exhausted"), tunnelDown, mayBuy,
         std::nullopt, Card("Лимит трафика VLESS исчерпан." + noResetDate).withChooseTariff()},
        {"exhausted, WireGuard available", account("traffic_exhausted", {}, available), tunnelDown,
         mayNotBuy, std::nullopt,
         Card("Трафик VLESS закончился. Используйте WireGuard — он остаётся доступен по вашему "
              "тарифу. Трафик WireGuard безлимитный." +
              noResetDate)
             .withUseWireGuard()
             .withNote(unlimitedNote)},
        {"exhausted, WireGuard gone, period running",
         account("active", dated(hourLater, {}, {}, usedUp()), gone), tunnelDown, mayBuy,
         std::nullopt, Card("Лимит трафика VLESS исчерпан." + noResetDate).withChooseTariff()},
        {"exhausted, WireGuard gone, period over",
         account("traffic_exhausted", dated(hourAgo), gone), tunnelDown, mayBuy, std::nullopt,
         Card("Лимит VLESS исчерпан. " + bothEnded)
             .withChooseTariff()
             .withNote(bothEnded)
             .withWireGuardTariff()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // directDistribution is fixed to true, so the purchase result rests on canPurchase alone.
        // The account pointer refers into the case's optional and is used only within this
        // iteration.
        const AccessCardInputs inputs{.account = c.account ? &*c.account : nullptr,
                                      .wireGuardConnected = c.wireGuardConnected,
                                      .canPurchaseAccess = c.canPurchase,
                                      .directDistribution = true,
                                      .noticeText = c.notice,
                                      .now = now};
        EXPECT_EQ(accessCardContent(inputs), c.expected);
    }
}

} // namespace
} // namespace lumivane
