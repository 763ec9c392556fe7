#pragma once

#include "platform/secure_store.h"
#include "services/client_api.h"
#include "services/native_vpn.h"

#include <QCoro/QCoroTask>
#include <QObject>

#include <optional>
#include <string>

namespace lumivane {

// The Lumivane account as the home screen sees it: the backend client with its credentials,
// whether the account is signed in, its e-mail and whether what is shown of it may be out of
// date.
class AccountSession : public QObject {
    Q_OBJECT

public:
    AccountSession(platform::SecureStore& storage, NativeVpn& vpn, QObject* parent = nullptr);

    // The backend client: credentials, token renewal, every backend call.
    ClientApi& api() { return api_; }
    // Reads the saved credentials.
    QCoro::Task<void> load();
    bool signedIn() const { return api_.signedIn(); }
    const std::optional<std::string>& email() const { return email_; }
    // What is shown of the account may be out of date: it has not been read in this run.
    bool stale() const { return stale_; }
    // Reads the account again in the background (a timer, the app coming back, a push); signed
    // out there is nothing to read.
    void refresh(bool fromPush = false);
    // The same, awaited, for a pull of the list.
    QCoro::Task<void> manualRefresh();
    // Ends every backend call for good.
    void dispose();

Q_SIGNALS:
    void changed();

private:
    // The backend ended this device's session; the credentials are already gone.
    QCoro::Task<void> handleRevoked();

    ClientApi api_;
    bool stale_ = true;
    std::optional<std::string> email_;
};

} // namespace lumivane
