// Connection control: user actions that start, stop and switch the VLESS tunnel, the mirror of
// the host's tunnel state, and the tray menu.
#include "state/home_state.h"

#include "common/async.h"
#include "common/errors.h"
#include "common/log.h"
#include "domain/connection_network.h"
#include "services/store_keys.h"
#include "services/user_error.h"
#include "services/wireguard_runtime.h"

namespace lumivane {
namespace {

using vpn_channel::TunnelState;

// The WireGuard tunnel's state, named as the VLESS tunnel's are.
TunnelState wireGuardTunnelState(const std::optional<std::string>& state) {
    return state ? vpn_channel::tunnelStateNamed(*state) : TunnelState::Other;
}

// Failures after which the subscription is not suspected: the user must act on the system or
// wait, whatever the subscription.
bool systemFailure(const std::exception_ptr& failure) {
    try {
        std::rethrow_exception(failure);
    } catch (const ChannelError& e) {
        return e.code == "vpn_setup" || e.code == "busy" || e.code == "denied";
    } catch (...) {
        return false;
    }
}

bool hasAccess(const Subscription& subscription) {
    return !subscription.lumivane() || subscription.accessState() == "active";
}

} // namespace

QCoro::Task<void> HomeState::guard(std::function<QCoro::Task<void>()> action) {
    if (busy_)
        co_return;
    busy_ = true;
    errorText_.reset();
    redraw();
    QPointer<HomeState> self(this);
    std::exception_ptr failure;
    try {
        auto running = action();
        co_await std::move(running);
    } catch (...) {
        logSwallowed(logUi(), "a home screen action", std::current_exception());
        failure = std::current_exception();
    }
    if (!self || !mounted_)
        co_return;
    if (failure)
        errorText_ = userError(failure);
    busy_ = false;
    redraw();
    importConnectLinks();
}

QCoro::Task<void> HomeState::toggle(std::optional<bool> start) {
    QPointer<HomeState> self(this);
    if (!start.value_or(!wantsConnection())) {
        auto stopping = vpn_.disconnect();
        co_await std::move(stopping);
        if (self)
            co_await pollStatus();
        co_return;
    }

    const Subscription* chosen = current();
    if (!chosen || chosen->nodes().empty())
        throw FormatError("Сначала добавьте действующую подписку");
    if (!hasAccess(*chosen))
        throw FormatError("Доступ Lumivane закончился. Можно выбрать другую подписку.");
    // Copies: the list may change while the disclosure or the host is awaited.
    const Node node = *selectedNodeOf(*chosen);
    const std::string subscriptionId = chosen->id();
    const bool serviceSubscription = chosen->lumivane();
    node.encryptedOutbound(); // refuses a server the tunnel must not use, before anything else

    const bool consent = co_await ensureDataConsent();
    if (!self || !consent)
        co_return;
    failureShown_.remove(subscriptionId);

    // Counted until the status after the request is read: until then the tunnel may be starting
    // while the state still reads "disconnected".
    ++connectsInFlight_;
    std::exception_ptr failure;
    try {
        auto connecting = vpn_.connect(node, killSwitch_);
        co_await std::move(connecting);
    } catch (...) {
        logSwallowed(logTunnel(), "connecting", std::current_exception());
        failure = std::current_exception();
    }
    if (failure) {
        if (self)
            --connectsInFlight_;
        if (self && !serviceSubscription && !systemFailure(failure))
            co_await showSubscriptionFailure(subscriptionId);
        std::rethrow_exception(failure);
    }
    if (!self)
        co_return;
    co_await pollStatus();
    if (self)
        --connectsInFlight_;
}

QCoro::Task<void> HomeState::selectServer(int subscriptionIndex, int nodeIndex) {
    if (subscriptionIndex == selectedSubscription_ && nodeIndex == selectedNode_)
        co_return;
    if (subscriptionIndex < 0 || subscriptionIndex >= static_cast<int>(subscriptions_.size()))
        co_return;
    QPointer<HomeState> self(this);
    const Subscription subscription = subscriptions_[static_cast<std::size_t>(subscriptionIndex)];
    if (!hasAccess(subscription))
        throw FormatError("Сначала обновите доступ Lumivane");

    const bool reconnect = wantsConnection();
    std::optional<Node> node;
    if (!subscription.nodes().empty()) {
        const int last = static_cast<int>(subscription.nodes().size()) - 1;
        node = subscription.nodes()[static_cast<std::size_t>(std::clamp(nodeIndex, 0, last))];
    }
    if (reconnect) {
        const bool consent = co_await ensureDataConsent();
        if (!self || !consent)
            co_return;
        if (!node)
            throw FormatError("В подписке нет серверов");
        node->encryptedOutbound();
    }

    selectedSubscription_ = subscriptionIndex;
    selectedNode_ = nodeIndex;
    if (reconnect)
        vlessState_ = TunnelState::Connecting;
    redraw();
    if (node)
        measureLatency(*node);
    co_await persist();
    if (!self || !reconnect)
        co_return;
    // The host switches the running tunnel in place: no disconnect first.
    auto connecting = vpn_.connect(*node, killSwitch_);
    co_await std::move(connecting);
    if (self)
        co_await pollStatus();
}

QCoro::Task<void> HomeState::pollStatus() {
    if (polling_)
        co_return;
    polling_ = true;
    QPointer<HomeState> self(this);

    pollWireGuardStatus();
    maintainWireGuard();

    try {
        const vpn_channel::StatusReport status = co_await vpn_.status();
        if (self && mounted_)
            applyStatus(status);
    } catch (...) {
        logSwallowed(logChannel(), "reading the tunnel status", std::current_exception());
        if (self && mounted_) {
            vlessState_ = TunnelState::Unavailable;
            redraw();
        }
    }
    if (!self)
        co_return;
    polling_ = false;
    updateTray();
}

void HomeState::applyStatus(const vpn_channel::StatusReport& status) {
    vlessState_ = status.state;
    vlessOtherState_ = status.otherState;

    const auto previousReason = networkReason_;
    networkReason_ = vpn_channel::reasonApplies(vlessState_) ? status.reason : std::nullopt;
    if (!networkReason_ && previousReason && errorText_ == statusError_) {
        errorText_.reset();
        statusError_.reset();
    }

    if (networkReason_) {
        statusError_ = connectionNetworkMessage(*networkReason_);
        errorText_ = statusError_;
    } else if (status.error) {
        statusError_ = status.error;
        errorText_ = statusError_;
    } else if (vlessState_ == TunnelState::Connected && errorText_ == statusError_) {
        // A healthy connection clears only the line that an earlier status put there.
        errorText_.reset();
        statusError_.reset();
    }
    redraw();
    afterStatus(status);
}

void HomeState::afterStatus(const vpn_channel::StatusReport& status) {
    const Subscription* chosen = current();
    if (!chosen)
        return;
    if (vlessState_ == TunnelState::Connected)
        failureShown_.remove(chosen->id());
    if (loaded_ && !chosen->lumivane() && status.reportsError() && !status.isRecovering() &&
        !status.runtimeFault() &&
        (vlessState_ == TunnelState::Blocked || vlessState_ == TunnelState::Disconnected))
        showSubscriptionFailure(chosen->id()); // shows itself once per subscription
}

bool HomeState::wireGuardRunning() const {
    return vpn_channel::wantsConnection(wireGuardTunnelState(wireGuardState_));
}

Json HomeState::trayState() const {
    const Subscription* chosen = current();
    const Node* node = chosen ? selectedNodeOf(*chosen) : nullptr;
    const std::string serverName = node ? node->name() : "Сервер не выбран";
    // The WireGuard page is built with its own feature; until then it is absent.
    const std::optional<std::string> wireGuardProfile;
    const bool wireGuardPageBusy = false;
    const bool wireGuardPagePresent = false;

    const bool blocked =
        busy_ || trayCommandRunning_ || vlessState_ == TunnelState::Disconnecting ||
        wireGuardTunnelState(wireGuardState_) == TunnelState::Disconnecting || wireGuardPageBusy;
    Json vlessCommand = nullptr;
    if (!blocked) {
        if (wantsConnection())
            vlessCommand = "stopVless";
        else if (node && dataConsent_ && hasAccess(*chosen))
            vlessCommand = "startVless";
    }
    Json wireGuardCommand = nullptr;
    if (!blocked && wireGuardPagePresent && wireGuardRunning())
        wireGuardCommand = "stopWireGuard";

    const std::string profile = wireGuardProfile.value_or("Конфигурация не выбрана");
    Json map = Json::object();
    map["vlessTitle"] =
        std::string(wantsConnection() ? "Отключить" : "Включить") + " VLESS · " + serverName;
    map["vlessProfile"] = serverName;
    map["vlessCommand"] = vlessCommand;
    map["wireguardTitle"] =
        std::string(wireGuardRunning() ? "Отключить" : "Включить") + " WireGuard · " + profile;
    map["wireguardProfile"] = profile;
    map["wireguardCommand"] = wireGuardCommand;
    return map;
}

QCoro::Task<void> HomeState::updateTray() {
    if (!mounted_ || !loaded_ || !hasDesktopTray() || trayAvailable_ == false)
        co_return;
    const Json map = trayState();
    if (lastTrayState_ == map)
        co_return;
    lastTrayState_ = map;
    QPointer<HomeState> self(this);
    try {
        auto reply = trayChannel_.invokeMethod("update", map);
        auto limited = withTimeout(std::move(reply), trayLimit_, "no answer from the tray");
        co_await std::move(limited);
        if (self && mounted_ && !trayAvailable_) {
            trayAvailable_ = true;
            redraw();
        }
    } catch (const NotImplementedError&) {
        // The host has no tray: stop sending for the life of the screen, and say once where the
        // tray's commands went.
        if (self && mounted_) {
            trayAvailable_ = false;
            noticeText_ = "Значок Lumivane в трее недоступен на этом рабочем столе. Закрытие окна "
                          "завершит приложение.";
            redraw();
        }
    } catch (const ChannelError&) {
        // Refused: send the same state again at the next chance.
        if (self && lastTrayState_ == map)
            lastTrayState_.reset();
    } catch (const TimeoutError&) {
        // Unanswered counts as refused: the next change or poll tries again.
        if (self && lastTrayState_ == map)
            lastTrayState_.reset();
    }
}

QCoro::Task<void> HomeState::trayVless(bool start) {
    QPointer<HomeState> self(this);
    const vpn_channel::StatusReport status = co_await vpn_.status();
    if (!self)
        co_return;
    const bool running = vpn_channel::wantsConnection(status.state);
    // A start from the tray never opens the disclosure: without consent it does nothing.
    if (running != start && (!start || dataConsent_))
        co_await toggle(start);
}

QCoro::Task<Json> HomeState::handleTrayCommand(MethodCall call) {
    if (!mounted_ || !loaded_ || busy_ || trayCommandRunning_)
        co_return Json();
    QPointer<HomeState> self(this);
    trayCommandRunning_ = true;
    updateTray();

    if (call.method == "startVless" || call.method == "stopVless") {
        const bool start = call.method == "startVless";
        co_await guard([this, start] { return trayVless(start); });
    }
    // "startWireGuard" and "stopWireGuard" go to the WireGuard page once it exists; any other
    // method does nothing.
    if (!self)
        co_return Json();
    trayCommandRunning_ = false;
    co_await pollStatus();
    if (self)
        co_await updateTray();
    co_return Json();
}

QCoro::Task<void> HomeState::setKillSwitch(bool enabled) {
    // A connect on its way already carries the setting it was sent with, so a change now would
    // show a protection the tunnel does not have.
    if (wantsConnection() || connectsInFlight_ > 0) {
        // Each refused flip is told anew, even when the line already says so: the screen shows
        // a message again only when it appears.
        errorText_.reset();
        redraw();
        errorText_ = "Отключитесь перед изменением защиты";
        redraw();
        co_return;
    }
    QPointer<HomeState> self(this);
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
    if (!self || !mounted_)
        co_return;
    if (failure)
        errorText_ = userError(failure); // the switch goes back to the stored setting
    else
        killSwitch_ = enabled;
    redraw();
}

QCoro::Task<bool> HomeState::ensureDataConsent() {
    if (dataConsent_)
        co_return true;
    if (!mounted_)
        co_return false;
    QPointer<HomeState> self(this);
    const bool accepted = co_await presenter_.showDataDisclosure();
    if (!self || !mounted_ || !accepted)
        co_return false;
    auto writing = storage_.write(store_keys::dataConsent, store_keys::consentGiven);
    co_await std::move(writing);
    if (!self)
        co_return false;
    dataConsent_ = true;
    redraw();
    co_return true;
}

void HomeState::wireGuardActivityChanged() {
    redraw();
}

} // namespace lumivane
