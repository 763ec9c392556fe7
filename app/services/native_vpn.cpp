/*
 * Sends each NativeVpn request to the host over the method channel, bounded by a time limit so an
 * unanswered call fails instead of hanging. `call` wraps `invokeMethod` in `withTimeout`. `send`
 * waits on it and drops the reply. `startTunnel` turns a `TimeoutError` into
 * `ConnectTimeoutError`. The public methods build argument maps, pick a limit from `limits_`
 * (connect, call or control), and check the reply's shape where they read it.
 */
#include "services/native_vpn.h"

#include "common/async.h"
#include "common/errors.h"

namespace lumivane {
namespace {

QCoro::Task<Json> call(MethodChannel* channel, std::string method, Json arguments,
                       std::chrono::milliseconds limit) {
    auto reply = channel->invokeMethod(method, arguments);
    // The timeout message carries the method name, so a failure says which host call went
    // unanswered.
    auto limited = withTimeout(std::move(reply), limit, "no answer from the host: " + method);
    co_return co_await std::move(limited);
}

QCoro::Task<void> send(MethodChannel* channel, std::string method, Json arguments,
                       std::chrono::milliseconds limit) {
    auto reply = call(channel, std::move(method), std::move(arguments), limit);
    co_await std::move(reply);
}

QCoro::Task<void> startTunnel(MethodChannel* channel, std::string method, Json arguments,
                              std::chrono::milliseconds limit) {
    try {
        auto reply = call(channel, std::move(method), std::move(arguments), limit);
        co_await std::move(reply);
    } catch (const TimeoutError& e) {
        throw ConnectTimeoutError(e.what());
    }
}

} // namespace

QCoro::Task<Json> NativeVpn::invoke(const std::string& method, const Json& arguments) {
    return call(channel_, method, arguments, limits_.call);
}

QCoro::Task<vpn_channel::StatusReport> NativeVpn::status() {
    auto pending = call(channel_, vpn_channel::method::status, Json(), limits_.call);
    const Json reply = co_await std::move(pending);
    // A null reply is read as the host having no tunnel state, not as a failure.
    if (reply.is_null())
        co_return vpn_channel::reportOf(vpn_channel::TunnelState::Unavailable);
    if (!reply.is_object())
        throw ChannelError("codec", "status reply is not a map");
    co_return vpn_channel::StatusReport::fromJson(reply);
}

QCoro::Task<void> NativeVpn::connect(const Node& node, bool killSwitch) {
    Json arguments = Json::object();
    // The outbound is built before `startTunnel` is called, so anything it throws stops the
    // connect before a request is sent.
    arguments["outbound"] = node.encryptedOutbound();
    arguments["killSwitch"] = killSwitch;
    auto started = startTunnel(channel_, vpn_channel::method::connect, arguments, limits_.connect);
    co_await std::move(started);
}

QCoro::Task<void> NativeVpn::connectWireGuard(const std::string& configuration, bool killSwitch) {
    Json arguments = Json::object();
    arguments["configuration"] = configuration;
    arguments["killSwitch"] = killSwitch;
    auto started =
        startTunnel(channel_, vpn_channel::wireguard_method::connect, arguments, limits_.connect);
    co_await std::move(started);
}

QCoro::Task<void> NativeVpn::disconnect() {
    auto sent = send(channel_, vpn_channel::method::disconnect, Json(), limits_.call);
    co_await std::move(sent);
}

QCoro::Task<ControlResponse> NativeVpn::control(const std::string& path, const std::string& method,
                                                std::optional<std::string> body,
                                                std::optional<std::string> token) {
    Json arguments = Json::object();
    arguments["path"] = path;
    arguments["method"] = method;
    // An absent body or token is sent as JSON null rather than left out, so the host always
    // receives all four keys.
    arguments["body"] = body ? Json(*body) : Json(nullptr);
    arguments["token"] = token ? Json(*token) : Json(nullptr);
    auto pending = call(channel_, vpn_channel::method::controlRequest, arguments, limits_.control);
    const Json reply = co_await std::move(pending);
    // Starts as 503 with an empty body; a non-map reply, or one without an integer "status", keeps
    // 503. For example, {"body":"x"} yields status 503 with body "x".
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
