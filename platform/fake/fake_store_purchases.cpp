/*
 * Keeps an in-memory store: each purchase becomes a Transaction in transactions_, keyed by a
 * decimal id counted up from nextTransaction_, and every change reaches the registered listeners
 * as a vector of PurchaseDetails through deliver. Purchases from buyNonConsumable arrive after
 * sheetDelay, through a timer on context_. Restores, decisions on pending purchases and purchases
 * delivered from elsewhere arrive at once, inside the call. A transaction counts as owned once it
 * is bought or approved, and finish marks it finished. Owned but unfinished transactions are
 * redelivered when a listener registers, and they are flagged pendingCompletion when restored.
 */
#include "platform/fake/fake_store_purchases.h"

#include "platform/fake/fake_store_transaction.h"

#include <QTimer>

#include <stdexcept>

namespace lumivane::platform {

int FakeStorePurchases::listenPurchases(UpdateListener onUpdates, ErrorListener onError) {
    const int id = nextId_++;
    listeners_.emplace(id, Listener{std::move(onUpdates), std::move(onError)});
    // Bought but never finished: the store delivers it again.
    std::vector<PurchaseDetails> unfinished;
    for (const auto& [transactionId, transaction] : transactions_) {
        if (transaction.owned && !transaction.finished)
            unfinished.push_back(transaction.details);
    }
    if (!unfinished.empty())
        QTimer::singleShot(0, &context_, [this, unfinished] { deliver(unfinished); });
    return id;
}

void FakeStorePurchases::cancel(int listenerId) {
    listeners_.erase(listenerId);
}

QCoro::Task<bool> FakeStorePurchases::isAvailable() {
    co_return available;
}

QCoro::Task<StoreProductAnswer> FakeStorePurchases::queryProducts(std::set<std::string> ids) {
    StoreProductAnswer answer;
    if (queryError) {
        answer.error = queryError;
        co_return answer;
    }
    for (const auto& id : ids) {
        const auto product = catalogue.find(id);
        if (product != catalogue.end())
            answer.products.push_back(StoreProduct{product->first, product->second});
    }
    co_return answer;
}

QCoro::Task<bool> FakeStorePurchases::buyNonConsumable(std::string productId,
                                                       std::string applicationUserName) {
    // Each purchase takes the next scripted outcome, even one that then returns false or throws;
    // an empty queue means a plain purchase.
    Outcome outcome = Outcome::purchase;
    if (!outcomes.empty()) {
        outcome = outcomes.front();
        outcomes.pop_front();
    }
    if (outcome == Outcome::refuse)
        throw std::runtime_error("the store refused the purchase");
    // A purchase that never starts, or that names a product missing from catalogue, records
    // nothing in bought and sends no update.
    if (outcome == Outcome::notStarted || !catalogue.count(productId))
        co_return false;
    bought.push_back(Bought{productId, applicationUserName});
    Transaction& transaction = newTransaction(productId, applicationUserName);
    switch (outcome) {
    case Outcome::purchase:
        transaction.owned = true;
        transaction.details.status = PurchaseStatus::purchased;
        break;
    case Outcome::pending:
        transaction.details.status = PurchaseStatus::pending;
        // A pending purchase cannot be finished yet; decidePending later sets pendingCompletion
        // and the final status.
        transaction.details.pendingCompletion = false;
        pending_.push_back(transaction.details.transactionId);
        break;
    case Outcome::cancel:
        transaction.details.status = PurchaseStatus::canceled;
        break;
    // Outcome::fail lands here.
    default:
        transaction.details.status = PurchaseStatus::error;
        break;
    }
    deliverLater({transaction.details});
    co_return true;
}

QCoro::Task<void> FakeStorePurchases::restorePurchases() {
    ++restores;
    std::vector<PurchaseDetails> restored;
    // Only owned transactions come back, each marked restored, with pendingCompletion telling
    // whether it still needs finish; a declined pending purchase is not owned and is skipped.
    for (const auto& [transactionId, transaction] : transactions_) {
        if (!transaction.owned)
            continue;
        PurchaseDetails details = transaction.details;
        details.status = PurchaseStatus::restored;
        details.pendingCompletion = !transaction.finished;
        restored.push_back(details);
    }
    if (!restored.empty())
        deliver(restored);
    co_return;
}

QCoro::Task<void> FakeStorePurchases::finish(PurchaseDetails purchase) {
    const auto transaction = transactions_.find(purchase.transactionId);
    // Unknown ids throw. Finishing the same transaction twice records its id twice in finished.
    if (transaction == transactions_.end())
        throw std::runtime_error("no such transaction");
    transaction->second.finished = true;
    transaction->second.details.pendingCompletion = false;
    finished.push_back(purchase.transactionId);
    co_return;
}

bool FakeStorePurchases::decidePending(bool approve) {
    if (pending_.empty())
        return false;
    // Pending purchases are decided first in, first out.
    Transaction& transaction = transactions_.at(pending_.front());
    pending_.erase(pending_.begin());
    transaction.details.pendingCompletion = true;
    transaction.details.status = approve ? PurchaseStatus::purchased : PurchaseStatus::error;
    // A decline leaves the transaction unowned, so it is neither redelivered nor restored, though
    // pendingCompletion still asks the app to finish it.
    transaction.owned = approve;
    deliver({transaction.details});
    return true;
}

std::string FakeStorePurchases::deliverPurchase(const std::string& productId,
                                                const std::string& accountToken) {
    // The account token goes into the signed text, so a token other than the app's models a
    // purchase bound to another account.
    Transaction& transaction = newTransaction(productId, accountToken);
    transaction.owned = true;
    transaction.details.status = PurchaseStatus::purchased;
    // Left unfinished, it is also redelivered when a listener registers later.
    deliver({transaction.details});
    return transaction.details.transactionId;
}

void FakeStorePurchases::failStream(const std::string& message) {
    // Copies first, as deliver does, so a listener may cancel listeners while errors are reported;
    // empty error listeners are skipped.
    std::vector<ErrorListener> copies;
    for (const auto& [id, listener] : listeners_)
        copies.push_back(listener.onError);
    for (const auto& onError : copies) {
        if (onError)
            onError(message);
    }
}

bool FakeStorePurchases::isFinished(const std::string& transactionId) const {
    const auto transaction = transactions_.find(transactionId);
    return transaction != transactions_.end() && transaction->second.finished;
}

FakeStorePurchases::Transaction&
FakeStorePurchases::newTransaction(const std::string& productId, const std::string& accountToken) {
    // Ids count up from 2000000001, so the first transaction is "2000000001" and the next
    // "2000000002".
    const std::string id = std::to_string(nextTransaction_++);
    Transaction transaction;
    transaction.details.productId = productId;
    transaction.details.transactionId = id;
    transaction.details.serverVerificationData =
        fakeStoreTransactionText(FakeStoreTransaction{id, productId, accountToken});
    // Completion is asked for by default; buyNonConsumable clears it for pending purchases.
    transaction.details.pendingCompletion = true;
    // The returned reference points into the std::map, whose nodes stay in place as more
    // transactions are added.
    return transactions_.emplace(id, std::move(transaction)).first->second;
}

// Copies first: a listener may cancel itself or others while it runs.
void FakeStorePurchases::deliver(std::vector<PurchaseDetails> updates) {
    std::vector<UpdateListener> copies;
    for (const auto& [id, listener] : listeners_)
        copies.push_back(listener.onUpdates);
    for (const auto& onUpdates : copies)
        onUpdates(updates);
}

void FakeStorePurchases::deliverLater(std::vector<PurchaseDetails> updates) {
    // The updates are copied into the lambda; a zero sheetDelay still defers delivery to the next
    // event-loop turn.
    QTimer::singleShot(sheetDelay, &context_, [this, updates] { deliver(updates); });
}

} // namespace lumivane::platform
