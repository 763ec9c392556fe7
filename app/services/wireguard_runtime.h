#pragma once

#include "common/async.h"
#include "common/json.h"
#include "domain/wireguard_config.h"
#include "platform/secure_store.h"
#include "services/client_api.h"
#include "services/native_vpn.h"

#include <QCoro/QCoroTask>
#include <QObject>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace lumivane {

// The waits of the runtime that are its own rather than the host's.
struct WireGuardRuntimeLimits {
    // How long a VLESS tunnel may take to go down before a WireGuard connect gives up.
    std::chrono::milliseconds vlessStop{std::chrono::seconds(12)};
    // How often the VLESS state is read while waiting for it to go down.
    std::chrono::milliseconds vlessPoll{100};
    // How long `ensureReleased` waits for the release worker.
    std::chrono::milliseconds ensureReleased{std::chrono::seconds(1)};
};

// The one coordinator of the WireGuard tunnel on the app side, and of every tunnel transition.
//
// Transitions (a WireGuard connect or stop, a slot release, a VLESS connect, which must stop
// WireGuard first, and the upkeep step) run one after another in one queue; a transition that a
// newer user action has overtaken gives up with "Подключение отменено.". While any is queued or
// running `busy` holds, and the VLESS button and the tray wait.
//
// The service hands out WireGuard configurations for a limited number of device slots. A slot
// is claimed in the background once its tunnel runs and released when the tunnel stops, also
// across restarts, offline periods and sign-outs. Three records in the secure store carry that:
// the origin of the running tunnel, the pending claim and the binding (the slots still to
// release, each with the ownership version the service gave). Bindings made under another
// account of this installation are parked until that account is back, so they never hold up the
// current one. The host receives the binding with a fresh access token, so it can release the
// slot by itself when it stops the tunnel on its own.
//
// One runtime exists per home state; everything runs on the UI thread, interleaved only at
// awaits. Background work holds the record it started with and gives up as soon as the current
// record is no longer that same object, or the session is no longer the same device's.
class WireGuardRuntime : public QObject {
    Q_OBJECT

public:
    using Action = std::function<QCoro::Task<void>()>;
    using Clock = std::function<std::chrono::steady_clock::time_point()>;
    // A record the runtime works on, compared by identity.
    using Record = std::shared_ptr<Json>;
    using Limits = WireGuardRuntimeLimits;

    WireGuardRuntime(NativeVpn vpn, platform::SecureStore& storage, Clock clock = {},
                     Limits limits = {}, QObject* parent = nullptr);
    ~WireGuardRuntime() override;

    // Observable values; `changed` tells when one of them did.
    bool busy() const { return activeTransitions_ > 0; }
    const std::optional<std::string>& claimError() const { return claimError_; }
    bool releasePending() const { return releasePending_; }

    std::int64_t actionEpoch() const { return actionEpoch_; }
    ClientApi* lastApi() const { return lastApi_; }
    bool accountOrigin() const { return accountOrigin_; }
    const std::optional<std::string>& activeProfileId() const { return activeProfileId_; }
    // A tunnel was started and has not been stopped through the runtime.
    bool holdsConnection() const { return originStored_ || activeProfileId_.has_value(); }
    // Copies of the records, for the page and for tests.
    std::optional<Json> binding() const;
    std::optional<Json> pendingClaim() const;
    const std::vector<Json>& parkedBindings() const { return parked_; }

    // The backend client background work uses until another one is handed in.
    void setApi(ClientApi* api) { lastApi_ = api; }

    // Loads the records at start. Each record stands alone: a damaged binding or claim becomes a
    // binding that looks for what this device holds and releases it.
    QCoro::Task<void> restore();
    // Starts the tunnel with `configuration`. `expected` is the `actionEpoch` the caller read
    // before its own preparations: a user action since then cancels this connect. For an account
    // profile (`id` "account:<slot>") the slot is claimed in the background once it runs.
    QCoro::Task<void> connect(WireGuardConfig configuration, bool account, ClientApi* api,
                              std::int64_t expected, std::string id, bool killSwitch);
    // Stops WireGuard, then runs `action` (which connects the VLESS tunnel), unless a newer
    // action came first.
    QCoro::Task<void> connectXray(Action action);
    // Stops the tunnel and queues the release of its account slot.
    QCoro::Task<void> stop(ClientApi* api = nullptr);
    // Releases a slot the user chose.
    QCoro::Task<void> release(ClientApi& api, std::string slot, Json version);
    // Waits a short while for pending releases; fails with code "wireguard_release_pending"
    // when one is still pending.
    QCoro::Task<void> ensureReleased(ClientApi& api);
    // Upkeep, at most every 15 seconds: notices a tunnel that went down behind the app's back,
    // refreshes the host's copy of the access token and restarts the background workers.
    QCoro::Task<void> maintain(ClientApi* api);
    // The host's WireGuard status map; {"state": "disconnected"} when it says nothing.
    QCoro::Task<Json> status();

Q_SIGNALS:
    void changed();

private:
    QCoro::Task<void> transition(Action action);
    QCoro::Task<void> runConnect(WireGuardConfig configuration, bool account, ClientApi* api,
                                 std::int64_t own, std::string id, bool killSwitch);
    QCoro::Task<void> startTunnel(WireGuardConfig configuration, bool account, ClientApi* api,
                                  std::int64_t own, std::string id, bool killSwitch);
    QCoro::Task<void> stopVless();
    QCoro::Task<void> runConnectXray(std::int64_t own, Action action);
    QCoro::Task<void> _stop(ClientApi* api);
    QCoro::Task<void> upkeep(ClientApi* api);
    QCoro::Task<void> runRelease(ClientApi* api, std::int64_t own, std::string slot, Json version);

    // Slot bookkeeping.
    void _queueRelease(ClientApi* api);
    Completer<> _saveBinding();
    Completer<> _saveClaim();
    Completer<> saveParked(const std::vector<Json>& list);
    Completer<> saveOrigin(std::optional<QString> value);
    bool _pendingRelease() const;
    bool adoptionDue() const;
    Completer<> _releaseInBackground();
    QCoro::Task<void> runReleaseWorker(Completer<> task);
    QCoro::Task<void> _drain(ClientApi* api);
    QCoro::Task<bool> adoptParked(ClientApi* api);
    QCoro::Task<void> park(Record b);
    void _claimInBackground();
    QCoro::Task<void> runClaimWorker(Completer<> task, Record claim, ClientApi* api,
                                     CredentialsRecord session);
    QCoro::Task<void> _sendClaim(Record claim, ClientApi* api, CredentialsRecord session);
    bool claimWanted(const Record& claim, std::int64_t epoch, ClientApi* api,
                     const CredentialsRecord& session) const;
    QCoro::Task<void> settleClaim(Record claim, Record placed, Json native);
    QCoro::Task<void> dropClaim(Record claim, std::int64_t epoch, ClientApi* api,
                                CredentialsRecord session, std::string message);
    QCoro::Task<void> settleWorkers();
    QCoro::Task<void> _nativeBinding(std::optional<Json> b);

    std::chrono::steady_clock::time_point now() const;
    void setBusy(bool wasBusy);
    void setReleasePending(bool pending);
    void setClaimError(std::optional<std::string> message);

    NativeVpn vpn_;
    platform::SecureStore& storage_;
    Clock clock_;
    Limits limits_;

    std::optional<std::string> claimError_;
    bool releasePending_ = false;
    std::chrono::steady_clock::time_point retryAfter_{};
    std::optional<Completer<>> queueTail_;
    int activeTransitions_ = 0;
    std::int64_t actionEpoch_ = 0;
    ClientApi* lastApi_ = nullptr;
    Record pendingClaim_;
    Record binding_;
    std::vector<Json> parked_;
    // The device whose account the parked bindings were last compared with.
    std::optional<std::string> parkedCheckedFor_;
    bool originStored_ = false;
    bool accountOrigin_ = false;
    std::optional<std::string> activeProfileId_;
    std::optional<Completer<>> releaseTask_;
    std::optional<Completer<>> claimTask_;
    SerialChain bindingWrites_;
    SerialChain claimWrites_;
    SerialChain parkedWrites_;
    SerialChain originWrites_;
    // When an upkeep first found the account tunnel down, and in which epoch.
    struct DownSince {
        std::chrono::steady_clock::time_point at;
        std::int64_t epoch;
    };
    std::optional<DownSince> downSince_;
};

} // namespace lumivane
