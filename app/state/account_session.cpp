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

// Without sign-in no account data is ever on screen: a refresh has nothing to read and a
// revoked session nothing to clear.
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
