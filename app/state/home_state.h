#pragma once

#include "common/async.h"
#include "common/json.h"
#include "common/link_stream.h"
#include "common/method_channel.h"
#include "domain/node.h"
#include "domain/subscription.h"
#include "domain/subscription_card_texts.h"
#include "platform/secure_store.h"
#include "services/client_api.h"
#include "services/native_vpn.h"
#include "services/server_latency.h"
#include "state/app_lifecycle.h"
#include "state/home_presenter.h"
#include "state/ordered_map.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QPointer>
#include <QTimer>
#include <QVariantList>

#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace lumivane {

// Downloads a subscription from a link; `previous` is the saved subscription being refreshed.
using DownloadFunction =
    std::function<QCoro::Task<Subscription>(std::string url, std::optional<Subscription> previous)>;

// What the home state is built on. The objects outlive it.
struct HomeDependencies {
    platform::SecureStore& storage;
    MethodChannel& vpnChannel;
    MethodChannel& trayChannel;
    LinkStream& links;
    AppLifecycle& lifecycle;
    HomePresenter& presenter;
    DownloadFunction download;
    NativeVpn::Limits vpnLimits = {};
    // How long a tray "update" may go unanswered.
    std::chrono::milliseconds trayLimit = std::chrono::seconds(10);
};

// The single long-lived controller of the app: saved subscriptions and the server selection,
// the tunnel state mirror, messages, and the timers that keep them fresh. Feature code adds its
// methods here in files of its own (home_state_*.cpp).
class HomeState : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool loaded READ loaded NOTIFY changed)
    Q_PROPERTY(bool busy READ busy NOTIFY changed)
    Q_PROPERTY(QString errorText READ errorTextQml NOTIFY changed)
    Q_PROPERTY(QString noticeText READ noticeTextQml NOTIFY changed)
    Q_PROPERTY(QString vlessState READ vlessStateQml NOTIFY changed)
    Q_PROPERTY(QVariantList subscriptionItems READ subscriptionItems NOTIFY changed)

public:
    explicit HomeState(HomeDependencies dependencies, QObject* parent = nullptr);
    ~HomeState() override;

    // Wiring, then start-up (not awaited).
    void initState();
    // Start-up: credentials, WireGuard records, saved settings, the first status poll, timers.
    QCoro::Task<void> init();
    // Saves the subscriptions and the server selection. Writes run in call order; a failed
    // write fails its own caller only. When the stored list could not be read at start nothing
    // is written in this run, and the error line says so.
    QCoro::Task<void> persist();
    // Reacts to the app becoming active again ("resumed"); other states are ignored.
    void didChangeAppLifecycleState(const QString& state);
    // Tear-down; nothing runs afterwards.
    void dispose();

    // Connection control.
    // Runs one user action at a time: a second one while busy is dropped. A failure becomes the
    // error line.
    QCoro::Task<void> guard(std::function<QCoro::Task<void>()> action);
    // Starts (true), stops (false) or flips (nothing) the VLESS tunnel.
    QCoro::Task<void> toggle(std::optional<bool> start = std::nullopt);
    // Selects a server; while connected the tunnel switches to it.
    QCoro::Task<void> selectServer(int subscriptionIndex, int nodeIndex);
    // Reads the host's tunnel state once.
    QCoro::Task<void> pollStatus();
    // Sends the tray state to the host when it changed.
    QCoro::Task<void> updateTray();
    // A command from the tray menu.
    QCoro::Task<Json> handleTrayCommand(MethodCall call);
    // Changes the kill switch; refused, with a word, while a connection is wanted or a connect
    // is on its way. Not a guarded action: it runs beside others and reports its own failure.
    QCoro::Task<void> setKillSwitch(bool enabled);
    // True once the user has accepted the data disclosure; shows it when needed.
    QCoro::Task<bool> ensureDataConsent();

    // Subscriptions from links (home_state_links.cpp).
    // Adds a subscription from a link, a connect link or pasted text and selects it (not while
    // a connection is wanted); a link already saved is selected instead. Failures pass on.
    QCoro::Task<void> add(std::string text);
    // An incoming app link: connect links are queued once and imported; others are ignored.
    void receiveConnectLink(const QString& uri);
    // Imports the queued connect links one by one, once loaded and while no action runs.
    QCoro::Task<void> importConnectLinks();
    // Downloads a linked subscription again and puts it in place. A failure keeps the saved
    // one; a failure worth retrying queues it for retrySubscriptionRefreshes.
    QCoro::Task<void> refreshLinkedSubscription(Subscription subscription, bool manual = false);
    QCoro::Task<void> retrySubscriptionRefreshes();
    // Pull-to-refresh: the account, every linked subscription and the update check.
    QCoro::Task<void> refreshAll();
    // Puts `fresh` in place of the saved subscription at `index`, keeping the chosen server.
    void replaceSubscription(int index, Subscription fresh);
    const std::vector<std::string>& pendingLinks() const { return pendingLinks_; }
    bool importingLinks() const { return importingLinks_; }
    const OrderedMap<std::string, std::string>& pendingRefreshes() const {
        return pendingRefreshes_;
    }
    const OrderedSet<std::string>& refreshingSubscriptions() const {
        return refreshingSubscriptions_;
    }
    const std::optional<std::string>& refreshFailure() const { return refreshFailure_; }

    // Read-only views.
    const Subscription* current() const;
    // The selected server of `subscription`: the node at `selectedNode` clamped; none without
    // nodes.
    const Node* selectedNodeOf(const Subscription& subscription) const;
    bool wantsConnection() const;
    bool connected() const { return vlessState_ == vpn_channel::TunnelState::Connected; }
    bool hasDesktopTray() const { return true; }
    bool mounted() const { return mounted_; }
    // The backend client: credentials, token renewal, every backend call.
    ClientApi& api() { return api_; }

    const std::vector<Subscription>& subscriptions() const { return subscriptions_; }
    int selectedSubscription() const { return selectedSubscription_; }
    int selectedNode() const { return selectedNode_; }
    const OrderedMap<std::string, Node>& selections() const { return selections_; }
    vpn_channel::TunnelState vlessTunnelState() const { return vlessState_; }
    // The state's wire name, as an extension reported it when this side does not know it.
    std::string vlessState() const;
    const std::optional<std::string>& networkReason() const { return networkReason_; }
    const std::optional<std::string>& statusError() const { return statusError_; }
    const std::optional<std::string>& errorText() const { return errorText_; }
    const std::optional<std::string>& noticeText() const { return noticeText_; }
    bool killSwitch() const { return killSwitch_; }
    bool dataConsent() const { return dataConsent_; }
    bool directDistribution() const { return directDistribution_; }
    bool isTv() const { return isTv_; }
    bool loaded() const { return loaded_; }
    bool busy() const { return busy_; }
    bool polling() const { return polling_; }
    bool timersRunning() const { return statusTimer_.isActive() && minuteTimer_.isActive(); }
    const std::optional<bool>& trayAvailable() const { return trayAvailable_; }
    bool trayCommandRunning() const { return trayCommandRunning_; }
    const std::optional<Json>& lastTrayState() const { return lastTrayState_; }
    const OrderedSet<std::string>& failureShown() const { return failureShown_; }
    // The tray state as it would be sent now.
    Json trayState() const;

    // For the screen.
    QString errorTextQml() const;
    QString noticeTextQml() const;
    QString vlessStateQml() const { return QString::fromStdString(vlessState()); }
    QVariantList subscriptionItems() const;

    // Home screen state and actions (home_state_screen.cpp).
    bool showWireGuard() const { return showWireGuard_; }
    // Chooses the tab, redraws and reads the tunnel states once.
    void setShowWireGuard(bool show);
    const std::optional<std::string>& wireGuardState() const { return wireGuardState_; }
    // A card is expanded as the user last left it, else when it is the selected one.
    bool subscriptionExpanded(int index) const;
    void toggleSubscriptionExpanded(int index);
    const OrderedSet<std::string>& measuringSubscriptions() const {
        return measuringSubscriptions_;
    }
    // Server latency (home_state_latency.cpp): what the screen shows beside `node`, and the
    // card's button, which measures every server of the subscription (a press while that
    // subscription is being measured does nothing).
    ServerLatency& latency() { return *latency_; }
    LatencyState latencyState(const Node& node) const;
    QCoro::Task<void> measureSubscription(Subscription subscription);
    bool accountStale() const { return accountStale_; }
    const std::optional<std::string>& email() const { return email_; }
    bool isSignedIn() const { return signedIn(); }
    void clearErrorText();
    // Removes a saved subscription and selects the first server of the first one; nothing while
    // a connection is wanted.
    QCoro::Task<void> removeSubscription(int index);

Q_SIGNALS:
    // Any field changed: the screen rebuilds from the properties.
    void changed();

private:
    QCoro::Task<void> restoreSettings();
    // The saved list; throws FormatError when any of it does not read.
    static std::vector<Subscription> restoredSubscriptions(const QString& saved);
    void restoreSelection(const Json& selection);
    void applyStatus(const vpn_channel::StatusReport& status);
    void afterStatus(const vpn_channel::StatusReport& status);
    void redraw();
    void onMinuteTimer();

    // Account, push, update and WireGuard steps of start-up, the minute timer and refreshAll;
    // those in home_state_pending.cpp do nothing in this build.
    QCoro::Task<void> loadCredentials();
    bool signedIn() const;
    // The backend ended this device's session; the credentials are already gone.
    QCoro::Task<void> handleRevokedAccount();
    // Connects the backend client to this state (revocation).
    void wireAccount();
    QCoro::Task<void> restoreWireGuard();
    void startAppleSubscriptions();
    void refreshAccount(bool fromPush = false);
    QCoro::Task<void> initializePush();
    void ensurePush(bool force = false);
    void startUpdates();
    void checkUpdates();
    void showPermissionReminderWhenDue();
    // refreshAll's account refresh and update check, both manual; awaited.
    QCoro::Task<void> manualAccountRefresh();
    QCoro::Task<void> manualUpdateCheck();
    void retainLatency();
    void pollWireGuardStatus();
    void maintainWireGuard();
    QCoro::Task<void> showSubscriptionFailure(std::string subscriptionId);
    void measureLatency(const Node& node);
    void latencyChanged();
    void wireGuardActivityChanged();
    bool wireGuardRunning() const;
    QCoro::Task<void> trayVless(bool start);

    platform::SecureStore& storage_;
    MethodChannel& trayChannel_;
    NativeVpn vpn_;
    ClientApi api_;
    LinkStream& links_;
    AppLifecycle& lifecycle_;
    HomePresenter& presenter_;
    std::chrono::milliseconds trayLimit_;
    DownloadFunction download_;
    SerialChain persistChain_;
    SerialChain killWrites_;
    std::unique_ptr<ServerLatency> latency_;

    std::vector<Subscription> subscriptions_;
    int selectedSubscription_ = 0;
    int selectedNode_ = 0;
    OrderedMap<std::string, Node> selections_;
    vpn_channel::TunnelState vlessState_ = vpn_channel::TunnelState::Disconnected;
    // The name of a state that is `Other`.
    std::string vlessOtherState_;
    std::optional<std::string> networkReason_;
    std::optional<std::string> statusError_;
    std::optional<std::string> errorText_;
    std::optional<std::string> noticeText_;
    bool killSwitch_ = false;
    bool dataConsent_ = false;
    bool directDistribution_ = false;
    bool isTv_ = false;
    bool loaded_ = false;
    // The stored list could not be read at start: this run never writes over it.
    bool savedListHeld_ = false;
    bool busy_ = false;
    bool polling_ = false;
    // Connect requests sent whose following status poll has not finished.
    int connectsInFlight_ = 0;
    bool showWireGuard_ = false;
    std::optional<bool> trayAvailable_;
    bool trayCommandRunning_ = false;
    std::optional<Json> lastTrayState_;
    std::optional<std::string> wireGuardState_;
    bool wireGuardPolling_ = false;
    OrderedSet<std::string> measuringSubscriptions_;
    OrderedMap<std::string, bool> expandedSubscriptions_;
    OrderedSet<std::string> failureShown_;
    bool failurePromptOpen_ = false;
    OrderedMap<std::string, std::string> pendingRefreshes_;
    OrderedSet<std::string> refreshingSubscriptions_;
    std::optional<std::string> refreshFailure_;
    std::vector<std::string> pendingLinks_;
    bool importingLinks_ = false;
    QMetaObject::Connection linkSubscription_;
    QMetaObject::Connection lifecycleObserver_;
    QMetaObject::Connection wireGuardBusyListener_;
    QTimer statusTimer_;
    QTimer minuteTimer_;
    bool accountStale_ = true;
    bool accountRefreshing_ = false;
    std::optional<std::string> accessError_;
    std::optional<std::string> email_;
    std::vector<Node> accountNodes_;

    bool mounted_ = false;
};

} // namespace lumivane
