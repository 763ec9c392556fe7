// Store billing of a store build: the account's billing settings with the token that binds store
// purchases to it, and the confirmation of a store transaction, which grants the paid access the
// way the website's payment does.
#include "answers.h"
#include "backend_standin.h"

#include "common/crypto.h"
#include "platform/fake/fake_store_transaction.h"

#include <cctype>

namespace lumivane::standin {
namespace {

using answers::json;
using answers::text;

} // namespace

// A product ID exists only for tariffs whose "period" is "month" or "year"; any other tariff gets
// an empty string, and standInTariff then adds no "apple_product_id". A yearly code drops one
// trailing 'Y', then the code is lowercased. Examples: "DAD1000Y" with period "year" becomes
// "online.lumivane.dad1000.year", and "S100" with period "month" becomes
// "online.lumivane.s100.month".
std::string BackendStandIn::storeProductId(const Json& tariff) {
    const std::string period = text(tariff, "period");
    if (period != "month" && period != "year")
        return {};
    std::string code = text(tariff, "code");
    if (period == "year" && !code.empty() && code.back() == 'Y')
        code.pop_back();
    for (char& c : code)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return "online.lumivane." + code + "." + period;
}

// The token is made on first use and kept in billing_.tokens, so every later call for the same
// email returns the same one. operator[] inserts an empty entry, and that empty entry is the sign
// that no token exists yet.
std::string BackendStandIn::appleAccountToken(const std::string& email) {
    auto& token = billing_.tokens[email];
    if (token.empty())
        token = "token-" + randomSecret().substr(0, 16);
    return token;
}

std::optional<ScriptedAnswer> BackendStandIn::billingCall(const ReceivedRequest& request,
                                                          const std::string& email,
                                                          const Json& body) {
    const std::string& path = request.path;
    // The "/sandbox" path always reports "Sandbox", whatever environment is configured; the plain
    // path reports the configured one.
    if (request.method == "GET" && (path == "/billing/apple" || path == "/billing/apple/sandbox")) {
        const bool sandbox = path == "/billing/apple/sandbox" || billing_.environment == "Sandbox";
        bool subscribed = false;
        // An account counts as subscribed if any confirmed transaction names it as owner; this is
        // a scan over every confirmed transaction.
        for (const auto& [transaction, owner] : billing_.confirmed)
            subscribed = subscribed || owner == email;
        Json answer = Json::object();
        answer["environment"] = sandbox ? "Sandbox" : billing_.environment;
        answer["app_account_token"] = appleAccountToken(email);
        answer["enabled"] = billing_.enabled;
        // An account with a store subscription renews it; it buys no second one.
        answer["purchase_allowed"] = billing_.purchaseAllowed && !subscribed;
        return json(200, answer);
    }
    if (request.method != "POST" || path != "/billing/apple/confirm")
        return std::nullopt;

    // The store's signed transaction: the fake store's JSON text.
    const auto transaction = platform::readFakeStoreTransaction(text(body, "signed_transaction"));
    if (!transaction)
        return answers::error(400, "invalid_transaction");
    const std::string& transactionId = transaction->transactionId;
    // This call makes a token if the account had none. An account that never fetched its billing
    // settings gets a fresh random token here, which an earlier transaction will not carry, so it
    // gets 409.
    if (transaction->accountToken != appleAccountToken(email))
        return answers::error(409, "apple_account_mismatch");
    // The lookup uses the scripted tariff list, or the defaults while none is set. Entries that
    // are not objects are skipped, and the loop does not stop at the first match, so the last
    // tariff with that product ID wins.
    const Json tariffs = tariffs_.is_null() ? defaultTariffs(webHost_) : tariffs_;
    const Json* tariff = nullptr;
    for (const auto& candidate : tariffs) {
        if (candidate.is_object() && text(candidate, "apple_product_id") == transaction->productId)
            tariff = &candidate;
    }
    if (!tariff)
        return answers::error(404, "unknown_product");
    Json answer = Json::object();
    answer["sandbox"] = billing_.environment == "Sandbox";
    answer["entitlement_active"] = true;
    // Only the configured environment decides sandbox here; the confirm call has no "/sandbox"
    // path of its own.
    if (billing_.environment == "Sandbox") {
        // A test purchase: confirmed, the real access untouched.
        answer["access_changed"] = false;
        answer["access_granted"] = false;
        note("sandbox store transaction " + transactionId + " of " + email + " confirmed");
        return json(200, answer);
    }
    // Transactions are keyed by their ID. A repeat never extends the access again, and
    // "access_granted" is true only for the account that confirmed it first.
    const auto owner = billing_.confirmed.find(transactionId);
    if (owner != billing_.confirmed.end()) {
        // Confirmed before (a restore): the access stands as it is.
        answer["access_changed"] = false;
        answer["access_granted"] = owner->second == email;
        note("store transaction " + transactionId + " confirmed again for " + email);
        return json(200, answer);
    }
    // The transaction is recorded before access is granted, so any later confirmation of the same
    // ID takes the restore branch.
    billing_.confirmed.emplace(transactionId, email);
    // A "year" tariff grants 365 days; every other period grants 30.
    const std::string until = grantPaidAccess(email, text(*tariff, "period") == "year" ? 365 : 30);
    answer["access_changed"] = true;
    answer["access_granted"] = true;
    note("store transaction " + transactionId + " of " + email + " for " + text(*tariff, "code") +
         ": active until " + until);
    return json(200, answer);
}

// Only POST "/billing/apple" is handled; the note and the answer show the full settings after the
// change.
std::optional<ScriptedAnswer> BackendStandIn::billingControl(const std::string& method,
                                                             const std::string& path,
                                                             const Json& body) {
    if (method != "POST" || path != "/billing/apple")
        return std::nullopt;
    const Json answer = configureAppleBilling(body);
    note("store billing: " + answer.dump());
    return json(200, answer);
}

// This is a partial update. "enabled" and "purchase_allowed" change only when they are JSON
// booleans; other values are ignored, not refused. "environment" changes only when it is non-empty
// text. The answer always lists all three current values.
Json BackendStandIn::configureAppleBilling(const Json& body) {
    const auto flag = [&body](const char* key) -> std::optional<bool> {
        const auto it = body.find(key);
        if (it == body.end() || !it->is_boolean())
            return std::nullopt;
        return it->get<bool>();
    };
    if (const auto enabled = flag("enabled"))
        billing_.enabled = *enabled;
    if (const auto allowed = flag("purchase_allowed"))
        billing_.purchaseAllowed = *allowed;
    if (const std::string environment = text(body, "environment"); !environment.empty())
        billing_.environment = environment;
    Json answer = Json::object();
    answer["enabled"] = billing_.enabled;
    answer["purchase_allowed"] = billing_.purchaseAllowed;
    answer["environment"] = billing_.environment;
    return answer;
}

} // namespace lumivane::standin
