/*
 * Runs the VLESS tunnel through the platform's VPN preferences. Each public call first finds the
 * saved profile whose provider is the VLESS extension. It then saves changes, starts or stops the
 * session, or exchanges JSON messages with the extension. Outbound configurations are checked and
 * stripped of nulls before anything is saved. status adds a traffic check on top of the
 * extension's own report, caches it per tunnel generation and path, and asks the extension for a
 * repair after repeated failures. stopForQuit raises the quit gate that connect and status give
 * way to, then stops WireGuard before VLESS.
 */
#include "vless_tunnel_controller.h"

#include "binary_property_list.h"
#include "call_arguments.h"
#include "common/async.h"
#include "common/errors.h"
#include "common/extension_contract.h"
#include "common/log.h"
#include "common/vpn_channel.h"
#include "host_error.h"
#include "provider_exchange.h"

#include <QCoro/QCoroTimer>
#include <QTimer>

#include <array>
#include <exception>

namespace lumivane {
namespace {

namespace contract = extension_contract;
using platform::TunnelProviderManager;
using platform::TunnelSession;
using platform::TunnelStatus;
using vpn_channel::TunnelState;

// Keys that would let a profile read local files, log keys, bind sockets or chain other proxies
// from inside the tunnel, which runs with more rights than the app.
constexpr std::array<const char*, 10> privilegedKeys{
    "certificatefile", "keyfile",       "masterkeylog", "certificates",     "privatekey",
    "sockopt",         "proxysettings", "dialerproxy",  "downloadsettings", "finalmask"};

constexpr const char* notificationIdentifier = "lumivane-access";
constexpr const char* profileDescription = "Lumivane";

// The key in small letters, or none when it holds anything outside ASCII. The tunnel core
// matches keys without regard to case under Unicode folding ("ſ" reads as "s", the Kelvin sign
// as "k"), so a key outside ASCII could name a refused key without spelling it.
std::optional<std::string> asciiLowered(const std::string& key) {
    std::string lowered;
    lowered.reserve(key.size());
    for (const char c : key) {
        const auto byte = static_cast<unsigned char>(c);
        // A byte with the high bit set belongs to a multi-byte UTF-8 sequence, so the whole key
        // gets no lowered form.
        if (byte >= 0x80)
            return std::nullopt;
        // Only A to Z change. For example "DialerProxy" becomes "dialerproxy" and matches the
        // refused list, while digits and punctuation pass through unchanged.
        lowered.push_back(byte >= 'A' && byte <= 'Z' ? static_cast<char>(byte - 'A' + 'a') : c);
    }
    return lowered;
}

// Visits every object key at any depth, including objects inside arrays, and throws the
// privileged-profile error on the first refused key or address. Scalars end the recursion, so a
// refused key cannot be hidden one level down.
void walkOutbound(const Json& value) {
    if (value.is_object()) {
        for (const auto& [key, item] : value.items()) {
            const std::optional<std::string> ascii = asciiLowered(key);
            if (!ascii)
                throw host_errors::privilegedProfileError();
            const std::string& lowered = *ascii;
            for (const char* privileged : privilegedKeys) {
                if (lowered == privileged)
                    throw host_errors::privilegedProfileError();
            }
            // Only string addresses are checked; an address of any other type is walked like any
            // other value.
            if (lowered == "address" && item.is_string()) {
                // A Unix socket path ("/..."), an abstract socket ("@...") or a URL would point
                // the tunnel at something other than a server.
                const auto& text = item.get_ref<const std::string&>();
                if (text.starts_with('/') || text.starts_with('@') ||
                    text.find("://") != std::string::npos)
                    throw host_errors::privilegedProfileError();
            }
            // The walk goes on into every value, including accepted addresses, so maps nested
            // under any key are checked too.
            walkOutbound(item);
        }
    } else if (value.is_array()) {
        for (const auto& item : value)
            walkOutbound(item);
    }
}

// Makes one part of the traffic key. A missing or null value gives the empty string, a string is
// taken as is, and any other value gives its JSON text. So a generation of 3 and a path generation
// of 7 give the key "3:7" in status.
std::string keyPart(const Json& reply, const char* key) {
    const auto it = reply.find(key);
    if (it == reply.end() || it->is_null())
        return {};
    if (it->is_string())
        return it->get<std::string>();
    return it->dump();
}

Json stateMap(TunnelState state) {
    return vpn_channel::reportOf(state).toJson();
}

Json controlUnavailable() {
    Json map = Json::object();
    map[contract::reply::status] = contract::controlUnavailableStatus;
    map[contract::reply::body] = contract::controlUnavailableBody;
    return map;
}

// A null manager and a manager without a session both read as invalid, so callers can compare
// against connected without first checking for a session.
TunnelStatus statusOf(const std::shared_ptr<TunnelProviderManager>& manager) {
    TunnelSession* session = manager ? manager->connection() : nullptr;
    return session != nullptr ? session->status() : TunnelStatus::invalid;
}

// Invalid counts as down along with disconnected, so a profile whose session is gone ends the
// quit's wait.
bool isDown(TunnelStatus status) {
    return status == TunnelStatus::invalid || status == TunnelStatus::disconnected;
}

} // namespace

VlessTunnelController::VlessTunnelController(Dependencies dependencies, QObject* parent)
    : QObject(parent), d_(std::move(dependencies)) {
    // Without an injected clock the steady clock is used; a clock passed in drives healthyFor,
    // repairInterval and the quit deadline instead.
    if (!d_.now)
        d_.now = [] { return Clock::now(); };
}

VlessTunnelController::~VlessTunnelController() = default;

VlessTunnelController::StartProbe VlessTunnelController::connectivityProbe() {
    return connectivityProbe(LumivaneConnectivityProbe::standardTargets(),
                             QSslConfiguration::defaultConfiguration());
}

VlessTunnelController::StartProbe
VlessTunnelController::connectivityProbe(std::vector<LumivaneConnectivityProbe::Target> targets,
                                         QSslConfiguration tls,
                                         LumivaneConnectivityProbe::Limits limits) {
    // Targets, TLS settings and limits are captured by value, so every check started from the
    // returned function uses the same ones. Each call builds a fresh probe, starts it and hands
    // ownership to the caller.
    return [targets = std::move(targets), tls = std::move(tls),
            limits](std::function<void(bool)> completion) -> std::unique_ptr<QObject> {
        auto probe = std::make_unique<LumivaneConnectivityProbe>(targets, std::move(completion),
                                                                 tls, limits);
        probe->start();
        return probe;
    };
}

const char* VlessTunnelController::providerIdentifier() {
    return contract::vless::identifier;
}

// Checks, in order, that the arguments are a map, that the outbound is a map and that its protocol
// is exactly the VLESS protocol string. It then checks every key and address inside the outbound.
// Any failure throws the same privileged-profile error.
void VlessTunnelController::validateOutbound(const Json& arguments) {
    if (!arguments.is_object())
        throw host_errors::privilegedProfileError();
    const auto outbound = arguments.find(contract::key::outbound);
    if (outbound == arguments.end() || !outbound->is_object())
        throw host_errors::privilegedProfileError();
    const auto protocol = outbound->find("protocol");
    if (protocol == outbound->end() || !protocol->is_string() ||
        protocol->get_ref<const std::string&>() != contract::vless::outboundProtocol)
        throw host_errors::privilegedProfileError();
    walkOutbound(*outbound);
}

// Builds a new value and leaves the argument untouched. For example {"a": null, "b": [1, null,
// {"c": null}]} becomes {"b": [1, {}]}. Scalars are returned as they are.
Json VlessTunnelController::withoutNulls(const Json& value) {
    if (value.is_object()) {
        Json cleaned = Json::object();
        for (const auto& [key, item] : value.items()) {
            if (!item.is_null())
                cleaned[key] = withoutNulls(item);
        }
        return cleaned;
    }
    if (value.is_array()) {
        Json cleaned = Json::array();
        for (const auto& item : value) {
            if (!item.is_null())
                cleaned.push_back(withoutNulls(item));
        }
        return cleaned;
    }
    return value;
}

// Loads every saved profile and keeps in manager_ the first one whose provider is the VLESS
// extension, or clears manager_ when none matches. A failed load also clears manager_ before the
// error goes on, so manager_ is cleared after any load that throws.
QCoro::Task<std::shared_ptr<TunnelProviderManager>> VlessTunnelController::lookup() {
    std::vector<std::shared_ptr<TunnelProviderManager>> managers;
    try {
        auto load = d_.preferences.loadAllFromPreferences();
        managers = co_await std::move(load);
    } catch (...) {
        manager_.reset();
        throw;
    }
    manager_.reset();
    for (auto& manager : managers) {
        const auto& protocol = manager->profile.protocol;
        if (protocol && protocol->providerBundleIdentifier == providerIdentifier()) {
            manager_ = manager;
            break;
        }
    }
    // Returned as a copy: `co_return` of a member would move it out.
    std::shared_ptr<TunnelProviderManager> found = manager_;
    co_return found;
}

// Sends one JSON message to the extension and returns the decoded reply, with the providerReply
// limit passed to the exchange. It returns nothing when there is no session, when the message
// cannot be encoded or when the exchange throws a std::exception. Callers read nothing as an
// extension that cannot be reached.
QCoro::Task<std::optional<Json>>
VlessTunnelController::exchange(std::shared_ptr<TunnelProviderManager> manager, Json message) {
    TunnelSession* session = manager ? manager->connection() : nullptr;
    if (session == nullptr)
        co_return std::nullopt;
    std::string bytes;
    try {
        bytes = message.dump();
    } catch (const Json::exception&) {
        logSwallowed(logTunnel(), "encoding a message to the extension", std::current_exception());
        co_return std::nullopt;
    }

    // A failed send counts as no reply.
    std::optional<Json> reply;
    try {
        auto exchanged = exchangeProviderMessage(this, *session, QByteArray::fromStdString(bytes),
                                                 d_.limits.providerReply);
        reply = co_await std::move(exchanged);
    } catch (const std::exception&) {
        logSwallowed(logTunnel(), "sending a message to the extension", std::current_exception());
        reply.reset();
    }
    co_return reply;
}

// Turns the callback-style probe into an awaitable: the probe's callback completes the Completer,
// and this frame holds the probe object until then. Because trafficProbe_ is a QPointer,
// trafficProbe() reads null once the probe object is deleted.
QCoro::Task<bool> VlessTunnelController::runProbe() {
    Completer<bool> done;
    std::unique_ptr<QObject> probe =
        d_.startProbe([done](bool result) mutable { done.complete(result); });
    trafficProbe_ = probe.get();
    const bool result = co_await done;
    // We may be running inside the probe's own completion: let it unwind first.
    if (probe)
        probe.release()->deleteLater();
    co_return result;
}

// Validates and cleans the configuration, checks its encoded size, activates the extension and
// finds the profile. A connected tunnel is switched in place by a message; otherwise the profile
// is rewritten in full, saved, reloaded and started.
QCoro::Task<Json> VlessTunnelController::connect(Json configuration) {
    validateOutbound(configuration);
    const Json cleaned = withoutNulls(configuration);
    // The limit applies to the binary property list encoding of the cleaned map, measured after
    // nulls are removed.
    if (encodeBinaryPropertyList(cleaned).size() > contract::vless::maxConfigurationBytes)
        throw host_errors::profileTooLargeError();

    auto activation = d_.activate(QString::fromLatin1(providerIdentifier()));
    co_await std::move(activation);

    auto manager = co_await lookup();
    Json providerConfiguration = Json::object();
    providerConfiguration[contract::vless::configurationKey] = cleaned;

    if (manager && statusOf(manager) == TunnelStatus::connected) {
        // Switch in place: only the provider configuration changes; the kill switch belongs to
        // "configureProtection".
        Json message = cleaned;
        // The reconnect message is the cleaned configuration with the method key added, so the new
        // outbound travels in the message itself as well as in the saved profile.
        message[contract::methodKey] = contract::message::reconnect;
        if (manager->profile.protocol)
            manager->profile.protocol->providerConfiguration = providerConfiguration;
        auto save = manager->saveToPreferences();
        co_await std::move(save);
        // If a quit began during the save, connect ends here with a null reply and no switch
        // message is sent.
        if (gates_.quitting)
            co_return Json();
        auto switched = exchange(manager, std::move(message));
        const std::optional<Json> reply = co_await std::move(switched);
        if (reply) {
            const auto success = reply->find(contract::reply::success);
            // Only a boolean true counts as success. A missing reply, or a success that is false
            // or not a boolean, leads to the switch error, which carries the reply's error text
            // when that text is a string.
            if (success != reply->end() && success->is_boolean() && success->get<bool>())
                co_return Json();
        }
        std::optional<std::string> explanation;
        if (reply) {
            const auto error = reply->find(contract::reply::error);
            if (error != reply->end() && error->is_string())
                explanation = error->get<std::string>();
        }
        throw host_errors::serverSwitchError(explanation);
    }

    // With no saved profile yet, a fresh manager from the preferences is filled in below.
    if (!manager)
        manager = d_.preferences.makeManager();
    platform::TunnelProviderProtocol protocol;
    protocol.providerBundleIdentifier = providerIdentifier();
    protocol.serverAddress = contract::vless::serverAddress;
    protocol.providerConfiguration = providerConfiguration;
    const Json killSwitch = cleaned.value(contract::key::killSwitch, Json());
    // A missing or non-boolean kill switch leaves includeAllNetworks off.
    protocol.includeAllNetworks = killSwitch.is_boolean() && killSwitch.get<bool>();
    protocol.excludeLocalNetworks = false;
    protocol.excludeAPNs = true;
    manager->profile.protocol = std::move(protocol);
    manager->profile.localizedDescription = profileDescription;
    manager->profile.enabled = true;
    manager->profile.onDemandEnabled = false;
    manager->profile.onDemandRules = Json::array();
    auto save = manager->saveToPreferences();
    co_await std::move(save);
    auto reload = manager->loadFromPreferences();
    co_await std::move(reload);
    // As in the switch path, a quit that began during the save or reload returns null without
    // starting the tunnel.
    if (gates_.quitting)
        co_return Json();
    TunnelSession* session = manager->connection();
    if (session == nullptr)
        throw host_errors::noTunnelSessionError();
    manager_ = manager;
    auto start = session->startTunnel();
    co_await std::move(start);
    co_return Json();
}

// No profile means nothing to stop, which counts as success. On-demand connection is switched off
// and saved before the session is stopped, and the stop itself is not awaited.
QCoro::Task<Json> VlessTunnelController::disconnect() {
    auto manager = co_await lookup();
    if (!manager)
        co_return Json();
    manager->profile.onDemandEnabled = false;
    auto save = manager->saveToPreferences();
    co_await std::move(save);
    if (TunnelSession* session = manager->connection())
        session->stopTunnel();
    co_return Json();
}

// Writes the kill switch to includeAllNetworks, and to the killSwitch entry inside the stored
// VLESS configuration when that entry is a map, then saves. Only a connected tunnel is also told
// by message, and that message's reply is ignored.
QCoro::Task<Json> VlessTunnelController::configureProtection(bool killSwitch) {
    auto manager = co_await lookup();
    if (!manager)
        co_return Json();
    manager->profile.onDemandEnabled = false;
    manager->profile.onDemandRules = Json::array();
    if (auto& protocol = manager->profile.protocol) {
        protocol->includeAllNetworks = killSwitch;
        auto& stored = protocol->providerConfiguration;
        if (stored.is_object() && stored.contains(contract::vless::configurationKey) &&
            stored[contract::vless::configurationKey].is_object())
            stored[contract::vless::configurationKey][contract::key::killSwitch] = killSwitch;
    }
    auto save = manager->saveToPreferences();
    co_await std::move(save);
    if (statusOf(manager) == TunnelStatus::connected) {
        Json message = Json::object();
        message[contract::methodKey] = contract::message::setProtection;
        message[contract::key::killSwitch] = killSwitch;
        auto sent = exchange(manager, std::move(message));
        co_await std::move(sent);
    }
    co_return Json();
}

QCoro::Task<Json> VlessTunnelController::status() {
    auto manager = co_await lookup();
    if (!manager)
        co_return stateMap(TunnelState::Disconnected);

    switch (statusOf(manager)) {
    case TunnelStatus::connecting:
    case TunnelStatus::reasserting:
        co_return stateMap(TunnelState::Connecting);
    case TunnelStatus::disconnecting:
        co_return stateMap(TunnelState::Disconnecting);
    case TunnelStatus::connected:
        break;
    // Invalid, disconnected and any other status report disconnected, with the session's last
    // disconnect error when a session exists.
    default: {
        std::optional<std::string> error;
        if (TunnelSession* session = manager->connection()) {
            auto fetch = session->lastDisconnectError();
            error = co_await std::move(fetch);
        }
        co_return vpn_channel::disconnectedWithError(std::move(error)).toJson();
    }
    }

    Json request = Json::object();
    request[contract::methodKey] = contract::message::status;
    auto asked = exchange(manager, std::move(request));
    std::optional<Json> reply = co_await std::move(asked);
    // A connected session that gives no reply reads as connecting and marks traffic unhealthy, so
    // the next reply is checked again.
    if (!reply) {
        traffic_.trafficHealthy = false;
        co_return stateMap(TunnelState::Connecting);
    }
    // The extension's map goes on to the app as received: the report only tells its state.
    if (vpn_channel::StatusReport::fromJson(*reply).state != TunnelState::Connected) {
        traffic_.trafficHealthy = false;
        co_return std::move(*reply);
    }

    // A new tunnel generation or network path changes this key, which discards a passed check.
    const std::string key = keyPart(*reply, contract::reply::generation) + ":" +
                            keyPart(*reply, contract::reply::pathGeneration);
    if (key != trafficKey_) {
        trafficKey_ = key;
        traffic_.trafficHealthy = false;
    }
    // Within healthyFor of a passed check for the same key, the extension's report is returned
    // without probing. With the default 15 s, a check passed at t=0 is reused at t=10 s but not at
    // t=16 s.
    if (traffic_.trafficHealthy && trafficChecked_ &&
        d_.now() - *trafficChecked_ < d_.limits.healthyFor)
        co_return std::move(*reply);

    // The epoch is read before the wait so that a restart of the traffic checks during the probe
    // can be detected afterwards.
    const std::int64_t epoch = traffic_.trafficEpoch;
    auto probe = runProbe();
    const bool passed = co_await std::move(probe);

    // The session is checked again after the wait, so a tunnel that went down meanwhile reports
    // disconnected instead of the old reply.
    if (statusOf(manager) != TunnelStatus::connected)
        co_return stateMap(TunnelState::Disconnected);
    // A changed epoch, a running connect or a quit makes the result stale. It is dropped without
    // recording a check time or counting a failure.
    if (traffic_.trafficEpoch != epoch || gates_.connectRunning || gates_.quitting)
        co_return stateMap(TunnelState::Connecting);
    const auto now = d_.now();
    trafficChecked_ = now;
    traffic_.trafficHealthy = passed;
    if (passed) {
        traffic_.trafficFailures = 0;
        co_return std::move(*reply);
    }
    ++traffic_.trafficFailures;
    // A repair is sent from the second consecutive failure on, at most once per repairInterval.
    // With the default 20 s, failures at t=0, 5 and 10 s send one repair at t=5 s, and the next
    // can only follow after t=25 s.
    if (traffic_.trafficFailures >= 2 &&
        (!trafficRepairAt_ || now - *trafficRepairAt_ > d_.limits.repairInterval)) {
        trafficRepairAt_ = now;
        sendRepair(manager);
    }
    // A failed check reports reconnecting with the not-ready reason in place of the extension's
    // connected report.
    vpn_channel::StatusReport reconnecting = vpn_channel::reportOf(TunnelState::Reconnecting);
    reconnecting.reason = vpn_channel::tunnelNotReadyReason;
    co_return reconnecting.toJson();
}

// The repair's reply is dropped, and exchange logs a send failure instead of passing it on.
void VlessTunnelController::sendRepair(std::shared_ptr<TunnelProviderManager> manager) {
    Json message = Json::object();
    message[contract::methodKey] = contract::message::repair;
    // Its reply is not awaited: the task runs on by itself.
    exchange(std::move(manager), std::move(message));
}

// Asks for permission on every call; a refusal or a failed request only means nothing is shown,
// and notify always answers null. Every notification uses the same identifier.
QCoro::Task<Json> VlessTunnelController::notify(std::string title, std::string body) {
    bool granted = false;
    try {
        auto ask = d_.notifications.requestAuthorization();
        granted = co_await std::move(ask);
    } catch (...) {
        logSwallowed(logUi(), "asking to show notifications", std::current_exception());
        granted = false;
    }
    if (granted)
        d_.notifications.add(notificationIdentifier, title, body);
    co_return Json();
}

// When the VLESS tunnel is connected, the request goes to its extension as the argument map plus
// the HTTP method ("GET" when "method" is absent) and the control-request method key. Otherwise it
// goes to otherControlRoute, which makeTunnels points at the WireGuard bridge.
QCoro::Task<Json> VlessTunnelController::controlRequest(Json arguments) {
    std::shared_ptr<TunnelProviderManager> manager;
    try {
        auto load = lookup();
        manager = co_await std::move(load);
    } catch (...) {
        // Preferences that cannot be read count as a tunnel that is not connected.
        logSwallowed(logTunnel(), "reading the VPN preferences", std::current_exception());
        manager.reset();
    }
    if (manager && statusOf(manager) == TunnelStatus::connected) {
        const CallArguments read(arguments);
        Json message = read.map();
        message[contract::key::httpMethod] = read.text("method", "GET");
        message[contract::methodKey] = contract::message::controlRequest;
        auto forwarded = exchange(manager, std::move(message));
        std::optional<Json> reply = co_await std::move(forwarded);
        // An extension that does not answer gives the control-unavailable reply rather than an
        // error.
        if (!reply)
            co_return controlUnavailable();
        co_return std::move(*reply);
    }
    if (!d_.otherControlRoute)
        co_return controlUnavailable();
    auto other = d_.otherControlRoute(std::move(arguments));
    co_return co_await std::move(other);
}

QCoro::Task<Json> VlessTunnelController::measureLatency(Json arguments) {
    // Latency never goes through the extension; without a route it is not implemented.
    if (!d_.measureLatency)
        throw NotImplementedError("measureLatency");
    auto measured = d_.measureLatency(std::move(arguments));
    co_return co_await std::move(measured);
}

// Raises the quit gate before anything is awaited, so connect and status see it at once. It then
// stops WireGuard and VLESS in that order; on any failure it lowers the gate and rethrows.
QCoro::Task<void> VlessTunnelController::stopForQuit() {
    gates_.quitting = true;
    // One deadline, quitDeadline from now (15 s by default), covers both tunnels, so any time
    // WireGuard takes is no longer left for VLESS.
    const auto deadline = d_.now() + d_.limits.quitDeadline;
    std::exception_ptr failure;
    try {
        if (d_.stopWireGuard) {
            auto wireguard = d_.stopWireGuard(deadline);
            co_await std::move(wireguard);
        }
        auto vless = stopVlessForQuit(deadline);
        co_await std::move(vless);
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        // The app keeps running normally: "connect" works again.
        gates_.quitting = false;
        std::rethrow_exception(failure);
    }
}

// Polls every quitPoll until a running connect finishes, then switches off on-demand, stops the
// session and polls until it is down. Passing the deadline in either wait throws that wait's own
// error.
QCoro::Task<void> VlessTunnelController::stopVlessForQuit(Clock::time_point deadline) {
    while (gates_.connectRunning) {
        if (d_.now() >= deadline)
            throw host_errors::quitWaitsForConnectError();
        co_await QCoro::sleepFor(d_.limits.quitPoll);
    }
    auto manager = co_await lookup();
    if (!manager)
        co_return;
    manager->profile.onDemandEnabled = false;
    manager->profile.onDemandRules = Json::array();
    auto save = manager->saveToPreferences();
    co_await std::move(save);
    if (TunnelSession* session = manager->connection())
        session->stopTunnel();
    // With the defaults it polls every 100 ms; if the quit started at t=0 and the session is still
    // up at t=15 s, the still-disconnecting error is thrown.
    while (!isDown(statusOf(manager))) {
        if (d_.now() >= deadline)
            throw host_errors::quitStillDisconnectingError();
        co_await QCoro::sleepFor(d_.limits.quitPoll);
    }
}

} // namespace lumivane
