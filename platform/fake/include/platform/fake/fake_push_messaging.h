#pragma once

#include "platform/push_messaging.h"

#include <QObject>

#include <map>
#include <optional>
#include <string>

namespace lumivane::platform {

// A push-messaging client kept in memory, for tests and demos. Scriptable: the user's answer to
// the permission question, how many reads of the device token come back empty, the registration
// token, a failing step, the notification the app was started from; messages and opened
// notifications are sent on demand. Registration hands out the token on the next turn of the
// event loop, as a real service answers later.
class FakePushMessaging : public PushMessaging {
public:
    QCoro::Task<void> initializeApp(PushProjectOptions options) override;
    QCoro::Task<bool> requestPermission() override;
    QCoro::Task<void> presentInForeground() override;
    int listenTokens(TokenListener listener) override;
    int listenMessages(MessageListener listener) override;
    int listenOpened(MessageListener listener) override;
    void cancel(int listenerId) override;
    QCoro::Task<void> enableAutoInit() override;
    QCoro::Task<std::optional<std::string>> deviceToken() override;
    QCoro::Task<void> registerDevice() override;
    QCoro::Task<std::optional<Json>> launchMessage() override;

    // Script.
    bool permission = true;
    // The device token reads that come back empty before one has a token; negative: never one.
    int emptyTokenReads = 0;
    std::string registrationToken = "fake-registration-token";
    // Non-empty: registration fails with this push service code.
    std::string registrationFailure;
    std::optional<Json> startedFrom;

    // A message received while the app is in front, a notification the user opened, a token
    // the service replaced.
    void deliver(const Json& message);
    void open(const Json& message);
    void refreshToken(const std::string& token);

    // What was asked.
    int appInitializations = 0;
    int permissionRequests = 0;
    int tokenReads = 0;
    int registrations = 0;
    bool foregroundPresentation = false;
    bool autoInit = false;
    std::optional<PushProjectOptions> options;
    int liveListeners() const {
        return static_cast<int>(tokens_.size() + messages_.size() + opened_.size());
    }

private:
    int nextId_ = 1;
    std::map<int, TokenListener> tokens_;
    std::map<int, MessageListener> messages_;
    std::map<int, MessageListener> opened_;
    // Tokens on their way go with this object.
    QObject context_;
};

} // namespace lumivane::platform
