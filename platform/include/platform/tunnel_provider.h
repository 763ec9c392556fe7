#pragma once

#include "common/json.h"

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QObject>
#include <QPointer>

#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace lumivane::platform {

// A failure of the system's VPN preferences or of a tunnel session: loading, saving, starting.
// Its text is a Russian sentence that may be shown as it is.
class TunnelError : public std::runtime_error {
public:
    explicit TunnelError(const std::string& what) : std::runtime_error(what) {}
};

// The states a tunnel session goes through, as the system reports them.
enum class TunnelStatus {
    invalid,
    disconnected,
    connecting,
    connected,
    reasserting,
    disconnecting
};

const char* tunnelStatusName(TunnelStatus status);

// The tunnel-provider protocol of a profile: which extension runs the tunnel and what it is
// given. The provider configuration may hold credentials; it is never logged.
struct TunnelProviderProtocol {
    std::string providerBundleIdentifier;
    std::string serverAddress;
    Json providerConfiguration = Json::object();
    bool includeAllNetworks = false;
    bool excludeLocalNetworks = false;
    bool excludeAPNs = false;

    bool operator==(const TunnelProviderProtocol&) const = default;
};

// One saved VPN profile.
struct TunnelProfile {
    // None: the profile has no tunnel-provider protocol and so no tunnel session.
    std::optional<TunnelProviderProtocol> protocol;
    std::string localizedDescription;
    bool enabled = false;
    bool onDemandEnabled = false;
    Json onDemandRules = Json::array();

    bool operator==(const TunnelProfile&) const = default;
};

// The running side of a saved profile. Lives on the main thread; every callback arrives there.
class TunnelSession {
public:
    using ReplyHandler = std::function<void(std::optional<QByteArray>)>;

    virtual ~TunnelSession() = default;

    virtual TunnelStatus status() const = 0;
    // Starts the tunnel with the provider configuration saved now; no start options exist.
    // Completes once the tunnel is on its way (its status follows), without blocking the event
    // loop. A start while the tunnel is up or still going down either hands the new
    // configuration to the running tunnel or ends it and starts anew; it never leaves the old
    // configuration running. Throws TunnelError when the tunnel cannot be started, or when a
    // later start or a stop supersedes this one before it has begun.
    virtual QCoro::Task<void> startTunnel() = 0;
    // Asks the tunnel to stop; returns at once, the status follows.
    virtual void stopTunnel() = 0;
    // Hands `message` to the running extension. `reply` is called at most once, on the main
    // thread, with the extension's answer or none (the extension answered nothing, or went away
    // first). Throws TunnelError when the message cannot be sent (the tunnel is not running).
    virtual void sendProviderMessage(const QByteArray& message, ReplyHandler reply) = 0;
    // Why the tunnel last went down, when it went down with an error.
    virtual QCoro::Task<std::optional<std::string>> lastDisconnectError() = 0;

    // `observer` runs after every change of status, for as long as `context` exists.
    void observeStatus(QObject* context, std::function<void()> observer) {
        observers_.push_back({QPointer<QObject>(context), std::move(observer)});
    }

protected:
    void notifyStatusChanged() {
        // An observer may add another; run the ones present now.
        const auto observers = observers_;
        std::erase_if(observers_, [](const auto& entry) { return entry.first.isNull(); });
        for (const auto& [context, observer] : observers) {
            if (!context.isNull())
                observer();
        }
    }

private:
    std::vector<std::pair<QPointer<QObject>, std::function<void()>>> observers_;
};

// A profile as loaded from the preferences. `profile` is a working copy: changes count once
// saved.
class TunnelProviderManager {
public:
    virtual ~TunnelProviderManager() = default;

    TunnelProfile profile;

    // Writes `profile` to the preferences (creating the entry for a new manager). TunnelError
    // on failure.
    virtual QCoro::Task<void> saveToPreferences() = 0;
    // Replaces `profile` with what the preferences hold now. TunnelError on failure.
    virtual QCoro::Task<void> loadFromPreferences() = 0;
    // The tunnel session of a saved profile with a tunnel-provider protocol; otherwise none.
    virtual TunnelSession* connection() = 0;
};

// The application's VPN profiles in the system preferences.
class TunnelPreferences {
public:
    virtual ~TunnelPreferences() = default;

    // Every tunnel-provider profile of this application, in the order they were first saved.
    virtual QCoro::Task<std::vector<std::shared_ptr<TunnelProviderManager>>>
    loadAllFromPreferences() = 0;
    // A new manager with an empty profile; it exists in the preferences once saved.
    virtual std::shared_ptr<TunnelProviderManager> makeManager() = 0;
};

} // namespace lumivane::platform
