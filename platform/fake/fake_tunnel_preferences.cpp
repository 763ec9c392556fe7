/*
 * Backs tunnel preferences and sessions with memory. FakeTunnelPreferences keeps saved profiles as
 * id and profile pairs, plus one lazily created FakeTunnelSession per id. FakeTunnelManager is a
 * handle on one id, and it loads, saves and finds its session through the preferences. Sessions
 * change status only through startTunnel, stopTunnel or setStatus, and they answer provider
 * messages with responder's result on a later event-loop turn, or hold them until releaseHeld.
 * Counters and recorded messages let a test check what was asked.
 */
#include "platform/fake/fake_tunnel_preferences.h"

#include <QTimer>

namespace lumivane::platform {

QCoro::Task<void> FakeTunnelSession::startTunnel() {
    // The start is counted even when it then throws startError.
    ++starts;
    if (startError)
        throw TunnelError(*startError);
    setStatus(statusAfterStart);
    co_return;
}

void FakeTunnelSession::stopTunnel() {
    ++stops;
    setStatus(statusAfterStop);
}

void FakeTunnelSession::sendProviderMessage(const QByteArray& message, ReplyHandler reply) {
    // A send error throws before the message is recorded.
    if (sendError)
        throw TunnelError(*sendError);
    messages.push_back(message);
    if (holdReplies) {
        held_.push_back(std::move(reply));
        return;
    }
    // responder runs now, inside the send; only the reply waits for the timer, whose lambda owns
    // the handler and the answer rather than referring to this session.
    std::optional<QByteArray> answer = responder ? responder(message) : std::nullopt;
    QTimer::singleShot(0,
                       [reply = std::move(reply), answer = std::move(answer)] { reply(answer); });
}

QCoro::Task<std::optional<std::string>> FakeTunnelSession::lastDisconnectError() {
    std::optional<std::string> error = disconnectError;
    co_return error;
}

void FakeTunnelSession::setStatus(TunnelStatus status) {
    // Listeners hear only real changes: setting the current status again notifies nothing.
    if (status_ == status)
        return;
    status_ = status;
    notifyStatusChanged();
}

void FakeTunnelSession::releaseHeld(const std::optional<QByteArray>& reply) {
    // Taken out first, so a handler that sends a held message meanwhile queues it for the next
    // release rather than this loop.
    auto held = std::move(held_);
    held_.clear();
    for (auto& handler : held)
        handler(reply);
}

std::vector<Json> FakeTunnelSession::messagesNamed(const std::string& method) const {
    std::vector<Json> found;
    for (const auto& message : messages) {
        // Parsing without exceptions yields a discarded value for bad text, which fails is_object
        // and is skipped.
        Json json = Json::parse(message.begin(), message.end(), nullptr, false);
        if (json.is_object() && json.value("method", Json()) == method)
            found.push_back(std::move(json));
    }
    return found;
}

namespace {

class FakeTunnelManager final : public TunnelProviderManager {
public:
    FakeTunnelManager(FakeTunnelPreferences& preferences, int id, bool saved)
        : preferences_(preferences), id_(id), saved_(saved) {}

    QCoro::Task<void> saveToPreferences() override {
        if (preferences_.saveError)
            throw TunnelError(*preferences_.saveError);
        preferences_.store(id_, profile);
        // Saving makes connection() possible for a manager made by makeManager.
        saved_ = true;
        co_return;
    }

    QCoro::Task<void> loadFromPreferences() override {
        if (preferences_.loadError)
            throw TunnelError(*preferences_.loadError);
        auto saved = preferences_.savedProfile(id_);
        // An id with no saved profile fails to load.
        if (!saved)
            throw TunnelError("Не удалось прочитать настройки VPN");
        profile = std::move(*saved);
        co_return;
    }

    TunnelSession* connection() override {
        // No session is handed out before the profile is saved, when it has no protocol, or while
        // sessionsAvailable is false.
        if (!saved_ || !profile.protocol || !preferences_.sessionsAvailable)
            return nullptr;
        return preferences_.session(id_);
    }

private:
    FakeTunnelPreferences& preferences_;
    int id_;
    bool saved_;
};

} // namespace

QCoro::Task<std::vector<std::shared_ptr<TunnelProviderManager>>>
FakeTunnelPreferences::loadAllFromPreferences() {
    if (loadError)
        throw TunnelError(*loadError);
    std::vector<std::shared_ptr<TunnelProviderManager>> managers;
    for (const auto& [id, profile] : saved_) {
        // Each load builds new managers, but they keep the same ids and so reach the same sessions
        // as before.
        auto manager = std::make_shared<FakeTunnelManager>(*this, id, true);
        manager->profile = profile;
        managers.push_back(std::move(manager));
    }
    co_return managers;
}

std::shared_ptr<TunnelProviderManager> FakeTunnelPreferences::makeManager() {
    return std::make_shared<FakeTunnelManager>(*this, newId(), false);
}

FakeTunnelSession& FakeTunnelPreferences::addProfile(TunnelProfile profile) {
    const int id = newId();
    store(id, profile);
    // Undoes the count that store just made, so set-up is not counted as a save.
    --saves;
    return *session(id);
}

FakeTunnelSession* FakeTunnelPreferences::firstSession() {
    return saved_.empty() ? nullptr : session(saved_.front().first);
}

std::optional<TunnelProfile> FakeTunnelPreferences::savedProfile(int id) const {
    for (const auto& [savedId, profile] : saved_) {
        if (savedId == id)
            return profile;
    }
    return std::nullopt;
}

void FakeTunnelPreferences::store(int id, const TunnelProfile& profile) {
    ++saves;
    // Saving an id again replaces its profile in place, keeping first-saved order; every call
    // counts in saves.
    for (auto& [savedId, savedProfile] : saved_) {
        if (savedId == id) {
            savedProfile = profile;
            return;
        }
    }
    saved_.emplace_back(id, profile);
}

FakeTunnelSession* FakeTunnelPreferences::session(int id) {
    // operator[] inserts an empty slot for a new id; the session is made once per id, and
    // onNewSession scripts it then.
    auto& slot = sessions_[id];
    if (!slot) {
        slot = std::make_unique<FakeTunnelSession>();
        if (onNewSession)
            onNewSession(*slot);
    }
    return slot.get();
}

} // namespace lumivane::platform
