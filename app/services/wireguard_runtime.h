#pragma once

#include "common/async.h"
#include "common/method_channel.h"

#include <QCoro/QCoroTask>
#include <QObject>

#include <cstdint>
#include <functional>
#include <optional>

namespace lumivane {

// Tells listeners when the runtime's `busy` flag changes.
class WireGuardBusyNotifier : public QObject {
    Q_OBJECT

public:
    using QObject::QObject;

Q_SIGNALS:
    void changed(bool busy);
};

// The one coordinator of tunnel transitions in the process. Every VLESS connect, WireGuard
// connect, stop and slot release runs through one queue, one after another, and a transition
// that a newer user action has overtaken gives up with "Подключение отменено.". All of it is
// process-wide static state on the UI thread: two windows must never drive two tunnels.
class WireGuardRuntime {
public:
    using Action = std::function<QCoro::Task<void>()>;

    // The vpn channel the runtime talks to the host through; set once the channel exists.
    static void attach(MethodChannel* vpnChannel);

    // True while any transition is queued or running.
    static bool busy() { return activeTransitions_ > 0; }
    static WireGuardBusyNotifier& busyNotifier();
    static std::int64_t actionEpoch() { return actionEpoch_; }

    // Stops WireGuard, then runs `action` (which connects the VLESS tunnel), unless a newer
    // action came first.
    static QCoro::Task<void> connectXray(Action action);

private:
    static QCoro::Task<void> transition(Action action);
    static QCoro::Task<void> _stop();

    static inline MethodChannel* channel_ = nullptr;
    static inline std::optional<Completer<>> queueTail_;
    static inline int activeTransitions_ = 0;
    static inline std::int64_t actionEpoch_ = 0;
};

} // namespace lumivane
