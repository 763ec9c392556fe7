#pragma once

#include "platform/notifications.h"
#include "platform/tunnel_provider.h"

#include <QByteArray>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace lumivane::platform {

// A tunnel session driven by the test: its status moves only when the script says so, and
// provider messages are answered by `responder`, or held until released.
class FakeTunnelSession final : public TunnelSession {
public:
    TunnelStatus status() const override { return status_; }
    QCoro::Task<void> startTunnel() override;
    void stopTunnel() override;
    void sendProviderMessage(const QByteArray& message, ReplyHandler reply) override;
    QCoro::Task<std::optional<std::string>> lastDisconnectError() override;

    void setStatus(TunnelStatus status);

    // Script. A start moves to `statusAfterStart`, a stop to `statusAfterStop`.
    TunnelStatus statusAfterStart = TunnelStatus::connecting;
    TunnelStatus statusAfterStop = TunnelStatus::disconnected;
    std::optional<std::string> startError;
    std::optional<std::string> sendError;
    std::optional<std::string> disconnectError;
    // Answers each message (the decoded JSON object, or the raw text when it is not one); none
    // answers nothing. Replies arrive through the event loop, as they would from a process.
    std::function<std::optional<QByteArray>(const QByteArray&)> responder;
    // Keep replies back until `releaseHeld`; a held exchange never answers by itself.
    bool holdReplies = false;

    // Answers every held message with `reply`.
    void releaseHeld(const std::optional<QByteArray>& reply);

    // Record.
    std::vector<QByteArray> messages;
    int starts = 0;
    int stops = 0;

    // The messages sent so far that parse as JSON objects, with the given "method".
    std::vector<Json> messagesNamed(const std::string& method) const;

private:
    TunnelStatus status_ = TunnelStatus::disconnected;
    std::vector<ReplyHandler> held_;
};

// VPN preferences kept in memory. Every saved profile gets one session that stays with it
// across loads, as the system's would.
class FakeTunnelPreferences final : public TunnelPreferences {
public:
    QCoro::Task<std::vector<std::shared_ptr<TunnelProviderManager>>>
    loadAllFromPreferences() override;
    std::shared_ptr<TunnelProviderManager> makeManager() override;

    // Script: the next loads or saves fail with this text.
    std::optional<std::string> loadError;
    std::optional<std::string> saveError;
    // A saved profile's session has this kind; false models a profile whose connection is not a
    // tunnel-provider session.
    bool sessionsAvailable = true;
    // Scripts each session when it is created.
    std::function<void(FakeTunnelSession&)> onNewSession;

    // Record and set-up.
    int saves = 0;
    // Saved profiles in the order first saved, by id.
    const std::vector<std::pair<int, TunnelProfile>>& saved() const { return saved_; }
    // Adds a saved profile directly; returns its session.
    FakeTunnelSession& addProfile(TunnelProfile profile);
    // The session of the first saved profile (none when nothing is saved).
    FakeTunnelSession* firstSession();
    std::optional<TunnelProfile> savedProfile(int id) const;

    // Used by managers.
    void store(int id, const TunnelProfile& profile);
    FakeTunnelSession* session(int id);
    int newId() { return nextId_++; }

private:
    std::vector<std::pair<int, TunnelProfile>> saved_;
    std::map<int, std::unique_ptr<FakeTunnelSession>> sessions_;
    int nextId_ = 1;
};

// Notifications that are only recorded.
class RecordingNotifications final : public LocalNotifications {
public:
    struct Shown {
        std::string identifier;
        std::string title;
        std::string body;
    };

    QCoro::Task<bool> requestAuthorization() override {
        ++authorizationRequests;
        co_return granted;
    }
    void add(const std::string& identifier, const std::string& title,
             const std::string& body) override {
        shown.push_back({identifier, title, body});
    }

    bool granted = true;
    int authorizationRequests = 0;
    std::vector<Shown> shown;
};

} // namespace lumivane::platform
