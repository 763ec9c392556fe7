#pragma once

#include "platform/store_purchases.h"

#include <QObject>

#include <chrono>
#include <deque>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace lumivane::platform {

// A store kept in memory, for tests and demos. Scriptable: which products it sells and at what
// price, whether it is available, a failing product query, and what each purchase turns into
// (bought, waiting for approval, cancelled, failed, not started, or a failure to start). It
// remembers the account's purchases: restoring delivers them again, and a transaction nobody
// finished is delivered again to the next listener, as a real store does after a restart.
//
// The signed transaction it hands out is a FakeStoreTransaction's text, which the backend
// stand-in reads.
class FakeStorePurchases : public StorePurchases {
public:
    enum class Outcome { purchase, pending, cancel, fail, notStarted, refuse };

    int listenPurchases(UpdateListener onUpdates, ErrorListener onError) override;
    void cancel(int listenerId) override;
    QCoro::Task<bool> isAvailable() override;
    QCoro::Task<StoreProductAnswer> queryProducts(std::set<std::string> ids) override;
    QCoro::Task<bool> buyNonConsumable(std::string productId,
                                       std::string applicationUserName) override;
    QCoro::Task<void> restorePurchases() override;
    QCoro::Task<void> finish(PurchaseDetails purchase) override;

    // Script.
    // Product id → price as shown.
    std::map<std::string, std::string> catalogue;
    bool available = true;
    // Set: product queries answer this error.
    std::optional<std::string> queryError;
    // What the next purchases turn into, first to last; once empty, each purchase is bought.
    std::deque<Outcome> outcomes;
    // How long the store's sheet takes before a purchase's update arrives.
    std::chrono::milliseconds sheetDelay{0};

    // A purchase waiting for approval is approved (true) or declined: the stream reports it
    // bought or failed. False when none waits.
    bool decidePending(bool approve);
    // A purchase made elsewhere (another device, or bound to another account's token) arrives
    // on the stream; returns its transaction id.
    std::string deliverPurchase(const std::string& productId, const std::string& accountToken);
    // The stream itself fails.
    void failStream(const std::string& message);

    // What was asked.
    struct Bought {
        std::string productId;
        std::string applicationUserName;
    };
    std::vector<Bought> bought;
    std::vector<std::string> finished;
    int restores = 0;
    bool isFinished(const std::string& transactionId) const;
    int liveListeners() const { return static_cast<int>(listeners_.size()); }

private:
    struct Transaction {
        PurchaseDetails details;
        bool finished = false;
        bool owned = false;
    };
    struct Listener {
        UpdateListener onUpdates;
        ErrorListener onError;
    };

    Transaction& newTransaction(const std::string& productId, const std::string& accountToken);
    void deliver(std::vector<PurchaseDetails> updates);
    void deliverLater(std::vector<PurchaseDetails> updates);

    int nextId_ = 1;
    long long nextTransaction_ = 2000000001;
    std::map<int, Listener> listeners_;
    // By transaction id, in the order they were made.
    std::map<std::string, Transaction> transactions_;
    std::vector<std::string> pending_;
    // Updates on their way go with this object.
    QObject context_;
};

} // namespace lumivane::platform
