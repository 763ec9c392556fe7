/*
 * Recognises links to subscriptions hosted on the service. ownSubscriptionId accepts only the
 * canonical https "/sub/<uuid>" form. subscriptionFromConnectLink turns either connect form into
 * that canonical link, with the UUID lower-cased and "format=json" added. The text overloads parse
 * first and give nothing for text that is not a URI. Hosts compare ASCII case-insensitively and
 * must be registered names, never IP literals.
 */
#include "connect_link.h"

#include <algorithm>
#include <cctype>

namespace lumivane {
namespace {

// The lambda takes unsigned char so that bytes above 127 reach tolower in its valid range.
std::string lowerAscii(std::string_view text) {
    std::string lower(text);
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return lower;
}

// Host names compare without regard to case; the service's host is written in any case in
// links people type.
bool sameHost(const Uri& uri, std::string_view host) {
    return uri.hostKind() == Uri::HostKind::RegName && lowerAscii(uri.host()) == lowerAscii(host);
}

} // namespace

bool isUuid(std::string_view text) {
    if (text.size() != 36)
        return false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        // Positions 8, 13, 18 and 23 are the dashes of the 8-4-4-4-12 layout; every other position
        // must be a hex digit.
        const bool dash = i == 8 || i == 13 || i == 18 || i == 23;
        if (dash ? text[i] != '-' : !std::isxdigit(static_cast<unsigned char>(text[i])))
            return false;
    }
    return true;
}

std::optional<std::string> ownSubscriptionId(const Uri& uri, std::string_view serviceHost) {
    if (uri.scheme() != "https" || !sameHost(uri, serviceHost) || uri.userInfo() || uri.fragment())
        return std::nullopt;
    // An explicit 443 is the https default and is accepted; any other port is not.
    if (uri.port() && *uri.port() != 443)
        return std::nullopt;
    const auto& segments = uri.pathSegments();
    if (segments.size() != 2 || segments[0] != "sub" || !isUuid(segments[1]))
        return std::nullopt;
    int formats = 0;
    // Every query item must be exactly format=json. None is fine, but "?format=json&format=json"
    // fails the count below.
    for (const auto& [key, value] : uri.queryItems()) {
        if (key != "format" || value != "json")
            return std::nullopt;
        ++formats;
    }
    if (formats > 1)
        return std::nullopt;
    // Lower-cased so that links differing only in case give the same id.
    return lowerAscii(segments[1]);
}

std::optional<std::string> ownSubscriptionId(std::string_view text, std::string_view serviceHost) {
    const auto uri = Uri::tryParse(text);
    return uri ? ownSubscriptionId(*uri, serviceHost) : std::nullopt;
}

std::optional<std::string> subscriptionFromConnectLink(const Uri& uri,
                                                       std::string_view serviceHost) {
    // Stricter than ownSubscriptionId: even an explicit 443 disqualifies a connect link.
    if (uri.userInfo() || uri.fragment() || uri.port())
        return std::nullopt;
    const auto& segments = uri.pathSegments();
    std::optional<std::string> candidate;
    // The app form carries "connect" where the host goes, hence the host comparison. Its query
    // must be absent or empty, so a bare "?" still passes.
    if (uri.scheme() == "https" && sameHost(uri, serviceHost) && segments.size() == 2 &&
        segments[0] == "connect2")
        candidate = segments[1];
    else if (uri.scheme() == "lumivane" && sameHost(uri, "connect") && segments.size() == 1 &&
             uri.query().value_or(std::string()).empty())
        candidate = segments[0];
    if (!candidate || !isUuid(*candidate))
        return std::nullopt;
    return composeUri(UriParts{.scheme = "https",
                               .userInfo = std::nullopt,
                               .host = std::string(serviceHost),
                               .port = std::nullopt,
                               .pathSegments = {"sub", lowerAscii(*candidate)},
                               .queryItems = std::vector<Uri::QueryItem>{{"format", "json"}},
                               .fragment = std::nullopt});
}

std::optional<std::string> subscriptionFromConnectLink(std::string_view text,
                                                       std::string_view serviceHost) {
    const auto uri = Uri::tryParse(text);
    return uri ? subscriptionFromConnectLink(*uri, serviceHost) : std::nullopt;
}

} // namespace lumivane
