// Hooks into features that are built elsewhere. Each one does nothing until its feature lands
// and replaces it with the real call.
#include "state/home_state.h"

namespace lumivane {

QCoro::Task<void> HomeState::loadCredentials() {
    co_return;
}
bool HomeState::signedIn() const {
    return false;
}
QCoro::Task<void> HomeState::restoreWireGuard() {
    co_return;
}
void HomeState::startAppleSubscriptions() {}
void HomeState::refreshAccount(bool) {}
QCoro::Task<void> HomeState::initializePush() {
    co_return;
}
void HomeState::ensurePush(bool) {}
void HomeState::startUpdates() {}
void HomeState::checkUpdates() {}
void HomeState::showPermissionReminderWhenDue() {}
void HomeState::receiveConnectLink(const QString&) {}
void HomeState::importConnectLinks() {}
void HomeState::retrySubscriptionRefreshes() {}
void HomeState::retainLatency() {}
void HomeState::pollWireGuardStatus() {}
void HomeState::maintainWireGuard() {}
QCoro::Task<void> HomeState::showSubscriptionFailure(std::string) {
    co_return;
}
void HomeState::measureLatency(const Node&) {}

} // namespace lumivane
