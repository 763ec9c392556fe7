/*
 * Converts the fake store's signed transaction to and from JSON text: writing emits an object with
 * three fixed keys, and reading turns such text back into a FakeStoreTransaction.
 */
#include "platform/fake/fake_store_transaction.h"

#include "common/json.h"
#include "common/json_members.h"
#include "common/json_reader.h"

namespace lumivane::platform {
namespace {

// A key that is missing or not text reads as an empty string.
std::string transactionText(const Json& transaction, const char* key) {
    return jsonText(transaction, key).value_or("");
}

} // namespace

std::string fakeStoreTransactionText(const FakeStoreTransaction& transaction) {
    Json signedData = Json::object();
    signedData["transaction_id"] = transaction.transactionId;
    signedData["product_id"] = transaction.productId;
    signedData["app_account_token"] = transaction.accountToken;
    return signedData.dump();
}

std::optional<FakeStoreTransaction> readFakeStoreTransaction(std::string_view text) {
    const Json transaction = readJsonOrDiscarded(text);
    if (!transaction.is_object())
        return std::nullopt;
    FakeStoreTransaction read{transactionText(transaction, "transaction_id"),
                              transactionText(transaction, "product_id"),
                              transactionText(transaction, "app_account_token")};
    // Only the transaction id is required; an empty one means no transaction.
    if (read.transactionId.empty())
        return std::nullopt;
    return read;
}

} // namespace lumivane::platform
