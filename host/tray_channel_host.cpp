#include "tray_channel_host.h"

namespace lumivane {

TrayChannelHost::TrayChannelHost(MessengerEndpoint& messenger, Log log)
    : channel_(messenger, QStringLiteral("online.lumivane/tray")), log_(std::move(log)) {
    channel_.setMethodCallHandler([this](const MethodCall& call, MethodResult result) {
        if (log_)
            log_("tray: " + call.method);
        if (call.method != "update") {
            result.notImplemented();
            return;
        }
        // The menu can only show a map; anything else leaves the last good state.
        if (call.arguments.is_object())
            state_ = call.arguments;
        result.success(nullptr);
    });
}

TrayChannelHost::~TrayChannelHost() {
    channel_.clearMethodCallHandler();
}

QCoro::Task<void> TrayChannelHost::sendCommand(const std::string& command) {
    co_await channel_.invokeMethod(command);
}

} // namespace lumivane
