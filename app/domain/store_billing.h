#pragma once

#include "common/json.h"

#include <optional>
#include <set>
#include <string>

namespace lumivane {

// The backend's answers on the store purchase path, as a store build reads them. A member of the
// wrong type reads as absent; a flag is set only by the boolean true.

// The account's billing settings ("/billing/apple", or "/billing/apple/sandbox" for a test
// build).
struct StoreBillingOptions {
    // "environment" is "Sandbox": purchases are the store's test ones.
    bool sandbox = false;
    // Binds a purchase to this account ("app_account_token").
    std::optional<std::string> appAccountToken;
    // "enabled" and "purchase_allowed" both.
    bool purchaseEnabled = false;

    bool operator==(const StoreBillingOptions&) const = default;
};
StoreBillingOptions readStoreBillingOptions(const Json& answer);

// The backend's word on a store transaction it checked ("/billing/apple/confirm").
struct StorePurchaseConfirmation {
    bool sandbox = false;
    bool accessChanged = false;
    // The access changed or was granted, and "entitlement_active" does not say it has ended:
    // the success card is shown.
    bool succeeded = false;
    // The status line after the confirmation.
    std::string status;
};
StorePurchaseConfirmation readStorePurchaseConfirmation(const Json& answer);

// The store page's part of "/tariffs".
struct StoreTariffs {
    std::optional<std::string> recommendedCode;
    // The "tariffs" list as given; an empty list when there is none.
    Json tariffs = Json::array();
    // The store products to ask the store for: the "apple_product_id" of each tariff object.
    std::set<std::string> productIds;
};
StoreTariffs readStoreTariffs(const Json& answer);

// The host's "distributionInfo" names the store's test channel ("channel": "testflight"), whose
// purchases the backend checks with the store's sandbox.
bool storeTestChannel(const Json& info);

} // namespace lumivane
