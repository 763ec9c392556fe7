#pragma once

#include "common/json.h"
#include "common/method_channel.h"

#include <QCoro/QCoroTask>

#include <string>

namespace lumivane {

inline constexpr const char* vpnChannelName = "online.lumivane/vpn";
inline constexpr const char* trayChannelName = "online.lumivane/tray";

// The UI side of the vpn channel.
class NativeVpn {
public:
    explicit NativeVpn(MethodChannel& channel) : channel_(&channel) {}

    // The method with its arguments unchanged; the raw reply.
    QCoro::Task<Json> invoke(const std::string& method, const Json& arguments = nullptr);

    // The host's tunnel state map. A null reply means the host knows nothing: "unavailable".
    QCoro::Task<Json> status();

private:
    MethodChannel* channel_;
};

} // namespace lumivane
