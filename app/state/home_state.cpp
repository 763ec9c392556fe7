/*
 * Builds the home screen's state from its parts, which all share one HomeLife and one pair of
 * message lines, and wires their signals so polls, WireGuard changes and library changes reach the
 * tray, the WireGuard page and the latency results. initState mounts the screen and starts `init`,
 * which restores the sign-in, the WireGuard records and the saved settings in that order, then
 * marks the screen loaded and starts the timers; dispose stops the parts once. The remaining
 * methods carry out the user's commands: refreshing everything, opening an update or the tariffs,
 * web and store purchases, logout, deletion and removing a subscription. Each coroutine checks
 * after every wait that the object still exists and is mounted.
 */
#include "state/home_state.h"

#include "common/build_settings.h"
#include "common/errors.h"
#include "common/log.h"
#include "domain/saved_form.h"
#include "domain/tariff_offer.h"
#include "services/app_update_platform.h"
#include "state/permission_reminder.h"

#include <QDir>
#include <QPointer>

#include <algorithm>
#include <iterator>

namespace lumivane {
namespace {

constexpr const char* loginRestoreFailed = "Не удалось восстановить вход. Повторите вход по email.";

// The probe holds the channel by reference and forwards its arguments unchanged as one
// measureLatency request per call.
ServerLatency::Probe latencyProbe(NativeVpn& vpn) {
    return [&vpn](Json arguments) {
        return vpn.invoke(vpn_channel::method::measureLatency, arguments);
    };
}

// A channel reply that should be a boolean: anything else counts as false.
bool replyFlag(const Json& reply) {
    // Only a JSON boolean is read, so a reply of 1 or of the string "true" still gives false.
    return reply.is_boolean() && reply.get<bool>();
}

} // namespace

// Parts are handed references to one another and to life_ and messages_, so they share one view of
// the mount state and one error line. Closures capture this, so the help flow and the WireGuard
// page call back into HomeState's own methods. Without injected update sources, the platform's are
// used.
HomeState::HomeState(HomeDependencies dependencies, QObject* parent)
    : QObject(parent), storage_(dependencies.storage), linkStream_(dependencies.links),
      presenter_(dependencies.presenter), lifecycle_(dependencies.lifecycle),
      vpn_(dependencies.vpnChannel, dependencies.vpnLimits),
      wireGuard_(vpn_, dependencies.storage, std::move(dependencies.wireGuardClock),
                 dependencies.wireGuardLimits),
      messages_(life_), library_(dependencies.storage, messages_, life_),
      latency_(latencyProbe(vpn_), life_), actions_(messages_, life_),
      connection_({vpn_, wireGuard_, dependencies.storage, dependencies.presenter, library_,
                   latency_, messages_, life_}),
      push_(dependencies.push, vpn_, std::move(dependencies.pushTiming)),
      account_({dependencies.storage, vpn_, wireGuard_, dependencies.presenter, library_,
                connection_, messages_, life_, &push_}),
      help_({account_, connection_, library_, messages_, dependencies.presenter, life_,
             [this] { return openLumivaneAccess(); }, build_settings::supportEmail}),
      links_({library_, connection_, actions_, messages_, life_, std::move(dependencies.download)}),
      wireGuardPage_({wireGuard_, account_.api(), dependencies.storage,
                      [this] { return connection_.killSwitch(); },
                      [this] { return life_.directDistribution; }, dependencies.wireGuardClock,
                      [this] { return presenter_.chooseWireGuardFile(); },
                      [this] { return refreshAll(); }}),
      tray_({dependencies.trayChannel, library_, connection_, actions_, wireGuard_, messages_,
             life_, dependencies.trayLimit, &wireGuardPage_}),
      updates_(std::make_unique<AppUpdates>(
          dependencies.updateSources ? dependencies.updateSources(vpn_, dependencies.storage)
                                     : platformUpdateSources(vpn_, dependencies.storage))),
      success_(dependencies.successDuration), openUrl_(std::move(dependencies.openUrl)),
      webHost_(std::move(dependencies.webHost)), purchases_(dependencies.purchases),
      storeLimits_(dependencies.storeLimits) {
    statusTimer_.setInterval(dependencies.statusInterval);
    minuteTimer_.setInterval(dependencies.minuteInterval);
    // Each status tick polls the connection; both timers are started only in `init`, after
    // loading, so no tick fires before the settings are in.
    connect(&statusTimer_, &QTimer::timeout, this, [this] { connection_.pollStatus(); });
    connect(&minuteTimer_, &QTimer::timeout, this, &HomeState::onMinuteTimer);
    // Every poll, and every change the tray shows, may change the tray's menu.
    connect(&connection_, &ConnectionControl::polled, this, [this] {
        // maintainWireGuard does nothing while unmounted and logs its own failures, so nothing
        // escapes into this slot.
        maintainWireGuard();
        tray_.update();
    });
    // A transition starting or ending enables or disables the VLESS commands.
    connect(&wireGuard_, &WireGuardRuntime::changed, this, [this] {
        // Signals that arrive after dispose leave the tray alone.
        if (life_.mounted)
            tray_.update();
    });
    // The tray shows the WireGuard page's selection and follows its actions.
    connect(&wireGuardPage_, &WireGuardPage::changed, this, [this] {
        if (life_.mounted)
            tray_.update();
    });
    // Sign-in changes reach the WireGuard page directly, without passing through HomeState.
    connect(&account_, &AccountSession::changed, &wireGuardPage_, &WireGuardPage::accountChanged);
    // The WireGuard page polls on the status poll's tick, with the status that poll read.
    connect(&connection_, &ConnectionControl::wireGuardRead, &wireGuardPage_,
            &WireGuardPage::takeStatus);
    // Each time the user actions report idle, the connect links are imported again.
    connect(&actions_, &UserActions::idle, this, [this] { links_.importConnectLinks(); });
    // A user's own subscription that stops working leads to the account.
    connection_.setFailureHandler([this] { return help_.offerAfterFailure(); });
    // Latency results are kept only for servers still saved.
    connect(&library_, &SubscriptionLibrary::changed, this,
            [this] { latency_.retain(library_.subscriptions()); });
    // The account's confirmation of a purchase supplies the title and text for the same success
    // path as store purchases.
    connect(&account_, &AccountSession::purchaseConfirmed, this, &HomeState::showPurchaseSuccess);
}

// A HomeState destroyed while still mounted stops its parts and timers; one already disposed skips
// this, because dispose only runs for a mounted screen.
HomeState::~HomeState() {
    if (life_.mounted)
        dispose();
}

void HomeState::initState() {
    // mounted is set before anything starts, because the parts and announce check it. init runs
    // until its first wait and continues as each wait resumes.
    life_.mounted = true;
    latency_.start();
    tray_.start();
    lifecycleObserver_ = connect(&lifecycle_, &AppLifecycle::stateChanged, this,
                                 &HomeState::didChangeAppLifecycleState);
    linkSubscription_ =
        connect(&linkStream_, &LinkStream::link, &links_, &LinkImport::receiveConnectLink);
    init();
}

// Clearing mounted first makes every pending coroutine stop at its next check and turns announce
// into a no-op; a second call returns at once.
void HomeState::dispose() {
    if (!life_.mounted)
        return;
    life_.mounted = false;
    success_.stop();
    account_.dispose();
    wireGuardPage_.stop();
    tray_.stop();
    latency_.stop();
    updates_->dispose();
    // apple_ exists only once appleSubscriptions() has created it.
    if (apple_)
        apple_->dispose();
    // The link and lifecycle connections made in initState are cut, so a later link or resume
    // reaches nothing.
    disconnect(linkSubscription_);
    push_.dispose();
    statusTimer_.stop();
    minuteTimer_.stop();
    disconnect(lifecycleObserver_);
}

void HomeState::didChangeAppLifecycleState(const QString& state) {
    // On return to the foreground this polls the status, refreshes the account and the linked
    // subscriptions, renews push and resumes the WireGuard page. The update check runs only once
    // the settings are loaded.
    if (state != QStringLiteral("resumed"))
        return;
    connection_.pollStatus();
    account_.refresh();
    links_.retrySubscriptionRefreshes();
    if (life_.loaded)
        updates_->check();
    account_.ensurePush(true);
    wireGuardPage_.resumed();
}

void HomeState::onMinuteTimer() {
    // The minute tick repeats the resume's account, linked-subscription and push work, without its
    // status poll or update check.
    account_.refresh();
    links_.retrySubscriptionRefreshes();
    account_.ensurePush();
}

void HomeState::setShowWireGuard(bool show) {
    // Announcing before the poll switches the view at once; the poll's result arrives after.
    showWireGuard_ = show;
    announce();
    connection_.pollStatus();
}

void HomeState::announce() {
    if (life_.mounted)
        Q_EMIT changed();
}

QCoro::Task<void> HomeState::init() {
    // self turns null if HomeState is destroyed during a wait, so each resumption checks it before
    // touching members.
    QPointer<HomeState> self(this);

    try {
        auto loading = account_.load();
        co_await std::move(loading);
        // The WireGuard runtime gets the account's API only when the sign-in loaded. A failure is
        // logged and shown on the error line, and the rest of the start still runs.
        if (self)
            wireGuard_.setApi(&account_.api());
    } catch (...) {
        logSwallowed(logStore(), "restoring the sign-in", std::current_exception());
        if (self)
            messages_.setError(loginRestoreFailed);
    }
    // The start stops here and after each later step if the object was destroyed or disposed in
    // the meantime.
    if (!self || !life_.mounted)
        co_return;

    co_await restoreWireGuard();
    if (!self || !life_.mounted)
        co_return;

    co_await restoreSettings();
    if (!self || !life_.mounted)
        co_return;

    // From here on, work that waits for loaded settings may run.
    life_.loaded = true;
    wireGuardPage_.start();
    announce();
    tray_.update();
    updates_->start();
    showPermissionReminderWhenDue(
        {vpn_, lifecycle_, presenter_, [self] { return self && self->life_.mounted; }});
    links_.importConnectLinks();
    statusTimer_.start();
    minuteTimer_.start();

    // A signed-in user is asked for the data disclosure if it was not yet given; without consent
    // there is no account refresh and no push setup.
    if (account_.signedIn()) {
        if (!connection_.dataConsent())
            co_await connection_.ensureDataConsent();
        if (!self || !life_.mounted || !connection_.dataConsent())
            co_return;
        account_.refresh();
        account_.ensurePush();
    }
}

QCoro::Task<void> HomeState::restoreWireGuard() {
    // A failure is only logged, so the start goes on to the settings.
    try {
        auto restoring = wireGuard_.restore();
        co_await std::move(restoring);
    } catch (...) {
        logSwallowed(logStore(), "restoring the WireGuard records", std::current_exception());
    }
}

QCoro::Task<void> HomeState::maintainWireGuard() {
    if (!life_.mounted)
        co_return;
    try {
        // Upkeep failures are logged under the tunnel log and never reach the caller.
        auto upkeep = wireGuard_.maintain(&account_.api());
        co_await std::move(upkeep);
    } catch (...) {
        logSwallowed(logTunnel(), "WireGuard upkeep", std::current_exception());
    }
}

// Each saved value stands alone: one that cannot be read is reported and the others are still
// restored, so a damaged list does not also cost the kill switch, the disclosure answer or the
// host's answers.
QCoro::Task<void> HomeState::restoreSettings() {
    QPointer<HomeState> self(this);

    // readable turns false if any step reports an unreadable value. Each later co_await stands
    // left of &&, so it always runs: a library read of false followed by a kill switch read of
    // true gives true && false, which is false.
    bool readable = co_await library_.restore();
    if (!self || !life_.mounted)
        co_return;

    readable = co_await connection_.restoreKillSwitch() && readable;
    if (!self || !life_.mounted)
        co_return;

    try {
        // If the channel fails, the app counts as store-distributed, which starts the store
        // subscriptions below.
        life_.directDistribution =
            replyFlag(co_await vpn_.invoke(vpn_channel::method::isDirectDistribution));
    } catch (...) {
        logSwallowed(logChannel(), "asking how the app was distributed", std::current_exception());
        if (self)
            life_.directDistribution = false;
    }
    if (!self || !life_.mounted)
        co_return;
    // Store subscriptions start only for a build not distributed directly.
    if (!life_.directDistribution)
        appleSubscriptions().start();

    readable = co_await connection_.restoreDataConsent() && readable;
    if (!self || !life_.mounted)
        co_return;

    co_await connection_.pollStatus();
    if (!self || !life_.mounted)
        co_return;

    try {
        // On failure tv keeps its earlier value.
        life_.tv = replyFlag(co_await vpn_.invoke(vpn_channel::method::isTv));
    } catch (...) {
        // Not a TV, as far as anyone can tell.
        logSwallowed(logChannel(), "asking whether this is a TV", std::current_exception());
    }
    if (!self || !life_.mounted)
        co_return;

    if (const auto copy = storage_.damagedCopy()) {
        // The card shows four lines: the home folder as "~" keeps the whole name in view.
        QString shown = *copy;
        const QString home = QDir::homePath() + QLatin1Char('/');
        if (shown.startsWith(home))
            shown = QStringLiteral("~/") + shown.mid(home.size());
        messages_.setError(
            std::string(savedFormMessage) +
            ". Всё, что удалось прочитать, восстановлено; копия файла: " + shown.toStdString());
    } else if (!readable) {
        // The damaged-copy message already covers unreadable values; otherwise only the plain
        // message shows.
        messages_.setError(std::string(savedFormMessage));
    }
}

// Starts the forced update check, the account refresh and one refresh per linked non-Lumivane
// subscription with an address, then awaits them in that order. The first failure is rethrown only
// after all of them and the update check have finished; later failures are only logged.
QCoro::Task<void> HomeState::refreshAll() {
    // The manual update check runs beside the refreshes and is awaited last, also after a
    // failed refresh.
    auto updateCheck = updates_->check(true);
    // Copies: a refresh that finishes at once puts its result in the list being read.
    std::vector<Subscription> linked;
    std::copy_if(library_.subscriptions().begin(), library_.subscriptions().end(),
                 std::back_inserter(linked),
                 [](const Subscription& s) { return !s.lumivane() && s.url(); });
    std::vector<QCoro::Task<void>> running;
    running.push_back(account_.refresh(false, true));
    for (auto& subscription : linked)
        running.push_back(links_.refreshLinkedSubscription(std::move(subscription), true));

    std::exception_ptr failure;
    for (auto& task : running) {
        try {
            co_await std::move(task);
        } catch (...) {
            if (!failure)
                failure = std::current_exception();
            else
                logSwallowed(logApi(), "another refresh of the same round",
                             std::current_exception());
        }
    }
    co_await std::move(updateCheck);
    if (failure)
        std::rethrow_exception(failure);
}

QCoro::Task<void> HomeState::openUpdate() {
    // With no offer nothing opens.
    const auto& offer = updates_->offer();
    if (!offer)
        co_return;
    const std::string url = offer->url;
    // A missing opener counts as failure. The link is shown as text and QR code only when no
    // browser opened it and the screen is still mounted.
    if (openUrl_ && openUrl_(QUrl(QString::fromStdString(url))))
        co_return;
    if (!life_.mounted)
        co_return;
    auto showing = presenter_.showUpdateLink(url);
    co_await std::move(showing);
}

QCoro::Task<void> HomeState::openLumivaneAccess() {
    // A signed-out user is sent to sign in instead, and the tariffs do not open after it.
    if (!account_.signedIn()) {
        co_await account_.login(true, life_.tv);
        co_return;
    }
    QPointer<HomeState> self(this);
    CheckoutRequest request;
    if (!life_.directDistribution) {
        // A store build sells through the store's own page.
        request.directDistribution = false;
        request.store = &appleSubscriptions();
        presenter_.showCheckout(std::move(request));
        co_return;
    }
    request.directDistribution = life_.directDistribution;
    // Both closures hold a QPointer, so a tariff page that outlives HomeState gets a FormatError
    // instead of a call on a destroyed object.
    request.loadPlans = [self]() -> QCoro::Task<Json> {
        if (!self)
            throw FormatError("Не удалось загрузить тарифы.");
        auto asking = self->account_.api().request("/tariffs", "GET", std::nullopt, true);
        const Json answer = co_await std::move(asking);
        Json plans = Json::array();
        // tariffList picks the entries from the answer; they are moved into a JSON array for the
        // page.
        std::vector<Json> listed = tariffList(answer);
        for (auto& tariff : listed)
            plans.push_back(std::move(tariff));
        co_return plans;
    };
    request.openPayment = [self](std::string address) -> QCoro::Task<void> {
        if (!self)
            throw FormatError("Не удалось открыть страницу оплаты.");
        auto opening = self->openWebPayment(std::move(address));
        co_await std::move(opening);
    };
    presenter_.showCheckout(std::move(request));
}

QCoro::Task<void> HomeState::openWebPayment(std::string address) {
    // The watch records the start time, the account subscription's current expiry and the device
    // before the browser opens. Without an account subscription, expiresBefore stays unset.
    PaymentWatch watch;
    watch.startedAt = QDateTime::currentDateTime();
    if (const Subscription* account = account_.accountSubscription())
        watch.expiresBefore = account->usage().expires();
    watch.deviceId = account_.deviceId();
    account_.watchPayment(std::move(watch));
    const QUrl url(QString::fromStdString(address));
    // If no browser opens, the watch is dropped and the page gets an error naming the web host.
    if (!openUrl_ || !openUrl_(url)) {
        account_.stopWatchingPayment();
        throw FormatError("Не удалось открыть " + webHost_ + ".");
    }
    co_return;
}

void HomeState::showPurchaseSuccess(const QString& title, const QString& text) {
    if (!life_.mounted)
        return;
    // The tariff page closes only when nothing is above it; the WireGuard view is left and the
    // title and text go to success_.
    if (presenter_.checkoutOnTop())
        presenter_.closeCheckout();
    showWireGuard_ = false;
    announce();
    success_.show(title, text);
}

AppleSubscriptions& HomeState::appleSubscriptions() {
    // Created on the first call; every later call returns the same object.
    if (!apple_) {
        QPointer<HomeState> self(this);
        AppleSubscriptions::Dependencies store{account_.api(), vpn_, purchases_, {}, {}, {}};
        store.limits = storeLimits_;
        // The confirmation refreshes the account and fails when an access error remains after the
        // refresh.
        store.onConfirmed = [self]() -> QCoro::Task<void> {
            if (!self)
                co_return;
            auto refreshing = self->account_.refresh(false, true);
            co_await std::move(refreshing);
            if (self && self->account_.accessError())
                throw std::logic_error("Access refresh failed");
        };
        store.onSucceeded = [this](ApplePurchaseSuccess success) {
            applePurchaseSucceeded(success);
        };
        apple_ = std::make_unique<AppleSubscriptions>(std::move(store));
        // The home screen offers buying only while the store allows it.
        connect(apple_.get(), &AppleSubscriptions::changed, this, &HomeState::announce);
    }
    return *apple_;
}

void HomeState::applePurchaseSucceeded(ApplePurchaseSuccess success) {
    if (!life_.mounted)
        return;
    const Subscription* account = account_.accountSubscription();
    std::string text;
    const Json capabilities = account_.capabilities();
    const auto wireGuard =
        capabilities.is_object() ? capabilities.find("wireguard_available") : capabilities.end();
    // The checks run in order: active access first, then WireGuard marked available, otherwise the
    // VLESS limit line. A sandbox restore with active access gives the title "Подписка
    // восстановлена" and the text "Тестовая покупка подтверждена. Доступ обновлён — можно
    // подключаться."
    if (account && account->accessState() == "active")
        text = "Доступ обновлён — можно подключаться.";
    else if (wireGuard != capabilities.end() && wireGuard->is_boolean() && wireGuard->get<bool>())
        text = "Используйте WireGuard — трафик безлимитный.";
    else
        text = "Проверьте обновлённый лимит и дату сброса VLESS.";
    if (success.sandbox)
        text = "Тестовая покупка подтверждена. " + text;
    showPurchaseSuccess(success.restored ? QStringLiteral("Подписка восстановлена")
                                         : QStringLiteral("Тариф активирован"),
                        QString::fromStdString(text));
}

QCoro::Task<void> HomeState::confirmAccountLogout() {
    QPointer<HomeState> self(this);
    const bool confirmed = co_await presenter_.confirmLogout();
    // Logout runs only after confirmation, while still mounted, and through actions_.guard.
    if (!self || !confirmed || !life_.mounted)
        co_return;
    co_await actions_.guard([this] { return account_.logout(); });
}

QCoro::Task<void> HomeState::requestAccountDeletion() {
    QPointer<HomeState> self(this);
    const bool confirmed = co_await presenter_.confirmDeletion();
    // Deletion is requested only after confirmation, while still mounted, and through
    // actions_.guard.
    if (!self || !confirmed || !life_.mounted)
        co_return;
    co_await actions_.guard([this] { return account_.requestDeletion(); });
}

QCoro::Task<void> HomeState::removeSubscription(int index) {
    // Removal moves the selection to the first card; while a connection is wanted the running
    // server would no longer be the one on screen.
    if (connection_.wantsConnection() || index < 0 ||
        index >= static_cast<int>(library_.subscriptions().size()))
        co_return;
    // The card is removed in memory first, then the list is saved; a failed save passes to the
    // caller.
    library_.remove(index);
    auto saving = library_.persist();
    co_await std::move(saving);
}

} // namespace lumivane
