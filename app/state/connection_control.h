#pragma once

#include "common/async.h"
#include "common/json.h"
#include "common/vpn_channel.h"
#include "platform/secure_store.h"
#include "services/native_vpn.h"
#include "services/wireguard_runtime.h"
#include "state/home_life.h"
#include "state/home_messages.h"
#include "state/home_presenter.h"
#include "state/latency_board.h"
#include "state/ordered_map.h"
#include "state/subscription_library.h"

#include <QCoro/QCoroTask>
#include <QObject>

#include <functional>
#include <optional>
#include <string>

namespace lumivane {

// The VLESS connection: starting, stopping and switching the tunnel, the mirror of the host's
// tunnel state, the kill switch and the data disclosure that comes before the first connect.
class ConnectionControl : public QObject {
    Q_OBJECT

public:
    struct Parts {
        NativeVpn& vpn;
        WireGuardRuntime& wireGuard;
        platform::SecureStore& storage;
        HomePresenter& presenter;
        SubscriptionLibrary& library;
        LatencyBoard& latency;
        HomeMessages& messages;
        const HomeLife& life;
    };

    explicit ConnectionControl(Parts parts, QObject* parent = nullptr);

    // What runs when a user's own subscription failed to connect, once per subscription until
    // it connects again.
    using FailureHandler = std::function<QCoro::Task<void>()>;
    void setFailureHandler(FailureHandler handler) { failureHandler_ = std::move(handler); }

    vpn_channel::TunnelState tunnelState() const { return state_; }
    // The state's wire name, as an extension reported it when this side does not know it.
    std::string stateName() const;
    bool wantsConnection() const { return vpn_channel::wantsConnection(state_); }
    bool connected() const { return state_ == vpn_channel::TunnelState::Connected; }
    const std::optional<std::string>& networkReason() const { return networkReason_; }
    // The error line the last status put there, while it stands.
    const std::optional<std::string>& statusError() const { return statusError_; }
    // The WireGuard tunnel's state name, once something reports one.
    const std::optional<std::string>& wireGuardState() const { return wireGuardState_; }
    bool killSwitch() const { return killSwitch_; }
    // Forgets the error line's status source (the account it came with is gone).
    void clearStatusError() { statusError_.reset(); }
    bool dataConsent() const { return dataConsent_; }

    // Starts (true), stops (false) or flips (nothing) the VLESS tunnel.
    QCoro::Task<void> toggle(std::optional<bool> start = std::nullopt);
    // Selects a server; while connected the tunnel switches to it.
    QCoro::Task<void> selectServer(int subscriptionIndex, int nodeIndex);
    // Reads the host's tunnel state once, and starts a read of the WireGuard tunnel's; a poll
    // while one runs does nothing.
    QCoro::Task<void> pollStatus();
    // Reads the WireGuard tunnel's state once; a read while one runs does nothing, a failure
    // changes nothing.
    QCoro::Task<void> pollWireGuardStatus();
    // The WireGuard tunnel runs, or holds traffic back with the kill switch.
    bool wireGuardRunning() const;
    bool wireGuardConnected() const;
    // Whether the tunnel runs, asked of the host now.
    QCoro::Task<bool> runningNow();
    // Changes the kill switch; refused, with a word, while a connection is wanted or a connect
    // is on its way.
    QCoro::Task<void> setKillSwitch(bool enabled);
    // True once the user has accepted the data disclosure; shows it when needed.
    QCoro::Task<bool> ensureDataConsent();

    // Start-up: the saved kill switch, applied to the host; the saved disclosure answer. False
    // when the saved value could not be read (nothing is then applied on a guess).
    QCoro::Task<bool> restoreKillSwitch();
    QCoro::Task<bool> restoreDataConsent();

Q_SIGNALS:
    // Something the screen shows of the connection changed.
    void changed();
    // A status poll has finished (whatever it read).
    void polled();
    // A read of the WireGuard tunnel's status has finished: its map, or none when it failed.
    void wireGuardRead(const std::optional<Json>& status);

private:
    void applyStatus(const vpn_channel::StatusReport& status);
    void afterStatus(const vpn_channel::StatusReport& status);
    // Runs the failure handler for a user's own subscription, once per subscription and never
    // while it already runs.
    QCoro::Task<void> showSubscriptionFailure(std::string subscriptionId);
    void announce();

    NativeVpn& vpn_;
    WireGuardRuntime& wireGuard_;
    platform::SecureStore& storage_;
    HomePresenter& presenter_;
    SubscriptionLibrary& library_;
    LatencyBoard& latency_;
    HomeMessages& messages_;
    const HomeLife& life_;
    SerialChain killWrites_;

    vpn_channel::TunnelState state_ = vpn_channel::TunnelState::Disconnected;
    // The name of a state that is `Other`.
    std::string otherState_;
    std::optional<std::string> networkReason_;
    // The error line the last status put there, cleared by a later healthy one.
    std::optional<std::string> statusError_;
    std::optional<std::string> wireGuardState_;
    bool killSwitch_ = false;
    bool dataConsent_ = false;
    bool polling_ = false;
    bool wireGuardPolling_ = false;
    // Connect requests sent whose following status poll has not finished.
    int connectsInFlight_ = 0;
    OrderedSet<std::string> failureShown_;
    bool failurePromptOpen_ = false;
    FailureHandler failureHandler_;
};

} // namespace lumivane
