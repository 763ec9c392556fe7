#pragma once

#include "platform/direct_network.h"

#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace lumivane::platform {

// A scripted network: the path it reports, and connections that a test settles by hand.
class FakeDirectNetwork final : public DirectNetwork {
public:
    struct Attempt {
        QString host;
        quint16 port = 0;
        NetworkInterface through;
        bool cancelled = false;
        // The path the connection reports once ready; the chosen interface by default.
        std::optional<NetworkPath> pathWhenReady;
        StateHandler handler;
    };

    // Reported to every path monitor from the event loop.
    NetworkPath path;

    std::unique_ptr<QObject> monitorPath(std::function<void(NetworkPath)> update) override;
    std::unique_ptr<DirectConnection> connect(const QString& host, quint16 port,
                                              const NetworkInterface& through,
                                              StateHandler handler) override;

    // Every connection made, in order. Entries stay after their connection is gone.
    const std::vector<std::shared_ptr<Attempt>>& attempts() const { return attempts_; }
    // Tells the last connection's handler `state`, unless it was cancelled.
    void settle(ConnectionState state, std::optional<NetworkPath> pathWhenReady = std::nullopt);

private:
    std::vector<std::shared_ptr<Attempt>> attempts_;
};

} // namespace lumivane::platform
