// The account: the backend client's credentials as the home state sees them.
#include "state/home_state.h"

namespace lumivane {
namespace {

QCoro::Task<void> nothingToDo() {
    co_return;
}

} // namespace

void HomeState::wireAccount() {
    // The client may report a revocation after this state is gone.
    QPointer<HomeState> self(this);
    api_.setOnRevoked([self]() -> QCoro::Task<void> {
        return self ? self->handleRevokedAccount() : nothingToDo();
    });
}

QCoro::Task<void> HomeState::loadCredentials() {
    auto loading = api_.load();
    co_await std::move(loading);
}

bool HomeState::signedIn() const {
    return api_.signedIn();
}

} // namespace lumivane
