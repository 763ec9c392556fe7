/*
 * Mirrors the home screen into the host's tray menu over a method channel and runs the commands
 * the tray sends back. `state` builds a JSON map of titles, profile names and at most one command
 * per tunnel, with null when commands are blocked. `update` sends that map only when it differs
 * from the last one sent, and learns from the host's answer whether this desktop has a tray at
 * all. `start` routes incoming calls to `handleCommand`, which raises `commandRunning_`, runs
 * VLESS commands through `UserActions::guard` and WireGuard commands through the page, then polls
 * and sends again.
 */
#include "state/tray_mirror.h"

#include "common/async.h"
#include "common/errors.h"

#include <QPointer>

namespace lumivane {
namespace {

using vpn_channel::TunnelState;

// The WireGuard tunnel's state, named as the VLESS tunnel's are.
TunnelState wireGuardTunnelState(const std::optional<std::string>& state) {
    // A missing WireGuard state maps to `Other`.
    return state ? vpn_channel::tunnelStateNamed(*state) : TunnelState::Other;
}

} // namespace

TrayMirror::TrayMirror(Parts parts, QObject* parent)
    : QObject(parent), channel_(parts.channel), library_(parts.library),
      connection_(parts.connection), actions_(parts.actions), wireGuard_(parts.wireGuard),
      messages_(parts.messages), life_(parts.life), limit_(parts.limit),
      wireGuardPage_(parts.wireGuardPage) {}

void TrayMirror::start() {
    QPointer<TrayMirror> self(this);
    // The handler holds only a weak pointer; once the mirror is gone, each call is answered with
    // an empty Json.
    channel_.setAsyncMethodCallHandler([self](MethodCall call) -> QCoro::Task<Json> {
        if (!self)
            co_return Json();
        co_return co_await self->handleCommand(std::move(call));
    });
}

void TrayMirror::stop() {
    channel_.clearMethodCallHandler();
}

Json TrayMirror::state() const {
    // With no subscription there is no node, and the title uses the placeholder server name.
    const Subscription* chosen = library_.current();
    const Node* node = chosen ? library_.selectedNodeOf(*chosen) : nullptr;
    const std::string serverName = node ? node->name() : "Сервер не выбран";
    // The WireGuard tab counts only while it is shown; otherwise its profile, busy flag and
    // command are all absent.
    const WireGuardPage* page =
        wireGuardPage_ && wireGuardPage_->shown() ? wireGuardPage_ : nullptr;
    const std::optional<std::string> wireGuardProfile =
        page ? page->selectedProfileName() : std::nullopt;
    const bool wireGuardPageBusy = page && page->actionRunning();
    const bool wireGuardPagePresent = page != nullptr;
    const TunnelState wireGuard = wireGuardTunnelState(connection_.wireGuardState());
    const bool wireGuardRunning = vpn_channel::wantsConnection(wireGuard);
    const bool wantsConnection = connection_.wantsConnection();

    // A tunnel transition under way (a WireGuard stop before a VLESS connect, a slot release)
    // holds the commands until it ends.
    const bool blocked = actions_.busy() || commandRunning_ || wireGuard_.busy() ||
                         connection_.tunnelState() == TunnelState::Disconnecting ||
                         wireGuard == TunnelState::Disconnecting || wireGuardPageBusy;
    // While blocked, both commands stay null, so the tray shows titles without actions. Otherwise
    // stop is offered whenever a connection is wanted; start needs a node, data consent and access
    // on the chosen subscription.
    Json vlessCommand = nullptr;
    if (!blocked) {
        if (wantsConnection)
            vlessCommand = "stopVless";
        else if (node && connection_.dataConsent() && chosen->hasAccess())
            vlessCommand = "startVless";
    }
    Json wireGuardCommand = nullptr;
    // A WireGuard command is offered only while the tab is shown: stop when the tunnel wants a
    // connection, start when the selected profile can connect.
    if (!blocked && wireGuardPagePresent) {
        if (wireGuardRunning)
            wireGuardCommand = "stopWireGuard";
        else if (page->canConnectSelected())
            wireGuardCommand = "startWireGuard";
    }

    const std::string profile = wireGuardProfile.value_or("Конфигурация не выбрана");
    Json map = Json::object();
    // The verb follows `wantsConnection`, not the tunnel's actual state.
    map["vlessTitle"] =
        std::string(wantsConnection ? "Отключить" : "Включить") + " VLESS · " + serverName;
    map["vlessProfile"] = serverName;
    map["vlessCommand"] = vlessCommand;
    map["wireguardTitle"] =
        std::string(wireGuardRunning ? "Отключить" : "Включить") + " WireGuard · " + profile;
    map["wireguardProfile"] = profile;
    map["wireguardCommand"] = wireGuardCommand;
    return map;
}

QCoro::Task<void> TrayMirror::update() {
    // Nothing is sent while the screen is unmounted or not loaded, or after the host said there is
    // no tray. An unknown availability (nullopt) still sends.
    if (!life_.mounted || !life_.loaded || available_ == false)
        co_return;
    const Json map = state();
    if (lastState_ == map)
        co_return;
    // Stored before sending, so a second update with the same map skips; a refusal or timeout
    // resets it so the state goes out again.
    lastState_ = map;
    QPointer<TrayMirror> self(this);
    try {
        auto reply = channel_.invokeMethod("update", map);
        // The host's answer may take at most `limit_`; longer raises a timeout.
        auto limited = withTimeout(std::move(reply), limit_, "no answer from the tray");
        co_await std::move(limited);
        // The first accepted update marks the tray as available.
        if (self && life_.mounted && !available_) {
            available_ = true;
            Q_EMIT changed();
        }
    } catch (const NotImplementedError&) {
        // The host has no tray: stop sending for the life of the screen, and say once where the
        // tray's commands went.
        if (self && life_.mounted) {
            available_ = false;
            messages_.setNotice("Значок Lumivane в трее недоступен на этом рабочем столе. "
                                "Закрытие окна завершит приложение.");
            Q_EMIT changed();
        }
    } catch (const ChannelError&) {
        // Refused: send the same state again at the next chance.
        if (self && lastState_ == map)
            lastState_.reset();
    } catch (const TimeoutError&) {
        // Unanswered counts as refused: the next change or poll tries again.
        if (self && lastState_ == map)
            lastState_.reset();
    }
}

// Reads whether the tunnel is actually running and toggles only on a mismatch. A stop is always
// allowed; a start needs consent given beforehand.
QCoro::Task<void> TrayMirror::startOrStopVless(bool start) {
    QPointer<TrayMirror> self(this);
    const bool running = co_await connection_.runningNow();
    if (!self)
        co_return;
    // A start from the tray never opens the disclosure: without consent it does nothing.
    if (running != start && (!start || connection_.dataConsent()))
        co_await connection_.toggle(start);
}

QCoro::Task<Json> TrayMirror::handleCommand(MethodCall call) {
    // A command is ignored with an empty answer while the screen is unmounted or not loaded, while
    // a user action or another tray command runs, or while the WireGuard tab runs an action.
    if (!life_.mounted || !life_.loaded || actions_.busy() || commandRunning_ ||
        (wireGuardPage_ && wireGuardPage_->actionRunning()))
        co_return Json();
    QPointer<TrayMirror> self(this);
    // Set before `update`, so the state sent now has both commands null and the tray cannot queue
    // a second one.
    commandRunning_ = true;
    Q_EMIT changed();
    // Not awaited; the command runs alongside the send.
    update();

    if (call.method == "startVless" || call.method == "stopVless") {
        const bool start = call.method == "startVless";
        // Going through `guard` makes tray commands and the window's own actions exclusive, and
        // turns failures into the error line.
        co_await actions_.guard([this, start] { return startOrStopVless(start); });
    }
    // WireGuard commands act only while the tab is shown.
    if ((call.method == "startWireGuard" || call.method == "stopWireGuard") && wireGuardPage_ &&
        wireGuardPage_->shown()) {
        auto switching = wireGuardPage_->setTunnelEnabled(call.method == "startWireGuard");
        co_await std::move(switching);
    }
    if (!self)
        co_return Json();
    commandRunning_ = false;
    Q_EMIT changed();
    // The connection's status is polled first, so the final update reflects the result of the
    // command.
    co_await connection_.pollStatus();
    if (self)
        co_await update();
    co_return Json();
}

} // namespace lumivane
