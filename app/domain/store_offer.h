#pragma once

#include "common/json.h"

#include <optional>
#include <string>
#include <vector>

namespace lumivane {

// A subscription the store sells for one of the backend's tariffs.
struct StoreOfferProduct {
    std::string id;
    std::string price;
};

// What one card of the store's purchase page shows.
struct StoreOfferCard {
    std::string productId;
    // The tariff's "code" without its "Y"s.
    std::string code;
    bool recommended = false;
    // "1000 ГБ VLESS"
    std::string traffic;
    // Set when WireGuard traffic is unlimited: "3 конфигураций".
    std::optional<std::string> wireGuardDevices;
    // "VLESS: Wi-Fi" or "VLESS: Wi-Fi и " + the mobile networks.
    std::string networks;
    // "Подключить за " + price + " / месяц|год"
    std::string button;
};

// The cards of the chosen period: for each tariff of that "period" ("year" or "month"), in the
// backend's order, one card for each product the store sells under its "apple_product_id". A
// tariff the store does not sell has none.
std::vector<StoreOfferCard> storeOfferCards(const Json& tariffs,
                                            const std::vector<StoreOfferProduct>& products,
                                            bool yearly,
                                            const std::optional<std::string>& recommendedCode);

} // namespace lumivane
