#include "state/account_session.h"

#include <QPointer>

namespace lumivane {
namespace {

QCoro::Task<void> nothingToDo() {
    co_return;
}

} // namespace

AccountSession::AccountSession(platform::SecureStore& storage, NativeVpn& vpn, QObject* parent)
    : QObject(parent), api_(storage, vpn) {
    // The client may report a revocation after this session is gone.
    QPointer<AccountSession> self(this);
    api_.setOnRevoked(
        [self]() -> QCoro::Task<void> { return self ? self->handleRevoked() : nothingToDo(); });
}

QCoro::Task<void> AccountSession::load() {
    auto loading = api_.load();
    co_await std::move(loading);
}

// The account's own data (e-mail, access, the service's subscription) is read by the sign-in
// flow, which this build does not have yet: until then a refresh reads nothing and a revoked
// session leaves nothing on screen to clear.
void AccountSession::refresh(bool) {}

QCoro::Task<void> AccountSession::manualRefresh() {
    co_return;
}

QCoro::Task<void> AccountSession::handleRevoked() {
    co_return;
}

void AccountSession::dispose() {
    api_.dispose();
}

} // namespace lumivane
