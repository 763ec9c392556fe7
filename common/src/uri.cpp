/*
 * Parses URI text into a Uri that keeps each component both as written and decoded. It checks
 * every component against its RFC 3986 alphabet, resolves relative references, and builds links
 * from decoded parts. parseText splits scheme, authority, path, query and fragment in that order,
 * validating each with checkComponent and decoding it with percentDecode; setPath and setQuery
 * then derive the decoded segment and query-item lists from the raw text. toString writes the raw
 * forms back, and resolve works on those raw forms before parsing the joined text again.
 * composeUri goes the other way, escaping each decoded part with percentEncode.
 */
#include "common/uri.h"

#include "common/errors.h"
#include "common/find_any.h"
#include "common/hex.h"
#include "common/ip_address.h"
#include "common/utf8.h"

#include <array>
#include <cstring>
#include <limits>

namespace lumivane {
namespace {

// These are the messages carried by the FormatError that each failed check throws.
constexpr const char* noSchemeMessage = "Некорректная ссылка: нет схемы";
constexpr const char* badSchemeMessage = "Некорректная ссылка: неверная схема";
constexpr const char* badCharacterMessage = "Некорректная ссылка: недопустимый символ";
constexpr const char* badEscapeMessage = "Некорректная ссылка: неверная процентная кодировка";
constexpr const char* badHostMessage = "Некорректная ссылка: неверный адрес сервера";
constexpr const char* badPortMessage = "Некорректная ссылка: неверный порт";

// Character classes of RFC 3986, one bit each, so a component's alphabet is a mask.
enum : std::uint8_t {
    // Each class is a single bit, so an alphabet is their OR. For example, pathChars is 1 | 2 | 4
    // | 8 | 16 = 31.
    unreserved = 1,
    subDelim = 2,
    colon = 4,
    at = 8,
    slash = 16,
    question = 32,
    percent = 64, // only ever part of an escape
};

// Every byte gets at most one class bit. All others, such as space, '#', '[', ']', control bytes
// and bytes from 0x80 up, stay 0 and so fit no alphabet.
constexpr std::array<std::uint8_t, 256> makeClasses() {
    std::array<std::uint8_t, 256> t{};
    for (int c = 'a'; c <= 'z'; ++c)
        t[static_cast<std::size_t>(c)] = unreserved;
    for (int c = 'A'; c <= 'Z'; ++c)
        t[static_cast<std::size_t>(c)] = unreserved;
    for (int c = '0'; c <= '9'; ++c)
        t[static_cast<std::size_t>(c)] = unreserved;
    for (const char c : std::string_view("-._~"))
        t[static_cast<std::uint8_t>(c)] = unreserved;
    for (const char c : std::string_view("!$&'()*+,;="))
        t[static_cast<std::uint8_t>(c)] = subDelim;
    t[':'] = colon;
    t['@'] = at;
    t['/'] = slash;
    t['?'] = question;
    t['%'] = percent;
    return t;
}

constexpr auto classes = makeClasses();

// '%' belongs to no alphabet. The inAlphabet checks admit it separately, and escapesWellFormed
// checks it afterwards.
constexpr std::uint8_t userInfoChars = unreserved | subDelim | colon;
constexpr std::uint8_t regNameChars = unreserved | subDelim;
constexpr std::uint8_t segmentChars = unreserved | subDelim | colon | at;
constexpr std::uint8_t pathChars = segmentChars | slash;
constexpr std::uint8_t queryChars = pathChars | question;

// Tests ASCII letters only, independent of locale.
bool isAlpha(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

// Sixteen bytes at once, in vector registers that every target has (SSE2, NEON).
using Block = std::uint8_t __attribute__((vector_size(16)));

// Nonzero when `c` is in the alphabet `mask` or is "%". The same comparisons serve one byte
// and a Block of sixteen, where each lane comes out as 0 or 0xFF; the table above stays the
// definition, and the static_asserts below hold the comparisons to it.
template <std::uint8_t mask, typename T> constexpr T inAlphabet(T c) {
    // For a Block the comparison yields 0 or -1 in each lane, which the cast turns into 0 or 0xFF;
    // for a single byte it yields 0 or 1.
    T ok = static_cast<T>(c == '%');
    if constexpr ((mask & unreserved) != 0) {
        // Casting back to T before comparing makes the subtraction wrap within a byte instead of
        // being promoted to int. OR-ing 0x20 folds upper case into lower: 'Q' becomes 'q', and 16
        // < 26. '@' becomes 0x60, and 0x60 - 'a' wraps to 0xFF, so it fails.
        ok |= static_cast<T>(static_cast<T>((c | 0x20) - 'a') < 26);
        ok |= static_cast<T>(static_cast<T>(c - '0') < 10);
        ok |= static_cast<T>(c == '-') | static_cast<T>(c == '.') | static_cast<T>(c == '_') |
              static_cast<T>(c == '~');
    }
    // For example, '+' is 0x2B and 0x2B - 0x26 = 5 < 7. '%' wraps to 0xFF and fails.
    if constexpr ((mask & subDelim) != 0) {
        // "&'()*+," are consecutive.
        ok |= static_cast<T>(c == '!') | static_cast<T>(c == '$') |
              static_cast<T>(static_cast<T>(c - '&') < 7) | static_cast<T>(c == ';') |
              static_cast<T>(c == '=');
    }
    if constexpr ((mask & colon) != 0)
        ok |= static_cast<T>(c == ':');
    if constexpr ((mask & at) != 0)
        ok |= static_cast<T>(c == '@');
    if constexpr ((mask & slash) != 0)
        ok |= static_cast<T>(c == '/');
    if constexpr ((mask & question) != 0)
        ok |= static_cast<T>(c == '?');
    return ok;
}

// This runs at compile time over all 256 byte values. inAlphabet must be nonzero exactly when the
// table gives the byte a class in mask or the percent class.
template <std::uint8_t mask> constexpr bool agreesWithTable() {
    for (int c = 0; c < 256; ++c) {
        const auto byte = static_cast<std::uint8_t>(c);
        if ((inAlphabet<mask>(byte) != 0) != ((classes[byte] & (mask | percent)) != 0))
            return false;
    }
    return true;
}

static_assert(agreesWithTable<unreserved>());
static_assert(agreesWithTable<userInfoChars>());
static_assert(agreesWithTable<regNameChars>());
static_assert(agreesWithTable<pathChars>());
static_assert(agreesWithTable<queryChars>());

// Whether every character is in `mask` or is "%". Links carry kilobytes of key material in
// their query, so the characters are checked sixteen at a time with no branch per character,
// only per block.
template <std::uint8_t mask> bool inAlphabetThroughout(std::string_view text) {
    const char* const data = text.data();
    const std::size_t size = text.size();
    std::size_t i = 0;
    // Every lane starts set. Each block that needs the full test ANDs its lanes in, so any zero
    // lane afterwards means some byte somewhere was refused.
    Block allowed = ~Block{};
    for (; i + sizeof(Block) <= size; i += sizeof(Block)) {
        Block block;
        std::memcpy(&block, data + i, sizeof block);
        // Key material is letters and digits: a block of those alone passes the shorter test
        // that every alphabet shares.
        const Block plain = inAlphabet<unreserved>(block);
        // All sixteen lanes are 0xFF exactly when both 64-bit halves are all ones. Skipping the
        // full test is sound because every alphabet checked here contains unreserved, and '%'
        // passes both tests.
        std::uint64_t halves[2];
        std::memcpy(halves, &plain, sizeof halves);
        if ((halves[0] & halves[1]) == ~std::uint64_t{0})
            continue;
        allowed &= inAlphabet<mask>(block);
    }
    bool refused = false;
    for (std::size_t lane = 0; lane < sizeof(Block); ++lane)
        refused |= allowed[lane] == 0;
    // The last size % 16 bytes are checked one at a time. Empty text is accepted.
    for (; i < size; ++i)
        refused |= inAlphabet<mask>(static_cast<std::uint8_t>(data[i])) == 0;
    return !refused;
}

// Whether the "%" at `at` is followed by two hexadecimal digits.
bool startsEscape(std::string_view text, std::size_t at) {
    // at + 2 < size makes sure both digits exist. In "a%4", the '%' at 1 fails because 3 is not
    // below 3.
    return at + 2 < text.size() && hexDigitValue(text[at + 1]) >= 0 &&
           hexDigitValue(text[at + 2]) >= 0;
}

// Escapes are rare, so they are looked for after the characters are known to be allowed.
bool escapesWellFormed(std::string_view text) {
    // Searching on from at + 1 means that in "%%41" the first '%' is judged against the second '%'
    // and fails.
    for (auto at = text.find('%'); at != std::string_view::npos; at = text.find('%', at + 1)) {
        if (!startsEscape(text, at))
            return false;
    }
    return true;
}

// Every character is in `mask` or part of a well-formed "%XX"; throws otherwise.
template <std::uint8_t mask> void checkComponent(std::string_view text) {
    if (!inAlphabetThroughout<mask>(text))
        throw FormatError(badCharacterMessage);
    if (!escapesWellFormed(text))
        throw FormatError(badEscapeMessage);
}

// Writes upper-case hex: byte 0x20 gives "%20" and 0xE2 gives "%E2".
void appendEscape(std::string& out, std::uint8_t byte) {
    static constexpr char hex[] = "0123456789ABCDEF";
    out += '%';
    out += hex[byte >> 4];
    out += hex[byte & 15];
}

// The query or the fragment as it is kept: shared links carry names with spaces, raw Unicode,
// a second "#" or a "%" of their own, which are read as if they had been escaped. Each such
// character is escaped here, so what is kept, decoded and written back is exactly what the
// escaped link gives. Raw bytes must still be UTF-8. Sets `escaped` when anything was escaped.
std::string escapeStrayCharacters(std::string_view text, bool& escaped) {
    // Text already in the query alphabet, with well-formed escapes, is kept byte for byte and
    // leaves escaped untouched.
    if (inAlphabetThroughout<queryChars>(text) && escapesWellFormed(text))
        return std::string(text);
    if (!utf8::isValid(text))
        throw FormatError(badCharacterMessage);
    // escaped is only ever set here, never cleared, so parseText can pass one flag for both the
    // query and the fragment.
    escaped = true;
    std::string out;
    out.reserve(text.size() + text.size() / 2);
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto byte = static_cast<std::uint8_t>(text[i]);
        // For example, "a b%zz#" becomes "a%20b%25zz%23": the space, the '%' that starts no
        // escape, and the '#' are escaped, while a valid "%41" would stay.
        if ((classes[byte] & queryChars) != 0 || (byte == '%' && startsEscape(text, i)))
            out += text[i];
        else
            appendEscape(out, byte);
    }
    return out;
}

// Turns a failed decode into a FormatError with the escape message.
std::string decodeOrThrow(std::string_view text, bool plusIsSpace = false) {
    auto decoded = percentDecode(text, plusIsSpace);
    if (!decoded)
        throw FormatError(badEscapeMessage);
    return std::move(*decoded);
}

// RFC 3986 section 5.2.4.
std::string removeDotSegments(std::string_view input) {
    // Example: "/a/b/../c/./d" becomes "/a/c/d", because "/../" removes "/b" from the output and
    // "/./" is skipped.
    std::string output;
    while (!input.empty()) {
        if (input.starts_with("../")) {
            input.remove_prefix(3);
        } else if (input.starts_with("./")) {
            input.remove_prefix(2);
        } else if (input.starts_with("/./")) {
            input.remove_prefix(2);
        } else if (input == "/.") {
            input = "/";
        } else if (input.starts_with("/../") || input == "/..") {
            // Exactly "/.." is replaced by "/". The last output segment is erased together with
            // its '/', and the output is cleared when it has no '/'.
            input = input.size() == 3 ? std::string_view("/") : input.substr(3);
            const auto last = output.rfind('/');
            output.erase(last == std::string::npos ? 0 : last);
        } else if (input == "." || input == "..") {
            input = {};
        } else {
            // Searching from 1 keeps a leading '/' with its segment, so "/b/c" moves "/b" to the
            // output.
            const auto next = input.find('/', 1);
            const auto segment = input.substr(0, next);
            output += segment;
            input.remove_prefix(segment.size());
        }
    }
    return output;
}

} // namespace

std::optional<std::string> percentDecode(std::string_view text, bool plusIsSpace) {
    std::string out;
    out.reserve(text.size());
    // Raw bytes above ASCII need the UTF-8 check as much as decoded ones; OR-ing them all is a
    // loop the compiler vectorises.
    unsigned char high = 0;
    // wide records whether any raw byte is 0x80 or above.
    for (const char c : text)
        high |= static_cast<unsigned char>(c);
    bool wide = high >= 0x80;

    const char* p = text.data();
    const char* const end = p + text.size();
    while (p < end) {
        // Copy the run up to the next escape in one go.
        const auto* percent =
            static_cast<const char*>(std::memchr(p, '%', static_cast<std::size_t>(end - p)));
        const char* stop = percent ? percent : end;
        // When plus stands for space, the copied run also stops at the first '+', whichever of '+'
        // or '%' comes first.
        if (plusIsSpace) {
            if (const auto* plus = static_cast<const char*>(
                    std::memchr(p, '+', static_cast<std::size_t>(stop - p))))
                stop = plus;
        }
        out.append(p, static_cast<std::size_t>(stop - p));
        p = stop;
        if (p == end)
            break;
        if (*p == '+') {
            out += ' ';
            ++p;
            continue;
        }
        // A '%' needs two more bytes, so "ab%4" fails here.
        if (end - p < 3)
            return std::nullopt;
        const int upper = hexDigitValue(p[1]);
        const int lower = hexDigitValue(p[2]);
        if (upper < 0 || lower < 0)
            return std::nullopt;
        // For example, "%C3%A9" gives the bytes 0xC3 0xA9 and sets wide.
        const auto byte = static_cast<unsigned char>(upper << 4 | lower);
        wide = wide || byte >= 0x80;
        out += static_cast<char>(byte);
        p += 3;
    }
    // The UTF-8 check runs only when some byte, raw or decoded, is 0x80 or above. "%FF" alone
    // fails it, while pure ASCII skips it.
    if (wide && !utf8::isValid(out))
        return std::nullopt;
    return out;
}

// Bytes outside the component's alphabet, '%' among them, are written as escapes, so non-ASCII
// text is escaped byte by byte from its UTF-8.
std::string percentEncode(std::string_view text, UriComponent component) {
    std::uint8_t mask = 0;
    switch (component) {
    case UriComponent::UserInfo:
        mask = userInfoChars;
        break;
    case UriComponent::Host:
        mask = regNameChars;
        break;
    case UriComponent::PathSegment:
        mask = segmentChars;
        break;
    case UriComponent::QueryItem:
    case UriComponent::Fragment:
        mask = queryChars;
        break;
    }
    std::string out;
    out.reserve(text.size());
    for (const char c : text) {
        const auto byte = static_cast<std::uint8_t>(c);
        // In a query item, '&' and '=' would split the item and '+' would read back as a space,
        // because setQuery decodes with plusIsSpace. So "a+b=c" becomes "a%2Bb%3Dc".
        const bool reservedInItem =
            component == UriComponent::QueryItem && (c == '&' || c == '=' || c == '+');
        if ((classes[byte] & mask) != 0 && !reservedInItem)
            out += c;
        else
            appendEscape(out, byte);
    }
    return out;
}

Uri Uri::parse(std::string_view text) {
    return parseText(text, true);
}

Uri Uri::parseReference(std::string_view text) {
    return parseText(text, false);
}

// Only FormatError is turned into nullopt.
std::optional<Uri> Uri::tryParse(std::string_view text) {
    try {
        return parseText(text, true);
    } catch (const FormatError&) {
        return std::nullopt;
    }
}

Uri Uri::parseText(std::string_view text, bool requireScheme) {
    Uri uri;
    std::string_view rest = text;

    // A ':' is the scheme delimiter only before any '/', '?' or '#': "mailto:x" has a scheme,
    // while "a/b:c" has none.
    const auto delimiter = findAny(text, ":/?#");
    if (delimiter != std::string_view::npos && text[delimiter] == ':') {
        const auto scheme = text.substr(0, delimiter);
        // The scheme must start with a letter, so "1x:y" throws.
        bool valid = !scheme.empty() && isAlpha(scheme[0]);
        for (const char c : scheme)
            valid =
                valid && (isAlpha(c) || (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.');
        // Without a valid scheme the ":" would sit in the first path segment of a relative
        // reference, which the grammar forbids too.
        if (!valid)
            throw FormatError(badSchemeMessage);
        // The scheme is stored in lower case, so "HTTP:" gives "http" and defaultPort can compare
        // exactly.
        uri.scheme_.reserve(scheme.size());
        for (const char c : scheme)
            uri.scheme_ += c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
        rest.remove_prefix(delimiter + 1);
    } else if (requireScheme) {
        throw FormatError(noSchemeMessage);
    }

    if (rest.starts_with("//")) {
        rest.remove_prefix(2);
        // The authority runs to the next '/', '?' or '#', or to the end.
        const auto end = findAny(rest, "/?#");
        std::string_view authority = rest.substr(0, end);
        rest.remove_prefix(authority.size());
        uri.hasAuthority_ = true;

        // '@' is in neither the userinfo nor the host alphabet, so with two '@' signs the second
        // lands in the host and fails its check.
        const auto atSign = authority.find('@');
        if (atSign != std::string_view::npos) {
            const auto userInfo = authority.substr(0, atSign);
            checkComponent<userInfoChars>(userInfo);
            // The raw form is kept for toString, and the decoded one for readers.
            uri.rawUserInfo_ = std::string(userInfo);
            uri.userInfo_ = decodeOrThrow(userInfo);
            authority.remove_prefix(atSign + 1);
        }

        std::string_view portText;
        bool hasPort = false;
        if (authority.starts_with('[')) {
            const auto close = authority.find(']');
            if (close == std::string_view::npos)
                throw FormatError(badHostMessage);
            const auto literal = authority.substr(1, close - 1);
            if (!literal.empty() && (literal[0] == 'v' || literal[0] == 'V')) {
                // IPvFuture: "v" 1*HEXDIG "." 1*( unreserved / sub-delims / ":" )
                const auto dot = literal.find('.');
                // dot > 1 requires at least one hex digit after 'v', and dot + 1 < size requires
                // something after the dot. "v1.x" passes, while "v.x" and "v1." throw.
                bool valid = dot != std::string_view::npos && dot > 1 && dot + 1 < literal.size();
                for (std::size_t i = 1; valid && i < dot; ++i)
                    valid = hexDigitValue(literal[i]) >= 0;
                for (std::size_t i = dot + 1; valid && i < literal.size(); ++i)
                    valid = (classes[static_cast<std::uint8_t>(literal[i])] & userInfoChars) != 0;
                if (!valid)
                    throw FormatError(badHostMessage);
                uri.hostKind_ = HostKind::IPvFuture;
            } else {
                if (!IpAddress::parseV6(literal))
                    throw FormatError(badHostMessage);
                uri.hostKind_ = HostKind::IPv6;
            }
            // For "[::1]:8080", rawHost_ is "[::1]", host_ is "::1" and portText is "8080".
            uri.rawHost_ = std::string(authority.substr(0, close + 1));
            uri.host_ = std::string(literal);
            const auto after = authority.substr(close + 1);
            if (!after.empty()) {
                if (after[0] != ':')
                    throw FormatError(badHostMessage);
                hasPort = true;
                portText = after.substr(1);
            }
        } else {
            // The first ':' ends the host, so "a:b:c" leaves "b:c" as port text, which the digit
            // check refuses.
            const auto colonAt = authority.find(':');
            const auto host = authority.substr(0, colonAt);
            if (colonAt != std::string_view::npos) {
                hasPort = true;
                portText = authority.substr(colonAt + 1);
            }
            checkComponent<regNameChars>(host);
            uri.rawHost_ = std::string(host);
            uri.host_ = decodeOrThrow(host);
            // IPv4 is judged on the raw host text, before decoding.
            uri.hostKind_ = IpAddress::parseV4(host) ? HostKind::IPv4 : HostKind::RegName;
        }

        if (hasPort) {
            std::uint64_t value = 0;
            constexpr auto maximum = std::numeric_limits<std::uint64_t>::max();
            for (const char c : portText) {
                if (c < '0' || c > '9')
                    throw FormatError(badPortMessage);
                const auto digit = static_cast<std::uint64_t>(c - '0');
                // The value saturates at the largest 64-bit number rather than overflowing,
                // however many digits are given.
                value = value > (maximum - digit) / 10 ? maximum : value * 10 + digit;
            }
            // rawPort_ is kept even when it is empty, so toString writes "host:" back.
            uri.rawPort_ = std::string(portText);
            // An empty port is allowed by the grammar and means the same as none.
            if (!portText.empty())
                uri.port_ = value;
        }
    }

    const auto pathEnd = findAny(rest, "?#");
    const auto path = rest.substr(0, pathEnd);
    // The path is checked strictly. Only the query and the fragment get stray characters escaped.
    checkComponent<pathChars>(path);
    rest.remove_prefix(path.size());

    std::optional<std::string> query;
    if (rest.starts_with('?')) {
        const auto end = rest.find('#');
        // The query runs from after '?' to before the first '#': for "?a=1#f", end is 4 and raw is
        // "a=1".
        const auto raw = rest.substr(1, end == std::string_view::npos ? end : end - 1);
        // The same flag serves the query and the fragment, and it ends up true if either needed
        // escaping.
        query = escapeStrayCharacters(raw, uri.escapedStrayCharacters_);
        // The raw length is removed, not the escaped one, since rest still holds the original
        // text.
        rest.remove_prefix(raw.size() + 1);
    }
    // Everything after the first "#", further "#"s included, is the fragment.
    if (rest.starts_with('#')) {
        uri.rawFragment_ = escapeStrayCharacters(rest.substr(1), uri.escapedStrayCharacters_);
        uri.fragment_ = decodeOrThrow(*uri.rawFragment_);
    }

    // setPath and setQuery run last, on the final raw text, and throw on a bad escape.
    uri.setPath(std::string(path));
    uri.setQuery(std::move(query));
    return uri;
}

// Drops one leading '/', then decodes every segment between slashes: "/a//b/" gives "a", "", "b"
// and "". An empty path or "/" gives no segments.
void Uri::setPath(std::string raw) {
    path_ = std::move(raw);
    pathSegments_.clear();
    std::string_view rest = path_;
    if (rest.starts_with('/'))
        rest.remove_prefix(1);
    if (rest.empty())
        return;
    while (true) {
        const auto slashAt = rest.find('/');
        pathSegments_.push_back(decodeOrThrow(rest.substr(0, slashAt)));
        if (slashAt == std::string_view::npos)
            break;
        rest.remove_prefix(slashAt + 1);
    }
}

void Uri::setQuery(std::optional<std::string> raw) {
    query_ = std::move(raw);
    queryItems_.clear();
    if (!query_)
        return;
    std::string_view rest = *query_;
    while (!rest.empty()) {
        const auto amp = rest.find('&');
        const auto piece = rest.substr(0, amp);
        rest.remove_prefix(amp == std::string_view::npos ? rest.size() : amp + 1);
        // Empty pieces are skipped, so "a=1&&b" gives two items.
        if (piece.empty())
            continue;
        // Only the first '=' splits: "a=b=c" gives ("a", "b=c"), and a piece without '=' gets an
        // empty value.
        const auto eq = piece.find('=');
        auto name = decodeOrThrow(piece.substr(0, eq), true);
        auto value = eq == std::string_view::npos ? std::string()
                                                  : decodeOrThrow(piece.substr(eq + 1), true);
        queryItems_.emplace_back(std::move(name), std::move(value));
    }
}

std::optional<std::string> Uri::queryValue(std::string_view name) const {
    // The search is linear, and with repeated names the first one wins.
    for (const auto& [key, value] : queryItems_) {
        if (key == name)
            return value;
    }
    return std::nullopt;
}

std::optional<std::uint16_t> Uri::defaultPort(std::string_view scheme) {
    // The comparison is exact and case-sensitive; parsed schemes are already lower case.
    if (scheme == "http" || scheme == "ws")
        return 80;
    if (scheme == "https" || scheme == "wss")
        return 443;
    return std::nullopt;
}

std::string Uri::toString() const {
    // Links are kilobytes long: one allocation, no temporaries.
    const auto length = [](const std::optional<std::string>& part) {
        return part ? part->size() + 1 : 0;
    };
    std::string out;
    // Each optional part costs its size plus one separator, and the 3 covers ':' and "//".
    out.reserve(scheme_.size() + 3 + length(rawUserInfo_) + rawHost_.size() + length(rawPort_) +
                path_.size() + length(query_) + length(rawFragment_));
    // The raw forms are written back, so a parsed Uri gives back its text apart from the
    // lower-cased scheme and any escaped stray characters.
    if (!scheme_.empty()) {
        out += scheme_;
        out += ':';
    }
    if (hasAuthority_) {
        out += "//";
        if (rawUserInfo_) {
            out += *rawUserInfo_;
            out += '@';
        }
        out += rawHost_;
        if (rawPort_) {
            out += ':';
            out += *rawPort_;
        }
    }
    out += path_;
    if (query_) {
        out += '?';
        out += *query_;
    }
    if (rawFragment_) {
        out += '#';
        out += *rawFragment_;
    }
    return out;
}

Uri Uri::resolve(const Uri& reference) const {
    // Works on the written components and parses the result again, so the decoded views always
    // match the text.
    Uri target = reference;
    std::string path;
    // target starts as a copy of the reference, so the fragment always comes from the reference.
    // So does the query, except when the reference has neither a path nor a query.
    if (!reference.scheme_.empty()) {
        path = removeDotSegments(reference.path_);
    } else {
        target.scheme_ = scheme_;
        if (reference.hasAuthority_) {
            path = removeDotSegments(reference.path_);
        } else {
            target.hasAuthority_ = hasAuthority_;
            target.rawUserInfo_ = rawUserInfo_;
            target.userInfo_ = userInfo_;
            target.rawHost_ = rawHost_;
            target.host_ = host_;
            target.hostKind_ = hostKind_;
            target.rawPort_ = rawPort_;
            target.port_ = port_;
            // An empty reference path keeps the base path, and the base query too unless the
            // reference has its own.
            if (reference.path_.empty()) {
                path = path_;
                if (!reference.query_)
                    target.setQuery(query_);
            } else if (reference.path_.starts_with('/')) {
                path = removeDotSegments(reference.path_);
            } else {
                // RFC 3986 section 5.2.3: merge with the base path.
                std::string merged;
                if (hasAuthority_ && path_.empty()) {
                    merged = '/' + reference.path_;
                } else {
                    // Otherwise everything after the base's last '/' is replaced. Base "/a/b/c"
                    // with "../d" merges to "/a/b/../d", which removeDotSegments turns into
                    // "/a/d".
                    const auto last = path_.rfind('/');
                    merged =
                        (last == std::string::npos ? std::string() : path_.substr(0, last + 1)) +
                        reference.path_;
                }
                path = removeDotSegments(merged);
            }
        }
    }
    target.setPath(std::move(path));
    // Parsing the joined text again rebuilds the decoded views. A scheme is required only when the
    // target has one.
    return parseText(target.toString(), !target.scheme_.empty());
}

// The scheme is written as given, and an authority appears only when a host is set.
std::string composeUri(const UriParts& parts) {
    std::string out = parts.scheme + ':';
    if (parts.host) {
        out += "//";
        if (parts.userInfo)
            out += percentEncode(*parts.userInfo, UriComponent::UserInfo) + '@';
        const std::string_view host = *parts.host;
        // A bare IPv6 address is wrapped in brackets, an already bracketed one is kept, and
        // anything else is escaped as a registered name. For example, "::1" gives "[::1]".
        if (IpAddress::parseV6(host))
            out += '[' + *parts.host + ']';
        else if (host.size() > 2 && host.front() == '[' && host.back() == ']' &&
                 IpAddress::parseV6(host.substr(1, host.size() - 2)))
            out += host;
        else
            out += percentEncode(host, UriComponent::Host);
        if (parts.port)
            out += ':' + std::to_string(*parts.port);
    }
    // Each segment adds its own '/', so no segments means an empty path.
    for (const auto& segment : parts.pathSegments)
        out += '/' + percentEncode(segment, UriComponent::PathSegment);
    // A present but empty item list still writes a lone '?'.
    if (parts.queryItems) {
        out += '?';
        bool first = true;
        for (const auto& [name, value] : *parts.queryItems) {
            if (!first)
                out += '&';
            first = false;
            out += percentEncode(name, UriComponent::QueryItem) + '=' +
                   percentEncode(value, UriComponent::QueryItem);
        }
    }
    if (parts.fragment)
        out += '#' + percentEncode(*parts.fragment, UriComponent::Fragment);
    return out;
}

} // namespace lumivane
