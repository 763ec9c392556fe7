#include "common/json_reader.h"
#include "domain/store_billing.h"
#include "domain/store_offer.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

using lumivane::Json;

// The member `key` of `answer` is exactly `value`.
bool member(const Json& answer, const char* key, const Json& value) {
    const auto it = answer.find(key);
    return it != answer.end() && *it == value;
}

void checkOptions(const Json& answer) {
    const auto options = lumivane::readStoreBillingOptions(answer);
    if (options.purchaseEnabled &&
        !(member(answer, "enabled", true) && member(answer, "purchase_allowed", true)))
        std::abort();
    // The settings written back in the backend's words read the same.
    Json again = Json::object();
    again["environment"] = options.sandbox ? "Sandbox" : "Production";
    if (options.appAccountToken)
        again["app_account_token"] = *options.appAccountToken;
    again["enabled"] = options.purchaseEnabled;
    again["purchase_allowed"] = options.purchaseEnabled;
    if (!(lumivane::readStoreBillingOptions(again) == options))
        std::abort();
}

void checkConfirmation(const Json& answer) {
    const auto confirmation = lumivane::readStorePurchaseConfirmation(answer);
    if (confirmation.sandbox != member(answer, "sandbox", true) ||
        confirmation.accessChanged != member(answer, "access_changed", true))
        std::abort();
    // Success needs a change of access, and no word that the entitlement ended.
    if (confirmation.succeeded &&
        (!(confirmation.accessChanged || member(answer, "access_granted", true)) ||
         member(answer, "entitlement_active", false)))
        std::abort();
    const std::string& status = confirmation.status;
    if (status != "Подписка подтверждена. Доступ обновлён." &&
        status != "Тестовая покупка подтверждена." &&
        status != "Тестовая покупка подтверждена. Реальный тариф не изменён.")
        std::abort();
    if ((status == "Подписка подтверждена. Доступ обновлён.") == confirmation.sandbox)
        std::abort();
}

void checkTariffs(const Json& answer) {
    const auto offered = lumivane::readStoreTariffs(answer);
    if (!offered.tariffs.is_array())
        std::abort();
    std::size_t named = 0;
    for (const auto& tariff : offered.tariffs) {
        if (tariff.is_object() && tariff.contains("apple_product_id") &&
            tariff["apple_product_id"].is_string()) {
            ++named;
            if (!offered.productIds.count(tariff["apple_product_id"].get<std::string>()))
                std::abort();
        }
    }
    if (offered.productIds.size() > named)
        std::abort();
    // The store sells every product asked for: each card is one of them, for a tariff of the
    // chosen period.
    std::vector<lumivane::StoreOfferProduct> products;
    for (const auto& id : offered.productIds)
        products.push_back({id, "99 ₽"});
    for (const bool yearly : {false, true}) {
        for (const auto& card : lumivane::storeOfferCards(offered.tariffs, products, yearly,
                                                          offered.recommendedCode)) {
            if (!offered.productIds.count(card.productId) ||
                card.button !=
                    std::string("Подключить за 99 ₽ / ") + (yearly ? "год" : "месяц"))
                std::abort();
        }
    }
}

} // namespace

// The backend's answers on the store purchase path: the billing settings, the confirmation of a
// store transaction, the tariffs with their store products, and the host's distribution channel.
// Every object the API client lets through reads without failing, and what is read agrees with
// the members it came from.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    const Json answer = lumivane::readJsonOrDiscarded(text);
    // The channel's values may be anything; the API client hands over objects only.
    lumivane::storeTestChannel(answer);
    if (!answer.is_object())
        return 0;
    if (lumivane::storeTestChannel(answer) != member(answer, "channel", "testflight"))
        std::abort();
    checkOptions(answer);
    checkConfirmation(answer);
    checkTariffs(answer);
    return 0;
}
