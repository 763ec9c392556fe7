// What the home screen reads and changes directly: the tab, expanded cards, removal.
#include "state/home_state.h"

namespace lumivane {

void HomeState::setShowWireGuard(bool show) {
    showWireGuard_ = show;
    redraw();
    pollStatus();
}

bool HomeState::subscriptionExpanded(int index) const {
    if (index < 0 || index >= static_cast<int>(subscriptions_.size()))
        return false;
    const std::string& id = subscriptions_[static_cast<std::size_t>(index)].id();
    if (const bool* stored = expandedSubscriptions_.find(id))
        return *stored;
    return index == selectedSubscription_;
}

void HomeState::toggleSubscriptionExpanded(int index) {
    if (index < 0 || index >= static_cast<int>(subscriptions_.size()))
        return;
    const bool expanded = subscriptionExpanded(index);
    expandedSubscriptions_.put(subscriptions_[static_cast<std::size_t>(index)].id(), !expanded);
    redraw();
}

void HomeState::clearErrorText() {
    errorText_.reset();
    redraw();
}

QCoro::Task<void> HomeState::removeSubscription(int index) {
    // Removal moves the selection to the first card; while a connection is wanted the running
    // server would no longer be the one on screen.
    if (wantsConnection() || index < 0 || index >= static_cast<int>(subscriptions_.size()))
        co_return;
    subscriptions_.erase(subscriptions_.begin() + index);
    selectedSubscription_ = 0;
    selectedNode_ = 0;
    redraw();
    co_await persist();
}

} // namespace lumivane
