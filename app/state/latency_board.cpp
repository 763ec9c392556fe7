/*
 * Wraps one ServerLatency for the home screen and turns its results into the `changed` signal,
 * which is sent only while `life_.mounted` holds. `start` must run before results reach the
 * screen. `measureSubscription` keeps ids in `measuringSubscriptions_`, so a second press for the
 * same card returns at once.
 */
#include "state/latency_board.h"

#include <QPointer>

namespace lumivane {

LatencyBoard::LatencyBoard(ServerLatency::Probe probe, const HomeLife& life, QObject* parent)
    : QObject(parent), life_(life), latency_(std::make_unique<ServerLatency>(std::move(probe))) {}

LatencyBoard::~LatencyBoard() = default;

void LatencyBoard::start() {
    // The listener captures `this`, so `stop` clears it before `dispose` and no later result can
    // call back into a board that is going away.
    latency_->setListener([this] { announce(); });
}

void LatencyBoard::stop() {
    latency_->setListener(nullptr);
    latency_->dispose();
}

LatencyState LatencyBoard::state(const Node& node) const {
    LatencyState state;
    state.measuring = latency_->measuring(node);
    if (const auto result = latency_->result(node))
        state.result = result->milliseconds;
    return state;
}

void LatencyBoard::measure(const Node& node) {
    // Not awaited: the result arrives through the listener.
    latency_->measure(node);
}

void LatencyBoard::retain(const std::vector<Subscription>& saved) {
    latency_->retain(saved);
}

QCoro::Task<void> LatencyBoard::measureSubscription(Subscription subscription) {
    const std::string id = subscription.id();
    if (measuringSubscriptions_.contains(id))
        co_return;
    QPointer<LatencyBoard> self(this);
    measuringSubscriptions_.insert(id);
    announce();
    // The failure is held rather than left to unwind, so the id is always removed and the screen
    // redrawn before the error reaches the caller.
    std::exception_ptr failure;
    try {
        auto all = latency_->measureAll(subscription.nodes());
        co_await std::move(all);
    } catch (...) {
        failure = std::current_exception();
    }
    // The board can be deleted during the await; the guard keeps the set and the signal from being
    // touched then, while a held failure is still rethrown.
    if (self) {
        measuringSubscriptions_.remove(id);
        announce();
    }
    if (failure)
        std::rethrow_exception(failure);
}

void LatencyBoard::announce() {
    if (life_.mounted)
        Q_EMIT changed();
}

} // namespace lumivane
