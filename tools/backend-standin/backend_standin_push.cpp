// Push registration of the calling device: "/devices/current/push".
#include "answers.h"
#include "backend_standin.h"

namespace lumivane::standin {

// "token" must be non-empty and "push_protocol" must equal 2, so the text "2" is refused. A device
// has one token, and a new registration replaces it.
ScriptedAnswer BackendStandIn::registerPush(const Device& caller, const Json& body) {
    const std::string token = answers::text(body, "token");
    const auto protocol = body.find("push_protocol");
    if (token.empty() || protocol == body.end() || *protocol != Json(2))
        return answers::error(400, "invalid_request");
    pushTokens_[caller.id] = token;
    note("push token of device " + caller.id + ": " + token);
    Json answer = Json::object();
    answer["delivery_configured"] = pushDelivery_;
    return answers::json(200, answer);
}

// An empty string means this device has registered no token.
std::string BackendStandIn::pushToken(const std::string& deviceId) const {
    const auto found = pushTokens_.find(deviceId);
    return found == pushTokens_.end() ? std::string() : found->second;
}

} // namespace lumivane::standin
