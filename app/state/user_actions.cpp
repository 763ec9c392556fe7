/*
 * Runs the home screen's user actions one at a time. `guard` drops a call while `busy_` is set;
 * otherwise it clears the error line, runs the action, and turns any failure into the error line
 * via `userError`. It then clears `busy_` and emits `changed` and `idle`, but only if the object
 * survived and the screen is still mounted.
 */
#include "state/user_actions.h"

#include "common/log.h"
#include "services/user_error.h"

#include <QPointer>

namespace lumivane {

UserActions::UserActions(HomeMessages& messages, const HomeLife& life, QObject* parent)
    : QObject(parent), messages_(messages), life_(life) {}

QCoro::Task<void> UserActions::guard(std::function<QCoro::Task<void>()> action) {
    if (busy_)
        co_return;
    busy_ = true;
    messages_.clearError();
    // `changed` is emitted only while the screen is mounted.
    if (life_.mounted)
        Q_EMIT changed();
    QPointer<UserActions> self(this);
    std::exception_ptr failure;
    try {
        auto running = action();
        co_await std::move(running);
    } catch (...) {
        logSwallowed(logUi(), "a home screen action", std::current_exception());
        failure = std::current_exception();
    }
    if (!self || !life_.mounted)
        co_return;
    if (failure)
        messages_.setError(userError(failure));
    busy_ = false;
    Q_EMIT changed();
    Q_EMIT idle();
}

} // namespace lumivane
