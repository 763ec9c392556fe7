#pragma once

#include "common/async.h"
#include "domain/connection_probe.h"
#include "services/client_api.h"
#include "services/native_vpn.h"
#include "services/wireguard_runtime.h"
#include "state/connection_control.h"
#include "state/home_life.h"
#include "state/home_messages.h"
#include "state/home_presenter.h"
#include "state/subscription_library.h"
#include "state/subscription_push.h"

#include <QCoro/QCoroTask>
#include <QDateTime>
#include <QObject>

#include <optional>
#include <string>
#include <vector>

namespace lumivane {

// A web payment the user started: when the account shows the paid access within 30 minutes,
// the purchase is confirmed.
struct PaymentWatch {
    QDateTime startedAt;
    // The account's expiry when the payment started; the paid access must end later.
    std::optional<QDateTime> expiresBefore;
    // The "device_id" of the credentials the payment was started with.
    std::string deviceId;
};

// The Lumivane account: the backend client with its credentials, sign-in, the account
// subscription kept in step with the service ("/me"), and the end of a session the service
// revoked.
class AccountSession : public QObject {
    Q_OBJECT

public:
    struct Parts {
        platform::SecureStore& storage;
        NativeVpn& vpn;
        WireGuardRuntime& wireGuard;
        HomePresenter& presenter;
        SubscriptionLibrary& library;
        ConnectionControl& connection;
        HomeMessages& messages;
        const HomeLife& life;
        // The push registration of the signed-in device; none: pushes are not used.
        SubscriptionPush* push = nullptr;
    };

    explicit AccountSession(Parts parts, QObject* parent = nullptr);

    // The backend client: credentials, token renewal, every backend call.
    ClientApi& api() { return api_; }
    // Reads the saved credentials.
    QCoro::Task<void> load();
    bool signedIn() const { return api_.signedIn(); }
    const std::optional<std::string>& email() const { return email_; }
    // What is shown of the account may be out of date: no refresh has succeeded since start or
    // the last one failed.
    bool stale() const { return stale_; }
    bool refreshing() const { return refreshing_.has_value(); }
    // The message of the last failed refresh, while it stands.
    const std::optional<std::string>& accessError() const { return accessError_; }
    // The servers of the last refresh.
    const std::vector<Node>& accountNodes() const { return accountNodes_; }
    // The service's own checks of those servers, by server uri, as the last refresh read them.
    const ConnectionProbes& probes() const { return probes_; }
    const Subscription* accountSubscription() const { return library_.accountSubscription(); }
    bool hasSavedAccount() const { return accountSubscription() != nullptr; }
    // The account subscription's capabilities, or an empty object.
    Json capabilities() const;

    // Reads the account again and puts the account subscription in place. Runs one at a time:
    // another background call while one runs does nothing, a manual one waits for it and then
    // reads again. Never fails; a failure marks the account stale and, when manual or without
    // a saved account, shows why.
    QCoro::Task<void> refresh(bool fromPush = false, bool manual = false);
    // Opens the login page; after a sign-in reads the account and chooses its first server.
    // True when signed in.
    QCoro::Task<bool> login(bool emailOnly, bool tvDevice);
    // Starts watching for a web payment to show in the account.
    void watchPayment(PaymentWatch watch) { payment_ = std::move(watch); }
    void stopWatchingPayment() { payment_.reset(); }
    bool watchingPayment() const { return payment_.has_value(); }
    // The current credentials' "device_id"; empty when signed out.
    std::string deviceId() const;
    // Posts a system notification through the host; a failure is only logged.
    QCoro::Task<void> notify(std::string title, std::string body);
    // The account's devices, in a dialog where other devices can be signed out.
    QCoro::Task<void> devices();
    // Asks the service to delete the account: a code by e-mail confirms it; then this device is
    // signed out and the account subscription leaves it. Nothing changes when cancelled.
    QCoro::Task<void> requestDeletion();
    // Signs this device out of the account: WireGuard stops and its slot is released first (the
    // sign-out is refused while a release is still pending), the connection stops, the service
    // is told (when it does not confirm, the notice says so), and the account subscription leaves
    // this device while the user's own ones stay. Fails when another sign-in happened meanwhile.
    QCoro::Task<void> logout();
    // Registers for pushes when the screen is up, the disclosure is accepted and someone is
    // signed in; failures only show in the push status line. `force` skips the one-minute
    // spacing of attempts.
    QCoro::Task<void> ensurePush(bool force = false);
    // Ends every backend call for good.
    void dispose();

Q_SIGNALS:
    void changed();
    // A web payment shows in the account: the purchase feedback says so.
    void purchaseConfirmed(const QString& title, const QString& text);

private:
    // The service ended this device's session; the credentials are already gone.
    QCoro::Task<void> handleRevoked();
    QCoro::Task<void> readAccount(bool fromPush, bool manual);
    void checkPayment(const Subscription& account);
    void announce();
    void disposePush();

    ClientApi api_;
    NativeVpn& vpn_;
    WireGuardRuntime& wireGuard_;
    HomePresenter& presenter_;
    SubscriptionLibrary& library_;
    ConnectionControl& connection_;
    HomeMessages& messages_;
    const HomeLife& life_;
    SubscriptionPush* push_;

    bool stale_ = true;
    std::optional<std::string> email_;
    std::optional<std::string> accessError_;
    std::vector<Node> accountNodes_;
    ConnectionProbes probes_;
    // Set while a refresh runs; callers that must wait for it share it.
    std::optional<Completer<void>> refreshing_;
    std::optional<PaymentWatch> payment_;
};

} // namespace lumivane
