#include "tunnel_controller.h"

#include "common/errors.h"
#include "common/vpn_channel.h"

namespace lumivane {

QCoro::Task<Json> PendingTunnelController::connect(Json) {
    throw NotImplementedError("connect");
    co_return Json();
}

QCoro::Task<Json> PendingTunnelController::disconnect() {
    throw NotImplementedError("disconnect");
    co_return Json();
}

QCoro::Task<Json> PendingTunnelController::configureProtection(bool) {
    co_return Json();
}

QCoro::Task<Json> PendingTunnelController::status() {
    // Built from the channel's own report of the Disconnected state, so the map has the same shape
    // a real controller sends for a tunnel that is down.
    co_return vpn_channel::reportOf(vpn_channel::TunnelState::Disconnected).toJson();
}

QCoro::Task<Json> PendingTunnelController::notify(std::string, std::string) {
    throw NotImplementedError("notify");
    co_return Json();
}

QCoro::Task<Json> PendingTunnelController::controlRequest(Json) {
    throw NotImplementedError("controlRequest");
    co_return Json();
}

QCoro::Task<Json> PendingTunnelController::measureLatency(Json) {
    throw NotImplementedError("measureLatency");
    co_return Json();
}

} // namespace lumivane
