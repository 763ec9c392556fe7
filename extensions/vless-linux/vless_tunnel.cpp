#include "vless_tunnel.h"

#include "common/errors.h"
#include "common/extension_contract.h"
#include "common/json_nesting.h"
#include "common/json_reader.h"
#include "helper_answer.h"
#include "network_request.h"

#include <QLocalSocket>

#include <arpa/inet.h>
#include <array>
#include <cerrno>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace lumivane::vless {
namespace {

namespace contract = extension_contract;
namespace verb = network::verb;

constexpr const char* noPermission =
    "Нет разрешения на настройку VPN-туннеля. Разрешите Lumivane управлять сетью.";
constexpr const char* setupFailed = "Не удалось настроить туннель VLESS.";
constexpr const char* unknownServer = "Не удалось найти сервер VLESS по его адресу.";
constexpr const char* noConfiguration = "Конфигурация VPN-туннеля не подходит";
constexpr const char* noCore = "Не найдено ядро туннеля VLESS. Установите Xray-core (программа "
                               "xray в PATH) или пакет v2ray (sudo apt install v2ray).";

// The server's IPv4 address: the capture carries IPv4 only, and IPv6 is blocked meanwhile.
std::optional<std::string> lookUp(const std::string& host) {
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    if (::getaddrinfo(host.c_str(), nullptr, &hints, &found) != 0 || found == nullptr)
        return std::nullopt;
    std::array<char, INET_ADDRSTRLEN> text{};
    const auto* address = reinterpret_cast<const sockaddr_in*>(found->ai_addr);
    ::inet_ntop(AF_INET, &address->sin_addr, text.data(), text.size());
    ::freeaddrinfo(found);
    return std::string(text.data());
}

// Whether this machine has a route to `ip`: a UDP socket's connect looks the route up and sends
// nothing. An address that is not IPv4 text is not judged.
bool routeExists(const std::string& ip, int port) {
    sockaddr_in at{};
    at.sin_family = AF_INET;
    at.sin_port = htons(static_cast<std::uint16_t>(port));
    if (::inet_pton(AF_INET, ip.c_str(), &at.sin_addr) != 1)
        return true;
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return true;
    const bool routed = ::connect(fd, reinterpret_cast<const sockaddr*>(&at), sizeof(at)) == 0 ||
                        (errno != ENETUNREACH && errno != EHOSTUNREACH);
    ::close(fd);
    return routed;
}

constexpr auto reachInterval = std::chrono::seconds(5);

const char* coreName(CoreKind kind) {
    return kind == CoreKind::xray ? "xray" : "v2ray";
}

} // namespace

VlessTunnel::VlessTunnel(QLocalSocket& socket, PrivilegesFactory privileges, CoreFinder findCore,
                         DirectRequestSettings requestSettings)
    : TunnelSession(socket, std::move(privileges), std::move(requestSettings), "vless extension"),
      findCore_(std::move(findCore)) {}

VlessTunnel::~VlessTunnel() {
    joinPreparation();
}

void VlessTunnel::start(const Json& providerConfiguration) {
    const auto found = providerConfiguration.find(contract::vless::configurationKey);
    std::optional<std::string> failure;
    if (found == providerConfiguration.end() || !found->is_object() ||
        !found->value(contract::key::outbound, Json()).is_object()) {
        failure = noConfiguration;
    } else {
        killSwitch_ = found->value(contract::key::killSwitch, Json(false)) == Json(true);
        requested_ = found->at(contract::key::outbound);
        if (const auto core = findCore_())
            core_ = *core;
        else
            failure = noCore;
    }
    if (!failure) {
        try {
            dnsServers_ = dnsServersOf(*found);
            outbound_ = outboundForCore(requested_, core_.kind, &notices_);
        } catch (const FormatError& e) {
            failure = e.what();
        }
    }
    if (failure) {
        broughtUp(failure);
        return;
    }
    reportStatus(contract::state::connecting);
    prepareAside();
}

std::optional<std::string> VlessTunnel::adopt(const Json& outbound, Json* ready) {
    try {
        const auto server = serverOf(outbound);
        const auto address = lookUp(server.host);
        if (!address)
            return unknownServer;
        *ready = withServerAddress(outbound, *address);
    } catch (const FormatError& e) {
        return e.what();
    }
    return std::nullopt;
}

std::optional<std::string> VlessTunnel::prepare() {
    // Looked up before the capture could send the lookup into a tunnel that is not there yet.
    Json ready;
    if (auto failure = adopt(outbound_, &ready))
        return failure;
    outbound_ = ready;
    if (!openPrivileges())
        return noPermission;
    return std::nullopt;
}

bool VlessTunnel::runCore() {
    return step(Json{{"verb", verb::runProxyCore},
                     {"core", core_.path},
                     {"configuration", coreConfiguration(outbound_, dnsServers_)}});
}

std::optional<std::string> VlessTunnel::bringUp() {
    // Leftovers of a run that crashed go first; the kill switch stands before the capture, so
    // nothing leaves outside the tunnel from the moment the traffic is taken.
    if (!step(Json{{"verb", verb::cleanup}}) || !runCore())
        return setupFailed;
    if (killSwitch_) {
        if (!step(Json{{"verb", verb::blockOutsideTunnel}}))
            return setupFailed;
        guarded_ = true;
    }
    if (!step(Json{{"verb", verb::captureTraffic}}))
        return setupFailed;
    return std::nullopt;
}

void VlessTunnel::cameUp() {
    reportStatus(contract::state::connected);
}

Json VlessTunnel::statusReply() {
    if (!up())
        return Json{{contract::reply::state, contract::state::connecting}};
    Json answer;
    if (!step(Json{{"verb", verb::readProxyCore}}, &answer))
        return Json{{contract::reply::state, contract::state::reconnecting}};
    Json reply = Json::object();
    if (!network::helperFlag(answer, "running")) {
        // The core ended by itself: started again at once; the capture and the kill switch held
        // meanwhile.
        const bool restarted = runCore();
        if (restarted)
            ++pathGeneration_;
        reply[contract::reply::state] = contract::state::reconnecting;
        reply[contract::reply::recovering] = restarted;
        return reply;
    }
    if (const char* reason = networkReason()) {
        // With the kill switch nothing leaves meanwhile: the traffic is held, not passed by.
        reply[contract::reply::state] =
            guarded_ ? contract::state::blocked : contract::state::reconnecting;
        reply[contract::reply::reason] = reason;
        return reply;
    }
    reply[contract::reply::state] = contract::state::connected;
    reply[contract::reply::generation] = generation_;
    reply[contract::reply::pathGeneration] = pathGeneration_;
    reply["core"] = coreName(core_.kind);
    if (!notices_.empty())
        reply["notice"] = notices_.front();
    return reply;
}

const char* VlessTunnel::networkReason() {
    ServerAddress server;
    try {
        server = serverOf(outbound_);
    } catch (const FormatError&) {
        return nullptr;
    }
    if (!routeExists(server.host, server.port))
        return "no_network";
    if (!suspect_)
        return nullptr;
    const auto now = std::chrono::steady_clock::now();
    if (!reachedAt_ || now - *reachedAt_ >= reachInterval) {
        Json answer;
        // A helper that cannot tell is no proof of an unreachable server.
        reachable_ = !step(Json{{"verb", verb::reachProxyServer}}, &answer) ||
                     network::helperFlag(answer, "reachable");
        reachedAt_ = now;
        suspect_ = !reachable_;
    }
    return reachable_ ? nullptr : "vpn_unreachable";
}

void VlessTunnel::message(std::int64_t id, const std::string& data) {
    if (!jsonNestedWithin(data, frames::maxNesting)) {
        brokenPeer("a message it cannot read");
        return;
    }
    const Json parsed = readJsonOrDiscarded(data);
    const Json method = parsed.is_object() ? parsed.value(contract::methodKey, Json()) : Json();
    if (method == contract::message::status) {
        reply(id, statusReply());
    } else if (method == contract::message::reconnect) {
        const auto outbound = parsed.find(contract::key::outbound);
        if (!up() || outbound == parsed.end() || !outbound->is_object()) {
            reply(id, Json{{contract::reply::error, "Конфигурация сервера не подходит"}});
            return;
        }
        std::vector<std::string> notices;
        std::vector<std::string> dnsServers;
        Json ready;
        std::optional<std::string> failure;
        try {
            dnsServers = dnsServersOf(parsed);
            failure = adopt(outboundForCore(*outbound, core_.kind, &notices), &ready);
        } catch (const FormatError& e) {
            failure = e.what();
        }
        if (failure) {
            reply(id, Json{{contract::reply::error, *failure}});
            return;
        }
        const Json previous = outbound_;
        const auto previousDns = dnsServers_;
        outbound_ = ready;
        dnsServers_ = dnsServers;
        if (!runCore()) {
            // Back to the server that worked.
            outbound_ = previous;
            dnsServers_ = previousDns;
            runCore();
            reply(id, Json{{contract::reply::error, setupFailed}});
            return;
        }
        requested_ = *outbound;
        notices_ = std::move(notices);
        ++generation_;
        // A new server is judged afresh.
        suspect_ = false;
        reachable_ = true;
        reachedAt_.reset();
        reply(id, Json{{contract::reply::success, true}});
    } else if (method == contract::message::repair) {
        if (up() && runCore())
            ++pathGeneration_;
        // Asked for when traffic did not pass: the next status finds out whether the server
        // itself is out of reach.
        suspect_ = up();
        reachable_ = true;
        reachedAt_.reset();
        reply(id, Json{{contract::reply::success, up()}});
    } else if (method == contract::message::setProtection) {
        // Takes effect at once either way; the choice also holds for a later start of the
        // steps by this process.
        const bool wanted = parsed.value(contract::key::killSwitch, Json(false)) == Json(true);
        killSwitch_ = wanted;
        if (up() && wanted && !guarded_)
            guarded_ = step(Json{{"verb", verb::blockOutsideTunnel}});
        else if (up() && !wanted && guarded_)
            guarded_ = !step(Json{{"verb", verb::allowOutsideTunnel}});
        reply(id, Json{{contract::reply::success, true}});
    } else if (method == contract::message::controlRequest) {
        // With the capture on, it goes through the tunnel.
        performControlRequest(id, parsed);
    } else {
        reply(id, Json{{"error", "unknown_method"}});
    }
}

} // namespace lumivane::vless
