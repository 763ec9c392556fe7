#pragma once

#include <QCoro/QCoroTask>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>

#include <chrono>
#include <functional>

namespace lumivane {

// A payment page going to the browser from a page's button. Busy from the click until the
// browser has had a moment to come up, so a second click meanwhile does not open the page twice;
// free again at once when the page could not be opened.
class PaymentOpening {
public:
    // `changed`: busy() changed; `failed`: the page did not open, with the sentence to show.
    // Both run on `owner`'s thread and never after `owner` is gone.
    PaymentOpening(QObject* owner, std::chrono::milliseconds settle, std::function<void()> changed,
                   std::function<void(const QString&)> failed);

    bool busy() const { return busy_; }

    // Opens the page with `open`, an opening's task made on the spot.
    QCoro::Task<void> run(std::function<QCoro::Task<void>()> open);

private:
    QPointer<QObject> owner_;
    std::function<void()> changed_;
    std::function<void(const QString&)> failed_;
    QTimer settle_;
    bool busy_ = false;
};

} // namespace lumivane
