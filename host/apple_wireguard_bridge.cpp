#include "apple_wireguard_bridge.h"

#include "call_arguments.h"
#include "direct_extension_activator.h"
#include "extension_privilege.h"
#include "host_error.h"
#include "provider_exchange.h"

#include "common/async.h"
#include "common/log.h"
#include "common/vpn_channel.h"

#include <QCoro/QCoroTimer>
#include <QMetaObject>
#include <QPointer>
#include <QThread>
#include <QUrl>

#include <algorithm>
#include <string_view>
#include <unordered_map>

namespace lumivane {
namespace {

namespace contract = extension_contract;
namespace wg = extension_contract::wireguard;
namespace keys = receipt_keys;
using platform::TunnelProviderManager;
using platform::TunnelSession;
using platform::TunnelStatus;
using vpn_channel::TunnelState;

// The extension is active but the system did not let it take its network steps (the password
// was not given, or the person may not administer this computer).
constexpr const char* privilegeRefusedMessage =
    "Система не выдала WireGuard права на настройку сети. Повторите и введите пароль "
    "администратора.";

Json wireGuardStateMap(TunnelState state) {
    return vpn_channel::reportOf(state).toJson();
}

Json wireGuardControlUnavailable() {
    Json map = Json::object();
    map[contract::reply::status] = contract::controlUnavailableStatus;
    map[contract::reply::body] = contract::controlUnavailableBody;
    return map;
}

bool wireGuardTunnelDown(TunnelStatus status) {
    return status == TunnelStatus::invalid || status == TunnelStatus::disconnected;
}

TunnelStatus wireGuardStatusOf(const std::shared_ptr<TunnelProviderManager>& manager) {
    TunnelSession* session = manager ? manager->connection() : nullptr;
    return session != nullptr ? session->status() : TunnelStatus::invalid;
}

bool receiptFlag(const Json& receipt, const char* key) {
    const auto it = receipt.find(key);
    return it != receipt.end() && it->is_boolean() && it->get<bool>();
}

std::optional<std::string> receiptText(const Json& receipt, const char* key) {
    const auto it = receipt.find(key);
    if (it == receipt.end() || !it->is_string())
        return std::nullopt;
    return it->get<std::string>();
}

// Two bindings name the same claim of the same device only when slot, version and owner are
// each the same text in both (or absent, or not text, in both).
bool sameClaim(const Json& stored, const Json& binding) {
    for (const char* key : {keys::slot, keys::version, keys::owner}) {
        if (receiptText(stored, key) != receiptText(binding, key))
            return false;
    }
    return true;
}

// Awaits the work wherever it finishes and hands its outcome on; a failure thrown before the
// work's first suspension counts like one thrown later.
QCoro::Task<void>
settleWireGuardCall(std::function<QCoro::Task<Json>()> work,
                    std::function<void(std::variant<Json, std::exception_ptr>)> done) {
    std::variant<Json, std::exception_ptr> outcome;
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

AppleWireGuardBridge::AppleWireGuardBridge() = default;

AppleWireGuardBridge::AppleWireGuardBridge(Dependencies dependencies, QObject* parent)
    : QObject(parent) {
    d_.emplace(std::move(dependencies));
    receipts_.emplace(d_->container, QString::fromLatin1(group()));
    if (!d_->now)
        d_->now = [] { return Clock::now(); };
}

AppleWireGuardBridge::~AppleWireGuardBridge() = default;

const char* AppleWireGuardBridge::identifier() {
    return wg::identifier;
}

const char* AppleWireGuardBridge::group() {
    return contract::applicationGroup;
}

bool AppleWireGuardBridge::quitting() const {
    return d_->quitting && d_->quitting();
}

AppleWireGuardBridge::Clock::time_point AppleWireGuardBridge::now() const {
    return d_->now();
}

void AppleWireGuardBridge::handle(const MethodCall& call, const MethodResult& result) {
    if (!d_) {
        result.notImplemented();
        return;
    }
    namespace method = vpn_channel::wireguard_method;
    const Json arguments = CallArguments(call.arguments).map();
    if (call.method == method::connect) {
        // Once the quit has begun no tunnel may start: its stop has run or is about to.
        if (quitting()) {
            result.error(vpn_errors::closing, vpn_errors::closingMessage);
            return;
        }
        ++connectsRunning_;
        answerLater([this, arguments] { return connect(arguments); }, result,
                    [this] { --connectsRunning_; });
        return;
    }
    using Work = QCoro::Task<Json> (AppleWireGuardBridge::*)();
    static const std::unordered_map<std::string_view, Work> plain{
        {method::disconnect, &AppleWireGuardBridge::disconnect},
        {method::status, &AppleWireGuardBridge::status},
        {method::bindingStatus, &AppleWireGuardBridge::bindingStatus},
        {method::permissionStatus, &AppleWireGuardBridge::permissionStatus},
        {method::requestPermission, &AppleWireGuardBridge::requestPermission},
    };
    if (call.method == method::binding) {
        answerLater([this, arguments] { return binding(arguments); }, result);
        return;
    }
    const auto it = plain.find(call.method);
    if (it == plain.end()) {
        // A name of the WireGuard family that this host does not know is a failed action, not
        // a missing method.
        result.error(vpn_errors::wireguard, vpn_errors::wireguardMessage);
        return;
    }
    answerLater([this, work = it->second] { return (this->*work)(); }, result);
}

void AppleWireGuardBridge::answerLater(std::function<QCoro::Task<Json>()> work,
                                       const MethodResult& result, std::function<void()> finished) {
    QPointer<AppleWireGuardBridge> self(this);
    settleWireGuardCall(std::move(work), [self, result, finished = std::move(finished)](
                                             std::variant<Json, std::exception_ptr> outcome) {
        // When the bridge is gone, dropping `result` answers the call.
        AppleWireGuardBridge* bridge = self.data();
        if (bridge == nullptr)
            return;
        if (finished)
            finished();
        auto answer = [result, outcome = std::move(outcome)] {
            if (const Json* value = std::get_if<Json>(&outcome))
                result.success(*value);
            else
                replyWithWireGuardFailure(result, std::get<std::exception_ptr>(outcome));
        };
        // Already on the bridge's thread (the usual case: the status polls): answer at once
        // rather than through one more trip through the event loop.
        if (QThread::currentThread() == bridge->thread())
            answer();
        else
            QMetaObject::invokeMethod(bridge, std::move(answer), Qt::QueuedConnection);
    });
}

QCoro::Task<std::shared_ptr<TunnelProviderManager>> AppleWireGuardBridge::lookup() {
    auto load = d_->preferences.loadAllFromPreferences();
    Managers managers = co_await std::move(load);
    for (auto& manager : managers) {
        const auto& protocol = manager->profile.protocol;
        if (protocol && protocol->providerBundleIdentifier == identifier())
            co_return manager;
    }
    co_return std::shared_ptr<TunnelProviderManager>();
}

QCoro::Task<Json> AppleWireGuardBridge::connect(Json arguments) {
    const CallArguments read(arguments);
    const std::optional<std::string> configuration = read.text("configuration");
    if (!configuration || configuration->empty() ||
        configuration->size() > wg::maxConfigurationBytes)
        throw host_errors::wireGuardConfigurationError();
    const bool killSwitch = read.boolean(contract::key::killSwitch, false);

    auto activation = d_->activator.activate(QString::fromLatin1(identifier()));
    co_await std::move(activation);

    auto found = lookup();
    std::shared_ptr<TunnelProviderManager> manager = co_await std::move(found);
    if (!manager)
        manager = d_->preferences.makeManager();
    platform::TunnelProviderProtocol protocol;
    protocol.providerBundleIdentifier = identifier();
    protocol.serverAddress = wg::serverAddress;
    protocol.providerConfiguration = Json::object();
    protocol.providerConfiguration[contract::key::killSwitch] = killSwitch;
    protocol.providerConfiguration[wg::configurationKey] = *configuration;
    protocol.includeAllNetworks = killSwitch;
    manager->profile.protocol = std::move(protocol);
    manager->profile.localizedDescription = wg::profileDescription;
    manager->profile.enabled = true;
    auto save = manager->saveToPreferences();
    co_await std::move(save);
    auto reload = manager->loadFromPreferences();
    co_await std::move(reload);
    // The quit waits for this connect; past this point it must find nothing started.
    if (quitting())
        co_return Json();
    TunnelSession* session = manager->connection();
    if (session == nullptr)
        throw host_errors::noTunnelSessionError();
    auto start = session->startTunnel();
    co_await std::move(start);
    co_return Json();
}

QCoro::Task<Json> AppleWireGuardBridge::disconnect() {
    auto stop = stopTunnel(true);
    co_await std::move(stop);
    co_return Json();
}

void AppleWireGuardBridge::markStop(bool managed) {
    std::optional<Json> receipt;
    bool damaged = false;
    try {
        receipt = receipts_->load();
    } catch (const HostError&) {
        // A receipt nobody can read must not keep the tunnel up: a fresh one takes its place,
        // with this stop's marks and nothing the host could release by itself.
        logSwallowed(logTunnel(), "reading the WireGuard release receipt",
                     std::current_exception());
        receipt = Json::object();
        damaged = true;
    }
    if (!receipt)
        return;
    (*receipt)[keys::managedStop] = managed;
    try {
        receipts_->save(receipt);
    } catch (const HostError&) {
        if (!damaged)
            throw;
        logSwallowed(logTunnel(), "replacing the WireGuard release receipt",
                     std::current_exception());
    }
}

QCoro::Task<void> AppleWireGuardBridge::stopTunnel(bool managed,
                                                   std::optional<Clock::time_point> quitDeadline) {
    auto found = lookup();
    std::shared_ptr<TunnelProviderManager> manager = co_await std::move(found);
    if (!manager) {
        receipts_->removeLeftoverConfiguration();
        co_return;
    }
    // A stop the app asks for is always recorded: the app releases the slot itself. The host
    // records its own stop only when it brings a tunnel down; a tunnel already down keeps the
    // mark of the stop that ended it, so a quit after the app's own stop releases nothing.
    if (managed || !wireGuardTunnelDown(wireGuardStatusOf(manager)))
        markStop(managed);
    if (TunnelSession* session = manager->connection())
        session->stopTunnel();
    auto deadline = now() + d_->limits.stopDeadline;
    if (quitDeadline)
        deadline = std::min(deadline, *quitDeadline);
    while (!wireGuardTunnelDown(wireGuardStatusOf(manager))) {
        if (now() >= deadline)
            throw host_errors::wireGuardStillRunningError();
        co_await QCoro::sleepFor(d_->limits.poll);
    }
    receipts_->removeLeftoverConfiguration();
    if (auto& protocol = manager->profile.protocol;
        protocol && protocol->providerConfiguration.is_object())
        protocol->providerConfiguration.erase(wg::configurationKey);
    manager->profile.onDemandEnabled = false;
    manager->profile.onDemandRules = Json::array();
    manager->profile.enabled = false;
    auto save = manager->saveToPreferences();
    co_await std::move(save);
    if (!managed) {
        auto release = releaseSlot(quitDeadline);
        co_await std::move(release);
    }
}

QCoro::Task<void> AppleWireGuardBridge::releaseSlot(std::optional<Clock::time_point> quitDeadline) {
    std::optional<Json> receipt;
    try {
        receipt = receipts_->load();
    } catch (const HostError&) {
        logSwallowed(logTunnel(), "reading the WireGuard release receipt",
                     std::current_exception());
        co_return;
    }
    // Without a receipt there is nothing to release; after a stop the app asked for, the app
    // releases the slot itself.
    if (!receipt || receiptFlag(*receipt, keys::managedStop))
        co_return;
    // Marked before the request goes out, so the app learns of the stop even when the request
    // is lost; never marked when it cannot be sent.
    (*receipt)[keys::stopped] = true;
    try {
        receipts_->save(receipt);
    } catch (const HostError&) {
        logSwallowed(logTunnel(), "marking the WireGuard release receipt",
                     std::current_exception());
        co_return;
    }
    const auto slot = receiptText(*receipt, keys::slot);
    const auto version = receiptText(*receipt, keys::version);
    const auto token = receiptText(*receipt, keys::token);
    if (!slot || !version || !token || !d_->directRequest)
        co_return;

    Json body = Json::object();
    body[keys::version] = *version;
    Json request = Json::object();
    // The slot is one path segment whatever it holds.
    request["path"] = "/wireguard/" +
                      QUrl::toPercentEncoding(QString::fromStdString(*slot)).toStdString() +
                      "/release";
    request["method"] = "POST";
    request["body"] = body.dump();
    request["token"] = *token;

    auto wait = d_->limits.releaseAnswer;
    if (quitDeadline) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(*quitDeadline - now());
        wait = std::clamp(left, std::chrono::milliseconds(0), wait);
    }
    // The answer is not looked at: the app's own release queue is the retry. It is waited for
    // only so that the request leaves before the process ends.
    try {
        auto sent = d_->directRequest(std::move(request));
        auto answered = withTimeout(std::move(sent), wait, "host release");
        co_await std::move(answered);
    } catch (...) {
        logSwallowed(logTunnel(), "waiting for the WireGuard release", std::current_exception());
    }
}

QCoro::Task<void> AppleWireGuardBridge::stopForQuit(Clock::time_point deadline) {
    while (connectsRunning_ > 0) {
        if (now() >= deadline)
            throw host_errors::quitWaitsForConnectError();
        co_await QCoro::sleepFor(d_->limits.poll);
    }
    auto stop = stopTunnel(false, deadline);
    co_await std::move(stop);
}

QCoro::Task<Json> AppleWireGuardBridge::status() {
    auto found = lookup();
    std::shared_ptr<TunnelProviderManager> manager = co_await std::move(found);
    if (!manager)
        co_return wireGuardStateMap(TunnelState::Disconnected);
    TunnelSession* session = manager->connection();
    if (session == nullptr)
        throw host_errors::noTunnelSessionError();
    switch (session->status()) {
    case TunnelStatus::invalid:
    case TunnelStatus::disconnected:
        co_return wireGuardStateMap(TunnelState::Disconnected);
    case TunnelStatus::connecting:
    case TunnelStatus::reasserting:
        co_return wireGuardStateMap(TunnelState::Connecting);
    case TunnelStatus::disconnecting:
        co_return wireGuardStateMap(TunnelState::Disconnecting);
    case TunnelStatus::connected:
        break;
    }
    // A send that fails is a failed action; an extension that stays silent or answers no JSON
    // object is a tunnel finding its way back.
    auto asked = exchangeProviderMessage(this, *session, QByteArray(wg::statusMessage),
                                         d_->limits.providerReply);
    std::optional<Json> reply = co_await std::move(asked);
    if (!reply)
        co_return wireGuardStateMap(TunnelState::Reconnecting);
    co_return std::move(*reply);
}

QCoro::Task<Json> AppleWireGuardBridge::controlRequest(Json arguments) {
    std::shared_ptr<TunnelProviderManager> manager;
    try {
        auto found = lookup();
        manager = co_await std::move(found);
    } catch (...) {
        logSwallowed(logTunnel(), "reading the VPN preferences", std::current_exception());
        co_return wireGuardControlUnavailable();
    }
    TunnelSession* session = manager ? manager->connection() : nullptr;
    if (session != nullptr && session->status() == TunnelStatus::connected) {
        const CallArguments read(arguments);
        Json message = read.map();
        message[contract::key::httpMethod] = read.text("method", "GET");
        message[contract::methodKey] = contract::message::controlRequest;
        std::optional<Json> reply;
        try {
            const QByteArray bytes = QByteArray::fromStdString(message.dump());
            auto forwarded =
                exchangeProviderMessage(this, *session, bytes, d_->limits.providerReply);
            reply = co_await std::move(forwarded);
        } catch (...) {
            logSwallowed(logTunnel(), "sending a request through WireGuard",
                         std::current_exception());
            reply.reset();
        }
        if (!reply)
            co_return wireGuardControlUnavailable();
        co_return std::move(*reply);
    }
    if (!d_->directRequest)
        co_return wireGuardControlUnavailable();
    auto direct = d_->directRequest(std::move(arguments));
    co_return co_await std::move(direct);
}

QCoro::Task<Json> AppleWireGuardBridge::binding(Json arguments) {
    const std::optional<Json> stored = receipts_->load();
    const CallArguments read(arguments);
    if (read.boolean(keys::clear, false)) {
        receipts_->save(std::nullopt);
        co_return Json();
    }
    Json next = read.map();
    // The host's marks belong to the claim they were made for: a refresh of the same claim
    // keeps them, anything else starts without them.
    const bool same = stored && sameClaim(*stored, next);
    for (const char* mark : {keys::stopped, keys::managedStop}) {
        if (same && stored->contains(mark))
            next[mark] = (*stored)[mark];
        else
            next.erase(mark);
    }
    receipts_->save(next);
    co_return Json();
}

QCoro::Task<Json> AppleWireGuardBridge::bindingStatus() {
    const std::optional<Json> receipt = receipts_->load();
    Json reply = Json::object();
    reply[keys::stopped] = receipt && receiptFlag(*receipt, keys::stopped);
    co_return reply;
}

QCoro::Task<Json> AppleWireGuardBridge::permissionStatus() {
    auto probe = d_->activator.probe(QString::fromLatin1(identifier()));
    QString state = co_await std::move(probe);
    // An active extension without the privilege it needs cannot run the tunnel either.
    if (state == QStringLiteral("enabled") && privilege_) {
        auto asking = privilege_->state();
        if (const auto privileged = co_await std::move(asking))
            state = *privileged;
    }
    Json reply = Json::object();
    reply["state"] = state.toStdString();
    reply["kind"] = "extension";
    reply["settingsLabel"] = d_->settingsLabel;
    co_return reply;
}

QCoro::Task<Json> AppleWireGuardBridge::requestPermission() {
    auto activation = d_->activator.activate(QString::fromLatin1(identifier()));
    co_await std::move(activation);
    if (privilege_) {
        auto asking = privilege_->request();
        const auto granted = co_await std::move(asking);
        if (granted && !*granted)
            throw HostError(host_errors::setupDomain, host_errors::activationFailed,
                            privilegeRefusedMessage);
    }
    co_return Json();
}

} // namespace lumivane
