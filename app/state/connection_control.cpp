/*
 * Drives the VLESS tunnel for the screen and keeps a mirror of the host's tunnel state. `toggle`
 * and `selectServer` check the chosen subscription and node, get the data consent, and send the
 * connect through the WireGuard runtime's queue; `pollStatus` then reads the host's state and
 * `applyStatus` turns it into the state, the network reason and the error line. A failed connect
 * or an error status for a user's own subscription runs the failure handler at most once per
 * subscription until it connects again. The kill switch and the consent are written to the secure
 * store and read back at start. Coroutines hold a `QPointer` to themselves and check it after
 * awaits before touching members.
 */
#include "state/connection_control.h"

#include "common/errors.h"
#include "common/log.h"
#include "domain/connection_network.h"
#include "services/store_keys.h"
#include "services/user_error.h"

#include <QPointer>

#include <algorithm>
#include <tuple>

namespace lumivane {
namespace {

using vpn_channel::TunnelState;

// Shown when the restored kill switch could not be applied to the host in `restoreKillSwitch`.
constexpr const char* protectionFailed = "Не удалось применить настройки защиты VPN. Проверьте "
                                         "настройки Lumivane и повторите подключение.";

// Failures after which the subscription is not suspected: the user must act on the system or
// wait, whatever the subscription.
bool systemFailure(const std::exception_ptr& failure) {
    // Rethrown only to inspect its type; callers pass a failure only once one was caught, since
    // rethrowing an empty pointer is not allowed.
    try {
        std::rethrow_exception(failure);
    } catch (const ChannelError& e) {
        // Only these three channel codes count as system failures; any other code, and any other
        // exception type, returns false, so the subscription may be blamed.
        return e.code == "vpn_setup" || e.code == "busy" || e.code == "denied";
    } catch (...) {
        return false;
    }
}

// Every VLESS connect goes through the runtime's queue: WireGuard stops first, and a newer
// connect overtakes an older one still waiting.
QCoro::Task<void> connectThroughRuntime(WireGuardRuntime& runtime, NativeVpn& vpn, Node node,
                                        bool killSwitch) {
    // The action captures a pointer to the channel and its own copy of the node, so it still holds
    // everything it needs whenever the runtime's queue runs it.
    NativeVpn* channel = &vpn;
    WireGuardRuntime::Action action = [channel, node, killSwitch] {
        return channel->connect(node, killSwitch);
    };
    auto queued = runtime.connectXray(std::move(action));
    co_await std::move(queued);
}

// "blocked" counts as running because the tunnel still holds traffic back; no state at all, or
// "disconnected", gives false.
bool wireGuardStateRuns(const std::optional<std::string>& state) {
    return state && (*state == "connected" || *state == "connecting" || *state == "reconnecting" ||
                     *state == "blocked");
}

} // namespace

ConnectionControl::ConnectionControl(Parts parts, QObject* parent)
    : QObject(parent), vpn_(parts.vpn), wireGuard_(parts.wireGuard), storage_(parts.storage),
      presenter_(parts.presenter), library_(parts.library), latency_(parts.latency),
      messages_(parts.messages), life_(parts.life) {}

std::string ConnectionControl::stateName() const {
    // For `Other` the host's own name is kept in `otherState_`, since the enum has no name for it.
    return state_ == TunnelState::Other ? otherState_ : std::string(vpn_channel::stateName(state_));
}

QCoro::Task<void> ConnectionControl::toggle(std::optional<bool> start) {
    QPointer<ConnectionControl> self(this);
    // No argument flips: while a connection is wanted, `!true` is false and the tunnel is stopped;
    // `toggle(false)` stops as well.
    if (!start.value_or(!wantsConnection())) {
        auto stopping = vpn_.disconnect();
        co_await std::move(stopping);
        // The poll after a stop only runs if this object still exists; it brings the shown state
        // in line with the host.
        if (self)
            co_await pollStatus();
        co_return;
    }

    const Subscription* chosen = library_.current();
    // A subscription without servers or without access is refused with a sentence for the user
    // before any dialog opens.
    if (!chosen || chosen->nodes().empty())
        throw FormatError("Сначала добавьте действующую подписку");
    if (!chosen->hasAccess())
        throw FormatError("Доступ Lumivane закончился. Можно выбрать другую подписку.");
    // Copies: the list may change while the disclosure or the host is awaited.
    const Node node = *library_.selectedNodeOf(*chosen);
    const std::string subscriptionId = chosen->id();
    const bool serviceSubscription = chosen->lumivane();
    node.encryptedOutbound(); // refuses a server the tunnel must not use, before anything else

    // The disclosure may be shown here; a refusal, or this object going away, ends the connect
    // quietly without an error.
    const bool consent = co_await ensureDataConsent();
    if (!self || !consent)
        co_return;
    // A new attempt lets the failure prompt appear again for this subscription.
    failureShown_.remove(subscriptionId);

    // Counted until the status after the request is read: until then the tunnel may be starting
    // while the state still reads "disconnected".
    ++connectsInFlight_;
    // `co_await` is not allowed inside a catch handler, so the exception is kept and handled after
    // the try block.
    std::exception_ptr failure;
    try {
        auto connecting = connectThroughRuntime(wireGuard_, vpn_, node, killSwitch_);
        co_await std::move(connecting);
    } catch (...) {
        logSwallowed(logTunnel(), "connecting", std::current_exception());
        failure = std::current_exception();
    }
    if (failure) {
        if (self)
            --connectsInFlight_;
        // The prompt is awaited before the error is rethrown; it is skipped for the service's own
        // subscription and for system failures, and the caller still gets the error.
        if (self && !serviceSubscription && !systemFailure(failure))
            co_await showSubscriptionFailure(subscriptionId);
        std::rethrow_exception(failure);
    }
    if (!self)
        co_return;
    // The counter drops only after the poll, so `setKillSwitch` keeps refusing until the state
    // after the connect is known.
    co_await pollStatus();
    if (self)
        --connectsInFlight_;
}

QCoro::Task<void> ConnectionControl::selectServer(int subscriptionIndex, int nodeIndex) {
    // Picking the server already selected changes nothing and never reconnects.
    if (subscriptionIndex == library_.selectedSubscription() &&
        nodeIndex == library_.selectedNode())
        co_return;
    const auto& list = library_.subscriptions();
    // An index outside the list is ignored without an error.
    if (subscriptionIndex < 0 || subscriptionIndex >= static_cast<int>(list.size()))
        co_return;
    QPointer<ConnectionControl> self(this);
    // A copy, because the library's list may change while the consent and the save are awaited.
    const Subscription subscription = list[static_cast<std::size_t>(subscriptionIndex)];
    if (!subscription.hasAccess())
        throw FormatError("Сначала обновите доступ Lumivane");

    // Decided once, from the state at call time, before any await.
    const bool reconnect = wantsConnection();
    std::optional<Node> node;
    if (!subscription.nodes().empty()) {
        // The node index is clamped into the list: with 3 servers, 7 picks server 2 and -1 picks
        // server 0.
        const int last = static_cast<int>(subscription.nodes().size()) - 1;
        node = subscription.nodes()[static_cast<std::size_t>(std::clamp(nodeIndex, 0, last))];
    }
    if (reconnect) {
        const bool consent = co_await ensureDataConsent();
        if (!self || !consent)
            co_return;
        // An empty subscription is refused only when the tunnel must switch; otherwise it can be
        // selected.
        if (!node)
            throw FormatError("В подписке нет серверов");
        node->encryptedOutbound();
    }

    if (reconnect) {
        // Shown as connecting at once; the poll after the connect replaces it with what the host
        // reports.
        state_ = TunnelState::Connecting;
        announce();
    }
    library_.select(subscriptionIndex, nodeIndex);
    if (node)
        latency_.measure(*node);
    // The selection is changed first and saved afterwards; a save failure propagates and the
    // tunnel is not switched.
    auto saving = library_.persist();
    co_await std::move(saving);
    if (!self || !reconnect)
        co_return;
    // The host switches the running tunnel in place: no disconnect first.
    auto connecting = connectThroughRuntime(wireGuard_, vpn_, *node, killSwitch_);
    co_await std::move(connecting);
    if (self)
        co_await pollStatus();
}

QCoro::Task<void> ConnectionControl::pollStatus() {
    // Single flight: a second call returns at once without emitting `polled`; the running poll
    // emits it.
    if (polling_)
        co_return;
    polling_ = true;
    pollWireGuardStatus(); // not awaited: it finishes on its own
    QPointer<ConnectionControl> self(this);
    try {
        const vpn_channel::StatusReport status = co_await vpn_.status();
        // A status is applied only while the screen is mounted.
        if (self && life_.mounted)
            applyStatus(status);
    } catch (...) {
        logSwallowed(logChannel(), "reading the tunnel status", std::current_exception());
        // A failed read shows `Unavailable`, announced only when the state changes to it.
        if (self && life_.mounted && state_ != TunnelState::Unavailable) {
            state_ = TunnelState::Unavailable;
            announce();
        }
    }
    if (!self)
        co_return;
    // Reset only when the object survived; every failure was caught above, so the flag cannot stay
    // stuck.
    polling_ = false;
    Q_EMIT polled();
}

QCoro::Task<void> ConnectionControl::pollWireGuardStatus() {
    // Single flight, like `pollStatus`.
    if (wireGuardPolling_)
        co_return;
    wireGuardPolling_ = true;
    QPointer<ConnectionControl> self(this);
    std::optional<Json> status;
    try {
        auto reading = wireGuard_.status();
        status = co_await std::move(reading);
        std::optional<std::string> state;
        // A missing or non-string "state" gives no state, which replaces a known one too.
        if (const auto it = status->find("state"); it != status->end() && it->is_string())
            state = it->get<std::string>();
        if (self && life_.mounted && state != wireGuardState_) {
            wireGuardState_ = state;
            announce();
        }
    } catch (...) {
        logSwallowed(logChannel(), "reading the WireGuard status", std::current_exception());
    }
    if (!self)
        co_return;
    wireGuardPolling_ = false;
    // `status` stays empty when the read threw, so listeners get none; `polled` is emitted too,
    // for waiters on either read.
    Q_EMIT wireGuardRead(status);
    Q_EMIT polled();
}

bool ConnectionControl::wireGuardRunning() const {
    return wireGuardStateRuns(wireGuardState_);
}

bool ConnectionControl::wireGuardConnected() const {
    // No state never compares equal, so an unread tunnel is not connected.
    return wireGuardState_ == std::optional<std::string>("connected");
}

QCoro::Task<bool> ConnectionControl::runningNow() {
    // Asks the host directly and leaves the shown state unchanged; a failed read reaches the
    // caller.
    const vpn_channel::StatusReport status = co_await vpn_.status();
    co_return vpn_channel::wantsConnection(status.state);
}

void ConnectionControl::applyStatus(const vpn_channel::StatusReport& status) {
    // A snapshot of what the screen shows, compared at the end to decide whether to announce.
    const auto shown = std::make_tuple(state_, otherState_, networkReason_);
    state_ = status.state;
    otherState_ = status.otherState;

    const auto previousReason = networkReason_;
    // A reason is kept only in states where it applies; in the others it is dropped.
    networkReason_ = vpn_channel::reasonApplies(state_) ? status.reason : std::nullopt;
    // When the reason goes away, the error line is cleared only if it still holds the text a
    // status put there; a line set by anything else stays.
    if (!networkReason_ && previousReason && messages_.errorText() == statusError_) {
        messages_.clearError();
        statusError_.reset();
    }

    // A network reason wins over the status's own error for the error line.
    if (networkReason_) {
        statusError_ = connectionNetworkMessage(*networkReason_);
        messages_.setError(statusError_);
    } else if (status.error) {
        statusError_ = status.error;
        messages_.setError(statusError_);
    } else if (state_ == TunnelState::Connected && messages_.errorText() == statusError_) {
        // A healthy connection clears only the line that an earlier status put there.
        messages_.clearError();
        statusError_.reset();
    }
    // A poll that reads what is already shown changes nothing on screen.
    if (std::tie(state_, otherState_, networkReason_) != shown)
        announce();
    // Runs on every applied status, even one that changed nothing shown.
    afterStatus(status);
}

void ConnectionControl::afterStatus(const vpn_channel::StatusReport& status) {
    const Subscription* chosen = library_.current();
    if (!chosen)
        return;
    if (state_ == TunnelState::Connected)
        failureShown_.remove(chosen->id());
    // Only a loaded screen, a user's own subscription, and a reported error that is neither
    // recovering nor a runtime fault, while blocked or disconnected, lead to the prompt.
    if (life_.loaded && !chosen->lumivane() && status.reportsError() && !status.isRecovering() &&
        !status.runtimeFault() &&
        (state_ == TunnelState::Blocked || state_ == TunnelState::Disconnected))
        showSubscriptionFailure(chosen->id()); // shows itself once per subscription
}

QCoro::Task<void> ConnectionControl::showSubscriptionFailure(std::string subscriptionId) {
    // Nothing is marked when it returns here, so a later status can still prompt.
    if (!life_.mounted || failurePromptOpen_ || failureShown_.contains(subscriptionId) ||
        !failureHandler_)
        co_return;
    QPointer<ConnectionControl> self(this);
    // Marked before the await, so a status polled while the prompt is open cannot open another.
    failureShown_.insert(subscriptionId);
    failurePromptOpen_ = true;
    auto offering = failureHandler_();
    co_await std::move(offering);
    if (self)
        failurePromptOpen_ = false;
}

QCoro::Task<void> ConnectionControl::setKillSwitch(bool enabled) {
    // A connect on its way already carries the setting it was sent with, so a change now would
    // show a protection the tunnel does not have.
    if (wantsConnection() || connectsInFlight_ > 0) {
        // Each refused flip is told anew, even when the line already says so; the switch goes
        // back to the setting that stays.
        messages_.repeatError("Отключитесь перед изменением защиты");
        announce();
        co_return;
    }
    QPointer<ConnectionControl> self(this);
    platform::SecureStore* storage = &storage_;
    const QString value = enabled ? store_keys::killOn : store_keys::killOff;
    std::exception_ptr failure;
    try {
        // Flips are written in the order they were made, so the last one is what stays.
        auto writing = killWrites_.run(
            [storage, value] { return storage->write(store_keys::killSwitch, value); });
        co_await std::move(writing);
    } catch (...) {
        logSwallowed(logStore(), "saving the kill switch", std::current_exception());
        failure = std::current_exception();
    }
    // On a failed write the stored setting stays and `killSwitch_` is left unchanged; `announce`
    // lets the switch redraw to the value that stays.
    if (!self || !life_.mounted)
        co_return;
    if (failure)
        messages_.setError(userError(failure)); // the switch goes back to the stored setting
    else
        killSwitch_ = enabled;
    announce();
}

QCoro::Task<bool> ConnectionControl::ensureDataConsent() {
    // Once accepted, the disclosure is never shown again in this object's life.
    if (dataConsent_)
        co_return true;
    if (!life_.mounted)
        co_return false;
    QPointer<ConnectionControl> self(this);
    const bool accepted = co_await presenter_.showDataDisclosure();
    if (!self || !life_.mounted || !accepted)
        co_return false;
    // A failed write reaches the caller and leaves the consent unset, so the disclosure is shown
    // again next time.
    auto writing = storage_.write(store_keys::dataConsent, store_keys::consentGiven);
    co_await std::move(writing);
    if (!self)
        co_return false;
    dataConsent_ = true;
    announce();
    co_return true;
}

QCoro::Task<bool> ConnectionControl::restoreKillSwitch() {
    QPointer<ConnectionControl> self(this);
    std::optional<bool> kill;
    try {
        const auto saved = co_await storage_.read(store_keys::killSwitch);
        // Nothing saved reads as off, and still counts as read: the host is then set without the
        // kill switch and the result is true.
        kill = saved && *saved == store_keys::killOn;
    } catch (...) {
        logSwallowed(logStore(), "reading the saved kill switch", std::current_exception());
        // Nothing is configured on a guess: the host keeps what it has.
    }
    // Returns whether the value could be read, even when the screen is gone and nothing is
    // applied.
    if (!self || !life_.mounted || !kill)
        co_return kill.has_value();
    killSwitch_ = *kill;
    announce();
    // Built before the await: GCC 12 cannot keep an initializer list alive across one.
    const Json protection{{"killSwitch", killSwitch_}};
    try {
        // A host failure sets the error line but still returns true, since the saved value was
        // read.
        co_await vpn_.invoke(vpn_channel::method::configureProtection, protection);
    } catch (...) {
        logSwallowed(logTunnel(), "applying the kill switch", std::current_exception());
        if (self)
            messages_.setError(protectionFailed);
    }
    co_return true;
}

QCoro::Task<bool> ConnectionControl::restoreDataConsent() {
    QPointer<ConnectionControl> self(this);
    try {
        const auto consent = co_await storage_.read(store_keys::dataConsent);
        if (self) {
            // Anything other than the stored "given" value reads as no consent.
            dataConsent_ = consent && *consent == store_keys::consentGiven;
            announce();
        }
        co_return true;
    } catch (...) {
        logSwallowed(logStore(), "reading the data consent", std::current_exception());
        // A read failure leaves the consent as it was.
        co_return false;
    }
}

void ConnectionControl::announce() {
    if (life_.mounted)
        Q_EMIT changed();
}

} // namespace lumivane
