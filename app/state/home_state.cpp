#include "state/home_state.h"

#include "domain/labels.h"
#include "services/wireguard_runtime.h"

#include <QVariantMap>

#include <algorithm>

namespace lumivane {
namespace {

ServerLatency::Probe latencyProbe(NativeVpn& vpn) {
    return [&vpn](Json arguments) {
        return vpn.invoke(vpn_channel::method::measureLatency, arguments);
    };
}

} // namespace

HomeState::HomeState(HomeDependencies dependencies, QObject* parent)
    : QObject(parent), storage_(dependencies.storage), trayChannel_(dependencies.trayChannel),
      vpn_(dependencies.vpnChannel, dependencies.vpnLimits), api_(dependencies.storage, vpn_),
      links_(dependencies.links), lifecycle_(dependencies.lifecycle),
      presenter_(dependencies.presenter), trayLimit_(dependencies.trayLimit),
      download_(std::move(dependencies.download)),
      latency_(std::make_unique<ServerLatency>(latencyProbe(vpn_))) {
    statusTimer_.setInterval(std::chrono::seconds(2));
    minuteTimer_.setInterval(std::chrono::seconds(60));
    connect(&statusTimer_, &QTimer::timeout, this, [this] { pollStatus(); });
    connect(&minuteTimer_, &QTimer::timeout, this, &HomeState::onMinuteTimer);
    wireAccount();
}

HomeState::~HomeState() {
    if (mounted_)
        dispose();
}

void HomeState::initState() {
    mounted_ = true;
    latency_->setListener([this] { latencyChanged(); });
    if (hasDesktopTray()) {
        QPointer<HomeState> self(this);
        trayChannel_.setAsyncMethodCallHandler([self](MethodCall call) -> QCoro::Task<Json> {
            if (!self)
                co_return Json();
            co_return co_await self->handleTrayCommand(std::move(call));
        });
    }
    wireGuardBusyListener_ =
        connect(&WireGuardRuntime::busyNotifier(), &WireGuardBusyNotifier::changed, this,
                &HomeState::wireGuardActivityChanged);
    lifecycleObserver_ = connect(&lifecycle_, &AppLifecycle::stateChanged, this,
                                 &HomeState::didChangeAppLifecycleState);
    linkSubscription_ = connect(&links_, &LinkStream::link, this, &HomeState::receiveConnectLink);
    init();
}

void HomeState::dispose() {
    if (!mounted_)
        return;
    mounted_ = false;
    api_.dispose();
    trayChannel_.clearMethodCallHandler();
    latency_->setListener(nullptr);
    disconnect(wireGuardBusyListener_);
    latency_->dispose();
    disconnect(linkSubscription_);
    statusTimer_.stop();
    minuteTimer_.stop();
    disconnect(lifecycleObserver_);
}

void HomeState::didChangeAppLifecycleState(const QString& state) {
    if (state != QStringLiteral("resumed"))
        return;
    pollStatus();
    refreshAccount();
    retrySubscriptionRefreshes();
    ensurePush(true);
    if (loaded_)
        checkUpdates();
}

void HomeState::onMinuteTimer() {
    refreshAccount();
    retrySubscriptionRefreshes();
    ensurePush();
}

void HomeState::redraw() {
    if (mounted_)
        Q_EMIT changed();
}

const Subscription* HomeState::current() const {
    if (subscriptions_.empty())
        return nullptr;
    const int last = static_cast<int>(subscriptions_.size()) - 1;
    return &subscriptions_[static_cast<std::size_t>(std::clamp(selectedSubscription_, 0, last))];
}

const Node* HomeState::selectedNodeOf(const Subscription& subscription) const {
    const auto& nodes = subscription.nodes();
    if (nodes.empty())
        return nullptr;
    const int last = static_cast<int>(nodes.size()) - 1;
    return &nodes[static_cast<std::size_t>(std::clamp(selectedNode_, 0, last))];
}

bool HomeState::wantsConnection() const {
    return vpn_channel::wantsConnection(vlessState_);
}

std::string HomeState::vlessState() const {
    return vlessState_ == vpn_channel::TunnelState::Other
               ? vlessOtherState_
               : std::string(vpn_channel::stateName(vlessState_));
}

QString HomeState::errorTextQml() const {
    return errorText_ ? QString::fromStdString(*errorText_) : QString();
}

QString HomeState::noticeTextQml() const {
    return noticeText_ ? QString::fromStdString(*noticeText_) : QString();
}

QVariantList HomeState::subscriptionItems() const {
    QVariantList items;
    const Subscription* selected = current();
    for (const auto& subscription : subscriptions_) {
        items.append(QVariantMap{
            {QStringLiteral("id"), QString::fromStdString(subscription.id())},
            {QStringLiteral("name"), QString::fromStdString(subscription.name())},
            {QStringLiteral("serverCountLabel"),
             QString::fromStdString(
                 serverCountLabel(static_cast<std::int64_t>(subscription.nodes().size())))},
            {QStringLiteral("selected"), &subscription == selected},
        });
    }
    return items;
}

} // namespace lumivane
