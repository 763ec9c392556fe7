#include "node.h"

#include "common/errors.h"
#include "common/uri.h"
#include "subscription_parser.h"
#include "vless_rules.h"
#include "whitespace.h"

namespace lumivane {

namespace messages = subscription_messages;

Node Node::parse(std::string_view link) {
    const auto trimmed = trimWhitespace(link);
    const auto uri = Uri::parse(trimmed);
    if (uri.scheme() != "vless")
        throw FormatError(messages::notVless);
    const auto port = uri.port();
    if (!uri.userInfo() || !isUserId(*uri.userInfo()) || uri.host().empty() || !port || *port < 1 ||
        *port > 65535)
        throw FormatError(messages::badLink);

    const auto security = uri.queryValue("security").value_or("none");
    const auto transport = uri.queryValue("type").value_or("tcp");
    if (!isAcceptedSecurity(security) || !isAcceptedTransport(transport))
        throw FormatError(messages::unsupportedTransport);

    if (security == "reality") {
        auto serverName = uri.queryValue("sni");
        if (!serverName)
            serverName = uri.queryValue("serverName");
        const auto publicKey = uri.queryValue("pbk");
        if (!publicKey || publicKey->empty() || !serverName || serverName->empty())
            throw FormatError(messages::realityLinkIncomplete);
    }

    for (const auto* key : {"allowInsecure", "insecure"}) {
        const auto value = uri.queryValue(key);
        if (value && (*value == "1" || *value == "true"))
            throw FormatError(messages::insecureTls);
    }

    const auto& fragment = uri.fragment();
    auto name = fragment && !fragment->empty() ? *fragment : uri.host();
    // A link with a raw name or other stray characters is kept escaped, as it is written back
    // wherever it goes, so it is the same node as its escaped twin.
    auto text = uri.escapedStrayCharacters() ? uri.toString() : std::string(trimmed);
    return Node(std::move(text), std::move(name));
}

} // namespace lumivane
