/*
 * Turns the backend's tariff list and the store's product list into purchase-page cards.
 * storeOfferCards keeps the tariffs of the chosen period and pairs each with every product under
 * its "apple_product_id". Three helpers fill each card's texts from the tariff, reading an absent
 * or mistyped member as empty text, "0" or no networks instead of failing.
 */
#include "domain/store_offer.h"

#include <cmath>
#include <cstdio>

namespace lumivane {
namespace {

// Empty text for an absent or non-string member. A tariff without "period" therefore matches
// neither period, and one without "apple_product_id" matches no product.
std::string storeOfferText(const Json& tariff, const char* key) {
    const auto it = tariff.find(key);
    return it != tariff.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// A whole amount without decimals, another one with at most two.
std::string storeOfferNumber(const Json& tariff, const char* key) {
    const auto it = tariff.find(key);
    if (it == tariff.end() || !it->is_number())
        return "0";
    const double value = it->get<double>();
    // The 1e15 bound keeps the cast within long long. For example, 1000.0 gives "1000", 12.5 gives
    // "12.50" and then "12.5", and 0.004 gives "0.00" and then "0".
    if (std::nearbyint(value) == value && std::fabs(value) < 1e15)
        return std::to_string(static_cast<long long>(value));
    char text[64];
    std::snprintf(text, sizeof text, "%.2f", value);
    std::string shown = text;
    // The loop stops at the decimal point, so zeros of the whole part survive:
    // "1000000000000000.00" becomes "1000000000000000".
    while (!shown.empty() && shown.back() == '0')
        shown.pop_back();
    if (!shown.empty() && shown.back() == '.')
        shown.pop_back();
    return shown;
}

std::string storeOfferNetworks(const Json& tariff) {
    std::string joined;
    const auto list = tariff.find("mobile_networks");
    if (list != tariff.end() && list->is_array()) {
        for (const auto& network : *list) {
            if (!network.is_string())
                continue;
            if (!joined.empty())
                joined += ", ";
            joined += network.get<std::string>();
        }
    }
    // Entries that are not strings are skipped. For example, ["LTE", 5, "5G"] gives "VLESS: Wi-Fi
    // и LTE, 5G".
    return joined.empty() ? "VLESS: Wi-Fi" : "VLESS: Wi-Fi и " + joined;
}

} // namespace

std::vector<StoreOfferCard> storeOfferCards(const Json& tariffs,
                                            const std::vector<StoreOfferProduct>& products,
                                            bool yearly,
                                            const std::optional<std::string>& recommendedCode) {
    std::vector<StoreOfferCard> cards;
    // A non-array list gives no cards.
    if (!tariffs.is_array())
        return cards;
    const std::string period = yearly ? "year" : "month";
    for (const auto& tariff : tariffs) {
        if (!tariff.is_object() || storeOfferText(tariff, "period") != period)
            continue;
        const std::string productId = storeOfferText(tariff, "apple_product_id");
        for (const auto& product : products) {
            // Every product with the tariff's id gives its own card, so a repeated product yields
            // repeated cards. The empty check keeps a product with an empty id from matching a
            // tariff that has none.
            if (productId.empty() || product.id != productId)
                continue;
            StoreOfferCard card;
            card.productId = product.id;
            card.code = storeOfferText(tariff, "code");
            // Every "Y" is removed before the comparison below. For example, "PROY" becomes "PRO",
            // so the recommended code must be written without its "Y"s to match.
            std::erase(card.code, 'Y');
            card.recommended = recommendedCode && card.code == *recommendedCode;
            card.traffic = storeOfferNumber(tariff, "vless_traffic_gb") + " ГБ VLESS";
            const auto unlimited = tariff.find("wireguard_traffic_unlimited");
            // Only a boolean true adds the line. Without "wireguard_devices" the line reads "0
            // конфигураций".
            if (unlimited != tariff.end() && unlimited->is_boolean() && unlimited->get<bool>())
                card.wireGuardDevices =
                    storeOfferNumber(tariff, "wireguard_devices") + " конфигураций";
            card.networks = storeOfferNetworks(tariff);
            // The store's price text is put in as given.
            card.button = "Подключить за " + product.price + " / " + (yearly ? "год" : "месяц");
            cards.push_back(std::move(card));
        }
    }
    return cards;
}

} // namespace lumivane
