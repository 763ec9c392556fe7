#pragma once

#include "common/errors.h"

#include <QCoro/QCoroTask>
#include <QTimer>

#include <chrono>
#include <coroutine>
#include <exception>
#include <memory>
#include <optional>
#include <type_traits>
#include <variant>
#include <vector>

namespace lumivane {

// A result set once and awaited by any number of coroutines: one token renewal shared by many
// callers, a reply that arrives through the event loop. Copies share the same result. Setting
// it a second time is ignored, which is what lets a reply and a time limit race safely.
template <typename T = void> class Completer {
    using Stored = std::conditional_t<std::is_void_v<T>, std::monostate, T>;

    struct State {
        std::optional<Stored> value;
        std::exception_ptr error;
        std::vector<std::coroutine_handle<>> waiters;
        bool done() const { return value.has_value() || error != nullptr; }
    };

public:
    Completer() : state_(std::make_shared<State>()) {}

    bool isCompleted() const { return state_->done(); }
    // Whether both handles share one result.
    bool sameAs(const Completer& other) const { return state_ == other.state_; }

    template <typename U = T>
    requires(!std::is_void_v<U>) bool complete(U value) {
        if (state_->done())
            return false;
        state_->value.emplace(std::move(value));
        resumeWaiters();
        return true;
    }

    template <typename U = T>
    requires std::is_void_v<U>
    bool complete() {
        if (state_->done())
            return false;
        state_->value.emplace();
        resumeWaiters();
        return true;
    }

    bool fail(std::exception_ptr error) {
        if (state_->done())
            return false;
        state_->error = std::move(error);
        resumeWaiters();
        return true;
    }

    template <typename E> bool fail(E error) { return fail(std::make_exception_ptr(error)); }

private:
    template <bool moveOut> struct Awaiter {
        std::shared_ptr<State> state;
        bool await_ready() const noexcept { return state->done(); }
        void await_suspend(std::coroutine_handle<> handle) { state->waiters.push_back(handle); }
        T await_resume() const {
            if (state->error)
                std::rethrow_exception(state->error);
            if constexpr (std::is_void_v<T>)
                return;
            else if constexpr (moveOut)
                return std::move(*state->value);
            else
                return *state->value;
        }
    };

public:
    // Each awaiting coroutine gets its own copy of the result.
    Awaiter<false> operator co_await() const noexcept { return {state_}; }

    // Awaits the result and moves it to this one caller, for a result with a single consumer:
    // a large or deeply nested value is handed on without a copy. Whoever awaits the result
    // after that finds it moved from.
    Awaiter<true> take() const noexcept { return {state_}; }

    // The result as a task, for callers that want to hold or combine it.
    QCoro::Task<T> task() const {
        const Completer self = *this;
        co_return co_await self;
    }

private:
    void resumeWaiters() {
        // Keep the state alive and detach the list first: a resumed waiter may await again or
        // drop the last copy of this completer.
        const auto keep = state_;
        auto waiters = std::move(keep->waiters);
        keep->waiters.clear();
        for (auto handle : waiters)
            handle.resume();
    }

    std::shared_ptr<State> state_;
};

namespace detail {
template <typename T> QCoro::Task<void> forward(QCoro::Task<T> task, Completer<T> into) {
    try {
        if constexpr (std::is_void_v<T>) {
            co_await std::move(task);
            into.complete();
        } else {
            into.complete(co_await std::move(task));
        }
    } catch (...) {
        into.fail(std::current_exception());
    }
}
} // namespace detail

namespace detail {
// Deletes a time limit's single-shot timer. One that has fired is the one whose signal is
// running (it resumed the caller), so it goes from the event loop; one still running goes at
// once, which spares every call answered in time a trip through the event loop (a wake-up of
// its own, and on a virtual machine each one costs a system call or two).
struct DeleteTimer {
    void operator()(QTimer* timer) const {
        if (timer->isActive())
            delete timer;
        else
            timer->deleteLater();
    }
};
} // namespace detail

// Awaits `task` for at most `limit`. When the limit comes first the caller gets TimeoutError;
// the task itself runs on to its end, and its late result is dropped. The timer goes as soon
// as the result is in, so many short calls leave no timers behind.
template <typename T>
QCoro::Task<T> withTimeout(QCoro::Task<T> task, std::chrono::milliseconds limit,
                           std::string what = "time limit exceeded") {
    Completer<T> result;
    detail::forward(std::move(task), result);
    std::unique_ptr<QTimer, detail::DeleteTimer> timer;
    if (!result.isCompleted()) {
        timer.reset(std::make_unique<QTimer>().release());
        timer->setSingleShot(true);
        QObject::connect(timer.get(), &QTimer::timeout,
                         [result, what]() mutable { result.fail(TimeoutError(what)); });
        timer->start(limit);
    }
    std::exception_ptr failure;
    if constexpr (std::is_void_v<T>) {
        try {
            co_await result;
        } catch (...) {
            failure = std::current_exception();
        }
        timer.reset();
        if (failure)
            std::rethrow_exception(failure);
    } else {
        std::optional<T> value;
        try {
            value.emplace(co_await result.take());
        } catch (...) {
            failure = std::current_exception();
        }
        timer.reset();
        if (failure)
            std::rethrow_exception(failure);
        co_return std::move(*value);
    }
}

// Runs asynchronous writes one after another in the order they were queued. A failed write
// fails only its own caller; the next one still runs.
class SerialChain {
public:
    template <typename Fn> QCoro::Task<void> run(Fn operation) {
        Completer<> previous = tail_;
        Completer<> mine;
        tail_ = mine;
        try {
            co_await previous;
        } catch (...) {
            // The previous write's failure belongs to its own caller.
        }
        try {
            co_await operation();
        } catch (...) {
            mine.complete();
            throw;
        }
        mine.complete();
    }

private:
    Completer<> tail_ = ready();

    static Completer<> ready() {
        Completer<> c;
        c.complete();
        return c;
    }
};

} // namespace lumivane
