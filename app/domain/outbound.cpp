#include "node.h"

#include "common/errors.h"
#include "common/uri.h"
#include "subscription_parser.h"

namespace lumivane {
namespace {

namespace messages = subscription_messages;

// Splits at every comma; empty pieces are kept, as they were written.
Json splitAtCommas(const std::string& text) {
    Json list = Json::array();
    std::size_t start = 0;
    while (true) {
        const auto comma = text.find(',', start);
        list.push_back(text.substr(start, comma == std::string::npos ? comma : comma - start));
        if (comma == std::string::npos)
            return list;
        start = comma + 1;
    }
}

Json outboundFromLink(const std::string& link) {
    const auto uri = Uri::parse(link);
    const auto port = uri.port();
    if (!uri.hasAuthority() || !port || *port > 65535)
        throw FormatError(messages::badLink);
    const auto parameter = [&uri](const char* name, const char* fallback) {
        return uri.queryValue(name).value_or(fallback);
    };

    Json user = Json::object();
    user["id"] = uri.userInfo().value_or("");
    user["encryption"] = parameter("encryption", "none");
    if (const auto flow = uri.queryValue("flow"))
        user["flow"] = *flow;
    Json server = Json::object();
    server["address"] = uri.host();
    server["port"] = *port;
    server["users"] = Json::array({std::move(user)});

    const auto security = parameter("security", "none");
    const auto network = parameter("type", "tcp");
    Json stream = Json::object();
    stream["network"] = network;
    stream["security"] = security;

    if (security == "reality") {
        auto serverName = uri.queryValue("sni");
        if (!serverName)
            serverName = uri.queryValue("serverName");
        Json reality = Json::object();
        reality["serverName"] = serverName.value_or("");
        reality["fingerprint"] = parameter("fp", "chrome");
        reality["publicKey"] = parameter("pbk", "");
        reality["shortId"] = parameter("sid", "");
        reality["spiderX"] = parameter("spx", "/");
        stream["realitySettings"] = std::move(reality);
    } else if (security == "tls") {
        Json tls = Json::object();
        tls["serverName"] = uri.queryValue("sni").value_or(uri.host());
        tls["fingerprint"] = parameter("fp", "chrome");
        tls["allowInsecure"] = false;
        if (const auto alpn = uri.queryValue("alpn"))
            tls["alpn"] = splitAtCommas(*alpn);
        stream["tlsSettings"] = std::move(tls);
    }

    const auto host = uri.queryValue("host");
    if (network == "ws") {
        Json ws = Json::object();
        ws["path"] = parameter("path", "/");
        if (host) {
            ws["headers"] = Json::object();
            ws["headers"]["Host"] = *host;
        }
        stream["wsSettings"] = std::move(ws);
    } else if (network == "grpc") {
        Json grpc = Json::object();
        grpc["serviceName"] = parameter("serviceName", "");
        stream["grpcSettings"] = std::move(grpc);
    } else if (network == "xhttp") {
        Json xhttp = Json::object();
        xhttp["path"] = parameter("path", "/");
        if (host)
            xhttp["host"] = *host;
        xhttp["mode"] = parameter("mode", "auto");
        stream["xhttpSettings"] = std::move(xhttp);
    } else if (network == "httpupgrade") {
        Json upgrade = Json::object();
        upgrade["path"] = parameter("path", "/");
        if (host)
            upgrade["host"] = *host;
        stream["httpupgradeSettings"] = std::move(upgrade);
    }

    Json outbound = Json::object();
    outbound["tag"] = "proxy";
    outbound["protocol"] = "vless";
    outbound["settings"] = Json::object();
    outbound["settings"]["vnext"] = Json::array({std::move(server)});
    outbound["streamSettings"] = std::move(stream);
    return outbound;
}

} // namespace

Json Node::outbound() const {
    // A copy of a Json value is already deep, so the caller may change it freely.
    if (storedOutbound_)
        return *storedOutbound_;
    return outboundFromLink(uri_);
}

Json Node::encryptedOutbound() const {
    auto nodes = nodesFromXray(outbound(), Json(name_));
    if (nodes.size() != 1)
        throw FormatError(messages::chooseOneServer);
    Json result = *nodes.front().storedOutbound();
    const auto& security = result["streamSettings"]["security"];
    if (security == "tls" || security == "reality")
        return result;
    const auto& encryption =
        result["settings"]["vnext"][0]["users"][0]["encryption"].get_ref<const std::string&>();
    if (encryption.starts_with("mlkem768x25519plus."))
        return result;
    throw FormatError(messages::unencrypted);
}

} // namespace lumivane
