#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace lumivane::platform {

// The signed transaction of the fake store, which the backend stand-in checks as the backend
// checks the store's: JSON text with "transaction_id", "product_id" and "app_account_token".
// The app passes it on untouched.
struct FakeStoreTransaction {
    std::string transactionId;
    std::string productId;
    std::string accountToken;

    bool operator==(const FakeStoreTransaction&) const = default;
};

// Throws Json::type_error for text that is not UTF-8.
std::string fakeStoreTransactionText(const FakeStoreTransaction& transaction);

// None unless `text` is a JSON object with a non-empty text "transaction_id"; a product or token
// that is missing or not text reads as empty. Linear in the length of `text`.
std::optional<FakeStoreTransaction> readFakeStoreTransaction(std::string_view text);

} // namespace lumivane::platform
