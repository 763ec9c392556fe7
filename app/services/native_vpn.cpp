#include "services/native_vpn.h"

#include "common/errors.h"
#include "services/wireguard_runtime.h"

namespace lumivane {
namespace {

QCoro::Task<void> send(MethodChannel* channel, std::string method, Json arguments) {
    co_await channel->invokeMethod(method, arguments);
}

} // namespace

QCoro::Task<Json> NativeVpn::invoke(const std::string& method, const Json& arguments) {
    return channel_->invokeMethod(method, arguments);
}

QCoro::Task<Json> NativeVpn::status() {
    Json reply = co_await channel_->invokeMethod("status");
    if (reply.is_null())
        co_return Json{{"state", "unavailable"}};
    if (!reply.is_object())
        throw ChannelError("codec", "status reply is not a map");
    co_return reply;
}

QCoro::Task<void> NativeVpn::connect(const Node& node, bool killSwitch) {
    Json arguments = Json::object();
    arguments["outbound"] = node.encryptedOutbound();
    arguments["killSwitch"] = killSwitch;
    MethodChannel* channel = channel_;
    auto queued = WireGuardRuntime::connectXray(
        [channel, arguments] { return send(channel, "connect", arguments); });
    co_await std::move(queued);
}

QCoro::Task<void> NativeVpn::disconnect() {
    auto sent = send(channel_, "disconnect", Json());
    co_await std::move(sent);
}

QCoro::Task<ControlResponse> NativeVpn::control(const std::string& path, const std::string& method,
                                                std::optional<std::string> body,
                                                std::optional<std::string> token) {
    Json arguments = Json::object();
    arguments["path"] = path;
    arguments["method"] = method;
    arguments["body"] = body ? Json(*body) : Json(nullptr);
    arguments["token"] = token ? Json(*token) : Json(nullptr);
    const Json reply = co_await channel_->invokeMethod("controlRequest", arguments);
    ControlResponse response;
    if (reply.is_object()) {
        if (const auto status = reply.find("status");
            status != reply.end() && status->is_number_integer())
            response.status = status->get<int>();
        if (const auto text = reply.find("body"); text != reply.end() && text->is_string())
            response.body = text->get<std::string>();
    }
    co_return response;
}

} // namespace lumivane
