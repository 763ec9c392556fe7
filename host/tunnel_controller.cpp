#include "tunnel_controller.h"

#include "common/errors.h"
#include "common/extension_contract.h"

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
    Json state = Json::object();
    state[extension_contract::reply::state] = extension_contract::state::disconnected;
    co_return state;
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
