#include "domain/store_billing.h"

namespace lumivane {
namespace {

bool billingFlag(const Json& answer, const char* key) {
    if (!answer.is_object())
        return false;
    const auto it = answer.find(key);
    return it != answer.end() && it->is_boolean() && it->get<bool>();
}

std::optional<std::string> billingText(const Json& answer, const char* key) {
    if (!answer.is_object())
        return std::nullopt;
    const auto it = answer.find(key);
    if (it == answer.end() || !it->is_string())
        return std::nullopt;
    return it->get<std::string>();
}

} // namespace

StoreBillingOptions readStoreBillingOptions(const Json& answer) {
    StoreBillingOptions options;
    options.sandbox = billingText(answer, "environment") == "Sandbox";
    options.appAccountToken = billingText(answer, "app_account_token");
    options.purchaseEnabled =
        billingFlag(answer, "enabled") && billingFlag(answer, "purchase_allowed");
    return options;
}

StorePurchaseConfirmation readStorePurchaseConfirmation(const Json& answer) {
    StorePurchaseConfirmation confirmation;
    confirmation.sandbox = billingFlag(answer, "sandbox");
    confirmation.accessChanged = billingFlag(answer, "access_changed");
    if (confirmation.sandbox)
        confirmation.status = std::string("Тестовая покупка подтверждена.") +
                              (confirmation.accessChanged ? "" : " Реальный тариф не изменён.");
    else
        confirmation.status = "Подписка подтверждена. Доступ обновлён.";
    const auto entitlement = answer.is_object() ? answer.find("entitlement_active") : answer.end();
    const bool entitlementEnded =
        entitlement != answer.end() && entitlement->is_boolean() && !entitlement->get<bool>();
    confirmation.succeeded =
        (confirmation.accessChanged || billingFlag(answer, "access_granted")) && !entitlementEnded;
    return confirmation;
}

StoreTariffs readStoreTariffs(const Json& answer) {
    StoreTariffs read;
    read.recommendedCode = billingText(answer, "recommended_code");
    if (answer.is_object()) {
        const auto list = answer.find("tariffs");
        if (list != answer.end() && list->is_array())
            read.tariffs = *list;
    }
    for (const auto& tariff : read.tariffs) {
        if (const auto id = billingText(tariff, "apple_product_id"))
            read.productIds.insert(*id);
    }
    return read;
}

bool storeTestChannel(const Json& info) {
    return billingText(info, "channel") == "testflight";
}

} // namespace lumivane
