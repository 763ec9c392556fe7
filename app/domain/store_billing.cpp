/*
 * Reads the backend's answers on the store purchase path into plain structs, one function per
 * answer. Each field is read on its own, so one missing or mistyped member only leaves its own
 * field at its default.
 */
#include "domain/store_billing.h"

#include "common/json_members.h"

namespace lumivane {

StoreBillingOptions readStoreBillingOptions(const Json& answer) {
    StoreBillingOptions options;
    // An absent "environment" compares unequal, and the match is exact, so only the text "Sandbox"
    // sets the flag.
    options.sandbox = jsonText(answer, "environment") == "Sandbox";
    options.appAccountToken = jsonText(answer, "app_account_token");
    options.purchaseEnabled = jsonFlag(answer, "enabled") && jsonFlag(answer, "purchase_allowed");
    return options;
}

StorePurchaseConfirmation readStorePurchaseConfirmation(const Json& answer) {
    StorePurchaseConfirmation confirmation;
    confirmation.sandbox = jsonFlag(answer, "sandbox");
    confirmation.accessChanged = jsonFlag(answer, "access_changed");
    // A sandbox purchase that did not change access gets an extra note that the real tariff stays
    // the same.
    if (confirmation.sandbox)
        confirmation.status = std::string("Тестовая покупка подтверждена.") +
                              (confirmation.accessChanged ? "" : " Реальный тариф не изменён.");
    else
        confirmation.status = "Подписка подтверждена. Доступ обновлён.";
    // The guard keeps find to an object. Only an explicit boolean false ends the entitlement. For
    // example, "access_granted": true with "entitlement_active": false gives succeeded false.
    const auto entitlement = answer.is_object() ? answer.find("entitlement_active") : answer.end();
    const bool entitlementEnded =
        entitlement != answer.end() && entitlement->is_boolean() && !entitlement->get<bool>();
    confirmation.succeeded =
        (confirmation.accessChanged || jsonFlag(answer, "access_granted")) && !entitlementEnded;
    return confirmation;
}

StoreTariffs readStoreTariffs(const Json& answer) {
    StoreTariffs read;
    read.recommendedCode = jsonText(answer, "recommended_code");
    if (answer.is_object()) {
        const auto list = answer.find("tariffs");
        if (list != answer.end() && list->is_array())
            read.tariffs = *list;
    }
    // A tariff without a text "apple_product_id" adds nothing, and the set drops repeated ids.
    for (const auto& tariff : read.tariffs) {
        if (const auto id = jsonText(tariff, "apple_product_id"))
            read.productIds.insert(*id);
    }
    return read;
}

bool storeTestChannel(const Json& info) {
    return jsonText(info, "channel") == "testflight";
}

} // namespace lumivane
