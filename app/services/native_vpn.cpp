#include "services/native_vpn.h"

#include "common/errors.h"

namespace lumivane {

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

} // namespace lumivane
