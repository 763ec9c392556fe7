#pragma once

#include "common/async.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QThreadPool>

#include <exception>
#include <optional>
#include <type_traits>
#include <utility>

namespace lumivane {

// Runs `work` on a thread of Qt's shared pool; the returned completer gets its result, or its
// exception, on the application's thread through the event loop, so whoever awaits it resumes
// there. For pure work on values handed over: nothing `work` reaches may be touched by another
// thread meanwhile. Not a coroutine itself, so the work is moved once, into the pool's task.
template <typename Work> Completer<std::invoke_result_t<Work&>> onWorkerThread(Work work) {
    using Result = std::invoke_result_t<Work&>;
    Completer<Result> done;
    QThreadPool::globalInstance()->start([done, work = std::move(work)]() mutable {
        std::exception_ptr error;
        std::optional<Result> result;
        try {
            result.emplace(work());
        } catch (...) {
            error = std::current_exception();
        }
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [done, error, result = std::move(result)]() mutable {
                if (error)
                    done.fail(error);
                else
                    done.complete(std::move(*result));
            },
            Qt::QueuedConnection);
    });
    return done;
}

} // namespace lumivane
