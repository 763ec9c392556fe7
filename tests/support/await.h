#pragma once

#include <QCoreApplication>
#include <QCoro/QCoroTask>
#include <QElapsedTimer>
#include <QEvent>

#include "common/json.h"

#include <gtest/gtest.h>

#include <chrono>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <type_traits>
#include <variant>

namespace lumivane::test {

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
    for (int i = 0; i < 10; ++i) {
        QCoreApplication::processEvents(QEventLoop::AllEvents);
        // Outside an event loop deleteLater() is never carried out: a network session handed to
        // it would keep its thread into the process's exit.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

namespace detail {
template <typename T> struct Outcome {
    std::optional<std::conditional_t<std::is_void_v<T>, std::monostate, T>> value;
    std::exception_ptr error;
    bool done = false;
};

template <typename T>
QCoro::Task<void> settle(QCoro::Task<T> task, std::shared_ptr<Outcome<T>> outcome) {
    try {
        if constexpr (std::is_void_v<T>) {
            co_await std::move(task);
            outcome->value.emplace();
        } else {
            outcome->value.emplace(co_await std::move(task));
        }
    } catch (...) {
        outcome->error = std::current_exception();
    }
    outcome->done = true;
}
} // namespace detail

// Runs the task to its end on the test's event loop and returns its value or rethrows its
// failure. A task that does not finish within `limit` fails the wait instead of hanging.
template <typename T>
T await(QCoro::Task<T> task, std::chrono::milliseconds limit = std::chrono::seconds(10)) {
    auto outcome = std::make_shared<detail::Outcome<T>>();
    detail::settle(std::move(task), outcome);
    if (!processUntil([&] { return outcome->done; }, limit))
        throw std::runtime_error("task did not finish in time");
    if (outcome->error)
        std::rethrow_exception(outcome->error);
    if constexpr (!std::is_void_v<T>)
        return std::move(*outcome->value);
}

// The error reply of a call that must fail with one; a test failure when it does not.
template <typename Error> Error failureOf(QCoro::Task<Json> call, const char* what = "call") {
    try {
        await(std::move(call));
    } catch (const Error& e) {
        return e;
    }
    ADD_FAILURE() << what << " gave no error reply";
    return Error("", "");
}

} // namespace lumivane::test
