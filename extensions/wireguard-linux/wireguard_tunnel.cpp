#include "wireguard_tunnel.h"

#include "common/errors.h"
#include "common/extension_contract.h"
#include "common/json_nesting.h"
#include "common/json_reader.h"
#include "helper_answer.h"
#include "network_names.h"
#include "network_request.h"

#include <QDateTime>
#include <QLocalSocket>

namespace lumivane::wireguard {
namespace {

namespace contract = extension_contract;
namespace verb = network::verb;
using namespace std::chrono_literals;

constexpr const char* noPermission =
    "Нет разрешения на настройку VPN-туннеля. Разрешите Lumivane управлять сетью.";
constexpr const char* setupFailed = "Не удалось настроить туннель WireGuard.";
constexpr const char* unknownServer = "Не удалось найти сервер WireGuard из поля Endpoint.";
constexpr const char* noConfiguration = "Недоступна конфигурация WireGuard.";

// One interface at a time: the number only keeps the name inside the reserved prefix.
std::string interfaceName() {
    return std::string(network::wireGuardPrefix) + "0";
}

std::int64_t now() {
    return QDateTime::currentSecsSinceEpoch();
}

} // namespace

WireGuardTunnel::WireGuardTunnel(QLocalSocket& socket, PrivilegesFactory privileges,
                                 DirectRequestSettings requestSettings)
    : TunnelSession(socket, std::move(privileges), std::move(requestSettings),
                    "wireguard extension") {
    handshakeWatch_.setInterval(20ms);
    QObject::connect(&handshakeWatch_, &QTimer::timeout, this, [this] { pollHandshake(); });
}

WireGuardTunnel::~WireGuardTunnel() {
    joinPreparation();
}

void WireGuardTunnel::finishing() {
    handshakeWatch_.stop();
}

void WireGuardTunnel::start(const Json& providerConfiguration) {
    const auto text = providerConfiguration.find(contract::wireguard::configurationKey);
    const auto kill = providerConfiguration.find(contract::key::killSwitch);
    const bool killSwitch =
        kill != providerConfiguration.end() && kill->is_boolean() && kill->get<bool>();
    std::optional<std::string> failure;
    if (text == providerConfiguration.end() || !text->is_string() ||
        text->get_ref<const std::string&>().empty()) {
        failure = noConfiguration;
    } else {
        try {
            plan_ = readTunnelPlan(text->get_ref<const std::string&>());
        } catch (const FormatError& e) {
            failure = e.what();
        }
    }
    if (failure) {
        broughtUp(failure);
        return;
    }
    reportStatus(contract::state::connecting);
    killSwitch_ = killSwitch;
    prepareAside();
}

std::optional<std::string> WireGuardTunnel::prepare() {
    // Names are looked up before any route or firewall rule could send the lookup into a tunnel
    // that is not there yet.
    for (const auto& peer : plan_.peers) {
        const auto endpoint = resolveEndpoint(peer);
        if (!endpoint)
            return unknownServer;
        endpoints_.push_back(*endpoint);
    }
    if (!openPrivileges())
        return noPermission;
    return std::nullopt;
}

void WireGuardTunnel::cameUp() {
    sinceUp_.start();
    pollHandshake();
    if (!connected_)
        handshakeWatch_.start();
}

std::optional<std::string> WireGuardTunnel::bringUp() {
    interface_ = interfaceName();
    const Json name = interface_;
    const bool done =
        step(Json{{"verb", verb::cleanup}}) &&
        step(Json{{"verb", verb::startWireGuard}, {"interface", name}}) &&
        step(Json{{"verb", verb::configureWireGuard},
                  {"interface", name},
                  {"uapi", uapiConfiguration(plan_, endpoints_, network::wireGuardMark)}});
    if (!done)
        return setupFailed;
    // The kill switch first: from here on nothing leaves outside the tunnel.
    if (killSwitch_ && !step(Json{{"verb", verb::blockOutsideTunnel}, {"interface", name}}))
        return setupFailed;
    for (const auto& address : plan_.addresses)
        if (!step(Json{{"verb", verb::addAddress}, {"interface", name}, {"address", address}}))
            return setupFailed;
    if (!step(Json{{"verb", verb::setLinkUp}, {"interface", name}, {"mtu", plan_.mtu}}))
        return setupFailed;
    // The handshake needs only the way to the endpoint, which is there already: it runs while
    // the routes and DNS are set.
    nudge();
    for (const auto& route : plan_.routes())
        if (!step(Json{{"verb", verb::addRoute}, {"interface", name}, {"destination", route}}))
            return setupFailed;
    for (const int family : plan_.fullTunnelFamilies())
        if (!step(Json{{"verb", verb::routeAllTraffic}, {"interface", name}, {"family", family}}))
            return setupFailed;
    if (!plan_.dns.empty()) {
        Json answer;
        if (!step(Json{{"verb", verb::setDns}, {"interface", name}, {"servers", plan_.dns}},
                  &answer))
            return setupFailed;
        dns_ = network::helperFlag(answer, "applied") ? "systemd-resolved" : "unchanged";
    }
    return std::nullopt;
}

void WireGuardTunnel::nudge() {
    // Turning a peer's keepalive on makes wireguard-go send one at once, which starts a
    // handshake without waiting for the user's first packet; it is then set back to the
    // configured value.
    lastNudge_ = now();
    if (waitingSince_ == 0)
        waitingSince_ = lastNudge_;
    for (const auto& peer : plan_.peers) {
        if (peer.keepalive != 0)
            continue;
        const std::string key = "public_key=" + peer.publicKeyHex + "\n";
        step(Json{{"verb", verb::configureWireGuard},
                  {"interface", interface_},
                  {"uapi", key + "persistent_keepalive_interval=25\n"}});
        step(Json{{"verb", verb::configureWireGuard},
                  {"interface", interface_},
                  {"uapi", key + "persistent_keepalive_interval=0\n"}});
    }
}

std::optional<TunnelReading> WireGuardTunnel::reading() {
    Json answer;
    if (!step(Json{{"verb", verb::readWireGuard}, {"interface", interface_}}, &answer))
        return std::nullopt;
    return readTunnel(network::helperText(answer, "uapi"));
}

void WireGuardTunnel::pollHandshake() {
    const auto current = reading();
    if (current && current->lastHandshake) {
        handshakeWatch_.stop();
        connected_ = true;
        reportStatus(contract::state::connected);
        return;
    }
    // After the first seconds the watch slows down: the server may be unreachable for long.
    if (sinceUp_.elapsed() > 5000)
        handshakeWatch_.setInterval(500ms);
}

void WireGuardTunnel::message(std::int64_t id, const std::string& data) {
    if (data == contract::wireguard::statusMessage) {
        if (!up()) {
            reply(id, Json{{contract::reply::state, contract::state::connecting}});
            return;
        }
        auto current = reading();
        if (!current) {
            reply(id, Json{{contract::reply::state, contract::state::reconnecting}});
            return;
        }
        // A stale handshake on an idle tunnel is nudged (again every few seconds): whether an
        // answer comes tells a quiet tunnel from an unreachable server.
        const bool stale =
            !current->lastHandshake || now() - *current->lastHandshake >= handshakeLifetime.count();
        if (!stale)
            waitingSince_ = 0;
        else if (now() - lastNudge_ >= unreachableAfter.count())
            nudge();
        reply(id, statusReply(*current, now(), waitingSince_, dns_));
        return;
    }
    if (!jsonNestedWithin(data, frames::maxNesting)) {
        reply(id, Json{{"error", "unknown_method"}});
        return;
    }
    const Json parsed = readJsonOrDiscarded(data);
    const Json method = parsed.is_object() ? parsed.value(contract::methodKey, Json()) : Json();
    if (method == contract::message::controlRequest) {
        // With the tunnel up, the routes carry it through the tunnel.
        performControlRequest(id, parsed);
        return;
    }
    reply(id, Json{{"error", "unknown_method"}});
}

} // namespace lumivane::wireguard
