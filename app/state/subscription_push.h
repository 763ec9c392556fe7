#pragma once

#include "platform/push_messaging.h"
#include "services/client_api.h"
#include "services/native_vpn.h"

#include <QCoro/QCoroTask>
#include <QDateTime>
#include <QObject>

#include <chrono>
#include <exception>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace lumivane {

// How the push registration keeps time; tests replace the clock and the wait.
struct PushTiming {
    std::function<QDateTime()> clock = [] { return QDateTime::currentDateTimeUtc(); };
    // Waits between reads of the device token; empty: a timer.
    std::function<QCoro::Task<void>(std::chrono::milliseconds)> delay;
    std::chrono::milliseconds tokenInterval{500};
    int tokenReads = 20;
    // Attempts closer together than this are skipped unless forced.
    std::chrono::milliseconds spacing{std::chrono::seconds(60)};
};

// Registers this installation for pushes on behalf of the signed-in account: the push service's
// app, the user's permission, the device token, the registration token, and that token handed to
// the backend. Pushes and opened notifications call the home state's handler. Every attempt
// belongs to the credentials current when it started and ends quietly once they change; an
// attempt number (`generation`) lets late continuations of older attempts see that they are
// stale.
class SubscriptionPush : public QObject {
    Q_OBJECT

public:
    using MessageHandler = std::function<QCoro::Task<void>()>;

    // Without a client nothing is ever registered.
    SubscriptionPush(platform::PushMessaging* client, NativeVpn& vpn, PushTiming timing = {},
                     QObject* parent = nullptr);
    ~SubscriptionPush() override;

    // One registration attempt, unless one runs, one completed with delivery, or the last one
    // started less than a minute ago (without `force`). Fails with the attempt's failure.
    QCoro::Task<void> initialize(ClientApi& api, MessageHandler onMessage, bool force = false);
    // Drops the registration and every listener; late continuations do nothing.
    void dispose();
    // The backend confirmed delivery for the credentials still in use.
    bool deliveryConfigured() const;
    // The settings sheet's line.
    std::string statusText() const;
    void recordFailure(std::exception_ptr error);

    bool initializing() const { return initializing_; }
    bool initialized() const { return initialized_; }
    bool permissionDenied() const { return permissionDenied_; }
    const std::string& stage() const { return stage_; }
    const std::optional<std::string>& lastFailure() const { return lastFailure_; }
    int generation() const { return generation_; }

Q_SIGNALS:
    // Any of the fields above changed.
    void changed();

private:
    // Steps from the push service's app to the launch message; false when the attempt ended
    // quietly because it is no longer current.
    QCoro::Task<bool> runAttempt(int attempt, std::vector<int>& own, MessageHandler onMessage);
    QCoro::Task<void> registerToken(std::string token, int attempt);
    QCoro::Task<void> wait(std::chrono::milliseconds duration);
    bool current(int attempt) const;
    void cancelListeners(const std::vector<int>& ids);

    platform::PushMessaging* client_;
    NativeVpn& vpn_;
    PushTiming timing_;

    bool permissionDenied_ = false;
    std::string stage_ = "idle";
    std::optional<std::string> lastFailure_;
    std::optional<std::string> lastLogged_;
    std::optional<QDateTime> lastAttemptAt_;
    std::vector<int> listeners_;
    bool initialized_ = false;
    bool delivered_ = false;
    ClientApi* api_ = nullptr;
    CredentialsRecord boundSession_;
    bool initializing_ = false;
    int generation_ = 0;
};

} // namespace lumivane
