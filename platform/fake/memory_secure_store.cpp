/*
 * An in-memory secure store whose reads, writes and removals can be scripted to fail, delayed, and
 * recorded in a log. A seed can be loaded on a worker thread into a future. Each operation and
 * accessor first folds that result into `values_` through `settle`: the coroutines wait on
 * `pendingReady_` without blocking, while the direct accessors block on the future.
 */
#include "platform/fake/memory_secure_store.h"

#include "common/worker_thread.h"

#include <QCoro/QCoroTimer>

#include <memory>
#include <variant>

namespace lumivane::platform {

void MemorySecureStore::readInBackground(std::function<QHash<QString, QString>()> read) {
    auto task = std::make_shared<std::packaged_task<QHash<QString, QString>()>>(std::move(read));
    pending_ = task->get_future();
    // The task keeps what `read` throws for the future, so the worker itself always ends well.
    pendingReady_ = onWorkerThread([task] {
        (*task)();
        return std::monostate{};
    });
}

// Waits on the completer only while the future is still untaken and unfinished. After that,
// `settle` can call `get` without blocking.
QCoro::Task<void> MemorySecureStore::settled() {
    if (pending_.valid() && !pendingReady_.isCompleted())
        co_await pendingReady_;
    settle();
}

void MemorySecureStore::settle() const {
    if (!pending_.valid())
        return;
    // Taken once, whether it holds the values or the error.
    auto pending = std::move(pending_);
    QHash<QString, QString> values = pending.get();
    // Entries already in `values_` replace seeded ones: seed {a: 1} with `values_` {a: 2} keeps a
    // = 2.
    values.insert(values_);
    values_ = std::move(values);
}

void MemorySecureStore::set(const QString& key, const QString& value) {
    settle();
    values_.insert(key, value);
}

const QHash<QString, QString>& MemorySecureStore::values() const {
    settle();
    return values_;
}

QCoro::Task<std::optional<QString>> MemorySecureStore::read(QString key) {
    if (latency_.count() > 0)
        co_await QCoro::sleepFor(latency_);
    co_await settled();
    if (failingReads_.contains(key))
        throw SecureStoreError("read refused: " + key.toStdString());
    co_return value(key);
}

QCoro::Task<void> MemorySecureStore::write(QString key, QString value) {
    if (latency_.count() > 0)
        co_await QCoro::sleepFor(latency_);
    // A refused write throws before waiting for the seed, and nothing is logged for it.
    if (failingWrites_.contains(key))
        throw SecureStoreError("write refused: " + key.toStdString());
    co_await settled();
    log_.append(QStringLiteral("write ") + key);
    values_.insert(key, value);
    co_return;
}

QCoro::Task<void> MemorySecureStore::remove(QString key) {
    if (latency_.count() > 0)
        co_await QCoro::sleepFor(latency_);
    if (failingWrites_.contains(key))
        throw SecureStoreError("remove refused: " + key.toStdString());
    co_await settled();
    log_.append(QStringLiteral("remove ") + key);
    values_.remove(key);
    co_return;
}

std::optional<QString> MemorySecureStore::value(const QString& key) const {
    // Blocks this thread until the worker has finished, if the seed is still pending.
    settle();
    const auto it = values_.constFind(key);
    if (it == values_.constEnd())
        return std::nullopt;
    return it.value();
}

} // namespace lumivane::platform
