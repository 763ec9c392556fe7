#include "state/delay_clock.h"

#include <QTimer>

namespace lumivane {

QtDelayClock::~QtDelayClock() {
    // The timers are children: they go with this object and never fire afterwards.
    timers_.clear();
}

DelayClock::Ticket QtDelayClock::after(std::chrono::milliseconds delay,
                                       std::function<void()> work) {
    const Ticket ticket = next_++;
    auto* timer = new QTimer(this);
    timer->setSingleShot(true);
    timer->setInterval(delay);
    connect(timer, &QTimer::timeout, this, [this, ticket, work = std::move(work)] {
        const auto found = timers_.find(ticket);
        if (found == timers_.end())
            return;
        found->second->deleteLater();
        timers_.erase(found);
        // A copy: the work may cancel or add other work, and its timer is on its way out.
        const std::function<void()> run = work;
        run();
    });
    timers_.emplace(ticket, timer);
    timer->start();
    return ticket;
}

void QtDelayClock::cancel(Ticket ticket) {
    const auto found = timers_.find(ticket);
    if (found == timers_.end())
        return;
    found->second->stop();
    found->second->deleteLater();
    timers_.erase(found);
}

} // namespace lumivane
