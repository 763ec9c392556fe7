/*
 * Turns the shared HomeState into what the home screen shows and routes its buttons back into that
 * state. The constructor subscribes to each part of the state and re-emits the matching screen
 * signals. It rebuilds the list rows through buildRows and HomeListModel::update, and announces
 * new error and notice texts once each. Most getters derive their text on demand from the
 * connection, account and access card, using the injected clock. Actions check busy() and the
 * other conditions the rows show, then run through state_.guard or, for actions that report their
 * own failures, through settle.
 */
#include "ui/home_view_model.h"

#include "domain/access_presentation.h"
#include "domain/connection_texts.h"
#include "domain/labels.h"
#include "domain/platform_words.h"
#include "domain/subscription_card_texts.h"
#include "domain/whitespace.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QSet>
#include <QUrl>

#include <algorithm>

namespace lumivane {
namespace {

// Converts with QString::fromStdString, which reads the bytes as UTF-8.
QString qs(const std::string& text) {
    return QString::fromStdString(text);
}

// Awaits an action started from a button whose failure has already reached the screen (or has
// nowhere to go), so nothing is left unobserved.
QCoro::Task<void> settle(QCoro::Task<void> task) {
    // Only std::exception is caught here; anything else thrown still leaves the task.
    try {
        co_await std::move(task);
    } catch (const std::exception&) {
    }
}

// A card figure becomes a map with "label" and "value" for the delegate.
QVariantMap figure(const CardFigure& value) {
    return {{QStringLiteral("label"), qs(value.label)}, {QStringLiteral("value"), qs(value.value)}};
}

} // namespace

// ---- view model ----

HomeViewModel::HomeViewModel(HomeState& state, QString websiteUrl, QObject* parent, Clock clock,
                             UrlOpener opener)
    : QObject(parent), state_(state), websiteUrl_(std::move(websiteUrl)), clock_(std::move(clock)),
      opener_(std::move(opener)), list_(new HomeListModel(this)) {
    // The rows read the list, the latency results, the connection (servers cannot be switched
    // while connecting), the running action and the account (dates may be stale).
    connect(&state_.library(), &SubscriptionLibrary::changed, this, [this] {
        // A list change alters the rows, the list-level properties and the panel, which names the
        // chosen subscription.
        rebuildRows();
        Q_EMIT listChanged();
        Q_EMIT panelChanged(); // the panel names the chosen subscription
    });
    // Latency results only change row texts, so nothing else is re-emitted.
    connect(&state_.latency(), &LatencyBoard::changed, this, &HomeViewModel::rebuildRows);
    connect(&state_.actions(), &UserActions::changed, this, [this] {
        rebuildRows();
        Q_EMIT panelChanged();
    });
    // The help button and the access card read the connection and the account too.
    connect(&state_.connection(), &ConnectionControl::changed, this, [this] {
        // A connection change alters which rows are enabled, the panel, and the help and access
        // texts, so messages are announced again.
        rebuildRows();
        Q_EMIT panelChanged();
        Q_EMIT messagesChanged();
        announceMessages();
    });
    connect(&state_.account(), &AccountSession::changed, this, [this] {
        // The account drives card dates, the sign-in texts and the access card message.
        rebuildRows();
        Q_EMIT accountChanged();
        Q_EMIT messagesChanged();
        announceMessages();
    });
    connect(&state_.push(), &SubscriptionPush::changed, this, &HomeViewModel::pushChanged);
    // The push check reads the account as well as the push state, so either change re-emits
    // pushChanged.
    connect(&state_.account(), &AccountSession::changed, this, &HomeViewModel::pushChanged);
    connect(&state_.messages(), &HomeMessages::changed, this, [this] {
        Q_EMIT messagesChanged();
        announceMessages();
    });
    connect(&state_.tray(), &TrayMirror::changed, this, [this] {
        Q_EMIT panelChanged();
        Q_EMIT screenChanged();
    });
    connect(&state_.wireGuard(), &WireGuardRuntime::changed, this,
            [this] { Q_EMIT panelChanged(); });
    connect(&state_, &HomeState::changed, this, [this] {
        // Builds deferred by rebuildRows run once loading completes. rebuildRows runs before
        // shownLoaded_ turns true, so this first build announces no cards.
        if (rowsWaiting_ && loaded())
            rebuildRows();
        // Cards on the list by the time it is loaded were restored, not added.
        shownLoaded_ = loaded();
        Q_EMIT screenChanged();
    });
    // The first build and announcement cover whatever the state already holds, so an existing
    // error is emitted once at start.
    rebuildRows();
    shownLoaded_ = loaded();
    announceMessages();
}

QDateTime HomeViewModel::now() const {
    // When a clock is given, it replaces the system time for every date shown in the rows and the
    // access card.
    return clock_ ? clock_() : QDateTime::currentDateTime();
}

void HomeViewModel::rebuildRows() {
    // Restoring the saved state changes the list, the connection and the account one after the
    // other; with thousands of servers each build of the rows costs milliseconds, and none of
    // them is shown before the list is loaded. They are built once then.
    rowsWaiting_ = !loaded();
    if (rowsWaiting_)
        return;
    // Card keys are taken before update replaces the rows, to tell which cards are new.
    QSet<QString> previousCards;
    for (const HomeListRow& row : list_->rows())
        if (row.kind == HomeListRow::Kind::Card)
            previousCards.insert(row.key);
    list_->update(buildRows());
    // Cards restored at start-up are not news; only those arriving in a list already shown.
    if (!shownLoaded_)
        return;
    const auto& rows = list_->rows();
    // Only the first new card is reported, by its row index. For rows [card-a, server-a-0, card-b]
    // where card-b is new, the signal carries 2.
    for (std::size_t i = 0; i < rows.size(); ++i) {
        if (rows[i].kind == HomeListRow::Kind::Card && !previousCards.contains(rows[i].key)) {
            Q_EMIT subscriptionAdded(static_cast<int>(i));
            break;
        }
    }
}

void HomeViewModel::announceMessages() {
    const QString error = errorText();
    const QString notice = accessMessage();
    // A text is announced only when it is non-empty and differs from the last one seen. The same
    // error reported twice in a row emits once, but after it clears, a repeat emits again because
    // shownError_ was reset to empty. An error goes out before a notice.
    const bool newError = !error.isEmpty() && error != shownError_;
    const bool newNotice = !notice.isEmpty() && notice != shownNotice_;
    shownError_ = error;
    shownNotice_ = notice;
    if (newError)
        Q_EMIT messageShown(error);
    if (newNotice)
        Q_EMIT messageShown(notice);
}

namespace {

// Gathers what the connection texts need; without a current subscription the name stays empty.
ConnectionView connectionView(const HomeState& state) {
    ConnectionView view;
    view.networkReason = state.connection().networkReason();
    view.vlessState = state.connection().stateName();
    view.wireGuardState = state.connection().wireGuardState();
    if (const Subscription* current = state.library().current())
        view.subscriptionName = current->name();
    return view;
}

} // namespace

QString HomeViewModel::panelTitle() const {
    return qs(lumivane::panelTitle(connectionView(state_)));
}

QString HomeViewModel::panelSubtitle() const {
    return qs(lumivane::panelSubtitle(connectionView(state_)));
}

// Messages come from the state and from the host in the words they were written in.
QString HomeViewModel::errorText() const {
    // No error gives an empty string, which announceMessages treats as nothing to show.
    return qs(platformWords(state_.messages().errorText().value_or(std::string())));
}

QString HomeViewModel::powerLabel() const {
    return qs(powerButtonLabel(connectionView(state_)));
}

bool HomeViewModel::powerTransitional() const {
    return powerButtonTransitional(connectionView(state_));
}

QString HomeViewModel::systemNote() const {
    return qs(platformWords("Системный VPN Lumivane. При первом подключении разрешите добавление "
                            "VPN-конфигурации в macOS."));
}

QString HomeViewModel::killSwitchNote() const {
    return qs(platformWords("Системный VPN блокирует обычный интернет при обрыве. Lumivane и "
                            "уведомления Apple остаются доступны."));
}

bool HomeViewModel::helpVisible() const {
    const ConnectionControl& connection = state_.connection();
    // Help is offered for a status error only while not connected.
    return connection.statusError() && !connection.connected();
}

QString HomeViewModel::helpLabel() const {
    if (state_.account().signedIn())
        return QStringLiteral("Разобраться с подключением");
    if (state_.account().hasSavedAccount())
        return QStringLiteral("Восстановить вход по email");
    return QStringLiteral("Получить доступ по email");
}

bool HomeViewModel::signInVisible() const {
    return !state_.account().signedIn();
}

QString HomeViewModel::signInTitle() const {
    return state_.account().hasSavedAccount() ? QStringLiteral("Восстановите вход в Lumivane")
                                              : QStringLiteral("Подключитесь к Lumivane");
}

QString HomeViewModel::signInText() const {
    if (state_.account().hasSavedAccount())
        return QStringLiteral("Подписка сохранена на этом устройстве. Войдите снова по email, "
                              "чтобы обновить её данные. Повторно получать доступ не нужно.");
    return QStringLiteral(
        "Войдите по email, чтобы получить доступ и видеть свою подписку на всех устройствах.");
}

QString HomeViewModel::signInButton() const {
    return state_.account().hasSavedAccount() ? QStringLiteral("Восстановить вход")
                                              : QStringLiteral("Получить доступ");
}

QString HomeViewModel::settingsSignInButton() const {
    return state_.account().hasSavedAccount() ? QStringLiteral("Восстановить вход по email")
                                              : QStringLiteral("Получить доступ по email");
}

AccessCardContent homeAccessContent(HomeState& state, const QDateTime& now) {
    const AccountSession& account = state.account();
    AccessCardInputs inputs;
    // A saved but signed-out account feeds no subscription into the access card.
    inputs.account = account.signedIn() ? account.accountSubscription() : nullptr;
    inputs.wireGuardConnected =
        state.connection().wireGuardState() == std::optional<std::string>("connected");
    inputs.canPurchaseAccess = homeCanPurchase(state);
    inputs.directDistribution = state.directDistribution();
    inputs.noticeText = state.messages().noticeText();
    inputs.now = now;
    return accessCardContent(inputs);
}

bool homeCanPurchase(HomeState& state) {
    return canPurchaseAccess(state.account().capabilities(), state.directDistribution(),
                             state.storePurchaseEnabled());
}

AccessCardContent HomeViewModel::accessCard() const {
    return homeAccessContent(state_, now());
}

bool HomeViewModel::canPurchase() const {
    return homeCanPurchase(state_);
}

QString HomeViewModel::accessMessage() const {
    const auto message = accessCard().message;
    // No message in the access card gives an empty string, which announceMessages ignores.
    return message ? qs(platformWords(*message)) : QString();
}

bool HomeViewModel::accessRestricted() const {
    const AccountSession& account = state_.account();
    // A restriction applies only to a signed-in account, judged at the injected time.
    return account.signedIn() && accountRestriction(account.accountSubscription(), now());
}

bool HomeViewModel::accessChooseTariff() const {
    return accessCard().chooseTariff;
}

bool HomeViewModel::accessUseWireGuard() const {
    return accessCard().useWireGuard;
}

QString HomeViewModel::footer() const {
    return qs(killSwitchFooter(state_.connection().killSwitch()));
}

QString HomeViewModel::accountLine() const {
    const AccountSession& account = state_.account();
    // The email wins when known; otherwise the line says whether the account is signed in, saved,
    // or absent.
    if (account.email())
        return qs(*account.email());
    if (account.signedIn())
        return QStringLiteral("Вход выполнен");
    return account.hasSavedAccount() ? QStringLiteral("Сохранённая подписка — требуется вход")
                                     : QStringLiteral("Без аккаунта Lumivane");
}

std::vector<HomeListRow> HomeViewModel::buildRows() const {
    std::vector<HomeListRow> rows;
    const SubscriptionLibrary& library = state_.library();
    const LatencyBoard& latencyBoard = state_.latency();
    const auto& subscriptions = library.subscriptions();
    const QDateTime time = now();
    const bool busy = this->busy();
    const bool wantsConnection = state_.connection().wantsConnection();
    // Server rows are disabled while any action runs or the tunnel is connecting, the same
    // condition selectServer checks.
    const bool rowsEnabled =
        !busy && state_.connection().tunnelState() != vpn_channel::TunnelState::Connecting;
    const int selected = library.selectedSubscription();
    for (int s = 0; s < static_cast<int>(subscriptions.size()); ++s) {
        const Subscription& subscription = subscriptions[static_cast<std::size_t>(s)];
        const QString id = qs(subscription.id());
        const bool isSelected = s == selected;
        const bool expanded = library.expanded(s);
        const bool measuring = latencyBoard.measuring(subscription);
        const auto& nodes = subscription.nodes();
        const SubscriptionCardTexts texts =
            subscriptionCardTexts(subscription, state_.account().stale(), time);
        // A collapsed card closes its group; when expanded, its last server row or the "no
        // servers" row is last instead.
        const bool lastRowIsCard = !expanded;

        // Used, limit and valid-until are always shown; the traffic reset is added only when the
        // subscription has one.
        QVariantList figures{figure(texts.used), figure(texts.limit), figure(texts.validUntil)};
        if (texts.trafficReset)
            figures.append(figure(*texts.trafficReset));

        HomeListRow card;
        card.kind = HomeListRow::Kind::Card;
        card.subscription = s;
        card.key = QStringLiteral("card-") + id;
        // Card keys and button keys use the subscription id, so the same card keeps its row and
        // its buttons across rebuilds even when its index moves. A missing progress is sent as
        // -1.0.
        card.values = {
            {QStringLiteral("name"), qs(subscription.name())},
            {QStringLiteral("selected"), isSelected},
            {QStringLiteral("expanded"), expanded},
            {QStringLiteral("last"), lastRowIsCard},
            {QStringLiteral("expandKey"), QStringLiteral("expand-") + id},
            {QStringLiteral("expandTooltip"),
             expanded ? QStringLiteral("Свернуть серверы") : QStringLiteral("Показать серверы")},
            {QStringLiteral("measureKey"), QStringLiteral("measure-") + id},
            {QStringLiteral("measureTooltip"), QStringLiteral("Измерить задержку серверов")},
            {QStringLiteral("measuring"), measuring},
            {QStringLiteral("measureEnabled"), !measuring && !nodes.empty()},
            {QStringLiteral("refreshVisible"),
             subscription.url().has_value() || subscription.lumivane()},
            // The service's subscription refreshes with the account (signing in first when
            // signed out).
            {QStringLiteral("refreshEnabled"),
             !busy && (subscription.url().has_value() || subscription.lumivane())},
            {QStringLiteral("refreshTooltip"), QStringLiteral("Обновить")},
            {QStringLiteral("closeTooltip"), subscription.lumivane()
                                                 ? QStringLiteral("Убрать подписку и выйти")
                                                 : QStringLiteral("Удалить подписку")},
            // Leaving the service's subscription is a logout, which this screen does not offer.
            // Removal moves the selection, so no card goes while a connection is wanted.
            {QStringLiteral("closeEnabled"), !subscription.lumivane() && !busy && !wantsConnection},
            {QStringLiteral("figures"), figures},
            {QStringLiteral("progress"), texts.progress ? *texts.progress : -1.0},
            {QStringLiteral("infoLine"), qs(texts.infoLine)},
            {QStringLiteral("infoWarns"), texts.infoWarns},
            {QStringLiteral("accessEndedLine"),
             texts.accessEndedLine ? qs(*texts.accessEndedLine) : QString()},
        };
        rows.push_back(std::move(card));
        if (!expanded)
            continue;
        // An expanded card with no servers gets one row carrying the text and closing the group.
        if (nodes.empty()) {
            HomeListRow empty;
            empty.kind = HomeListRow::Kind::NoServers;
            empty.subscription = s;
            empty.key = QStringLiteral("empty-") + id;
            empty.values = {
                {QStringLiteral("text"), QStringLiteral("В подписке пока нет серверов")},
                {QStringLiteral("selected"), isSelected},
                {QStringLiteral("last"), true}};
            rows.push_back(std::move(empty));
            continue;
        }
        const int last = static_cast<int>(nodes.size()) - 1;
        // The stored node index is clamped into range. With 3 servers, 7 becomes 2 and -1 becomes
        // 0. The list is non-empty here, so last is at least 0.
        const int chosen = std::clamp(library.selectedNode(), 0, last);
        for (int n = 0; n <= last; ++n) {
            // Only the selected subscription shows a chosen server.
            const bool chosenServer = isSelected && n == chosen;
            const Node& server = nodes[static_cast<std::size_t>(n)];
            const std::optional<LatencyText> latency = latencyLabel(latencyBoard.state(server));
            HomeListRow row;
            row.kind = HomeListRow::Kind::Server;
            row.subscription = s;
            row.node = n;
            // Server keys combine the subscription id with the position n, so a server that moves
            // in the list takes the key of its new position.
            row.key = QStringLiteral("server-") + id + QLatin1Char('-') + QString::number(n);
            row.values = {
                {QStringLiteral("name"), qs(server.name())},
                {QStringLiteral("chosen"), chosenServer},
                {QStringLiteral("selected"), isSelected},
                {QStringLiteral("enabled"), rowsEnabled},
                {QStringLiteral("latencyText"), latency ? qs(latency->text) : QString()},
                {QStringLiteral("latencyTooltip"), latency ? qs(latency->tooltip) : QString()},
                {QStringLiteral("last"), n == last},
            };
            rows.push_back(std::move(row));
        }
    }
    return rows;
}

// ---- actions ----

void HomeViewModel::selectTab(bool wireGuard) {
    state_.setShowWireGuard(wireGuard);
}

void HomeViewModel::togglePower() {
    // Uses the same condition the power button shows.
    if (!powerEnabled())
        return;
    // The lambda captures the state, not the view model, so the action it starts does not reach
    // through `this`.
    HomeState* state = &state_;
    state_.guard([state] { return state->toggle(); });
}

void HomeViewModel::signIn() {
    if (busy())
        return;
    HomeState* state = &state_;
    state_.guard([state]() -> QCoro::Task<void> { co_await state->login(); });
}

void HomeViewModel::logout() {
    if (busy() || !state_.account().signedIn())
        return;
    // The logout confirmation reports its own outcome; settle keeps its failure from going
    // unobserved.
    settle(state_.confirmAccountLogout());
}

void HomeViewModel::checkPush() {
    if (!pushCheckVisible() || pushBusy())
        return;
    Q_EMIT pushChanged();
    state_.ensurePush(true);
}

void HomeViewModel::showDevices() {
    if (busy() || !state_.account().signedIn())
        return;
    HomeState* state = &state_;
    state_.guard([state] { return state->devices(); });
}

void HomeViewModel::requestDeletion() {
    if (busy() || !state_.account().signedIn())
        return;
    settle(state_.requestAccountDeletion());
}

void HomeViewModel::openHelp() {
    if (busy())
        return;
    HomeState* state = &state_;
    state_.guard([state] { return state->connectionHelp(); });
}

void HomeViewModel::refreshAccess() {
    if (busy())
        return;
    HomeState* state = &state_;
    state_.guard([state] { return state->refreshAccount(false, true); });
}

void HomeViewModel::chooseTariff() {
    // The access card must offer a tariff choice, while openTariffs below only needs no running
    // action.
    if (busy() || !accessChooseTariff())
        return;
    HomeState* state = &state_;
    state_.guard([state] { return state->openLumivaneAccess(); });
}

void HomeViewModel::openTariffs() {
    if (busy())
        return;
    HomeState* state = &state_;
    state_.guard([state] { return state->openLumivaneAccess(); });
}

void HomeViewModel::useWireGuard() {
    // Switches tabs only when the access card suggests WireGuard.
    if (accessUseWireGuard())
        state_.setShowWireGuard(true);
}

void HomeViewModel::dismissError() {
    state_.messages().clearError();
}

void HomeViewModel::toggleExpanded(int subscription) {
    state_.library().toggleExpanded(subscription);
}

void HomeViewModel::selectServer(int subscription, int node) {
    // The same condition that disables server rows, rechecked because the call can come from QML
    // directly.
    if (busy() || state_.connection().tunnelState() == vpn_channel::TunnelState::Connecting)
        return;
    HomeState* state = &state_;
    state_.guard([state, subscription, node] { return state->selectServer(subscription, node); });
}

void HomeViewModel::refreshSubscription(int subscription) {
    const auto& list = state_.library().subscriptions();
    if (busy() || subscription < 0 || subscription >= static_cast<int>(list.size()))
        return;
    const Subscription& chosen = list[static_cast<std::size_t>(subscription)];
    // The service's subscription refreshes with the account when signed in; signed out, the press
    // becomes a sign-in, which is guarded.
    if (chosen.lumivane()) {
        if (state_.account().signedIn()) {
            // Not guarded, as a linked refresh; it reports its own failure.
            settle(state_.refreshAccount(false, true));
        } else {
            signIn();
        }
        return;
    }
    // A subscription with neither a link nor the service's account has nothing to refresh.
    if (!chosen.url())
        return;
    // Not guarded: a manual refresh runs beside other actions and reports its own failure.
    settle(state_.refreshLinkedSubscription(chosen, true));
}

void HomeViewModel::removeSubscription(int subscription) {
    const auto& list = state_.library().subscriptions();
    // Mirrors the card's closeEnabled and also bounds the index against the current list.
    if (busy() || state_.connection().wantsConnection() || subscription < 0 ||
        subscription >= static_cast<int>(list.size()) ||
        list[static_cast<std::size_t>(subscription)].lumivane())
        return;
    HomeState* state = &state_;
    state_.guard([state, subscription] { return state->removeSubscription(subscription); });
}

void HomeViewModel::measureSubscription(int subscription) {
    const auto& list = state_.library().subscriptions();
    if (subscription < 0 || subscription >= static_cast<int>(list.size()))
        return;
    const Subscription& chosen = list[static_cast<std::size_t>(subscription)];
    // Mirrors measureEnabled: no servers, or a measurement already running, does nothing. busy is
    // not checked.
    if (chosen.nodes().empty() || state_.latency().measuring(chosen))
        return;
    // Not guarded: measuring runs beside the connection actions.
    settle(state_.measureSubscription(chosen));
}

void HomeViewModel::refreshAll() {
    // The flag keeps a second press from starting another refresh until the first ends.
    if (refreshing_)
        return;
    refreshing_ = true;
    Q_EMIT screenChanged();
    showRefreshUntilDone();
}

QCoro::Task<void> HomeViewModel::showRefreshUntilDone() {
    const QPointer<HomeViewModel> self(this);
    // The refresh reports its own failures in the home state.
    auto refresh = settle(state_.refreshAll());
    co_await std::move(refresh);
    // The view model may be destroyed while the refresh runs; then the flag is left alone.
    if (!self)
        co_return;
    refreshing_ = false;
    Q_EMIT screenChanged();
}

void HomeViewModel::rememberScroll(const QString& key, qreal offset) {
    // Offsets are kept per key for the lifetime of the view model.
    scrollOffsets_.insert(key, offset);
}

qreal HomeViewModel::rememberedScroll(const QString& key) const {
    // A key never stored gives 0, the top of the list.
    return scrollOffsets_.value(key, 0);
}

void HomeViewModel::addSubscription(const QString& text) {
    const std::string value = text.toStdString();
    // Whitespace-only input is ignored before any action starts.
    if (isBlank(value))
        return;
    HomeState* state = &state_;
    // The text is captured by value so the action keeps its own copy.
    state_.guard([state, value] { return state->add(value); });
}

void HomeViewModel::setKillSwitch(bool enabled) {
    // Not guarded: the switch has its own rule and reports its own failure, and must neither be
    // dropped while another action runs nor clear that action's error line.
    settle(state_.setKillSwitch(enabled));
}

QString HomeViewModel::clipboardText() const {
    // The clipboard exists only under a QGuiApplication; a plain core application reads as empty.
    if (qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
        return QGuiApplication::clipboard()->text();
    return {};
}

void HomeViewModel::openWebsite() {
    const QUrl url(websiteUrl_);
    // When the opener reports failure, the screen gets a sentence containing the address to copy.
    if (!opener_(url))
        Q_EMIT openFailed(openFailedText(url));
}

} // namespace lumivane
