#pragma once

#include "common/json.h"
#include "common/method_channel.h"
#include "services/wireguard_runtime.h"
#include "state/connection_control.h"
#include "state/home_life.h"
#include "state/home_messages.h"
#include "state/subscription_library.h"
#include "state/user_actions.h"
#include "state/wireguard_page.h"

#include <QCoro/QCoroTask>
#include <QObject>

#include <chrono>
#include <optional>

namespace lumivane {

// The tray menu: the state it shows, sent to the host when it changes, and the commands it
// sends back.
class TrayMirror : public QObject {
    Q_OBJECT

public:
    struct Parts {
        MethodChannel& channel;
        SubscriptionLibrary& library;
        ConnectionControl& connection;
        UserActions& actions;
        const WireGuardRuntime& wireGuard;
        HomeMessages& messages;
        const HomeLife& life;
        // How long an "update" may go unanswered.
        std::chrono::milliseconds limit;
        // The WireGuard tab's state; absent until it is shown.
        WireGuardPage* wireGuardPage = nullptr;
    };

    explicit TrayMirror(Parts parts, QObject* parent = nullptr);

    // Takes the tray's commands from now on; `stop` ends that.
    void start();
    void stop();

    // Known once the host has answered an update: whether this desktop shows a tray.
    const std::optional<bool>& available() const { return available_; }
    // A command from the tray runs: the window's own power button waits for it.
    bool commandRunning() const { return commandRunning_; }
    // The tray state as it would be sent now.
    Json state() const;
    // Sends the state when it changed since the last one the host took.
    QCoro::Task<void> update();
    // A command from the tray menu.
    QCoro::Task<Json> handleCommand(MethodCall call);

Q_SIGNALS:
    // `available` or `commandRunning` changed.
    void changed();

private:
    QCoro::Task<void> startOrStopVless(bool start);

    MethodChannel& channel_;
    SubscriptionLibrary& library_;
    ConnectionControl& connection_;
    UserActions& actions_;
    const WireGuardRuntime& wireGuard_;
    HomeMessages& messages_;
    const HomeLife& life_;
    std::chrono::milliseconds limit_;
    WireGuardPage* wireGuardPage_;
    std::optional<bool> available_;
    bool commandRunning_ = false;
    std::optional<Json> lastState_;
};

} // namespace lumivane
