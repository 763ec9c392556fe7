#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace lumivane {

// A URI or URI reference parsed by the grammar of RFC 3986. The scheme, the authority and the
// path are read strictly: every character outside the grammar (spaces, non-ASCII bytes, a stray
// "%") is refused. The query and the fragment are read as links are shared in practice, as
// browsers read them: a character the grammar does not allow there (a space, raw Unicode, "|",
// a "#" after the first) is taken as itself, as if it had been percent-encoded, and a "%" that
// does not start an escape as a literal "%"; the kept text has all of these escaped, so the
// result is exactly that of the escaped twin. Parsing failures are FormatError with a Russian
// sentence that can be shown as it is.
//
// Components are kept as written and also decoded. Decoded components are text: a
// percent-encoding that does not decode to strict UTF-8 makes the whole text unparsable, so no
// accessor ever hands out bytes that are not text.
class Uri {
public:
    enum class HostKind { None, RegName, IPv4, IPv6, IPvFuture };
    using QueryItem = std::pair<std::string, std::string>;

    // An absolute URI: a scheme is required.
    static Uri parse(std::string_view text);
    // A URI or a relative reference.
    static Uri parseReference(std::string_view text);
    // Like parse, without the exception.
    static std::optional<Uri> tryParse(std::string_view text);

    // Lower case (schemes are case-insensitive); empty for a relative reference.
    const std::string& scheme() const { return scheme_; }
    bool hasAuthority() const { return hasAuthority_; }
    // Decoded; nothing when the authority has no "@".
    const std::optional<std::string>& userInfo() const { return userInfo_; }
    // Decoded host as written (case kept); an IP literal without its brackets. Empty without an
    // authority.
    const std::string& host() const { return host_; }
    HostKind hostKind() const { return hostKind_; }
    // The explicit port, when the authority has one with at least one digit. Not range-checked
    // here, so callers can tell a port out of range from a missing one; a value too large for
    // 64 bits is reported as the largest 64-bit value.
    std::optional<std::uint64_t> port() const { return port_; }
    // The usual port of "http", "https", "ws" and "wss", else nothing.
    static std::optional<std::uint16_t> defaultPort(std::string_view scheme);

    // As written (percent-encodings kept).
    const std::string& path() const { return path_; }
    // Decoded segments: one leading "/" is dropped and the rest split at "/", so "" and "/"
    // have no segments, "/a" has ["a"] and "/a/" has ["a", ""].
    const std::vector<std::string>& pathSegments() const { return pathSegments_; }

    // As written, stray characters escaped; present (possibly empty) when the text has a "?".
    const std::optional<std::string>& query() const { return query_; }
    // Decoded name/value pairs in order, split at "&" and the first "="; "+" stands for a space
    // as in HTML forms; empty pieces between "&"s are skipped; a piece without "=" has an empty
    // value.
    const std::vector<QueryItem>& queryItems() const& { return queryItems_; }
    // The items taken from a Uri that is no longer needed, so long values are not copied.
    std::vector<QueryItem> queryItems() && { return std::move(queryItems_); }
    // The value of the first item with this name.
    std::optional<std::string> queryValue(std::string_view name) const;

    // Decoded; present when the text has a "#", even with nothing after it.
    const std::optional<std::string>& fragment() const { return fragment_; }
    // As written, stray characters escaped.
    const std::optional<std::string>& rawFragment() const { return rawFragment_; }
    // Whether the query or the fragment carried characters that had to be escaped, so that
    // toString() differs from the text as given beyond the case of the scheme.
    bool escapedStrayCharacters() const { return escapedStrayCharacters_; }

    // RFC 3986 section 5.2: `reference` resolved against this absolute URI.
    Uri resolve(const Uri& reference) const;

    // The text recomposed from the written components (RFC 3986 section 5.3); the scheme in
    // lower case. Always valid by the strict grammar.
    std::string toString() const;

private:
    static Uri parseText(std::string_view text, bool requireScheme);
    void setQuery(std::optional<std::string> raw);
    void setPath(std::string raw);

    std::string scheme_;
    bool hasAuthority_ = false;
    std::optional<std::string> rawUserInfo_;
    std::optional<std::string> userInfo_;
    std::string rawHost_;
    std::string host_;
    HostKind hostKind_ = HostKind::None;
    std::optional<std::string> rawPort_;
    std::optional<std::uint64_t> port_;
    std::string path_;
    std::vector<std::string> pathSegments_;
    std::optional<std::string> query_;
    std::vector<QueryItem> queryItems_;
    std::optional<std::string> rawFragment_;
    std::optional<std::string> fragment_;
    bool escapedStrayCharacters_ = false;
};

// Which characters a component may carry unescaped.
enum class UriComponent { UserInfo, Host, PathSegment, QueryItem, Fragment };

// Percent-decodes `text`; nothing when an escape is malformed or the result is not strict UTF-8.
std::optional<std::string> percentDecode(std::string_view text, bool plusIsSpace = false);
// Escapes every byte that `component` may not carry as it is (always "%"; for query items also
// "&", "=", "+" and "#" so that names and values survive a round trip).
std::string percentEncode(std::string_view text, UriComponent component);

// What a URI is built from; texts are given decoded and escaped on composing.
struct UriParts {
    std::string scheme;
    std::optional<std::string> userInfo;
    // With a host the URI has an authority. An IPv6 address gets its brackets.
    std::optional<std::string> host;
    std::optional<std::uint16_t> port;
    // Each segment is written after a "/".
    std::vector<std::string> pathSegments;
    std::optional<std::vector<Uri::QueryItem>> queryItems;
    std::optional<std::string> fragment;
};

std::string composeUri(const UriParts& parts);

} // namespace lumivane
