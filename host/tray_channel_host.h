#pragma once

#include "common/method_channel.h"

#include <functional>

namespace lumivane {

// The host's end of "online.lumivane/tray": takes the menu state the app sends with "update"
// and sends the menu's commands back. The status-bar menu is built from `state()`.
class TrayChannelHost {
public:
    using Log = std::function<void(const std::string& line)>;

    TrayChannelHost(MessengerEndpoint& messenger, Log log = {});
    ~TrayChannelHost();

    TrayChannelHost(const TrayChannelHost&) = delete;
    TrayChannelHost& operator=(const TrayChannelHost&) = delete;

    // The last menu state the app sent; null before the first.
    const Json& state() const { return state_; }

    // Sends a menu command ("startVless", "stopVless", "startWireGuard", "stopWireGuard").
    QCoro::Task<void> sendCommand(const std::string& command);

private:
    MethodChannel channel_;
    Log log_;
    Json state_;
};

} // namespace lumivane
