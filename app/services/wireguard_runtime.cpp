#include "services/wireguard_runtime.h"

#include "common/errors.h"

namespace lumivane {
namespace {

ApiError cancelled() {
    return ApiError("Подключение отменено.", 0);
}

QCoro::Task<void> runAction(WireGuardRuntime::Action action) {
    co_await action();
}

} // namespace

void WireGuardRuntime::attach(MethodChannel* vpnChannel) {
    channel_ = vpnChannel;
}

WireGuardBusyNotifier& WireGuardRuntime::busyNotifier() {
    static WireGuardBusyNotifier notifier;
    return notifier;
}

QCoro::Task<void> WireGuardRuntime::transition(Action action) {
    const bool wasBusy = busy();
    ++activeTransitions_;
    if (!wasBusy)
        Q_EMIT busyNotifier().changed(true);

    const std::optional<Completer<>> previous = queueTail_;
    Completer<> mine;
    queueTail_ = mine;

    if (previous)
        co_await *previous; // never fails: every tail is completed, not failed

    std::exception_ptr failure;
    try {
        auto running = runAction(std::move(action));
        co_await std::move(running);
    } catch (...) {
        failure = std::current_exception();
    }
    mine.complete();
    if (queueTail_ && queueTail_->sameAs(mine))
        queueTail_.reset();
    --activeTransitions_;
    if (!busy())
        Q_EMIT busyNotifier().changed(false);
    if (failure)
        std::rethrow_exception(failure);
}

QCoro::Task<void> WireGuardRuntime::connectXray(Action action) {
    const std::int64_t own = ++actionEpoch_;
    auto queued = transition([own, action = std::move(action)]() -> QCoro::Task<void> {
        return [](std::int64_t mine, Action run) -> QCoro::Task<void> {
            if (actionEpoch_ == mine)
                co_await _stop();
            if (actionEpoch_ != mine)
                throw cancelled();
            co_await run();
        }(own, action);
    });
    co_await std::move(queued);
}

QCoro::Task<void> WireGuardRuntime::_stop() {
    if (!channel_)
        co_return;
    try {
        co_await channel_->invokeMethod("wireguardDisconnect");
    } catch (const NotImplementedError&) {
        // A host without WireGuard support has no WireGuard tunnel to stop.
    }
}

} // namespace lumivane
