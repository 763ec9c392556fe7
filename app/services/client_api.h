#pragma once

#include "common/async.h"
#include "common/json.h"
#include "platform/secure_store.h"
#include "services/native_vpn.h"

#include <QCoro/QCoroTask>

#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace lumivane {

// A credentials record as the backend returned it. Shared and immutable: "the current record"
// is compared by identity, so a record that was replaced is told apart from an equal copy.
using CredentialsRecord = std::shared_ptr<const Json>;

// A change of the WireGuard account cache (see ClientApi::cacheWireGuard).
struct WireGuardCacheUpdate {
    // The service's profile list as it came; configurations of slots no longer available go.
    std::optional<Json> profiles;
    // A configuration fetched for the slot `profileId` (both or neither).
    std::optional<std::string> profileId;
    std::optional<std::string> configuration;
    // Store the configuration only when the cached list shows the slot available and not busy.
    bool requireListedProfile = false;
};

// The one gateway to the service's backend. Every call is handed to the host as
// "controlRequest"; this class keeps the account's credentials in the secure store, attaches
// the access token, renews it once for all callers when the backend answers 401, and turns
// every failed answer into an ApiError whose message is ready to show.
class ClientApi {
public:
    // Called after the backend declared the credentials revoked or expired; already cleared.
    using RevokedCallback = std::function<QCoro::Task<void>()>;

    ClientApi(platform::SecureStore& storage, NativeVpn vpn);
    ~ClientApi();
    ClientApi(const ClientApi&) = delete;
    ClientApi& operator=(const ClientApi&) = delete;

    // `path` is below the API base ("/me"); `body` is sent as JSON text. The answer is a JSON
    // object (an empty body gives an empty one).
    QCoro::Task<Json> request(std::string path, std::string method = "GET",
                              std::optional<Json> body = std::nullopt, bool authenticated = false,
                              bool retry = true);

    // Restores the credentials from the store; once at start.
    QCoro::Task<void> load();
    // Stores `record` and then makes it current.
    QCoro::Task<void> save(Json record);
    // Forgets the credentials at once, then deletes them from the store.
    QCoro::Task<void> clear();
    QCoro::Task<std::string> installationId();
    // Unregisters this device and forgets the credentials, even when the backend fails.
    QCoro::Task<void> logout();
    // The WireGuard account cache of the current session's device, once queued writes have
    // landed; nothing when signed out, when it belongs to another device or cannot be read.
    QCoro::Task<std::optional<Json>> wireGuardCache();
    // Changes the cache as one of the queued store writes, only while `session` is current.
    // Fails with FormatError for a slot that is not a positive decimal or a configuration over
    // 65536 characters.
    QCoro::Task<void> cacheWireGuard(CredentialsRecord session, WireGuardCacheUpdate update);
    // Whether `record` still denotes this device's current registration.
    bool isCurrentDeviceSession(const CredentialsRecord& record) const;

    CredentialsRecord session() const;
    bool signedIn() const { return session() != nullptr; }
    void setOnRevoked(RevokedCallback callback);
    // Drops the revocation callback; work still under way finishes without calling back.
    void dispose();

    struct Core;

private:
    // Shared with the coroutines under way, so they may finish after this object is gone.
    std::shared_ptr<Core> core_;
};

} // namespace lumivane
