#pragma once

#include <QCoro/QCoroTask>
#include <QString>

#include <optional>
#include <stdexcept>

namespace lumivane::platform {

// The store could not be reached or refused an operation.
class SecureStoreError : public std::runtime_error {
public:
    explicit SecureStoreError(const std::string& what) : std::runtime_error(what) {}
};

// The one secure key-value store of the app: text values under text keys. Every operation is
// asynchronous and fails with SecureStoreError; reading a key that was never written gives
// nothing rather than an error.
class SecureStore {
public:
    virtual ~SecureStore() = default;

    virtual QCoro::Task<std::optional<QString>> read(QString key) = 0;
    virtual QCoro::Task<void> write(QString key, QString value) = 0;
    virtual QCoro::Task<void> remove(QString key) = 0;

    // Where the store kept a copy of saved data it found damaged in this run, for the person to
    // recover by hand (what could still be read stays in the store); nothing when it found none.
    // Known once the store has been used.
    virtual std::optional<QString> damagedCopy() const { return std::nullopt; }
};

} // namespace lumivane::platform
