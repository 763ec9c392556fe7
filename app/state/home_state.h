#pragma once

#include "common/build_settings.h"
#include "common/json.h"
#include "common/link_stream.h"
#include "common/method_channel.h"
#include "platform/secure_store.h"
#include "services/app_updates.h"
#include "services/native_vpn.h"
#include "services/wireguard_runtime.h"
#include "state/account_session.h"
#include "state/app_lifecycle.h"
#include "state/apple_subscriptions.h"
#include "state/connection_control.h"
#include "state/connection_help_flow.h"
#include "state/home_life.h"
#include "state/home_messages.h"
#include "state/home_presenter.h"
#include "state/latency_board.h"
#include "state/link_import.h"
#include "state/purchase_success.h"
#include "state/subscription_library.h"
#include "state/subscription_push.h"
#include "state/tray_mirror.h"
#include "state/url_opener.h"
#include "state/user_actions.h"
#include "state/wireguard_page.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QTimer>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace lumivane {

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
    // How often the tunnel state is read while the screen is up.
    std::chrono::milliseconds statusInterval = std::chrono::seconds(2);
    // How often the account is read again, failed subscription refreshes are retried and the
    // push registration is checked.
    std::chrono::milliseconds minuteInterval = std::chrono::seconds(60);
    // The WireGuard runtime's clock (upkeep intervals); the steady clock when empty.
    WireGuardRuntime::Clock wireGuardClock = {};
    WireGuardRuntime::Limits wireGuardLimits = {};
    // Updates: where the checker reads the installation, the manifest and the store (none: this
    // platform's, through the host and the secure store).
    std::function<AppUpdatesSources(NativeVpn&, platform::SecureStore&)> updateSources = {};
    // The platform's push-messaging client; none: no push registration.
    platform::PushMessaging* push = nullptr;
    PushTiming pushTiming = {};
    // Update offers and payment pages go to the browser (or store) through this; none opens
    // nothing.
    UrlOpener openUrl = {};
    // The service's website: the only host payment addresses may name.
    std::string webHost = build_settings::webHost;
    // How long the purchase success card stays.
    std::chrono::milliseconds successDuration = std::chrono::seconds(7);
    // The application store's purchase client in a store build; none: the store is unavailable.
    platform::StorePurchases* purchases = nullptr;
    AppleSubscriptions::Limits storeLimits = {};
};

// The home screen's long-lived state, put together from parts with one job each: the saved
// subscriptions, the connection, link imports, the tray, server latency, the account, the
// message lines and the user's actions. Each part says when it changed, so the screen redraws
// only what did. This object starts and stops them, restores the saved settings at start, runs
// the timers and follows the app's life; its methods of the same names lead to the parts.
class HomeState : public QObject {
    Q_OBJECT

public:
    explicit HomeState(HomeDependencies dependencies, QObject* parent = nullptr);
    ~HomeState() override;

    // Wiring, then start-up (not awaited).
    void initState();
    // Start-up: credentials, saved settings, the first status poll, timers.
    QCoro::Task<void> init();
    // Reacts to the app becoming active again ("resumed"); other states are ignored.
    void didChangeAppLifecycleState(const QString& state);
    // Tear-down; nothing runs afterwards.
    void dispose();

    HomeMessages& messages() { return messages_; }
    const HomeMessages& messages() const { return messages_; }
    SubscriptionLibrary& library() { return library_; }
    const SubscriptionLibrary& library() const { return library_; }
    LatencyBoard& latency() { return latency_; }
    const LatencyBoard& latency() const { return latency_; }
    UserActions& actions() { return actions_; }
    const UserActions& actions() const { return actions_; }
    AccountSession& account() { return account_; }
    const AccountSession& account() const { return account_; }
    ConnectionControl& connection() { return connection_; }
    const ConnectionControl& connection() const { return connection_; }
    LinkImport& links() { return links_; }
    TrayMirror& tray() { return tray_; }
    SubscriptionPush& push() { return push_; }
    const SubscriptionPush& push() const { return push_; }
    const TrayMirror& tray() const { return tray_; }
    // The one coordinator of tunnel transitions and of the account's WireGuard slots.
    WireGuardRuntime& wireGuard() { return wireGuard_; }
    const WireGuardRuntime& wireGuard() const { return wireGuard_; }
    AppUpdates& updates() { return *updates_; }
    const AppUpdates& updates() const { return *updates_; }
    // The WireGuard tab's lists, selection and actions; shown once the screen has loaded.
    WireGuardPage& wireGuardPage() { return wireGuardPage_; }
    const WireGuardPage& wireGuardPage() const { return wireGuardPage_; }

    // The host's vpn channel and the app's life, for the WireGuard permission card.
    NativeVpn& vpn() { return vpn_; }
    AppLifecycle& lifecycle() { return lifecycle_; }

    bool loaded() const { return life_.loaded; }
    // The host distributes the app itself (not through a store): the website may be offered.
    bool directDistribution() const { return life_.directDistribution; }
    bool isTv() const { return life_.tv; }
    bool showWireGuard() const { return showWireGuard_; }
    // Chooses the tab, redraws and reads the tunnel states once.
    void setShowWireGuard(bool show);

    // The actions under the names the rest of the app knows them by.
    QCoro::Task<void> guard(std::function<QCoro::Task<void>()> action) {
        return actions_.guard(std::move(action));
    }
    QCoro::Task<void> toggle(std::optional<bool> start = std::nullopt) {
        return connection_.toggle(start);
    }
    QCoro::Task<void> selectServer(int subscriptionIndex, int nodeIndex) {
        return connection_.selectServer(subscriptionIndex, nodeIndex);
    }
    QCoro::Task<void> pollStatus() { return connection_.pollStatus(); }
    QCoro::Task<void> pollWireGuardStatus() { return connection_.pollWireGuardStatus(); }
    // The WireGuard upkeep with this app's backend client; never fails.
    QCoro::Task<void> maintainWireGuard();
    QCoro::Task<void> setKillSwitch(bool enabled) { return connection_.setKillSwitch(enabled); }
    QCoro::Task<bool> ensureDataConsent() { return connection_.ensureDataConsent(); }
    QCoro::Task<void> updateTray() { return tray_.update(); }
    QCoro::Task<Json> handleTrayCommand(MethodCall call) {
        return tray_.handleCommand(std::move(call));
    }
    QCoro::Task<void> add(std::string text) { return links_.add(std::move(text)); }
    void receiveConnectLink(const QString& uri) { links_.receiveConnectLink(uri); }
    QCoro::Task<void> importConnectLinks() { return links_.importConnectLinks(); }
    QCoro::Task<void> refreshLinkedSubscription(Subscription subscription, bool manual = false) {
        return links_.refreshLinkedSubscription(std::move(subscription), manual);
    }
    QCoro::Task<void> retrySubscriptionRefreshes() { return links_.retrySubscriptionRefreshes(); }
    void replaceSubscription(int index, Subscription fresh) {
        links_.replaceSubscription(index, std::move(fresh));
    }
    QCoro::Task<void> measureSubscription(Subscription subscription) {
        return latency_.measureSubscription(std::move(subscription));
    }
    // Saves the subscriptions and the server selection (see SubscriptionLibrary::persist).
    QCoro::Task<void> persist() { return library_.persist(); }
    QCoro::Task<void> refreshAccount(bool fromPush = false, bool manual = false) {
        return account_.refresh(fromPush, manual);
    }
    // Opens the login page (a QR code on a TV unless `emailOnly`); true once signed in.
    QCoro::Task<bool> login(bool emailOnly = false) { return account_.login(emailOnly, life_.tv); }
    // Help with a connection that does not work (the help button, the failure prompt).
    QCoro::Task<void> connectionHelp() { return help_.run(); }
    // "Выйти из Lumivane?" and, when confirmed, the sign-out through the guard.
    QCoro::Task<void> confirmAccountLogout();
    QCoro::Task<void> logoutAccount() { return account_.logout(); }
    QCoro::Task<void> ensurePush(bool force = false) { return account_.ensurePush(force); }
    QCoro::Task<void> devices() { return account_.devices(); }
    // "Удалить аккаунт Lumivane?" and, when asked for, the deletion through the guard.
    QCoro::Task<void> requestAccountDeletion();
    // Every tariff-choosing action: signed out, sign in by e-mail first; signed in, the tariff
    // page.
    QCoro::Task<void> openLumivaneAccess();
    // Opens a tariff's payment page in the browser and watches the account for the paid access.
    // Fails, leaving no watch behind, when no browser opened it.
    QCoro::Task<void> openWebPayment(std::string address);
    // Paid access arrived: the tariff page closes, the VLESS tab and the success card show.
    void showPurchaseSuccess(const QString& title, const QString& text);
    PurchaseSuccess& purchaseSuccess() { return success_; }
    const PurchaseSuccess& purchaseSuccess() const { return success_; }
    const std::string& webHost() const { return webHost_; }
    // The store purchases of a store build, made on first use.
    AppleSubscriptions& appleSubscriptions();
    // Store purchases may be started now (never in a build distributed directly).
    bool storePurchaseEnabled() const { return apple_ && apple_->purchaseEnabled(); }
    // A store purchase changed the access: the success card, titled for a restore or a purchase.
    void applePurchaseSucceeded(ApplePurchaseSuccess success);
    // Pull-to-refresh: the account and every linked subscription, all at once; the first
    // failure passes on.
    QCoro::Task<void> refreshAll();
    // Removes a saved subscription and selects the first server of the first one; nothing while
    // a connection is wanted.
    QCoro::Task<void> removeSubscription(int index);
    // Opens the update offer's link; when nothing can open it, the dialog with the link and its
    // QR code, to take it to another device.
    QCoro::Task<void> openUpdate();

Q_SIGNALS:
    // `loaded`, `showWireGuard` or `directDistribution` changed.
    void changed();

private:
    QCoro::Task<void> restoreSettings();
    // The WireGuard records of the last run; a failure leaves the runtime empty.
    QCoro::Task<void> restoreWireGuard();
    void onMinuteTimer();
    void announce();

    HomeLife life_;
    platform::SecureStore& storage_;
    LinkStream& linkStream_;
    HomePresenter& presenter_;
    AppLifecycle& lifecycle_;
    NativeVpn vpn_;
    WireGuardRuntime wireGuard_;
    HomeMessages messages_;
    SubscriptionLibrary library_;
    LatencyBoard latency_;
    UserActions actions_;
    ConnectionControl connection_;
    SubscriptionPush push_;
    AccountSession account_;
    ConnectionHelpFlow help_;
    LinkImport links_;
    WireGuardPage wireGuardPage_;
    TrayMirror tray_;
    std::unique_ptr<AppUpdates> updates_;
    PurchaseSuccess success_;
    UrlOpener openUrl_;
    std::string webHost_;
    platform::StorePurchases* purchases_;
    AppleSubscriptions::Limits storeLimits_;
    std::unique_ptr<AppleSubscriptions> apple_;

    bool showWireGuard_ = false;
    QMetaObject::Connection linkSubscription_;
    QMetaObject::Connection lifecycleObserver_;
    QTimer statusTimer_;
    QTimer minuteTimer_;
};

} // namespace lumivane
