/*
 * Checks one vless link and makes a node of it: first the scheme, user id, host and port range,
 * then the security and transport its query names, the key and server name Reality needs, and any
 * switch that turns off TLS checks. Each failure throws FormatError with its own message.
 */
#include "node.h"

#include "common/errors.h"
#include "common/uri.h"
#include "link_parameters.h"
#include "subscription_parser.h"
#include "vless_rules.h"
#include "whitespace.h"

namespace lumivane {

namespace messages = subscription_messages;

Node Node::parse(std::string_view link) {
    const auto trimmed = trimWhitespace(link);
    auto uri = Uri::parse(trimmed);
    if (uri.scheme() != "vless")
        throw FormatError(messages::notVless);
    const auto port = uri.port();
    if (!uri.userInfo() || !isUserId(*uri.userInfo()) || uri.host().empty() || !port || *port < 1 ||
        *port > 65535)
        throw FormatError(messages::badLink);

    const auto& fragment = uri.fragment();
    // An empty fragment, as in a link ending in "#", falls back to the host like a missing one.
    auto name = fragment && !fragment->empty() ? *fragment : uri.host();
    // A link with a raw name or other stray characters is kept escaped, as it is written back
    // wherever it goes, so it is the same node as its escaped twin.
    auto text = uri.escapedStrayCharacters() ? uri.toString() : std::string(trimmed);

    // The Uri is moved from only here, after the link text has been taken from it.
    const LinkParameters parameters(std::move(uri).queryItems());
    const auto security = parameters.valueOr("security", "none");
    const auto transport = parameters.valueOr("type", "tcp");
    if (!isAcceptedSecurity(security) || !isAcceptedTransport(transport))
        throw FormatError(messages::unsupportedTransport);

    // serverName is accepted in place of sni, as LinkOutbound::read accepts it.
    if (security == "reality") {
        const auto* serverName = parameters.find("sni");
        if (!serverName)
            serverName = parameters.find("serverName");
        if (!parameters.find("pbk") || !serverName)
            throw FormatError(messages::realityLinkIncomplete);
    }

    // Only "1" and "true" are refused; "0", "false" or any other value is let through.
    for (const auto* key : {"allowInsecure", "insecure"}) {
        const auto* value = parameters.find(key);
        if (value && (*value == "1" || *value == "true"))
            throw FormatError(messages::insecureTls);
    }

    return Node(std::move(text), std::move(name));
}

} // namespace lumivane
