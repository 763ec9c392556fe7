/*
 * Turns the tab's WireGuardPage and the wider HomeState into the properties and row maps QML binds
 * to, and passes the tab's buttons back to the page or state. Each getter recomputes from the
 * state on every read. The only state held here is the pull flag and the payment opener's busy
 * state, so the one changed signal is what refreshes the tab. Asynchronous actions go through
 * wgSettle, which awaits them and logs anything they throw. The pull and payment flows also refuse
 * a second start while one runs.
 */
#include "ui/wireguard_view_model.h"

#include "common/log.h"
#include "domain/tariff_offer.h"
#include "domain/wireguard_texts.h"
#include "ui/home_view_model.h"
#include "ui/tariff_page_model.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QPointer>

namespace lumivane {
namespace {

QString wgUi(const std::string& text) {
    return QString::fromStdString(text);
}

// Gathers the fields the shared text functions need for the panel's title, subtitle and details.
// vlessConnected compares the connection's state name with "connected" exactly, so every other
// name counts as not connected, transitional ones included.
WireGuardPanelView wgPanelView(const HomeState& state) {
    const WireGuardPage& page = state.wireGuardPage();
    WireGuardPanelView view;
    view.status = page.tunnelStatus();
    view.actionRunning = page.actionRunning();
    view.vlessConnected = state.connection().stateName() == "connected";
    view.actionError = page.actionError();
    view.listError = page.listError();
    view.releasePending = state.wireGuard().releasePending();
    view.preparing = page.preparing();
    view.selectedName = page.selectedProfileName();
    view.hasAccountProfiles = !page.accountProfiles().empty();
    return view;
}

// Falls back to "disconnected" when the status is not an object, has no "state", or holds a
// non-string there. For example, a null status or {"state": 3} both give "disconnected", so
// powerConnected and powerTransitional are then false.
std::string wgTunnelState(const WireGuardPage& page) {
    const Json& status = page.tunnelStatus();
    return status.is_object() && status.contains("state") && status["state"].is_string()
               ? status["state"].get<std::string>()
               : std::string("disconnected");
}

// Awaited so that nothing a button started is left unobserved; its failures are said where it
// ran.
QCoro::Task<void> wgSettle(QCoro::Task<void> task) {
    // Every exception is caught, so none escapes a task a button started without awaiting it. It
    // is logged as swallowed and the coroutine ends normally.
    try {
        co_await std::move(task);
    } catch (...) {
        logSwallowed(logUi(), "a WireGuard tab action", std::current_exception());
    }
}

} // namespace

// permissionView_ takes the card by reference, so permissionCard_ must be built first. The header
// declares the members in this same order, so the initializers run in this order. Both objects
// have this as their Qt parent and are deleted with it.
WireGuardViewModel::WireGuardViewModel(HomeState& state, QObject* parent, Clock clock,
                                       std::chrono::milliseconds settle)
    : QObject(parent), state_(state), page_(state.wireGuardPage()),
      permissionCard_(new PermissionCard(state.vpn(), {}, this)),
      permissionView_(new PermissionCardViewModel(*permissionCard_, this)),
      clock_(std::move(clock)), opening_(
                                    this, settle, [this] { Q_EMIT changed(); },
                                    [this](const QString& text) { Q_EMIT openFailed(text); }) {
    permissionCard_->followLifecycle(state.lifecycle());
    // Four sources feed the single changed signal: the page, the runtime (release pending), the
    // connection (vlessConnected in the panel texts) and the account. A getter that reads anything
    // else will not refresh when that thing changes.
    connect(&page_, &WireGuardPage::changed, this, &WireGuardViewModel::changed);
    connect(&state_.wireGuard(), &WireGuardRuntime::changed, this, &WireGuardViewModel::changed);
    connect(&state_.connection(), &ConnectionControl::changed, this, &WireGuardViewModel::changed);
    connect(&state_.account(), &AccountSession::changed, this, &WireGuardViewModel::changed);
}

QString WireGuardViewModel::panelTitle() const {
    return wgUi(wireGuardPanelTitle(wgPanelView(state_)));
}

QString WireGuardViewModel::panelSubtitle() const {
    return wgUi(wireGuardPanelSubtitle(wgPanelView(state_)));
}

// Only an action error marks the subtitle as an error. A list error does not, although the panel
// texts also receive it.
bool WireGuardViewModel::subtitleError() const {
    return page_.actionError().has_value();
}

QString WireGuardViewModel::panelDetails() const {
    return wgUi(wireGuardPanelDetails(wgPanelView(state_)));
}

bool WireGuardViewModel::powerConnected() const {
    return wgTunnelState(page_) == "connected";
}

// An unknown state string is neither connected nor transitional.
bool WireGuardViewModel::powerTransitional() const {
    const std::string s = wgTunnelState(page_);
    return s == "connecting" || s == "reconnecting" || s == "disconnecting";
}

QString WireGuardViewModel::powerLabel() const {
    return page_.active() ? QStringLiteral("Отключить") : QStringLiteral("Подключить");
}

// Enabled only when no action runs and there is something to do: disconnect an active tunnel, or
// connect a selection the page accepts.
bool WireGuardViewModel::powerEnabled() const {
    return !page_.actionRunning() && (page_.active() || page_.canConnectSelected());
}

bool WireGuardViewModel::actionRunning() const {
    return page_.actionRunning();
}

bool WireGuardViewModel::signedIn() const {
    // Signed in is judged from the page having a device id, not from the account session.
    return page_.deviceId().has_value();
}

// The empty-list hint shows only after loading has finished without error. It never shows while
// preparing, during a refresh, or after a failed fetch.
bool WireGuardViewModel::accountEmptyVisible() const {
    return signedIn() && page_.accountProfiles().empty() && !page_.preparing() &&
           !page_.refreshing() && !page_.listError();
}

QVariantMap WireGuardViewModel::row(const Json& profile, bool local) const {
    // Local and account profiles use separate id schemes. Selection and the active tunnel are
    // matched against these same ids.
    const std::string pageId =
        local ? WireGuardPage::localPageId(profile) : WireGuardPage::accountPageId(profile);
    const bool available = WireGuardPage::available(profile, local);
    // Running needs the tunnel to be active and its id to equal this row's, so a row that is
    // selected but inactive is not running.
    const bool running = page_.active() && page_.activeId() == pageId;
    const std::string name = profile.contains("name") && profile["name"].is_string()
                                 ? profile["name"].get<std::string>()
                                 : std::string();
    QVariantMap map;
    map.insert(QStringLiteral("pageId"), wgUi(pageId));
    // Local rows show the raw name, while account rows pass it through wireGuardProfileTitle. A
    // missing name becomes an empty string in both cases.
    map.insert(QStringLiteral("title"), wgUi(local ? name : wireGuardProfileTitle(name)));
    map.insert(QStringLiteral("status"), wgUi(wireGuardStatusLine(profile, local, running)));
    std::string detail;
    if (!local) {
        const std::string location = profile.contains("location") && profile["location"].is_string()
                                         ? profile["location"].get<std::string>()
                                         : std::string();
        // Only account rows get a detail. A missing location leaves it starting with the
        // separator, as " · " followed by the activity label.
        detail = location + " · " + wireGuardActivityLabel(profile);
    }
    map.insert(QStringLiteral("detail"), wgUi(detail));
    map.insert(QStringLiteral("local"), local);
    map.insert(QStringLiteral("selected"), page_.selectedId() == pageId);
    map.insert(QStringLiteral("available"), available);
    // The active profile stays undimmed even when it is no longer available.
    map.insert(QStringLiteral("dimmed"), !available && !running);
    // Release is offered only for account profiles whose ownership object has state "mine". A
    // missing or non-object ownership gives false.
    const bool mine = !local && profile.contains("ownership") && profile["ownership"].is_object() &&
                      profile["ownership"].value("state", Json()) == "mine";
    map.insert(QStringLiteral("canRelease"), mine);
    map.insert(QStringLiteral("canDelete"), local && !running);
    map.insert(QStringLiteral("detailsTitle"), wgUi(name));
    map.insert(QStringLiteral("detailsText"),
               wgUi(wireGuardDetailsText(profile, local, page_.accountProfiles())));
    return map;
}

QVariantList WireGuardViewModel::accountProfiles() const {
    QVariantList rows;
    for (const auto& profile : page_.accountProfiles())
        rows.append(row(profile, false));
    return rows;
}

QVariantList WireGuardViewModel::localProfiles() const {
    QVariantList rows;
    for (const auto& profile : page_.localProfiles())
        rows.append(row(profile, true));
    return rows;
}

QVariantList WireGuardViewModel::tariffs() const {
    QVariantList rows;
    for (const auto& tariff : page_.tariffs())
        rows.append(QVariant::fromValue(QString::fromStdString(tariff.dump())));
    return rows;
}

void WireGuardViewModel::togglePower() {
    page_.setTunnelEnabled(!page_.active());
}

void WireGuardViewModel::select(const QString& pageId) {
    page_.select(pageId.toStdString());
}

void WireGuardViewModel::refresh() {
    page_.refresh(false, true);
}

void WireGuardViewModel::importFromFile() {
    page_.importChosenFile();
}

void WireGuardViewModel::importClipboard() {
    const QClipboard* clipboard = QGuiApplication::clipboard();
    // A missing clipboard object still triggers an import, with empty text.
    page_.importText(clipboard ? clipboard->text().toStdString() : std::string());
}

void WireGuardViewModel::importScanned(const QString& text) {
    // Unlike the clipboard path, an empty scan result is dropped without an import.
    if (!text.isEmpty())
        page_.importText(text.toStdString());
}

void WireGuardViewModel::release(const QString& pageId) {
    page_.release(pageId.toStdString());
}

void WireGuardViewModel::remove(const QString& pageId) {
    page_.remove(pageId.toStdString());
}

void WireGuardViewModel::login() {
    // HomeState is a parameter rather than a capture. The coroutine frame keeps the reference
    // after the temporary lambda object is destroyed.
    wgSettle([](HomeState& state) -> QCoro::Task<void> {
        auto signingIn = state.login(true);
        co_await std::move(signingIn);
    }(state_));
}

AccessCardContent WireGuardViewModel::access() const {
    // With no injected clock, the current wall-clock time is used.
    return homeAccessContent(state_, clock_ ? clock_() : QDateTime::currentDateTime());
}

QString WireGuardViewModel::note() const {
    if (!signedIn())
        return {};
    // A missing note shows as an empty string.
    return wgUi(access().wireGuardNote.value_or(""));
}

bool WireGuardViewModel::buyVisible() const {
    return signedIn() && access().wireGuardTariff;
}

bool WireGuardViewModel::buyAfterNote() const {
    return page_.accountProfiles().empty();
}

QStringList WireGuardViewModel::timing() const {
    const AccountSession& account = state_.account();
    // The subscription is read only while signed in. Otherwise, or when there is none, timing is
    // an empty list.
    const Subscription* subscription = account.signedIn() ? account.accountSubscription() : nullptr;
    QStringList parts;
    if (!subscription)
        return parts;
    for (const auto& part : tariffTimingParts(subscription->usage(), account.stale()))
        parts.append(wgUi(part));
    return parts;
}

QVariantList WireGuardViewModel::offers() const {
    QVariantList rows;
    // Any of these three conditions failing gives no cards at all.
    if (!state_.directDistribution() || !buyVisible() ||
        !wireGuardListsTariffOffers(page_.accountProfiles()))
        return rows;
    int index = 0;
    // The index is pre-incremented, so the ids run wireguard-tariff-1, wireguard-tariff-2 and so
    // on, in tariff order.
    for (const auto& tariff : page_.tariffs())
        rows.append(tariffOfferRow(tariff, state_.webHost(),
                                   QStringLiteral("wireguard-tariff-%1").arg(++index)));
    return rows;
}

void WireGuardViewModel::pullRefresh() {
    // A second pull while one runs is ignored. The flag is set and announced before the work
    // starts, so the refreshing state shows at once.
    if (pulling_)
        return;
    pulling_ = true;
    Q_EMIT changed();
    runPull();
}

QCoro::Task<void> WireGuardViewModel::runPull() {
    // The QPointer tells whether this object was deleted while the pull was suspended. Writing
    // pulling_ after that would touch a destroyed object.
    const QPointer<WireGuardViewModel> self(this);
    // wgSettle absorbs failures, so pulling_ is cleared once the pull ends, failed or not.
    auto pulling = wgSettle(page_.pullRefresh());
    co_await std::move(pulling);
    if (!self)
        co_return;
    pulling_ = false;
    Q_EMIT changed();
}

void WireGuardViewModel::buy() {
    // Not awaited here; failures reach only the log.
    wgSettle(state_.openLumivaneAccess());
}

void WireGuardViewModel::openPayment(const QString& address) {
    // A click while the opener is busy is dropped.
    if (opening_.busy())
        return;
    runPayment(address.toStdString());
}

// The address is taken by value and moved into the lambda, so it lives in the coroutine frame
// while the opening waits.
QCoro::Task<void> WireGuardViewModel::runPayment(std::string address) {
    // Made apart from the co_await: GCC 12 destroys a temporary inside a co_await twice.
    auto opening = opening_.run(
        [this, address = std::move(address)] { return state_.openWebPayment(address); });
    co_await std::move(opening);
}

} // namespace lumivane
