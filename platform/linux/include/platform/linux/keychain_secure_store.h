#pragma once

#include "platform/secure_store.h"

namespace lumivane::platform {

// The secure store in the user's Secret Service keyring, through QtKeychain. Items are stored
// under one service name and never fall back to a plain-text file.
class KeychainSecureStore : public SecureStore {
public:
    explicit KeychainSecureStore(QString service);

    QCoro::Task<std::optional<QString>> read(QString key) override;
    QCoro::Task<void> write(QString key, QString value) override;
    QCoro::Task<void> remove(QString key) override;

    // Whether a Secret Service answers on the session bus now (running or activatable).
    static bool available();

private:
    QString service_;
};

} // namespace lumivane::platform
