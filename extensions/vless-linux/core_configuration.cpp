/*
 * Turns the app's VLESS outbound into what a proxy core runs. serverOf checks the first vnext
 * entry and its users; outboundForCore and withServerAddress call it before indexing, so their [0]
 * accesses find existing elements. outboundForCore passes Xray's outbound through with only its
 * tag set, and for v2ray refuses, renames or drops what the older core lacks. withServerAddress
 * pins the server to a looked-up IP while the TLS and WebSocket names keep the original host.
 * dnsServersOf checks the DNS list, and coreConfiguration wraps the outbound with the capture
 * inbound, a DNS outbound and the routing rule between them. Failures throw FormatError carrying
 * the user's sentence.
 */
#include "core_configuration.h"

#include "network_names.h"

#include "common/errors.h"

#include <arpa/inet.h>
#include <initializer_list>
#include <string_view>

namespace lumivane::vless {
namespace {

constexpr const char* installXray =
    " Установите Xray-core (программа xray в PATH) и подключитесь снова.";
constexpr const char* noServer = "В конфигурации VPN-туннеля нет адреса сервера.";
constexpr const char* fingerprintNotice =
    "Ядро v2ray не подделывает отпечаток TLS браузера: поле fingerprint не применяется.";

// Always throws: the sentence names the feature, then the install advice follows.
[[noreturn]] void needsXray(const std::string& what) {
    throw FormatError("Для этого сервера нужен Xray-core: " + what +
                      " не поддерживается ядром v2ray." + installXray);
}

// Keys the older core knows in `object`; any other one it would silently ignore, which for
// security settings could connect weaker than asked.
void onlyKnownKeys(const Json& object, std::initializer_list<std::string_view> known,
                   const std::string& what) {
    if (!object.is_object())
        return;
    // Example: a user {"id": ..., "level": 0, "x": 1} fails on "x", and the message ends with
    // "(x)"; only the first unknown key reached is named.
    for (const auto& [key, value] : object.items()) {
        bool found = false;
        for (const auto name : known)
            found = found || key == name;
        if (!found)
            needsXray(what + " (" + key + ")");
    }
}

Json& firstUser(Json& outbound) {
    // operator[] would create missing levels; callers run serverOf first, so each level already
    // exists.
    return outbound["settings"]["vnext"][0]["users"][0];
}

const Json* firstServer(const Json& outbound) {
    const auto settings = outbound.find("settings");
    if (settings == outbound.end() || !settings->is_object())
        return nullptr;
    const auto vnext = settings->find("vnext");
    if (vnext == settings->end() || !vnext->is_array() || vnext->empty() ||
        !vnext->front().is_object())
        return nullptr;
    return &vnext->front();
}

} // namespace

ServerAddress serverOf(const Json& outbound) {
    const Json* server = firstServer(outbound);
    // The port must be a JSON integer: "443" given as a string is refused.
    if (server == nullptr || !server->value("address", Json()).is_string() ||
        !server->value("port", Json()).is_number_integer())
        throw FormatError(noServer);
    const auto users = server->find("users");
    // A server without a user object counts as no server, since outboundForCore edits users[0].
    if (users == server->end() || !users->is_array() || users->empty() ||
        !users->front().is_object())
        throw FormatError(noServer);
    ServerAddress address{server->at("address").get<std::string>(), server->at("port").get<int>()};
    // Example: port 0 or 70000 and an empty host are all refused.
    if (address.host.empty() || address.port < 1 || address.port > 65535)
        throw FormatError(noServer);
    return address;
}

Json outboundForCore(const Json& outbound, CoreKind core, std::vector<std::string>* notices) {
    // Called only so that a malformed outbound throws; its result is not used.
    serverOf(outbound);
    Json adapted = outbound;
    adapted["tag"] = "proxy";
    if (core == CoreKind::xray)
        return adapted;

    Json& user = firstUser(adapted);
    const std::string flow = user.value("flow", "");
    if (!flow.empty())
        needsXray("поток " + flow + " (Vision)");
    // A missing encryption counts as "none"; any other value, including a non-string, is refused.
    const Json encryption = user.value("encryption", Json("none"));
    if (encryption != Json("none"))
        needsXray("шифрование VLESS");
    // flow passes this check, since a non-empty flow has already thrown; the key is then removed.
    onlyKnownKeys(user, {"id", "encryption", "flow", "level", "email"}, "настройка пользователя");
    user.erase("flow");

    // Without streamSettings the defaults are tcp and "none", and "none" is refused below, so
    // v2ray needs explicit TLS settings.
    Json stream = adapted.value("streamSettings", Json::object());
    std::string network = stream.value("network", "tcp");
    const std::string security = stream.value("security", "none");
    if (security == "reality")
        needsXray("Reality");
    if (security != "tls")
        needsXray("соединение без TLS");
    // Example: {"network": "raw", "rawSettings": S} becomes {"network": "tcp", "tcpSettings": S}.
    if (network == "raw") {
        // The same transport under its older name.
        network = "tcp";
        if (stream.contains("rawSettings")) {
            stream["tcpSettings"] = stream["rawSettings"];
            stream.erase("rawSettings");
        }
    }
    if (network != "tcp" && network != "ws")
        needsXray("транспорт " + network);
    stream["network"] = network;
    // Removed unconditionally; with network now tcp or ws, these belong to other transports or to
    // Reality.
    for (const char* unused :
         {"grpcSettings", "xhttpSettings", "httpupgradeSettings", "realitySettings"})
        stream.erase(unused);
    if (network != "ws")
        stream.erase("wsSettings");

    Json tls = stream.value("tlsSettings", Json::object());
    // Any value other than the boolean false is refused, including true and the string "false".
    if (tls.value("allowInsecure", Json(false)) != Json(false))
        throw FormatError(
            "Сервер без проверки сертификата TLS не поддерживается. Выберите другой сервер.");
    // Dropped before the key check, so a fingerprint is not counted as an unknown key.
    if (tls.contains("fingerprint")) {
        tls.erase("fingerprint");
        if (notices != nullptr)
            notices->push_back(fingerprintNotice);
    }
    onlyKnownKeys(tls, {"serverName", "alpn", "allowInsecure"}, "настройка TLS");
    stream["tlsSettings"] = tls;

    if (network == "ws") {
        Json ws = stream.value("wsSettings", Json::object());
        // The newer core's own key for the host header.
        if (ws.contains("host")) {
            if (!ws["host"].is_string())
                needsXray("настройка WebSocket (host)");
            // Example: {"host": "h", "path": "/p"} becomes {"path": "/p", "headers": {"Host":
            // "h"}}, replacing any Host header already there.
            ws["headers"]["Host"] = ws["host"];
            ws.erase("host");
        }
        // Only the top-level keys are checked; the contents of headers are not.
        onlyKnownKeys(ws, {"path", "headers"}, "настройка WebSocket");
        stream["wsSettings"] = ws;
    }
    adapted["streamSettings"] = stream;
    return adapted;
}

Json withServerAddress(const Json& outbound, const std::string& ip) {
    Json changed = outbound;
    const ServerAddress server = serverOf(outbound);
    // Only the address changes; the port, users and the rest stay as given.
    changed["settings"]["vnext"][0]["address"] = ip;
    // Nothing more to keep when the outbound already named this IP, or when there are no stream
    // settings to carry a name.
    if (server.host == ip || !changed.contains("streamSettings"))
        return changed;
    Json& stream = changed["streamSettings"];
    // A serverName already present is kept, even if it differs from the host.
    if (stream.value("security", "") == "tls" &&
        !stream.value("tlsSettings", Json::object()).contains("serverName"))
        stream["tlsSettings"]["serverName"] = server.host;
    if (stream.value("network", "") == "ws") {
        Json& ws = stream["wsSettings"];
        // Either the "host" key or headers.Host counts, so an outbound in either form keeps its
        // own header.
        const bool hasHost =
            ws.is_object() &&
            (ws.contains("host") || ws.value("headers", Json::object()).contains("Host"));
        if (!hasHost)
            ws["headers"]["Host"] = server.host;
    }
    return changed;
}

std::vector<std::string> dnsServersOf(const Json& configuration) {
    const auto found = configuration.is_object() ? configuration.find("dns") : configuration.end();
    // A missing or null "dns", or a configuration that is not an object, gives the defaults.
    if (!configuration.is_object() || found == configuration.end() || found->is_null())
        return defaultDnsServers;
    const auto refuse = [] {
        return FormatError("Список DNS-серверов туннеля должен содержать от 1 до 4 IP-адресов.");
    };
    // Example: [] and a list of 5 addresses are both refused, unlike a missing "dns".
    if (!found->is_array() || found->empty() || found->size() > maxDnsServers)
        throw refuse();
    std::vector<std::string> servers;
    for (const auto& item : *found) {
        if (!item.is_string())
            throw refuse();
        const std::string text = item.get<std::string>();
        in_addr v4{};
        in6_addr v6{};
        // Accepts IPv4 or IPv6 literals only; a host name is refused.
        if (::inet_pton(AF_INET, text.c_str(), &v4) != 1 &&
            ::inet_pton(AF_INET6, text.c_str(), &v6) != 1)
            throw refuse();
        servers.push_back(text);
    }
    return servers;
}

Json coreConfiguration(const Json& outbound, const std::vector<std::string>& dnsServers) {
    Json proxy = outbound;
    proxy["tag"] = "proxy";
    // Replaces any sockopt the outbound had with only the mark that lets the core's packets bypass
    // the capture.
    proxy["streamSettings"]["sockopt"] = Json{{"mark", network::proxyCoreMark}};
    Json servers = Json::array();
    for (const auto& server : dnsServers)
        servers.push_back(server);
    // The single routing rule sends captured UDP to port 53 to dns-out, which answers it with the
    // servers listed here.
    return Json{{"log", {{"loglevel", "warning"}}},
                // The core's own lookups go through the tunnel as well: the first outbound carries
                // everything no rule sends elsewhere.
                {"dns", {{"servers", servers}}},
                {"inbounds",
                 Json::array({Json{{"tag", "capture"},
                                   {"listen", "127.0.0.1"},
                                   {"port", network::capturePort},
                                   {"protocol", "dokodemo-door"},
                                   {"settings", {{"network", "tcp,udp"}, {"followRedirect", true}}},
                                   {"streamSettings", {{"sockopt", {{"tproxy", "tproxy"}}}}}}})},
                {"outbounds",
                 Json::array({proxy, Json{{"tag", "dns-out"},
                                          {"protocol", "dns"},
                                          {"streamSettings",
                                           {{"sockopt", {{"mark", network::proxyCoreMark}}}}}}})},
                {"routing",
                 {{"rules", Json::array({Json{{"type", "field"},
                                              {"inboundTag", Json::array({"capture"})},
                                              {"network", "udp"},
                                              {"port", "53"},
                                              {"outboundTag", "dns-out"}}})}}}};
}

} // namespace lumivane::vless
