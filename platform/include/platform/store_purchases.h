#pragma once

#include <QCoro/QCoroTask>

#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace lumivane::platform {

// Where a store transaction stands, as the purchase update stream reports it.
enum class PurchaseStatus { pending, purchased, restored, canceled, error };

// One entry of a purchase update.
struct PurchaseDetails {
    PurchaseStatus status = PurchaseStatus::pending;
    std::string productId;
    // The store's numeric transaction id, as text.
    std::string transactionId;
    // The signed transaction the backend verifies with the store.
    std::string serverVerificationData;
    // The store keeps delivering the transaction until it is finished.
    bool pendingCompletion = false;
};

// A subscription the store sells, with its price as the store formats it for the user.
struct StoreProduct {
    std::string id;
    std::string price;
};

// The answer to a product query: the products found, or the store's error.
struct StoreProductAnswer {
    std::vector<StoreProduct> products;
    std::optional<std::string> error;
};

// The purchase client of an application store: its products, purchases bound to an account,
// restoring earlier purchases, and the update stream through which every purchase arrives.
// Transactions stay unfinished (and are delivered again) until `finish` is called. Listeners are
// called on the main thread and stay until cancelled by their id.
class StorePurchases {
public:
    using UpdateListener = std::function<void(const std::vector<PurchaseDetails>& updates)>;
    using ErrorListener = std::function<void(const std::string& message)>;

    virtual ~StorePurchases() = default;

    // Listens to the purchase update stream; `onError` hears failures of the stream itself.
    virtual int listenPurchases(UpdateListener onUpdates, ErrorListener onError) = 0;
    virtual void cancel(int listenerId) = 0;
    // Whether purchases can be made now (signed in to the store, purchases allowed).
    virtual QCoro::Task<bool> isAvailable() = 0;
    virtual QCoro::Task<StoreProductAnswer> queryProducts(std::set<std::string> ids) = 0;
    // Starts buying `productId` for the account `applicationUserName` names (the app account
    // token); false when the store started no purchase. The outcome arrives on the stream.
    virtual QCoro::Task<bool> buyNonConsumable(std::string productId,
                                               std::string applicationUserName) = 0;
    // Delivers the account's earlier purchases on the stream as restored, before it completes.
    virtual QCoro::Task<void> restorePurchases() = 0;
    // Finishes a transaction: the store stops delivering it.
    virtual QCoro::Task<void> finish(PurchaseDetails purchase) = 0;
};

} // namespace lumivane::platform
