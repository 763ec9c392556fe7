/*
 * Keeps the signed-in account in step with the service and ends sessions in a fixed order. `load`
 * reads the stored credentials. `refresh` and `readAccount` fetch "/me", put the account
 * subscription into the library, save it and emit `changed`. `login`, `logout`, `requestDeletion`
 * and `handleRevoked` start or end a session. The ending paths stop WireGuard and the connection,
 * then remove the account subscription. State shared across calls: `refreshing_` lets only one
 * refresh run at a time, `accessError_` remembers which error text this class showed, and
 * `payment_` is checked after each successful read. Each coroutine keeps a QPointer to itself and
 * returns after any await that outlived the object.
 */
#include "state/account_session.h"

#include "common/errors.h"
#include "common/log.h"
#include "domain/access_presentation.h"
#include "domain/account_answer.h"
#include "domain/account_texts.h"
#include "services/user_error.h"

#include <QPointer>

#include <algorithm>

namespace lumivane {
namespace {

constexpr const char* sessionEnded =
    "Сессия на этом устройстве завершена. Войдите по email, чтобы вернуться.";
// Ends with a space because `userError`'s text is appended to it when a refresh fails.
constexpr const char* refreshFailed = "Не удалось обновить доступ. ";
constexpr const char* accountChangedDuringLogout =
    "Аккаунт изменился во время выхода. Повторите действие для текущего аккаунта.";
constexpr const char* loggedOut = "Вы вышли из Lumivane на этом устройстве. Аккаунт сохранён.";
constexpr const char* loggedOutUnconfirmed =
    "Вы вышли из Lumivane на этом устройстве, VPN отключён. Сервер не подтвердил отзыв сессии; "
    "она может оставаться в списке устройств до истечения срока.";
// A web payment shows in the account within this time, or it is no longer waited for.
constexpr qint64 paymentWindowMs = 30 * 60 * 1000;

// An empty task, so a callback can still return a Task after the session object is gone.
QCoro::Task<void> nothingToDo() {
    co_return;
}

// Returns an empty string when the record is empty, is not a JSON object, or has no string
// "device_id". The payment watch compares this value with the current credentials.
std::string deviceIdOf(const CredentialsRecord& record) {
    if (!record || !record->is_object())
        return {};
    const auto it = record->find("device_id");
    return it != record->end() && it->is_string() ? it->get<std::string>() : std::string();
}

} // namespace

AccountSession::AccountSession(Parts parts, QObject* parent)
    : QObject(parent), api_(parts.storage, parts.vpn), vpn_(parts.vpn), wireGuard_(parts.wireGuard),
      presenter_(parts.presenter), library_(parts.library), connection_(parts.connection),
      messages_(parts.messages), life_(parts.life), push_(parts.push) {
    // The client may report a revocation after this session is gone.
    QPointer<AccountSession> self(this);
    // The callback captures a QPointer, not `this`, so a revocation reported after destruction
    // does nothing.
    api_.setOnRevoked(
        [self]() -> QCoro::Task<void> { return self ? self->handleRevoked() : nothingToDo(); });
}

// Announces after loading so observers see the signed-in state read from storage.
QCoro::Task<void> AccountSession::load() {
    auto loading = api_.load();
    co_await std::move(loading);
    announce();
}

std::string AccountSession::deviceId() const {
    return deviceIdOf(api_.session());
}

Json AccountSession::capabilities() const {
    const Subscription* account = accountSubscription();
    return account ? account->capabilities() : Json::object();
}

QCoro::Task<void> AccountSession::refresh(bool fromPush, bool manual) {
    QPointer<AccountSession> self(this);
    // Background refreshes without data consent return silently; only a manual one asks for
    // consent, and stops if it is refused.
    if (!connection_.dataConsent()) {
        if (!manual)
            co_return;
        const bool consent = co_await connection_.ensureDataConsent();
        if (!self || !consent)
            co_return;
    }
    if (!api_.signedIn())
        co_return;
    // A background call that arrives while a refresh runs is dropped. A manual call waits for the
    // running refresh and then calls itself again with manual=true. If yet another refresh started
    // meanwhile, that second call waits again.
    if (refreshing_) {
        if (!manual)
            co_return;
        // The running refresh may have read the account before what the user wants seen.
        Completer<void> running = *refreshing_;
        co_await running;
        if (!self)
            co_return;
        co_await refresh(fromPush, true);
        co_return;
    }
    Completer<void> done;
    // Set before the first announce, so observers already see `refreshing()` as true.
    refreshing_ = done;
    announce();
    co_await readAccount(fromPush, manual);
    // Even when the object is gone, the completer still completes so other waiters resume. No
    // member is touched after that point.
    if (!self) {
        done.complete();
        co_return;
    }
    // Cleared before completing, so a resumed manual waiter that calls `refresh` starts a new read
    // instead of waiting on this finished one.
    refreshing_.reset();
    done.complete();
    announce();
}

QCoro::Task<void> AccountSession::readAccount(bool fromPush, bool manual) {
    QPointer<AccountSession> self(this);
    // Snapshot of the credentials. An answer that comes back after a sign-out or a new sign-in is
    // dropped, both here and in the catch block.
    const CredentialsRecord used = api_.session();
    try {
        auto asking = api_.request("/me", "GET", std::nullopt, true);
        const Json me = co_await std::move(asking);
        if (!self || !life_.mounted || !api_.isCurrentDeviceSession(used))
            co_return; // signed out or in again meanwhile: this answer is someone else's
        AccountAnswer answer = readAccountAnswer(me);
        accountNodes_ = answer.subscription.nodes();
        probes_ = connectionProbes(me, QDateTime::currentDateTime());

        // The previous access state is taken before `replace`; a changed state is what triggers
        // the restriction notification.
        const Subscription* previous = library_.accountSubscription();
        const std::optional<std::string> previousState =
            previous ? previous->accessState() : std::nullopt;
        const std::optional<std::string> newState = answer.subscription.accessState();
        // An existing account subscription is replaced in its slot, passing whether a connection
        // is wanted. Otherwise it is appended with false.
        if (const auto index = library_.accountIndex())
            library_.replace(static_cast<int>(*index), answer.subscription,
                             connection_.wantsConnection());
        else
            library_.append(answer.subscription, false);
        email_ = answer.email;
        stale_ = false;

        // Dereferences directly, relying on the replace or append above having put an account
        // subscription in place.
        const Subscription& account = *library_.accountSubscription();
        const QDateTime now = QDateTime::currentDateTime();
        const auto restriction = accountRestriction(&account, now);
        if (restriction) {
            // The service's push messages tell of a new restriction themselves; without them
            // the app does.
            const bool pushDelivers = push_ && push_->deliveryConfigured();
            // Notifies only when the access state changed, the refresh was not caused by a push,
            // and no push delivery is configured. Example: previous "active", new state differs,
            // fromPush false, no push delivery: a notification is posted.
            if (newState != previousState && !fromPush && !pushDelivers) {
                const bool useWireGuard =
                    account.capabilities().value("wireguard_available", Json()) == Json(true);
                notify("Lumivane", accessMessage(restriction, account.usage(),
                                                 life_.directDistribution, useWireGuard));
            }
        } else {
            messages_.setNotice(std::nullopt);
        }

        auto saving = library_.persist();
        co_await std::move(saving);
        if (!self)
            co_return;
        // Looks the subscription up again after the save, since the awaited save may have let the
        // library change.
        if (const Subscription* saved = library_.accountSubscription())
            checkPayment(*saved);
        // Clears the shown error only if it is the text this class set itself, so errors from
        // elsewhere stay.
        if (messages_.errorText() && messages_.errorText() == accessError_)
            messages_.clearError();
        accessError_.reset();
        announce();
    } catch (...) {
        logSwallowed(logApi(), "reading the account", std::current_exception());
        if (!self || !api_.isCurrentDeviceSession(used))
            co_return;
        stale_ = true;
        // A background failure while a saved account exists stays quiet; only `stale_` records it.
        // A manual failure, or any failure with nothing saved, shows "refresh failed" followed by
        // the user-facing reason.
        if (manual || !hasSavedAccount()) {
            accessError_ = refreshFailed + userError(std::current_exception());
            messages_.setError(accessError_);
        }
        announce();
    }
}

// Confirms only when all of these hold: a watch exists, it was started with the current
// credentials, it is younger than the window, and the account is "active" with an expiry in the
// future that is later than the expiry recorded at the start. Example: expiry at start T, new
// expiry T plus 30 days: confirmed. Equal expiry: keeps waiting.
void AccountSession::checkPayment(const Subscription& account) {
    if (!payment_ || payment_->deviceId != deviceIdOf(api_.session()))
        return;
    const QDateTime now = QDateTime::currentDateTime();
    // Example: started 40 minutes ago gives 2,400,000 ms, which is at least 1,800,000, so nothing
    // happens. The watch stays set but is no longer acted on.
    if (payment_->startedAt.msecsTo(now) >= paymentWindowMs)
        return;
    const auto& expires = account.usage().expires();
    if (account.accessState() != "active" || !expires || *expires <= now)
        return;
    if (payment_->expiresBefore && *expires <= *payment_->expiresBefore)
        return;
    // The watch is cleared only here, so the confirmation is emitted once.
    payment_.reset();
    Q_EMIT purchaseConfirmed(QStringLiteral("Тариф активирован"),
                             QStringLiteral("Доступ обновлён — можно подключаться."));
}

QCoro::Task<void> AccountSession::notify(std::string title, std::string body) {
    const Json message{{"title", std::move(title)}, {"body", std::move(body)}};
    try {
        co_await vpn_.invoke(vpn_channel::method::notify, message);
    } catch (...) {
        logSwallowed(logChannel(), "posting a notification", std::current_exception());
    }
}

// The login page gets the TV flow only when a TV device is not limited to email. The second flag
// is true when an account subscription is saved but nobody is signed in.
QCoro::Task<bool> AccountSession::login(bool emailOnly, bool tvDevice) {
    QPointer<AccountSession> self(this);
    ConnectionControl* connection = &connection_;
    LoginRequest request{api_, tvDevice && !emailOnly, hasSavedAccount() && !api_.signedIn(),
                         [connection] { return connection->ensureDataConsent(); }};
    auto showing = presenter_.showLogin(std::move(request));
    const bool signedIn = co_await std::move(showing);
    if (!self || !signedIn)
        co_return false;
    announce();
    co_await refresh();
    if (!self)
        co_return true;
    ensurePush();
    if (const auto index = library_.accountIndex()) {
        const auto& list = library_.subscriptions();
        // The account's index, kept within the list's bounds, is selected along with the currently
        // selected node.
        const int chosen =
            std::clamp(static_cast<int>(*index), 0, static_cast<int>(list.size()) - 1);
        library_.select(chosen, library_.selectedNode());
    }
    co_return true;
}

QCoro::Task<void> AccountSession::handleRevoked() {
    // Acts only while the screen is mounted and nobody is signed in; a sign-in that came first
    // keeps everything.
    if (!life_.mounted || api_.signedIn())
        co_return;
    QPointer<AccountSession> self(this);
    // Each stop step logs its failure and carries on, so the account subscription is still
    // removed.
    if (wireGuard_.holdsConnection()) {
        try {
            auto stopping = wireGuard_.stop(&api_);
            co_await std::move(stopping);
        } catch (...) {
            logSwallowed(logTunnel(), "stopping WireGuard of the ended session",
                         std::current_exception());
        }
        if (!self)
            co_return;
    }
    const Subscription* chosen = library_.current();
    // The connection is stopped only when the chosen subscription is the account's own.
    if (chosen && chosen->lumivane() && connection_.wantsConnection()) {
        try {
            co_await connection_.toggle(false);
        } catch (...) {
            logSwallowed(logTunnel(), "stopping the account's connection",
                         std::current_exception());
        }
        if (!self)
            co_return;
    }
    disposePush();
    // Checked again, since a new sign-in or unmounting may have happened during the awaits.
    if (api_.signedIn() || !life_.mounted)
        co_return;
    library_.removeAccount();
    email_.reset();
    messages_.setNotice(sessionEnded);
    accessError_.reset();
    announce();
    try {
        co_await library_.persist();
    } catch (...) {
        logSwallowed(logStore(), "saving the list without the account", std::current_exception());
    }
}

QCoro::Task<void> AccountSession::devices() {
    QPointer<AccountSession> self(this);
    auto asking = api_.request("/devices", "GET", std::nullopt, true);
    const Json answer = co_await std::move(asking);
    if (!self || !life_.mounted)
        co_return;
    Json list = Json::array();
    // Keeps only object entries of a "devices" array; a missing or malformed list shows an empty
    // dialog.
    if (const auto it = answer.find("devices"); it != answer.end() && it->is_array()) {
        for (const Json& device : *it)
            if (device.is_object())
                list.push_back(device);
    }
    // The dialog may outlive this session (the window closing under it): a sign-out after that
    // asks nothing.
    DevicesRequest request{std::move(list), [self](std::string id) -> QCoro::Task<void> {
                               if (!self)
                                   co_return;
                               const std::string path = "/devices/" + id;
                               auto ending = self->api_.request(path, "DELETE", std::nullopt, true);
                               co_await std::move(ending);
                           }};
    auto showing = presenter_.showDevices(std::move(request));
    co_await std::move(showing);
}

QCoro::Task<void> AccountSession::requestDeletion() {
    QPointer<AccountSession> self(this);
    const Json confirm{{"confirm", true}};
    auto asking = api_.request("/account/deletion/confirmation", "POST", confirm, true);
    const Json challenge = co_await std::move(asking);
    if (!self || !life_.mounted)
        co_return;
    // A missing "challenge_id" becomes an empty string.
    const std::string challengeId = challenge.value("challenge_id", std::string());
    DeletionCodeRequest request{[self, challengeId](std::string code) -> QCoro::Task<Json> {
        // Status-0 ApiErrors let the dialog show a message when the session is gone.
        if (!self)
            throw ApiError("Аккаунт изменился. Повторите действие.", 0);
        // The account's slot must be free before the account goes.
        if (self->wireGuard_.holdsConnection() || self->wireGuard_.releasePending()) {
            auto stopping = self->wireGuard_.stop(&self->api_);
            co_await std::move(stopping);
            if (!self)
                throw ApiError("Аккаунт изменился. Повторите действие.", 0);
            auto releasing = self->wireGuard_.ensureReleased(self->api_);
            co_await std::move(releasing);
            if (!self)
                throw ApiError("Аккаунт изменился. Повторите действие.", 0);
        }
        const Json body{{"confirm", true}, {"challenge_id", challengeId}, {"code", code}};
        auto deleting = self->api_.request("/account/deletion", "POST", body, true);
        co_return co_await std::move(deleting);
    }};
    auto showing = presenter_.showDeletionCode(std::move(request));
    const std::optional<Json> answer = co_await std::move(showing);
    // `answer` is empty when the dialog was cancelled; nothing changes then.
    if (!self || !answer)
        co_return;

    const Subscription* chosen = library_.current();
    // Taken before `removeAccount` and `select(0, 0)` change what is chosen.
    const bool accountChosen = chosen && chosen->lumivane();
    if (wireGuard_.holdsConnection()) {
        auto stopping = wireGuard_.stop(&api_);
        co_await std::move(stopping);
        if (!self)
            co_return;
    }
    // Credentials are cleared only after WireGuard has stopped with them.
    auto clearing = api_.clear();
    co_await std::move(clearing);
    if (!self)
        co_return;
    library_.removeAccount();
    library_.select(0, 0);
    email_.reset();
    accessError_.reset();
    announce();
    {
        auto saving = library_.persist();
        co_await std::move(saving);
    }
    if (!self)
        co_return;
    const auto deadline = answer->find("deadline_at");
    // The deadline is passed on only when "deadline_at" is a string.
    messages_.setNotice(
        deletionRequestedNotice(deadline != answer->end() && deadline->is_string()
                                    ? std::optional<std::string>(deadline->get<std::string>())
                                    : std::nullopt));
    if (accountChosen && connection_.wantsConnection()) {
        auto stopping = connection_.toggle(false);
        co_await std::move(stopping);
    }
    disposePush();
}

QCoro::Task<void> AccountSession::logout() {
    QPointer<AccountSession> self(this);
    {
        // The slot is released while the credentials that hold it still work.
        auto stopping = wireGuard_.stop(&api_);
        co_await std::move(stopping);
        if (!self)
            co_return;
        auto releasing = wireGuard_.ensureReleased(api_);
        co_await std::move(releasing);
        if (!self)
            co_return;
    }
    {
        auto stopping = connection_.toggle(false);
        co_await std::move(stopping);
    }
    if (!self)
        co_return;
    bool confirmed = true;
    try {
        auto leaving = api_.logout();
        co_await std::move(leaving);
    } catch (const ApiError& e) {
        // The credentials are gone locally whatever the service said; a 401 means the session
        // had already ended there.
        confirmed = e.status == 401;
    }
    if (!self)
        co_return;
    // Someone signed in during the awaits; throwing keeps the new account's subscription in place.
    if (api_.signedIn())
        throw ApiError(accountChangedDuringLogout, 0);
    disposePush();
    email_.reset();
    library_.removeAccount();
    library_.select(0, 0);
    accessError_.reset();
    connection_.clearStatusError();
    messages_.setNotice(confirmed ? loggedOut : loggedOutUnconfirmed);
    announce();
    auto saving = library_.persist();
    co_await std::move(saving);
}

QCoro::Task<void> AccountSession::ensurePush(bool force) {
    if (!push_ || !life_.mounted || !connection_.dataConsent() || !api_.signedIn())
        co_return;
    QPointer<AccountSession> self(this);
    // Pushes trigger a refresh marked fromPush, so `readAccount` does not post its own
    // notification.
    SubscriptionPush::MessageHandler onMessage = [self]() -> QCoro::Task<void> {
        return self ? self->refresh(true) : nothingToDo();
    };
    try {
        auto registering = push_->initialize(api_, std::move(onMessage), force);
        co_await std::move(registering);
    } catch (...) {
        // Shown by the push status line and the push log line.
        logSwallowed(logApi(), "registering for pushes", std::current_exception());
    }
    if (self)
        announce();
}

void AccountSession::disposePush() {
    if (push_)
        push_->dispose();
}

void AccountSession::dispose() {
    api_.dispose();
}

// No signal once the screen is unmounted.
void AccountSession::announce() {
    if (life_.mounted)
        Q_EMIT changed();
}

} // namespace lumivane
