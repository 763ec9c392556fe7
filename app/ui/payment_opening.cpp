/*
 * Keeps busy() set for as long as a payment page is opening. `run` sets busy and reports it, then
 * awaits the opening. On failure it clears busy, reports, and gives the failure sentence at once.
 * On success it starts the single-shot settle timer, whose timeout clears busy and reports again.
 */
#include "ui/payment_opening.h"

#include "common/log.h"

namespace lumivane {

PaymentOpening::PaymentOpening(QObject* owner, std::chrono::milliseconds settle,
                               std::function<void()> changed,
                               std::function<void(const QString&)> failed)
    : owner_(owner), changed_(std::move(changed)), failed_(std::move(failed)) {
    settle_.setSingleShot(true);
    settle_.setInterval(settle);
    // The slot's context object is `owner`, so the slot is dropped with the owner. `this` is
    // captured as is because this object shares the owner's lifetime.
    QObject::connect(&settle_, &QTimer::timeout, owner, [this] {
        busy_ = false;
        changed_();
    });
}

QCoro::Task<void> PaymentOpening::run(std::function<QCoro::Task<void>()> open) {
    // This object lives and dies with its owner.
    const QPointer<QObject> owner = owner_;
    busy_ = true;
    changed_();
    bool failed = false;
    try {
        auto opening = open();
        co_await std::move(opening);
    } catch (...) {
        logSwallowed(logApi(), "opening a payment page", std::current_exception());
        failed = true;
    }
    // The opening can finish after the owner is gone; busy_ and both callbacks are then left
    // untouched.
    if (!owner)
        co_return;
    if (failed) {
        busy_ = false;
        changed_();
        failed_(QStringLiteral("Не удалось открыть сайт. Повторите попытку."));
        co_return;
    }
    // Held a moment longer: the browser takes a while to come up.
    settle_.start();
}

} // namespace lumivane
