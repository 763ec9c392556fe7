#pragma once

#include "channel_gates.h"
#include "common/json.h"
#include "traffic_state.h"

#include <QCoro/QCoroTask>

#include <string>

namespace lumivane {

// The asynchronous work behind the vpn channel's tunnel methods. The bridge has already read the
// arguments (defaults applied) and passed its gates; each task's value is the success reply.
// A failure is answered as the channel's error mapping says; NotImplementedError gives the
// not-implemented reply. A task may finish on any thread: the bridge moves the reply to its own.
class TunnelController {
public:
    virtual ~TunnelController() = default;

    // The controller's traffic checks; the bridge starts them afresh on "connect" and
    // "disconnect" before any gate is tested.
    virtual TrafficState& traffic() = 0;
    // The connect and quit gates, which the bridge tests before handing a call on.
    virtual ChannelGates& gates() = 0;

    // `configuration` is the whole argument map ("outbound", "killSwitch" and whatever else the
    // app sent).
    virtual QCoro::Task<Json> connect(Json configuration) = 0;
    virtual QCoro::Task<Json> disconnect() = 0;
    virtual QCoro::Task<Json> configureProtection(bool killSwitch) = 0;
    virtual QCoro::Task<Json> status() = 0;
    virtual QCoro::Task<Json> notify(std::string title, std::string body) = 0;
    // The argument map as the app sent it: the route decides which keys it reads.
    virtual QCoro::Task<Json> controlRequest(Json arguments) = 0;
    virtual QCoro::Task<Json> measureLatency(Json arguments) = 0;
};

// The bridge's tunnels when it is given none (tests of the bridge alone): the app needs
// "configureProtection" and "status" to start, and they answer null and "disconnected"; the rest
// is not implemented.
class PendingTunnelController final : public TunnelController {
public:
    TrafficState& traffic() override { return traffic_; }
    ChannelGates& gates() override { return gates_; }
    QCoro::Task<Json> connect(Json configuration) override;
    QCoro::Task<Json> disconnect() override;
    QCoro::Task<Json> configureProtection(bool killSwitch) override;
    QCoro::Task<Json> status() override;
    QCoro::Task<Json> notify(std::string title, std::string body) override;
    QCoro::Task<Json> controlRequest(Json arguments) override;
    QCoro::Task<Json> measureLatency(Json arguments) override;

private:
    TrafficState traffic_;
    ChannelGates gates_;
};

} // namespace lumivane
