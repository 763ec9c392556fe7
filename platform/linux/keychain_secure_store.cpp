/*
 * Keeps secrets in the desktop's Secret Service through QtKeychain. Each read, write or remove
 * builds one password job for the service name given at construction, keys it with the caller's
 * key, and awaits it through finish, which bounds the wait. A missing entry reads as nothing, and
 * removing an absent entry is not an error. Every other job error, and a job that does not finish
 * in time, becomes a SecureStoreError. available checks the session bus for the secrets service
 * before this store is chosen.
 */
#include "platform/linux/keychain_secure_store.h"

#include <QCoro/QCoroSignal>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <qt6keychain/keychain.h>

namespace lumivane::platform {
namespace {

// A Secret Service that stops answering must not hang start-up.
constexpr auto jobLimit = std::chrono::seconds(20);

template <typename Job> QCoro::Task<void> finish(Job& job) {
    // The job lives on the caller's coroutine frame, so it must not delete itself once finished.
    // With the insecure fallback off, a missing Secret Service fails the job instead of storing
    // the secret elsewhere.
    job.setAutoDelete(false);
    job.setInsecureFallback(false);
    job.start();
    // qCoro with a timeout gives an empty result when finished has not arrived within jobLimit.
    const auto done = co_await qCoro(&job, &QKeychain::Job::finished, jobLimit);
    if (!done)
        throw SecureStoreError("the Secret Service did not answer in time");
}

} // namespace

KeychainSecureStore::KeychainSecureStore(QString service) : service_(std::move(service)) {}

// True when the bus is connected and the secrets service either already owns its name or can be
// started by D-Bus activation. A failed call for the activatable names counts as unavailable.
bool KeychainSecureStore::available() {
    auto bus = QDBusConnection::sessionBus();
    if (!bus.isConnected() || !bus.interface())
        return false;
    const QString name = QStringLiteral("org.freedesktop.secrets");
    if (bus.interface()->isServiceRegistered(name))
        return true;
    const auto activatable = bus.interface()->activatableServiceNames();
    return activatable.isValid() && activatable.value().contains(name);
}

QCoro::Task<std::optional<QString>> KeychainSecureStore::read(QString key) {
    QKeychain::ReadPasswordJob job(service_);
    job.setKey(key);
    co_await finish(job);
    // EntryNotFound is checked before the general error test, so an absent key reads as nothing
    // rather than throwing.
    if (job.error() == QKeychain::EntryNotFound)
        co_return std::nullopt;
    if (job.error() != QKeychain::NoError)
        throw SecureStoreError(job.errorString().toStdString());
    co_return job.textData();
}

QCoro::Task<void> KeychainSecureStore::write(QString key, QString value) {
    QKeychain::WritePasswordJob job(service_);
    job.setKey(key);
    job.setTextData(value);
    co_await finish(job);
    if (job.error() != QKeychain::NoError)
        throw SecureStoreError(job.errorString().toStdString());
}

QCoro::Task<void> KeychainSecureStore::remove(QString key) {
    QKeychain::DeletePasswordJob job(service_);
    job.setKey(key);
    co_await finish(job);
    // Deleting a key that is already gone counts as done.
    if (job.error() != QKeychain::NoError && job.error() != QKeychain::EntryNotFound)
        throw SecureStoreError(job.errorString().toStdString());
}

} // namespace lumivane::platform
