// Hooks into features that are built elsewhere. Each one does nothing until its feature lands
// and replaces it with the real call.
#include "state/home_state.h"

namespace lumivane {

QCoro::Task<void> HomeState::handleRevokedAccount() {
    co_return;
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
QCoro::Task<void> HomeState::manualAccountRefresh() {
    co_return;
}
QCoro::Task<void> HomeState::manualUpdateCheck() {
    co_return;
}
void HomeState::pollWireGuardStatus() {}
void HomeState::maintainWireGuard() {}
QCoro::Task<void> HomeState::showSubscriptionFailure(std::string) {
    co_return;
}

} // namespace lumivane
