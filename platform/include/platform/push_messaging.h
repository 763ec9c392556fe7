#pragma once

#include "common/json.h"

#include <QCoro/QCoroTask>

#include <functional>
#include <optional>
#include <stdexcept>
#include <string>

namespace lumivane::platform {

// A failure reported by the push service itself, with the service's short code
// ("distributor-missing", "registration-failed").
class PushServiceError : public std::runtime_error {
public:
    PushServiceError(std::string code, const std::string& message)
        : std::runtime_error(message), code(std::move(code)) {}

    std::string code;
};

// What identifies the app's project with the push service.
struct PushProjectOptions {
    std::string apiKey;
    std::string appId;
    std::string senderId;
    std::string projectId;
};

// The push-messaging client of the platform: the push service's app, the user's permission, the
// device's token and the three streams (registration tokens, messages received while the app is
// in front, notifications the user opened). Listeners are called on the main thread and stay
// until cancelled by their id.
class PushMessaging {
public:
    using TokenListener = std::function<void(const std::string& token)>;
    using MessageListener = std::function<void(const Json& message)>;

    virtual ~PushMessaging() = default;

    virtual QCoro::Task<void> initializeApp(PushProjectOptions options) = 0;
    // Whether alerts, badges and sounds are allowed.
    virtual QCoro::Task<bool> requestPermission() = 0;
    // Messages arriving while the app is in front are shown too (alert, badge, sound).
    virtual QCoro::Task<void> presentInForeground() = 0;
    virtual int listenTokens(TokenListener listener) = 0;
    virtual int listenMessages(MessageListener listener) = 0;
    virtual int listenOpened(MessageListener listener) = 0;
    virtual void cancel(int listenerId) = 0;
    virtual QCoro::Task<void> enableAutoInit() = 0;
    // The device's own token from the system's delivery channel; none until it has one.
    virtual QCoro::Task<std::optional<std::string>> deviceToken() = 0;
    // Registers with the push service; the token then arrives on the token stream.
    virtual QCoro::Task<void> registerDevice() = 0;
    // The notification the app was started from, if any.
    virtual QCoro::Task<std::optional<Json>> launchMessage() = 0;
};

} // namespace lumivane::platform
