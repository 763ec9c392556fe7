#pragma once

#include <QCoreApplication>
#include <QCoro/QCoroTask>
#include <QElapsedTimer>

#include <chrono>
#include <functional>

namespace lumivane::test {

// Runs the task to its end on a nested event loop (tests only) and returns its value.
template <typename T> T await(QCoro::Task<T> task) { return QCoro::waitFor(std::move(task)); }

// Processes events until `done` holds or `limit` passes; returns whether it held.
inline bool processUntil(const std::function<bool()>& done,
                         std::chrono::milliseconds limit = std::chrono::seconds(5)) {
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
        if (timer.elapsed() > limit.count())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    return true;
}

// Processes what is queued now, and what that queues in turn, a few rounds deep.
inline void drainEvents() {
    for (int i = 0; i < 10; ++i)
        QCoreApplication::processEvents(QEventLoop::AllEvents);
}

} // namespace lumivane::test
