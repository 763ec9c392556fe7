#include "apple_vpn_bridge.h"

#include "host_error.h"

#include "common/vpn_channel.h"

#include <QMetaObject>
#include <QPointer>
#include <QSysInfo>
#include <QThread>

#include <ostream>
#include <string_view>
#include <unordered_map>

namespace lumivane {
namespace {

using Outcome = std::variant<Json, std::exception_ptr>;

// Awaits the work wherever it finishes and hands its outcome on; a failure thrown before the
// work's first suspension counts like one thrown later.
QCoro::Task<void> settle(std::function<QCoro::Task<Json>()> work,
                         std::function<void(Outcome)> done) {
    Outcome outcome;
    try {
        QCoro::Task<Json> task = work();
        Json value = co_await std::move(task);
        outcome.emplace<Json>(std::move(value));
    } catch (...) {
        outcome.emplace<std::exception_ptr>(std::current_exception());
    }
    done(std::move(outcome));
}

} // namespace

AppleVPNBridge::AppleVPNBridge(MessengerEndpoint& messenger, WindowFacility& window,
                               ExtensionSettings& extensionSettings, AppleVPNBridgeOptions options)
    : channel_(messenger, QString::fromLatin1(vpn_channel::channelName)),
      tunnels_(options.tunnels ? std::move(options.tunnels)
                               : std::make_unique<PendingTunnelController>()),
      wireguard_(options.wireguard ? std::move(options.wireguard)
                                   : std::make_unique<AppleWireGuardBridge>()),
      window_(window), extensionSettings_(extensionSettings), callLog_(options.callLog),
      tv_(options.tv), storeDistribution_(options.storeDistribution) {
    // The handler holds the bridge weakly: a call that arrives after the bridge is gone is left
    // to the channel, which answers it for us.
    QPointer<AppleVPNBridge> self(this);
    channel_.setMethodCallHandler([self](const MethodCall& call, const MethodResult& result) {
        if (self)
            self->handle(call, result);
    });
}

AppleVPNBridge::~AppleVPNBridge() {
    channel_.clearMethodCallHandler();
}

void AppleVPNBridge::handle(const MethodCall& call, const MethodResult& result) {
    if (callLog_ != nullptr)
        *callLog_ << "lumivane: vpn call " << call.method << std::endl;

    if (call.method.starts_with("wireguard")) {
        wireguard_->handle(call, result);
        return;
    }

    namespace method = vpn_channel::method;
    static const std::unordered_map<std::string_view, Handler> methods{
        {method::status, &AppleVPNBridge::handleStatus},
        {method::connect, &AppleVPNBridge::handleConnect},
        {method::disconnect, &AppleVPNBridge::handleDisconnect},
        {method::configureProtection, &AppleVPNBridge::handleConfigureProtection},
        {method::notify, &AppleVPNBridge::handleNotify},
        {method::controlRequest, &AppleVPNBridge::handleControlRequest},
        {method::measureLatency, &AppleVPNBridge::handleMeasureLatency},
        {method::showWindow, &AppleVPNBridge::handleShowWindow},
        {method::macosPermissionSettings, &AppleVPNBridge::handleMacosPermissionSettings},
        {method::distributionInfo, &AppleVPNBridge::handleDistributionInfo},
        {method::isDirectDistribution, &AppleVPNBridge::handleIsDirectDistribution},
        {method::isTv, &AppleVPNBridge::handleIsTv},
    };
    const CallArguments arguments(call.arguments);
    const auto it = methods.find(call.method);
    if (it == methods.end()) {
        result.notImplemented();
        return;
    }
    (this->*(it->second))(arguments, result);
}

void AppleVPNBridge::handleStatus(const CallArguments&, const MethodResult& result) {
    answerLater([this] { return tunnels_->status(); }, result);
}

void AppleVPNBridge::handleConnect(const CallArguments& arguments, const MethodResult& result) {
    // A refused connect still starts the traffic checks afresh: the app has moved on from the
    // tunnel the running check was about.
    tunnels_->traffic().restart();
    ChannelGates& gates = tunnels_->gates();
    if (gates.quitting) {
        result.error(vpn_errors::closing, vpn_errors::closingMessage);
        return;
    }
    if (gates.connectRunning) {
        result.error(vpn_errors::busy, vpn_errors::busyMessage);
        return;
    }
    gates.connectRunning = true;
    answerLater(
        [this, configuration = arguments.map()] { return tunnels_->connect(configuration); },
        result, true);
}

void AppleVPNBridge::handleDisconnect(const CallArguments&, const MethodResult& result) {
    tunnels_->traffic().restart();
    answerLater([this] { return tunnels_->disconnect(); }, result);
}

void AppleVPNBridge::handleConfigureProtection(const CallArguments& arguments,
                                               const MethodResult& result) {
    const bool killSwitch = arguments.boolean("killSwitch", false);
    answerLater([this, killSwitch] { return tunnels_->configureProtection(killSwitch); }, result);
}

void AppleVPNBridge::handleNotify(const CallArguments& arguments, const MethodResult& result) {
    answerLater([this, title = arguments.text("title", "Lumivane"),
                 body = arguments.text(
                     "body", "Проверьте подписку")] { return tunnels_->notify(title, body); },
                result);
}

void AppleVPNBridge::handleControlRequest(const CallArguments& arguments,
                                          const MethodResult& result) {
    answerLater([this, map = arguments.map()] { return tunnels_->controlRequest(map); }, result);
}

void AppleVPNBridge::handleMeasureLatency(const CallArguments& arguments,
                                          const MethodResult& result) {
    answerLater([this, map = arguments.map()] { return tunnels_->measureLatency(map); }, result);
}

void AppleVPNBridge::handleShowWindow(const CallArguments&, const MethodResult& result) {
    window_.showMainWindow();
    result.success(nullptr);
}

void AppleVPNBridge::handleMacosPermissionSettings(const CallArguments&,
                                                   const MethodResult& result) {
    result.success(extensionSettings_.openApprovalSettings());
}

void AppleVPNBridge::handleDistributionInfo(const CallArguments&, const MethodResult& result) {
    // Distributed directly, one package per processor architecture: the one this program was
    // built for, in Qt's naming ("x86_64", "arm64"); the app compares it in Debian's.
    result.success(Json{{"channel", "direct"},
                        {"architecture", QSysInfo::buildCpuArchitecture().toStdString()}});
}

void AppleVPNBridge::handleIsDirectDistribution(const CallArguments&, const MethodResult& result) {
    result.success(!storeDistribution_);
}

void AppleVPNBridge::handleIsTv(const CallArguments&, const MethodResult& result) {
    result.success(tv_);
}

void AppleVPNBridge::answerLater(std::function<QCoro::Task<Json>()> work,
                                 const MethodResult& result, bool endsConnect) {
    QPointer<AppleVPNBridge> self(this);
    settle(std::move(work), [self, result, endsConnect](Outcome outcome) {
        // The work may finish on any thread; the bridge's state and the reply are touched only
        // on the bridge's own. When the bridge is gone, dropping `result` answers the call.
        AppleVPNBridge* bridge = self.data();
        if (bridge == nullptr)
            return;
        // Already on the bridge's thread (the usual case: the status polls): answer at once
        // rather than through one more trip through the event loop.
        if (QThread::currentThread() == bridge->thread()) {
            bridge->deliver(result, outcome, endsConnect);
            return;
        }
        QMetaObject::invokeMethod(
            bridge,
            [bridge, result, endsConnect, outcome = std::move(outcome)] {
                bridge->deliver(result, outcome, endsConnect);
            },
            Qt::QueuedConnection);
    });
}

void AppleVPNBridge::deliver(const MethodResult& result, const Outcome& outcome, bool endsConnect) {
    if (endsConnect)
        tunnels_->gates().connectRunning = false;
    if (const Json* value = std::get_if<Json>(&outcome))
        result.success(*value);
    else
        replyWithFailure(result, std::get<std::exception_ptr>(outcome));
}

} // namespace lumivane
