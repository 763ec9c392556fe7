/*
 * Tests the helpers that turn a tariff JSON object into a payment link, card texts, a yearly flag,
 * a WireGuard device count, a tariff list and timing lines. The payment cases give the same tariff
 * to tariffPaymentUri and tariffCardTexts, so the card's button and fallback text must agree with
 * the standalone link check. Card tests compare whole lines of Russian text exactly, including
 * number formatting.
 */
#include "domain/tariff_offer.h"

#include <gtest/gtest.h>

namespace lumivane {
namespace {

// The only host whose payment page may be opened.
constexpr const char* host = "lumivane.online";
// Card text expected when the payment address is rejected.
constexpr const char* noLink = "Не удалось получить ссылку на оплату. Обновите страницу.";
// Card text expected when the tariff is marked not for sale, which takes the place of the link
// message.
constexpr const char* notForSale =
    "Оплата для этого аккаунта сейчас недоступна. Обновите данные аккаунта.";

// The code DAD1000 must equal the address's pay parameter for the address to be accepted.
Json tariffWithAddress(const std::string& address) {
    return Json{{"code", "DAD1000"}, {"price_rub", 499}, {"payment_url", address}};
}

TEST(TariffPaymentAddress, OnlyTheWebsitesOwnPageForThisTariffIsOpened) {
    struct Case {
        const char* what;
        std::string address;
        bool accepted;
    };
    // Accepted only with https, exactly this host, no port even when it is 443, no user
    // information, a path of exactly "/", and one pay parameter equal to the code; other
    // parameters may sit beside it.
    const Case cases[] = {
        {"the website's page", "https://lumivane.online/?pay=DAD1000", true},
        {"with other parameters", "https://lumivane.online/?ref=app&pay=DAD1000", true},
        {"another host", "https://pay.example.org/?pay=DAD1000", false},
        {"a host that only ends like it", "https://evil-lumivane.online/?pay=DAD1000", false},
        {"a subdomain", "https://pay.lumivane.online/?pay=DAD1000", false},
        {"an explicit port", "https://lumivane.online:8443/?pay=DAD1000", false},
        {"the default port spelt out", "https://lumivane.online:443/?pay=DAD1000", false},
        {"user information", "https://user@lumivane.online/?pay=DAD1000", false},
        {"user information naming the host", "https://lumivane.online@evil.org/?pay=DAD1000",
         false},
        {"a path other than /", "https://lumivane.online/pay?pay=DAD1000", false},
        {"no path", "https://lumivane.online?pay=DAD1000", false},
        {"http", "http://lumivane.online/?pay=DAD1000", false},
        {"pay differs from code", "https://lumivane.online/?pay=VAD2000", false},
        {"no pay", "https://lumivane.online/", false},
        {"pay twice", "https://lumivane.online/?pay=DAD1000&pay=VAD2000", false},
        {"not an address", "not a url", false},
        {"empty", "", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const auto uri = tariffPaymentUri(tariffWithAddress(c.address), host);
        EXPECT_EQ(uri.has_value(), c.accepted);
        const TariffCardTexts card = tariffCardTexts(tariffWithAddress(c.address), host);
        EXPECT_EQ(card.payUri.has_value(), c.accepted);
        EXPECT_EQ(card.noPaymentText,
                  c.accepted ? std::nullopt : std::optional<std::string>(noLink));
    }
    // A tariff with no code is rejected even though its empty pay value matches the empty code.
    EXPECT_FALSE(tariffPaymentUri(Json{{"payment_url", "https://lumivane.online/?pay="}}, host))
        << "a tariff without a code";
}

// purchase_allowed false wins over a valid address: no button, and the not-for-sale text replaces
// the link message.
TEST(TariffPaymentAddress, TariffNotForSaleHasNoButtonWhateverItsAddress) {
    Json tariff = tariffWithAddress("https://lumivane.online/?pay=DAD1000");
    tariff["purchase_allowed"] = false;
    const TariffCardTexts card = tariffCardTexts(tariff, host);
    EXPECT_FALSE(card.payUri);
    EXPECT_EQ(card.noPaymentText, notForSale);
}

TEST(TariffListing, YearlyIsThePeriodOrThreeHundredSixtyFiveDays) {
    struct Case {
        const char* what;
        Json tariff;
        bool yearly;
        std::string title;
    };
    // A year is period "year" or 365 days; 1 day is labelled 24 hours; with no price the title
    // shows 0 and with no period it is monthly; 59.5 prints without trailing zeros.
    const Case cases[] = {
        {"monthly",
         {{"code", "S100"}, {"price_rub", 149}, {"period", "month"}},
         false,
         "S100 · 149 ₽ / месяц"},
        {"a year by period",
         {{"code", "Y"}, {"price_rub", 4990}, {"period", "year"}},
         true,
         "Y · 4990 ₽ / год"},
        {"365 days, no period",
         {{"code", "D"}, {"price_rub", 1490}, {"days", 365}},
         true,
         "D · 1490 ₽ / год"},
        {"24 hours",
         {{"code", "DAY"}, {"price_rub", 59.5}, {"days", 1}},
         false,
         "DAY · 59.5 ₽ / 24 часа"},
        {"no period, no days", {{"code", "X"}}, false, "X · 0 ₽ / месяц"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(isYearlyTariff(c.tariff), c.yearly);
        EXPECT_EQ(tariffCardTexts(c.tariff, host).title, c.title);
    }
}

// Without mobile_networks the networks line names Wi-Fi alone, and without wireguard_devices there
// is no WireGuard line.
TEST(TariffCard, LinesForVlessAndWireGuard) {
    const Json day{{"code", "DAY"}, {"days", 1}, {"vless_traffic_gb", 50}};
    const TariffCardTexts dayCard = tariffCardTexts(day, host);
    EXPECT_EQ(dayCard.vlessLine, "VLESS: 50 ГБ на 24 часа, безлимит устройств.");
    EXPECT_EQ(dayCard.networksLine, "VLESS: Wi-Fi.");
    EXPECT_FALSE(dayCard.wireGuardLine);
    EXPECT_FALSE(dayCard.highlighted);

    const Json full{{"code", "VAD2000"},
                    {"vless_traffic_gb", 2000},
                    {"mobile_networks", {"МегаФон", "МТС"}},
                    {"wireguard_devices", 5},
                    {"wireguard_locations", {"US:New York", "Latvia:Riga", "Finland", "a:b:c"}}};
    const TariffCardTexts card = tariffCardTexts(full, host);
    EXPECT_EQ(card.vlessLine, "VLESS: 2000 ГБ в каждом месячном цикле, безлимит устройств.");
    EXPECT_EQ(card.networksLine, "VLESS: Wi-Fi и мобильные сети МегаФон, МТС.");
    EXPECT_EQ(card.wireGuardLine, "WireGuard: безлимитный трафик, 5 конфигов / устройств.");
    EXPECT_EQ(card.locationsLine, "США: New York · Латвия: Riga · Finland · a:b:c");
    EXPECT_TRUE(card.highlighted);
}

TEST(TariffCard, WireGuardDevicesAreWholeAndPlausible) {
    struct Case {
        const char* name;
        Json devices;
        long long count;
    };
    // Fractions are cut down to whole numbers; negative, text, implausibly large and out-of-range
    // values all give 0.
    const Case cases[] = {
        {"five", 5, 5},
        {"a fraction is cut to whole ones", 2.7, 2},
        {"less than one", 0.5, 0},
        {"none", 0, 0},
        {"negative", -3, 0},
        {"text", "5", 0},
        {"beyond any tariff", 1e7, 0},
        {"beyond the integer's range", 1e300, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Json tariff{{"code", "W"}, {"wireguard_devices", c.devices}};
        EXPECT_EQ(tariffWireGuardDevices(tariff), c.count);
        // The card offers WireGuard exactly when the WireGuard page lists the tariff.
        EXPECT_EQ(tariffCardTexts(tariff, host).wireGuardLine.has_value(), c.count > 0);
    }
    // A tariff without the key also gives 0.
    EXPECT_EQ(tariffWireGuardDevices(Json{{"code", "W"}}), 0);
}

// Both amounts are formatted without scientific notation, and a fractional amount keeps its
// fraction.
TEST(TariffCard, LargeAmountsAreShownWhole) {
    const Json tariff{{"code", "BIG"}, {"price_rub", 1e70}, {"vless_traffic_gb", 1234.5}};
    const TariffCardTexts card = tariffCardTexts(tariff, host);
    // 1e70 written out exactly, 71 digits: more than a small fixed buffer holds.
    EXPECT_EQ(
        card.title,
        "BIG · 10000000000000000725314363815292351261583744096465219555182101554790400 ₽ / "
        "месяц");
    EXPECT_EQ(card.vlessLine, "VLESS: 1234.5 ГБ в каждом месячном цикле, безлимит устройств.");
}

TEST(TariffList, OnlyTheObjectsOfTheList) {
    // Only object elements of the "tariffs" array are kept: a string, null and a nested array are
    // dropped, and another key's list is ignored.
    const Json answer = Json::parse(
        R"({"tariffs":[{"code":"A"},"B",null,[{"code":"C"}],{"code":"D"}],"other":[{"code":"E"}]})");
    const std::vector<Json> expected{Json{{"code", "A"}}, Json{{"code", "D"}}};
    EXPECT_EQ(tariffList(answer), expected);
    // A tariffs object, a missing key, a top-level array or null all give an empty list.
    for (const char* text : {R"({"tariffs":{"code":"A"}})", R"({})", R"([{"code":"A"}])", "null"})
        EXPECT_TRUE(tariffList(Json::parse(text)).empty()) << text;
}

// Timing parts appear only for values the usage holds; with none there are no parts at all.
TEST(TariffTiming, ShowsOnlyWhatTheUsageKnows) {
    EXPECT_TRUE(tariffTimingParts(Usage(std::nullopt, std::nullopt, std::nullopt), true).empty());

    // The expected text shows the expiry as day.month.year, hour:minute with zero padding, 1024 as
    // 1.0 КБ, and a third fixed line.
    const QDateTime expires(QDate(2026, 3, 5), QTime(9, 7));
    const auto parts =
        tariffTimingParts(Usage(std::nullopt, 1024, 0, expires, std::nullopt, std::nullopt), true);
    const std::vector<std::string> expected{"Тариф до 05.03.2026, 09:07",
                                            "Использовано VLESS 1.0 КБ", "Сохранённые данные"};
    EXPECT_EQ(parts, expected);
}

} // namespace
} // namespace lumivane
