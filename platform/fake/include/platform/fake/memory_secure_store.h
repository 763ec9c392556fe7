#pragma once

#include "common/async.h"
#include "platform/secure_store.h"

#include <QHash>
#include <QSet>
#include <QStringList>

#include <chrono>
#include <functional>
#include <future>
#include <variant>

namespace lumivane::platform {

// Secure store kept in memory. Stateful and scriptable: keys can be made to fail on read or
// write, and every write and removal is recorded in order.
class MemorySecureStore : public SecureStore {
public:
    QCoro::Task<std::optional<QString>> read(QString key) override;
    QCoro::Task<void> write(QString key, QString value) override;
    QCoro::Task<void> remove(QString key) override;

    // Direct access for set-up and inspection, without the asynchronous path.
    void set(const QString& key, const QString& value);
    std::optional<QString> value(const QString& key) const;
    const QHash<QString, QString>& values() const;

    // Values `read` returns on a worker thread (a large seed file): every use of the store first
    // waits for them and takes them, under what is set after. Reads, writes and removals wait
    // through the event loop, so this thread stays free meanwhile; the direct accessors block.
    // When they could not be read, the first operation fails with that error and the store goes
    // on without them.
    void readInBackground(std::function<QHash<QString, QString>()> read);

    void failReadsOf(const QString& key) { failingReads_.insert(key); }
    // Reports a copy of damaged saved data, as a file store that found its file damaged does.
    void setDamagedCopy(const QString& path) { damagedCopy_ = path; }
    std::optional<QString> damagedCopy() const override { return damagedCopy_; }
    // Every operation takes this long, as a keyring that has to wake up would.
    void setLatency(std::chrono::milliseconds latency) { latency_ = latency; }
    void failWritesOf(const QString& key) { failingWrites_.insert(key); }

    // "write key" and "remove key" entries, in the order they happened.
    const QStringList& log() const { return log_; }

private:
    void settle() const;
    QCoro::Task<void> settled();

    mutable std::future<QHash<QString, QString>> pending_;
    // Completed on this thread once the worker has finished `pending_`.
    Completer<std::monostate> pendingReady_;
    mutable QHash<QString, QString> values_;
    QSet<QString> failingReads_;
    QSet<QString> failingWrites_;
    QStringList log_;
    std::chrono::milliseconds latency_{0};
    std::optional<QString> damagedCopy_;
};

} // namespace lumivane::platform
