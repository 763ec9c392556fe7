// The account, push, update and WireGuard steps that start-up, the minute timer and refreshAll
// call. This build has none of those services, so each step does nothing and returns at once.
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
