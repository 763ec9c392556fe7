#include "refreshed_node_index.h"

#include "common/errors.h"
#include "common/find_any.h"
#include "node_outbound.h"

#include <nlohmann/json.hpp>

#include <optional>
#include <string>
#include <string_view>

namespace lumivane {
namespace {

// The key of a server is its outbound without the top-level "tag", in canonical form (keys
// sorted at every level). Instead of writing every candidate's key as text, the chosen server's
// outbound is held with sorted keys and each candidate is compared with it structurally: the
// answer is the same as comparing the texts, and a candidate usually differs within its first
// few values.
using Sorted = nlohmann::json;

bool sameNumber(const Json& a, const Sorted& b) {
    if (a.is_number_float() || b.is_number_float())
        return a.is_number_float() && b.is_number_float() && a.get<double>() == b.get<double>();
    if (a.is_number_unsigned() && b.is_number_unsigned())
        return a.get<std::uint64_t>() == b.get<std::uint64_t>();
    // Integers written the same way are equal whether stored signed or unsigned.
    const bool aNegative =
        a.is_number_integer() && !a.is_number_unsigned() && a.get<std::int64_t>() < 0;
    const bool bNegative =
        b.is_number_integer() && !b.is_number_unsigned() && b.get<std::int64_t>() < 0;
    if (aNegative || bNegative)
        return aNegative && bNegative && a.get<std::int64_t>() == b.get<std::int64_t>();
    return a.get<std::uint64_t>() == b.get<std::uint64_t>();
}

bool sameValue(const Json& a, const Sorted& b, bool skipTag = false) {
    if (a.is_number() || b.is_number())
        return a.is_number() && b.is_number() && sameNumber(a, b);
    if (a.is_object()) {
        if (!b.is_object())
            return false;
        std::size_t compared = 0;
        for (auto it = a.begin(); it != a.end(); ++it) {
            if (skipTag && it.key() == "tag")
                continue;
            const auto found = b.find(it.key());
            if (found == b.end() || !sameValue(it.value(), *found))
                return false;
            ++compared;
        }
        return compared == b.size();
    }
    if (a.is_array()) {
        if (!b.is_array() || a.size() != b.size())
            return false;
        for (std::size_t i = 0; i < a.size(); ++i) {
            if (!sameValue(a[i], b[i]))
                return false;
        }
        return true;
    }
    if (a.is_string())
        return b.is_string() && a.get_ref<const std::string&>() == b.get_ref<const std::string&>();
    if (a.is_boolean())
        return b.is_boolean() && a.get<bool>() == b.get<bool>();
    return a.is_null() && b.is_null();
}

const Sorted* member(const Sorted* object, const char* name) {
    if (!object || !object->is_object())
        return nullptr;
    const auto found = object->find(name);
    return found == object->end() ? nullptr : &*found;
}

const Sorted* onlyElement(const Sorted* array) {
    return array && array->is_array() && array->size() == 1 ? &(*array)[0] : nullptr;
}

// Copies a string member into `to`; false when it is missing or not a string.
bool readText(const Sorted* object, const char* name, std::string& to) {
    const Sorted* value = member(object, name);
    if (!value || !value->is_string())
        return false;
    to = value->get_ref<const std::string&>();
    return true;
}

// The server, user and port that an outbound built from a link always has exactly one of.
struct Endpoint {
    std::string address;
    std::uint64_t port = 0;
    std::string id;
};

std::optional<Endpoint> singleEndpoint(const Sorted& outbound) {
    const Sorted* server = onlyElement(member(member(&outbound, "settings"), "vnext"));
    const Sorted* user = onlyElement(member(server, "users"));
    // Parsed from text, so a number that is not negative reads as unsigned.
    const Sorted* port = member(server, "port");
    Endpoint endpoint;
    if (!port || !port->is_number_unsigned() || !readText(server, "address", endpoint.address) ||
        !readText(user, "id", endpoint.id))
        return std::nullopt;
    endpoint.port = port->get<std::uint64_t>();
    return endpoint;
}

// Whether a server given as a link certainly has another address, port or user than
// `endpoint`, read from the link's authority without building its outbound. Links whose
// authority is not plain ASCII without escapes are never ruled out here.
bool certainlyElsewhere(const std::string& uri, const Endpoint& endpoint) {
    static constexpr std::string_view scheme = "vless://";
    if (uri.size() < scheme.size())
        return false;
    for (std::size_t i = 0; i < scheme.size(); ++i) {
        const char c = uri[i];
        if ((c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c) != scheme[i])
            return false;
    }
    std::string_view authority = std::string_view(uri).substr(scheme.size());
    authority = authority.substr(0, findAny(authority, "/?#"));
    if (findAny(authority, "%[") != std::string_view::npos)
        return false;
    const auto at = authority.find('@');
    if (at == std::string_view::npos || authority.find('@', at + 1) != std::string_view::npos)
        return false;
    const std::string_view hostPort = authority.substr(at + 1);
    const auto colon = hostPort.rfind(':');
    if (colon == std::string_view::npos)
        return false;
    const std::string_view port = hostPort.substr(colon + 1);
    if (port.empty() || port.size() > 6)
        return false;
    std::uint64_t number = 0;
    for (const char c : port) {
        if (c < '0' || c > '9')
            return false;
        number = number * 10 + static_cast<std::uint64_t>(c - '0');
    }
    return authority.substr(0, at) != endpoint.id ||
           hostPort.substr(0, colon) != endpoint.address || number != endpoint.port;
}

std::optional<Json> outboundOf(const Node& node) {
    try {
        return node.outbound();
    } catch (const FormatError&) {
        return std::nullopt;
    }
}

std::optional<LinkOutbound> linkFieldsOf(const std::string& uri) {
    try {
        return LinkOutbound::read(uri);
    } catch (const FormatError&) {
        return std::nullopt;
    }
}

// Like readText for a member that may be absent.
bool readOptionalText(const Sorted* object, const char* name, std::optional<std::string>& to) {
    if (!member(object, name))
        return true;
    to.emplace();
    return readText(object, name, *to);
}

// The fields a link would need for its outbound to be `key`, when they can be read off `key`
// and give it back. Links can then be compared with a stored outbound as they are compared
// with another link. Nothing when `key` has another shape: its links are then compared the
// long way.
std::optional<LinkOutbound> linkFieldsFor(const Sorted& key) {
    const Sorted* server = onlyElement(member(member(&key, "settings"), "vnext"));
    const Sorted* user = onlyElement(member(server, "users"));
    const Sorted* stream = member(&key, "streamSettings");
    const Sorted* port = member(server, "port");
    LinkOutbound fields;
    if (!port || !port->is_number_unsigned() || !readText(user, "id", fields.id) ||
        !readText(user, "encryption", fields.encryption) ||
        !readOptionalText(user, "flow", fields.flow) ||
        !readText(server, "address", fields.address) ||
        !readText(stream, "network", fields.network) ||
        !readText(stream, "security", fields.security))
        return std::nullopt;
    fields.port = port->get<std::uint64_t>();

    if (fields.security == "reality") {
        const Sorted* reality = member(stream, "realitySettings");
        if (!readText(reality, "serverName", fields.serverName) ||
            !readText(reality, "fingerprint", fields.fingerprint) ||
            !readText(reality, "publicKey", fields.publicKey) ||
            !readText(reality, "shortId", fields.shortId) ||
            !readText(reality, "spiderX", fields.spiderX))
            return std::nullopt;
    } else if (fields.security == "tls") {
        const Sorted* tls = member(stream, "tlsSettings");
        if (!readText(tls, "serverName", fields.serverName) ||
            !readText(tls, "fingerprint", fields.fingerprint))
            return std::nullopt;
        if (const Sorted* alpn = member(tls, "alpn")) {
            if (!alpn->is_array())
                return std::nullopt;
            fields.alpn.emplace();
            for (std::size_t i = 0; i < alpn->size(); ++i) {
                if (!(*alpn)[i].is_string())
                    return std::nullopt;
                if (i > 0)
                    *fields.alpn += ',';
                *fields.alpn += (*alpn)[i].get_ref<const std::string&>();
            }
        }
    }

    const auto& network = fields.network;
    const Sorted* transport = nullptr;
    if (network == "ws") {
        transport = member(stream, "wsSettings");
        if (const Sorted* headers = member(transport, "headers")) {
            fields.host.emplace();
            if (!readText(headers, "Host", *fields.host))
                return std::nullopt;
        }
    } else if (network == "xhttp") {
        transport = member(stream, "xhttpSettings");
        if (!readText(transport, "mode", fields.mode))
            return std::nullopt;
    } else if (network == "httpupgrade") {
        transport = member(stream, "httpupgradeSettings");
    } else if (network == "grpc") {
        if (!readText(member(stream, "grpcSettings"), "serviceName", fields.serviceName))
            return std::nullopt;
    }
    if (network == "xhttp" || network == "httpupgrade") {
        if (!readOptionalText(transport, "host", fields.host))
            return std::nullopt;
    }
    if ((network == "ws" || network == "xhttp" || network == "httpupgrade") &&
        !readText(transport, "path", fields.path))
        return std::nullopt;

    // Whatever else `key` holds decides here: only fields that give `key` back stand for it.
    if (!sameValue(LinkOutbound(fields).toJson(), key, true))
        return std::nullopt;
    return fields;
}

} // namespace

int refreshedNodeIndex(const Node& node, const std::vector<Node>& nodes) {
    const auto& stored = node.storedOutbound();
    // Links of the list are compared with the chosen server by the fields their outbounds are
    // made of: equal fields are equal outbounds, and no outbound has to be built for that.
    std::optional<LinkOutbound> fields;
    if (!stored)
        fields = linkFieldsOf(node.uri());
    if (stored || fields) {
        Sorted key = Sorted::parse(stored ? stored->dump() : LinkOutbound(*fields).toJson().dump());
        if (key.is_object())
            key.erase("tag");
        // For a stored outbound they are read off it when the first link needs them.
        bool fieldsKnown = !stored;
        const auto endpoint = singleEndpoint(key);
        for (std::size_t i = 0; i < nodes.size(); ++i) {
            const Node& candidate = nodes[i];
            // A stored outbound is compared where it is: its copy would be the same value.
            if (const auto& candidateStored = candidate.storedOutbound()) {
                if (sameValue(*candidateStored, key, true))
                    return static_cast<int>(i);
                continue;
            }
            if (endpoint && certainlyElsewhere(candidate.uri(), *endpoint))
                continue;
            if (!fieldsKnown) {
                fields = linkFieldsFor(key);
                fieldsKnown = true;
            }
            if (fields) {
                if (const auto other = linkFieldsOf(candidate.uri()); other && *other == *fields)
                    return static_cast<int>(i);
                continue;
            }
            const auto outbound = outboundOf(candidate);
            if (outbound && sameValue(*outbound, key, true))
                return static_cast<int>(i);
        }
    }
    int found = -1;
    for (std::size_t i = 0; i < nodes.size(); ++i) {
        if (nodes[i].name() != node.name())
            continue;
        if (found >= 0)
            return -1;
        found = static_cast<int>(i);
    }
    return found;
}

} // namespace lumivane
