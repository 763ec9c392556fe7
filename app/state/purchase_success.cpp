/*
 * Times the purchase success card. show bumps the key, sets the texts and restarts the one-shot
 * timer, whose timeout calls close. close clears the texts and signals only if something was
 * shown. stop clears the texts without signalling.
 */
#include "state/purchase_success.h"

namespace lumivane {

PurchaseSuccess::PurchaseSuccess(std::chrono::milliseconds duration, QObject* parent)
    : QObject(parent) {
    timer_.setSingleShot(true);
    timer_.setInterval(duration);
    connect(&timer_, &QTimer::timeout, this, &PurchaseSuccess::close);
}

void PurchaseSuccess::show(const QString& title, const QString& text) {
    // The grown key tells the view to start the card's animation again even when the texts are the
    // same.
    ++key_;
    title_ = title;
    text_ = text;
    // A second success keeps its card for the whole time too.
    timer_.start();
    Q_EMIT changed();
}

void PurchaseSuccess::close() {
    timer_.stop();
    if (title_.isEmpty() && text_.isEmpty())
        return;
    title_.clear();
    text_.clear();
    Q_EMIT changed();
}

void PurchaseSuccess::stop() {
    timer_.stop();
    title_.clear();
    text_.clear();
}

} // namespace lumivane
