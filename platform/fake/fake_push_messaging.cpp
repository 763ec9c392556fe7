/*
 * Test double for push messaging that counts each call in public fields and lets tests trigger
 * token refreshes, messages and openings. Listeners of all three kinds draw ids from one counter,
 * so cancel can erase an id from every map without knowing its kind. registerDevice posts a token
 * refresh with registrationToken to a later event-loop turn, after the coroutine has returned.
 */
#include "platform/fake/fake_push_messaging.h"

#include <QTimer>

#include <vector>

namespace lumivane::platform {
namespace {

// Copies first: a listener may cancel itself or others while it runs.
template <typename Listener, typename Value>
void callEachFakePushListener(const std::map<int, Listener>& listeners, const Value& value) {
    // Iterating copies keeps the loop valid when a listener cancels; a listener cancelled
    // mid-round still runs in that round.
    std::vector<Listener> copies;
    copies.reserve(listeners.size());
    for (const auto& [id, listener] : listeners)
        copies.push_back(listener);
    for (const auto& listener : copies)
        listener(value);
}

} // namespace

QCoro::Task<void> FakePushMessaging::initializeApp(PushProjectOptions projectOptions) {
    ++appInitializations;
    options = std::move(projectOptions);
    co_return;
}

QCoro::Task<bool> FakePushMessaging::requestPermission() {
    ++permissionRequests;
    co_return permission;
}

QCoro::Task<void> FakePushMessaging::presentInForeground() {
    foregroundPresentation = true;
    co_return;
}

int FakePushMessaging::listenTokens(TokenListener listener) {
    tokens_.emplace(nextId_, std::move(listener));
    // The counter is shared: a token listener given id 0 makes the next message listener get id 1.
    return nextId_++;
}

int FakePushMessaging::listenMessages(MessageListener listener) {
    messages_.emplace(nextId_, std::move(listener));
    return nextId_++;
}

int FakePushMessaging::listenOpened(MessageListener listener) {
    opened_.emplace(nextId_, std::move(listener));
    return nextId_++;
}

void FakePushMessaging::cancel(int listenerId) {
    tokens_.erase(listenerId);
    messages_.erase(listenerId);
    opened_.erase(listenerId);
}

QCoro::Task<void> FakePushMessaging::enableAutoInit() {
    autoInit = true;
    co_return;
}

QCoro::Task<std::optional<std::string>> FakePushMessaging::deviceToken() {
    ++tokenReads;
    // A negative emptyTokenReads makes every read empty; with 2, the first two reads are empty and
    // the third returns the token.
    if (emptyTokenReads < 0 || tokenReads <= emptyTokenReads)
        co_return std::nullopt;
    co_return std::string("fake-device-token");
}

QCoro::Task<void> FakePushMessaging::registerDevice() {
    ++registrations;
    // The count rises before the throw, so failed registrations are counted too, and no token
    // refresh is posted for them.
    if (!registrationFailure.empty())
        throw PushServiceError(registrationFailure, "registration failed");
    // The token is copied now, so a later change to registrationToken does not alter this refresh.
    const std::string token = registrationToken;
    QTimer::singleShot(0, &context_, [this, token] { refreshToken(token); });
    co_return;
}

QCoro::Task<std::optional<Json>> FakePushMessaging::launchMessage() {
    co_return startedFrom;
}

void FakePushMessaging::deliver(const Json& message) {
    callEachFakePushListener(messages_, message);
}

void FakePushMessaging::open(const Json& message) {
    callEachFakePushListener(opened_, message);
}

void FakePushMessaging::refreshToken(const std::string& token) {
    callEachFakePushListener(tokens_, token);
}

} // namespace lumivane::platform
