#include "wireguard_tunnel.h"

#include "common/errors.h"
#include "common/extension_contract.h"
#include "common/json_nesting.h"
#include "common/json_reader.h"
#include "helper_answer.h"
#include "network_names.h"
#include "network_request.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QLocalSocket>

#include <iostream>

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

constexpr int brokenPeerStatus = 2;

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
    : socket_(socket), makePrivileges_(std::move(privileges)),
      requests_(std::move(requestSettings)) {
    QObject::connect(&socket_, &QLocalSocket::readyRead, this, [this] { read(); });
    QObject::connect(&socket_, &QLocalSocket::disconnected, this, [this] { finish(); });
    handshakeWatch_.setInterval(20ms);
    QObject::connect(&handshakeWatch_, &QTimer::timeout, this, [this] { pollHandshake(); });
}

WireGuardTunnel::~WireGuardTunnel() {
    if (preparation_.joinable())
        preparation_.join();
    privileges_.reset();
}

void WireGuardTunnel::finish(int status) {
    if (finished_)
        return;
    if (preparing_) {
        // Once the preparation under way is done.
        pendingFinish_ = status;
        return;
    }
    finished_ = true;
    handshakeWatch_.stop();
    if (privileges_) {
        step(Json{{"verb", verb::teardown}});
        // Ending the helper's input also ends the helper.
        privileges_.reset();
    }
    QCoreApplication::exit(status);
}

void WireGuardTunnel::send(const Json& frame) {
    socket_.write(frames::encode(frame));
    socket_.flush();
}

void WireGuardTunnel::reportStatus(const char* status) {
    send(Json{{"type", "status"}, {"status", status}});
}

void WireGuardTunnel::read() {
    if (broken_ || finished_)
        return;
    reader_.append(socket_.readAll());
    while (auto frame = reader_.next()) {
        auto read = frames::readHostFrame(std::move(*frame));
        if (!read) {
            brokenPeer("a frame field of the wrong type");
            return;
        }
        handle(*read);
        if (broken_ || finished_)
            return;
    }
    if (reader_.broken())
        brokenPeer("broken framing");
}

void WireGuardTunnel::brokenPeer(const char* what) {
    broken_ = true;
    std::cerr << "wireguard extension: the host sent " << what << "\n";
    finish(brokenPeerStatus);
}

void WireGuardTunnel::handle(frames::HostFrame& frame) {
    if (auto* starting = std::get_if<frames::StartFrame>(&frame)) {
        start(starting->configuration);
    } else if (std::holds_alternative<frames::StopFrame>(frame)) {
        finish();
    } else if (auto* sent = std::get_if<frames::MessageFrame>(&frame)) {
        message(sent->id, sent->data);
    }
}

void WireGuardTunnel::start(const Json& providerConfiguration) {
    // One tunnel per process: the host starts a new process for another configuration.
    if (started_)
        return;
    started_ = true;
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
    // Looking up the endpoints and the first answer of the privileged side (polkit may ask the
    // user for a password) can take long: they run beside the event loop, which meanwhile
    // answers "status" and holds a stop back. The steps that start processes stay on this
    // thread: a tunnel process is tied to the thread that started it and ends with it.
    preparing_ = true;
    preparation_ = std::thread([this] {
        auto outcome = prepare();
        QMetaObject::invokeMethod(
            this, [this, outcome] { prepared(outcome); }, Qt::QueuedConnection);
    });
    killSwitch_ = killSwitch;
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
    privileges_ = makePrivileges_();
    if (!step(Json{{"verb", verb::hello}}))
        return noPermission;
    return std::nullopt;
}

void WireGuardTunnel::prepared(const std::optional<std::string>& failure) {
    if (preparation_.joinable())
        preparation_.join();
    preparing_ = false;
    if (pendingFinish_) {
        finish(*pendingFinish_);
        return;
    }
    broughtUp(failure ? failure : bringUp(killSwitch_));
}

void WireGuardTunnel::broughtUp(const std::optional<std::string>& failure) {
    if (failure) {
        send(Json{{"type", "disconnectError"}, {"message", *failure}});
        socket_.waitForBytesWritten(1000);
        finish(1);
        return;
    }
    up_ = true;
    sinceUp_.start();
    pollHandshake();
    if (!connected_)
        handshakeWatch_.start();
}

bool WireGuardTunnel::step(Json request, Json* answer) {
    const Json got = privileges_ ? privileges_->request(request) : Json();
    if (answer != nullptr)
        *answer = got;
    const bool ok = network::helperSucceeded(got);
    if (!ok && got.is_object())
        std::cerr << "wireguard extension: " << request.value("verb", "")
                  << " failed: " << network::helperText(got, "error") << "\n";
    return ok;
}

std::optional<std::string> WireGuardTunnel::bringUp(bool killSwitch) {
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
    if (killSwitch && !step(Json{{"verb", verb::blockOutsideTunnel}, {"interface", name}}))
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

void WireGuardTunnel::reply(std::int64_t id, const Json& answer) {
    send(Json{{"type", "reply"}, {"id", id}, {"data", answer.dump()}});
}

void WireGuardTunnel::message(std::int64_t id, const std::string& data) {
    if (data == contract::wireguard::statusMessage) {
        if (!up_) {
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
        // Made by this process; with the tunnel up, the routes carry it through the tunnel.
        Json arguments = parsed;
        const Json httpMethod = parsed.value(contract::key::httpMethod, Json("GET"));
        arguments[contract::methodKey] = httpMethod.is_string() ? httpMethod : Json("GET");
        requests_.perform(arguments, [this, id](Json answer) { reply(id, answer); });
        return;
    }
    reply(id, Json{{"error", "unknown_method"}});
}

} // namespace lumivane::wireguard
