/*
 * Turns one tariff object from the server into the texts of its card and checks its payment link.
 * The small readers below treat a non-object tariff, a missing key and a value of the wrong type
 * alike, as empty text, no number or an empty list, so a partial tariff still yields a card.
 * tariffCardTexts combines them: title and VLESS lines always, WireGuard lines only with a device
 * count, then a payment address unless "purchase_allowed" is false. tariffTimingParts builds the
 * date and usage texts from a Usage on its own.
 */
#include "tariff_offer.h"

#include "labels.h"
#include "subscription_card_texts.h"

#include <QString>
#include <QUrl>
#include <QUrlQuery>

#include <cmath>
#include <cstdio>

namespace lumivane {
namespace {

std::string tariffText(const Json& tariff, const char* key) {
    if (!tariff.is_object())
        return {};
    const auto it = tariff.find(key);
    return it != tariff.end() && it->is_string() ? it->get<std::string>() : std::string();
}

std::optional<double> tariffNumber(const Json& tariff, const char* key) {
    if (!tariff.is_object())
        return std::nullopt;
    const auto it = tariff.find(key);
    if (it == tariff.end() || !it->is_number())
        return std::nullopt;
    return it->get<double>();
}

// A whole amount without decimals, another one with at most two.
std::string tariffNumberText(const Json& tariff, const char* key) {
    // 199 gives "199"; 199.5 prints as "199.50" and is trimmed to "199.5"; 0.001 prints as "0.00"
    // and is trimmed to "0". A missing or non-numeric value reads "0".
    const auto value = tariffNumber(tariff, key);
    if (!value)
        return "0";
    // The 1e15 bound keeps the cast to long long within range; larger whole amounts take the
    // printf path instead.
    if (std::nearbyint(*value) == *value && std::fabs(*value) < 1e15)
        return std::to_string(static_cast<long long>(*value));
    // As long as the amount needs: a large one would not fit a fixed buffer.
    const int length = std::snprintf(nullptr, 0, "%.2f", *value);
    if (length <= 0)
        return "0";
    // One byte more than the length for snprintf's closing null, which the resize then cuts off.
    std::string shown(static_cast<std::size_t>(length) + 1, '\0');
    std::snprintf(shown.data(), shown.size(), "%.2f", *value);
    shown.resize(static_cast<std::size_t>(length));
    // "%.2f" always writes a point for a finite amount, so trimming stops there and never eats
    // zeros of the whole part.
    while (!shown.empty() && shown.back() == '0')
        shown.pop_back();
    if (!shown.empty() && shown.back() == '.')
        shown.pop_back();
    return shown;
}

bool tariffDaysAre(const Json& tariff, int days) {
    const auto value = tariffNumber(tariff, "days");
    // Exact comparison: 365 or 365.0 match, 365.5 does not.
    return value && *value == days;
}

std::vector<std::string> tariffTextList(const Json& tariff, const char* key) {
    std::vector<std::string> list;
    if (!tariff.is_object())
        return list;
    const auto it = tariff.find(key);
    if (it == tariff.end() || !it->is_array())
        return list;
    for (const auto& item : *it) {
        if (item.is_string())
            list.push_back(item.get<std::string>());
    }
    return list;
}

std::string joinedWith(const std::vector<std::string>& parts, const std::string& separator) {
    std::string joined;
    for (const auto& part : parts) {
        if (!joined.empty())
            joined += separator;
        joined += part;
    }
    return joined;
}

} // namespace

std::optional<std::string> tariffPaymentUri(const Json& tariff, std::string_view webHost) {
    const std::string text = tariffText(tariff, "payment_url");
    const std::string code = tariffText(tariff, "code");
    if (text.empty() || code.empty())
        return std::nullopt;
    // Strict parsing makes malformed text invalid instead of repaired, so it fails the checks
    // below.
    const QUrl url(QString::fromStdString(text), QUrl::StrictMode);
    if (!url.isValid() || url.scheme() != QLatin1String("https") ||
        url.host() != QString::fromUtf8(webHost.data(), static_cast<qsizetype>(webHost.size())) ||
        !url.userInfo().isEmpty() || url.port() != -1 || url.path() != QLatin1String("/"))
        return std::nullopt;
    // Values are compared decoded, and exactly one is accepted: "?pay=basic&pay=basic" is refused
    // even though both name the tariff.
    const QStringList pay =
        QUrlQuery(url).allQueryItemValues(QStringLiteral("pay"), QUrl::FullyDecoded);
    if (pay.size() != 1 || pay.front() != QString::fromStdString(code))
        return std::nullopt;
    // The address returned is the parsed one, written back fully encoded, not the server's text.
    return url.toString(QUrl::FullyEncoded).toStdString();
}

std::vector<Json> tariffList(const Json& answer) {
    std::vector<Json> list;
    if (!answer.is_object())
        return list;
    const auto tariffs = answer.find("tariffs");
    if (tariffs == answer.end() || !tariffs->is_array())
        return list;
    for (const auto& tariff : *tariffs)
        if (tariff.is_object())
            list.push_back(tariff);
    return list;
}

long long tariffWireGuardDevices(const Json& tariff) {
    // No tariff comes near this; beyond it the value is nonsense, and beyond the range of the
    // integer it could not even be converted.
    constexpr double mostDevices = 1e6;
    const auto devices = tariffNumber(tariff, "wireguard_devices");
    // The negated comparison also turns away NaN, which fails every comparison; 2.7 passes and is
    // cut to 2.
    if (!devices || !(*devices >= 1) || *devices > mostDevices)
        return 0;
    return static_cast<long long>(*devices);
}

bool isYearlyTariff(const Json& tariff) {
    return tariffText(tariff, "period") == "year" || tariffDaysAre(tariff, 365);
}

std::string tariffLocationLabel(const std::string& entry) {
    const auto colon = entry.find(':');
    // "US:New York" becomes "США: New York", "Germany:Berlin" becomes "Germany: Berlin", and
    // "a:b:c" or "Berlin" stays as it is.
    if (colon == std::string::npos || entry.find(':', colon + 1) != std::string::npos)
        return entry;
    std::string country = entry.substr(0, colon);
    if (country == "US")
        country = "США";
    else if (country == "Latvia")
        country = "Латвия";
    return country + ": " + entry.substr(colon + 1);
}

TariffCardTexts tariffCardTexts(const Json& tariff, std::string_view webHost) {
    TariffCardTexts card;
    const bool day = tariffDaysAre(tariff, 1);
    // The 24-hour check comes first, so a tariff with "days" 1 reads "24 часа" even when its
    // "period" is "year".
    const std::string period = day ? "24 часа" : isYearlyTariff(tariff) ? "год" : "месяц";
    card.title = tariffText(tariff, "code") + " · " + tariffNumberText(tariff, "price_rub") +
                 " ₽ / " + period;
    card.vlessLine = "VLESS: " + tariffNumberText(tariff, "vless_traffic_gb") + " ГБ" +
                     (day ? " на 24 часа" : " в каждом месячном цикле") + ", безлимит устройств.";
    const auto networks = tariffTextList(tariff, "mobile_networks");
    card.networksLine = networks.empty()
                            ? std::string("VLESS: Wi-Fi.")
                            : "VLESS: Wi-Fi и мобильные сети " + joinedWith(networks, ", ") + ".";

    const long long deviceCount = tariffWireGuardDevices(tariff);
    // Without devices both WireGuard lines stay unset and the card is not highlighted; with
    // devices but no locations, locationsLine is an empty string rather than unset.
    if (deviceCount > 0) {
        card.wireGuardLine = "WireGuard: безлимитный трафик, " + std::to_string(deviceCount) +
                             " конфигов / устройств.";
        std::vector<std::string> places;
        for (const auto& entry : tariffTextList(tariff, "wireguard_locations"))
            places.push_back(tariffLocationLabel(entry));
        card.locationsLine = joinedWith(places, " · ");
        card.highlighted = true;
    }

    const auto allowed = tariff.is_object() ? tariff.find("purchase_allowed") : tariff.end();
    // Only an explicit boolean false forbids purchase; a missing or non-boolean value leaves
    // payment open.
    const bool forbidden = tariff.is_object() && allowed != tariff.end() && allowed->is_boolean() &&
                           !allowed->get<bool>();
    if (!forbidden)
        card.payUri = tariffPaymentUri(tariff, webHost);
    // Exactly one of payUri and noPaymentText ends up set.
    if (forbidden)
        card.noPaymentText =
            "Оплата для этого аккаунта сейчас недоступна. Обновите данные аккаунта.";
    else if (!card.payUri)
        card.noPaymentText = "Не удалось получить ссылку на оплату. Обновите страницу.";
    return card;
}

std::vector<std::string> tariffTimingParts(const Usage& usage, bool stale) {
    std::vector<std::string> parts;
    // When nothing is known the list is empty even if `stale` is set, so the saved-data mark never
    // stands alone.
    if (!usage.upload() && !usage.download() && !usage.total() && !usage.expires() &&
        !usage.resets())
        return parts;
    if (usage.expires())
        parts.push_back("Тариф до " + dateTimeLabel(*usage.expires()));
    if (usage.resets())
        parts.push_back("Сброс VLESS " + dateTimeLabel(*usage.resets()));
    // Usage is the sum of both directions, counting a missing one as 0; a limit of 0 is not shown.
    if (usage.upload() || usage.download())
        parts.push_back("Использовано VLESS " +
                        bytesLabel(usage.upload().value_or(0) + usage.download().value_or(0)));
    if (usage.total() && *usage.total() > 0)
        parts.push_back("Лимит VLESS " + bytesLabel(usage.total()));
    if (stale)
        parts.push_back("Сохранённые данные");
    return parts;
}

} // namespace lumivane
