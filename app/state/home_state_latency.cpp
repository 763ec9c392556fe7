// Server latency: measuring the chosen server, the card's measure-all button, keeping results
// only for saved servers, and what the screen shows beside each server.
#include "state/home_state.h"

namespace lumivane {

void HomeState::measureLatency(const Node& node) {
    // Not awaited: the result arrives through latencyChanged.
    latency_->measure(node);
}

void HomeState::retainLatency() {
    std::vector<Node> saved;
    for (const Subscription& subscription : subscriptions_)
        saved.insert(saved.end(), subscription.nodes().begin(), subscription.nodes().end());
    latency_->retain(saved);
}

void HomeState::latencyChanged() {
    redraw();
}

LatencyState HomeState::latencyState(const Node& node) const {
    LatencyState state;
    state.measuring = latency_->measuring(node);
    if (const auto result = latency_->result(node))
        state.result = result->milliseconds;
    return state;
}

QCoro::Task<void> HomeState::measureSubscription(Subscription subscription) {
    const std::string id = subscription.id();
    if (measuringSubscriptions_.contains(id))
        co_return;
    QPointer<HomeState> self(this);
    measuringSubscriptions_.insert(id);
    redraw();
    std::exception_ptr failure;
    try {
        auto all = latency_->measureAll(subscription.nodes());
        co_await std::move(all);
    } catch (...) {
        failure = std::current_exception();
    }
    if (self) {
        measuringSubscriptions_.remove(id);
        redraw();
    }
    if (failure)
        std::rethrow_exception(failure);
}

} // namespace lumivane
