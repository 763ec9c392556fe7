/*
 * Turns a vless link into an Xray outbound in two steps: LinkOutbound::read collects the fields
 * with their defaults, keeping only those the security and transport use, and toJson moves them
 * into the JSON tree. Node::outbound returns the stored outbound when there is one, else builds it
 * from the link. encryptedOutbound passes that outbound through nodesFromXray and accepts the
 * result only when TLS, Reality or an mlkem768x25519plus encryption value protects it.
 */
#include "node.h"
#include "node_outbound.h"

#include "common/errors.h"
#include "common/uri.h"
#include "link_parameters.h"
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
        // With npos as the length substr takes the rest, so "h2,,http/1.1" gives ["h2", "",
        // "http/1.1"] and an empty text gives [""].
        list.push_back(text.substr(start, comma == std::string::npos ? comma : comma - start));
        if (comma == std::string::npos)
            return list;
        start = comma + 1;
    }
}

} // namespace

LinkOutbound LinkOutbound::read(std::string_view link) {
    auto uri = Uri::parse(link);
    const auto port = uri.port();
    // Here only an authority and a port no larger than 65535 are required; the scheme and the user
    // id are not checked.
    if (!uri.hasAuthority() || !port || *port > 65535)
        throw FormatError(messages::badLink);

    LinkOutbound fields;
    // A link without user info gets an empty id rather than failing.
    fields.id = uri.userInfo().value_or("");
    fields.address = uri.host();
    fields.port = *port;
    LinkParameters parameters(std::move(uri).queryItems());
    // The only setting that can be kilobytes long (key material), and the only one moved out:
    // nothing else reads it.
    fields.encryption = parameters.take("encryption").value_or("none");
    fields.flow = parameters.value("flow");
    fields.network = parameters.valueOr("type", "tcp");
    fields.security = parameters.valueOr("security", "none");

    if (fields.security == "reality") {
        const auto* serverName = parameters.find("sni");
        if (!serverName)
            serverName = parameters.find("serverName");
        // With neither sni nor serverName, the Reality server name stays empty instead of falling
        // back to the address as TLS does.
        fields.serverName = serverName ? *serverName : std::string();
        fields.fingerprint = parameters.valueOr("fp", "chrome");
        fields.publicKey = parameters.valueOr("pbk", "");
        fields.shortId = parameters.valueOr("sid", "");
        fields.spiderX = parameters.valueOr("spx", "/");
    } else if (fields.security == "tls") {
        fields.serverName = parameters.valueOr("sni", fields.address);
        fields.fingerprint = parameters.valueOr("fp", "chrome");
        fields.alpn = parameters.value("alpn");
    }

    const auto& network = fields.network;
    // ws, xhttp and httpupgrade share path (default "/") and host; xhttp also gets mode, and grpc
    // gets only serviceName.
    if (network == "ws" || network == "xhttp" || network == "httpupgrade") {
        fields.path = parameters.valueOr("path", "/");
        fields.host = parameters.value("host");
    }
    if (network == "grpc")
        fields.serviceName = parameters.valueOr("serviceName", "");
    if (network == "xhttp")
        fields.mode = parameters.valueOr("mode", "auto");
    return fields;
}

// The string fields are moved out, so the object is spent afterwards; network and security are
// copied, not moved, because the branches below still compare them.
Json LinkOutbound::toJson() && {
    Json user = Json::object();
    user["id"] = std::move(id);
    user["encryption"] = std::move(encryption);
    if (flow)
        user["flow"] = std::move(*flow);
    Json server = Json::object();
    server["address"] = std::move(address);
    server["port"] = port;
    server["users"] = Json::array({std::move(user)});

    Json stream = Json::object();
    stream["network"] = network;
    stream["security"] = security;

    if (security == "reality") {
        Json reality = Json::object();
        reality["serverName"] = std::move(serverName);
        reality["fingerprint"] = std::move(fingerprint);
        reality["publicKey"] = std::move(publicKey);
        reality["shortId"] = std::move(shortId);
        reality["spiderX"] = std::move(spiderX);
        stream["realitySettings"] = std::move(reality);
    } else if (security == "tls") {
        Json tls = Json::object();
        tls["serverName"] = std::move(serverName);
        tls["fingerprint"] = std::move(fingerprint);
        tls["allowInsecure"] = false;
        if (alpn)
            tls["alpn"] = splitAtCommas(*alpn);
        stream["tlsSettings"] = std::move(tls);
    }

    if (network == "ws") {
        Json ws = Json::object();
        ws["path"] = std::move(path);
        if (host) {
            // ws carries host as a Host header, while xhttp and httpupgrade take it as a plain
            // member.
            ws["headers"] = Json::object();
            ws["headers"]["Host"] = std::move(*host);
        }
        stream["wsSettings"] = std::move(ws);
    } else if (network == "grpc") {
        Json grpc = Json::object();
        grpc["serviceName"] = std::move(serviceName);
        stream["grpcSettings"] = std::move(grpc);
    } else if (network == "xhttp") {
        Json xhttp = Json::object();
        xhttp["path"] = std::move(path);
        if (host)
            xhttp["host"] = std::move(*host);
        xhttp["mode"] = std::move(mode);
        stream["xhttpSettings"] = std::move(xhttp);
    } else if (network == "httpupgrade") {
        Json upgrade = Json::object();
        upgrade["path"] = std::move(path);
        if (host)
            upgrade["host"] = std::move(*host);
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

Json Node::outbound() const {
    // A copy of a Json value is already deep, so the caller may change it freely.
    if (storedOutbound_)
        return *storedOutbound_;
    return LinkOutbound::read(uri_).toJson();
}

Json Node::encryptedOutbound() const {
    // nodesFromXray must give exactly one node for this outbound and the node's name, and the
    // stored outbound of that node is what is checked and returned.
    auto nodes = nodesFromXray(outbound(), Json(name_));
    if (nodes.size() != 1)
        throw FormatError(messages::chooseOneServer);
    Json result = *nodes.front().storedOutbound();
    // TLS or Reality is enough; otherwise the user's encryption must start with the
    // mlkem768x25519plus prefix, so the default "none" throws unencrypted.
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
