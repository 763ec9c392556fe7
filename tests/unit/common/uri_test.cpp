/*
 * Unit tests fix how Uri::parse, Uri::tryParse and Uri::parseReference split text into components,
 * classify hosts, split query items and reject text outside the grammar with a FormatError whose
 * exact message is checked. Query and fragment bytes outside the allowed alphabet are accepted and
 * stored escaped, with escapedStrayCharacters telling that this happened, whereas the path refuses
 * them. Reference resolution, composeUri over UriParts and the free percentDecode are checked
 * through round trips: composed text is parsed again and must give back the same host, fragment,
 * segments and query items.
 */
#include "common/uri.h"

#include "common/errors.h"

#include <gtest/gtest.h>

#include <limits>

namespace lumivane {
namespace {

using Items = std::vector<Uri::QueryItem>;
using Segments = std::vector<std::string>;

// Returns the FormatError message so a table can compare the exact text. A text that parses
// returns "parsed", which matches no expected message, so a wrongly accepted input shows up in the
// failure. Exceptions of other types are not caught and fail the test on their own.
std::string parseError(std::string_view text) {
    try {
        Uri::parse(text);
    } catch (const FormatError& error) {
        return error.what();
    }
    return "parsed";
}

TEST(Uri, SplitsEveryComponent) {
    // Decoded and raw accessors differ here. The scheme comes back lowercased, userInfo and
    // pathSegments are decoded ("us%65r" reads as "user"), and the host keeps its case. path,
    // query and rawFragment keep the escapes as written, so toString returns the input unchanged
    // apart from the scheme's case.
    const auto uri =
        Uri::parse("HTTPS://us%65r:pw@Example.COM:8443/a/b%20c/?x=1&y=%D0%96+z#frag%21");
    EXPECT_EQ(uri.scheme(), "https");
    EXPECT_TRUE(uri.hasAuthority());
    EXPECT_EQ(uri.userInfo(), "user:pw");
    EXPECT_EQ(uri.host(), "Example.COM");
    EXPECT_EQ(uri.hostKind(), Uri::HostKind::RegName);
    EXPECT_EQ(uri.port(), 8443u);
    EXPECT_EQ(uri.path(), "/a/b%20c/");
    // A trailing "/" after a segment gives a final empty segment, so "/a/b%20c/" yields three
    // segments. In the query, "+" is read as a space, so y becomes "Ж z".
    EXPECT_EQ(uri.pathSegments(), (Segments{"a", "b c", ""}));
    EXPECT_EQ(uri.query(), "x=1&y=%D0%96+z");
    EXPECT_EQ(uri.queryItems(), (Items{{"x", "1"}, {"y", "Ж z"}}));
    EXPECT_EQ(uri.fragment(), "frag!");
    EXPECT_EQ(uri.rawFragment(), "frag%21");
    EXPECT_EQ(uri.toString(), "https://us%65r:pw@Example.COM:8443/a/b%20c/?x=1&y=%D0%96+z#frag%21");
}

TEST(Uri, PresenceOfOptionalComponents) {
    // The userInfo and query fields record only whether the component is present. port and
    // fragment compare the value itself, with an empty optional meaning absent.
    struct Case {
        const char* text;
        bool userInfo;
        std::optional<std::uint64_t> port;
        bool query;
        std::optional<std::string> fragment;
        Segments segments;
    };
    const Case cases[] = {
        {"https://host", false, {}, false, {}, {}},
        {"https://host/", false, {}, false, {}, {}},
        {"https://@host:/?#", true, {}, true, "", {}}, // empty parts are present, an empty port is
                                                       // none
        {"https://host:0443/sub/x", false, 443, false, {}, {"sub", "x"}},
        {"https://host:70000", false, 70000, false, {}, {}},
        {"lumivane://connect/abc", false, {}, false, {}, {"abc"}},
        {"mailto:a@b.example", false, {}, false, {}, {"a@b.example"}},
    };
    for (const auto& c : cases) {
        const auto uri = Uri::parse(c.text);
        EXPECT_EQ(uri.userInfo().has_value(), c.userInfo) << c.text;
        EXPECT_EQ(uri.port(), c.port) << c.text;
        EXPECT_EQ(uri.query().has_value(), c.query) << c.text;
        EXPECT_EQ(uri.fragment(), c.fragment) << c.text;
        EXPECT_EQ(uri.pathSegments(), c.segments) << c.text;
    }
    EXPECT_FALSE(Uri::parse("mailto:a@b.example").hasAuthority());
    // A port too long for 64 bits saturates to the maximum instead of being refused.
    EXPECT_EQ(Uri::parse("x://h:99999999999999999999999").port(),
              std::numeric_limits<std::uint64_t>::max());
}

TEST(Uri, HostKinds) {
    // The kind follows the text's shape. Four dotted numbers each up to 255 are IPv4, and one
    // number over 255 makes the host a reg-name. A bracketed literal is IPv6, or IPvFuture when it
    // starts with "v". host() returns the literal without its brackets and decodes a
    // percent-escaped reg-name. An empty authority gives RegName with an empty host, while no
    // authority at all gives None.
    const std::tuple<const char*, Uri::HostKind, const char*> cases[] = {
        {"x://1.2.3.4:1", Uri::HostKind::IPv4, "1.2.3.4"},
        {"x://1.2.3.256", Uri::HostKind::RegName, "1.2.3.256"}, // a name by the grammar
        {"x://[2001:db8::1]:443", Uri::HostKind::IPv6, "2001:db8::1"},
        {"x://[v1.fe80::a+en1]", Uri::HostKind::IPvFuture, "v1.fe80::a+en1"},
        {"x://%D1%85%D0%BE%D1%81%D1%82", Uri::HostKind::RegName, "хост"},
        {"x://", Uri::HostKind::RegName, ""},
        {"x:/path", Uri::HostKind::None, ""},
    };
    for (const auto& [text, kind, host] : cases) {
        const auto uri = Uri::parse(text);
        EXPECT_EQ(uri.hostKind(), kind) << text;
        EXPECT_EQ(uri.host(), host) << text;
    }
}

TEST(Uri, QueryItems) {
    // Query splitting rules. '&' separates items and empty items are dropped. An item without '='
    // has an empty value, and only the first '=' splits, so "a=b=c" gives value "b=c". "+" reads
    // as a space while "%2B" reads as "+". A '?' inside the query is an ordinary character.
    const std::pair<const char*, Items> cases[] = {
        {"x:?a=1&a=2", {{"a", "1"}, {"a", "2"}}},
        {"x:?&&a&b=&=c&", {{"a", ""}, {"b", ""}, {"", "c"}}},
        {"x:?a=b=c", {{"a", "b=c"}}},
        {"x:?p=%2B+%20", {{"p", "+  "}}},
        {"x:?path=/ws?ed=2048", {{"path", "/ws?ed=2048"}}},
    };
    for (const auto& [text, items] : cases)
        EXPECT_EQ(Uri::parse(text).queryItems(), items) << text;
    const auto uri = Uri::parse("x:?a=1&a=2&b");
    // queryValue returns the first match for a repeated key. A key present without '=' gives an
    // empty string, and an absent key gives nullopt.
    EXPECT_EQ(uri.queryValue("a"), "1");
    EXPECT_EQ(uri.queryValue("b"), "");
    EXPECT_EQ(uri.queryValue("c"), std::nullopt);
}

TEST(Uri, RefusesTextOutsideTheGrammar) {
    // Contrasts worth noting. "//host/path" is refused because parse requires a scheme. A space in
    // the host or path is refused, while in a fragment it would be escaped. "#20%Fast" and "#a
    // b%FF" fail on their escapes: "%Fa" and "%FF" are well-formed hex but decode to a lone byte
    // above ASCII. "%C0%AF" is an overlong UTF-8 form. "[v.x]" has no hex digits after "v". A port
    // must be all digits, so a second ':' is refused.
    const std::pair<const char*, const char*> cases[] = {
        {"", "Некорректная ссылка: нет схемы"},
        {"example.com/path", "Некорректная ссылка: нет схемы"},
        {"//host/path", "Некорректная ссылка: нет схемы"},
        {"1x://host", "Некорректная ссылка: неверная схема"},
        {"://host", "Некорректная ссылка: неверная схема"},
        {"a_b://host", "Некорректная ссылка: неверная схема"},
        {"x://host name", "Некорректная ссылка: недопустимый символ"},
        {"x://host/a b", "Некорректная ссылка: недопустимый символ"},
        {"x://h\xD0\xB6/", "Некорректная ссылка: недопустимый символ"},
        {"x://a@b@c", "Некорректная ссылка: недопустимый символ"},
        {"x://us er@host", "Некорректная ссылка: недопустимый символ"},
        {"x://host/\xD0\xA1", "Некорректная ссылка: недопустимый символ"},
        {"x://host/#\xFF", "Некорректная ссылка: недопустимый символ"},          // raw bytes must
        {"x://host/?a=\xD0&b=\xA1", "Некорректная ссылка: недопустимый символ"}, // be UTF-8
        {"x://host/%", "Некорректная ссылка: неверная процентная кодировка"},
        {"x://host/%4", "Некорректная ссылка: неверная процентная кодировка"},
        {"x://host/%zz", "Некорректная ссылка: неверная процентная кодировка"},
        {"x://host/#%FF", "Некорректная ссылка: неверная процентная кодировка"},
        {"x://host/#20%Fast", "Некорректная ссылка: неверная процентная кодировка"},
        {"x://host/#a b%FF", "Некорректная ссылка: неверная процентная кодировка"},
        {"x://host/?a=%C0%AF", "Некорректная ссылка: неверная процентная кодировка"},
        {"x://[::1", "Некорректная ссылка: неверный адрес сервера"},
        {"x://[1.2.3.4]", "Некорректная ссылка: неверный адрес сервера"},
        {"x://[::1]x", "Некорректная ссылка: неверный адрес сервера"},
        {"x://[v.x]", "Некорректная ссылка: неверный адрес сервера"},
        {"x://host:44a", "Некорректная ссылка: неверный порт"},
        {"x://host:1:2", "Некорректная ссылка: неверный порт"},
        {"x://host:-1", "Некорректная ссылка: неверный порт"},
    };
    for (const auto& [text, message] : cases) {
        EXPECT_EQ(parseError(text), message) << text;
        // tryParse must refuse exactly what parse throws on, so the two entry points agree on
        // every case.
        EXPECT_FALSE(Uri::tryParse(text)) << text;
    }
}

// Long components are checked many bytes at a time: every byte value is tried at the start,
// in the middle and at the end of such runs, and in the short rest after them.
constexpr std::size_t positions[] = {0, 7, 15, 16, 31, 32, 39};

// Collects the characters every component accepts unescaped: the unreserved marks, the
// sub-delimiters, ':', '@', '/', '?', letters of both cases and digits. '%' is left out because it
// starts an escape. NUL is not in the string, so byte 0 is expected to be refused.
std::string alphabetOfEveryComponent() {
    std::string common = "-._~!$&'()*+,;=:@/?";
    for (char c = 'a'; c <= 'z'; ++c)
        common += {c, static_cast<char>(c - 'a' + 'A')};
    for (char c = '0'; c <= '9'; ++c)
        common += c;
    return common;
}

TEST(Uri, EveryByteOfALongPathIsCheckedAgainstItsAlphabet) {
    // "%" is followed by "xx" here, a malformed escape; "?" and "#" end the path and start
    // valid parts.
    const std::string accepted = alphabetOfEveryComponent() + "#";
    for (const std::size_t at : positions) {
        for (int c = 0; c < 256; ++c) {
            std::string text(40, 'x');
            text[at] = static_cast<char>(c);
            // Only bytes in the alphabet, or '#' which starts a fragment, may appear. '?' at
            // position 39 simply leaves an empty query, and any byte at 0x80 or above is refused
            // because alone it forms no UTF-8 sequence.
            const bool expected = accepted.find(static_cast<char>(c)) != std::string::npos;
            EXPECT_EQ(Uri::tryParse("x://h/" + text).has_value(), expected)
                << "byte " << c << " at " << at;
        }
    }
}

// In the query and the fragment a byte outside the alphabet is kept escaped, and a lone byte
// above ASCII, not being UTF-8, is refused.
TEST(Uri, EveryByteOfALongQueryOrFragmentIsKeptOrEscaped) {
    // Here '%' is followed by "xx", which is not an escape, so it counts as stray and is expected
    // as "%25". Every ASCII byte outside the alphabet, control bytes and space included, is
    // expected as "%" plus two uppercase hex digits.
    const std::string strict = alphabetOfEveryComponent();
    for (const bool inQuery : {true, false}) {
        for (const std::size_t at : positions) {
            for (int c = 0; c < 256; ++c) {
                // "#" ends the query; it is a stray character of the fragment only.
                if (inQuery && c == '#')
                    continue;
                std::string text(40, 'x');
                text[at] = static_cast<char>(c);
                // A 40-byte run of 'x' with one byte replaced, placed after "?" or "#" so it forms
                // the whole query or fragment.
                const auto uri = Uri::tryParse((inQuery ? "x://h/?" : "x://h/#") + text);
                if (c >= 0x80) {
                    EXPECT_FALSE(uri) << "byte " << c << " at " << at;
                    continue;
                }
                ASSERT_TRUE(uri) << "byte " << c << " at " << at;
                std::string kept = text;
                if (c == '%' || strict.find(static_cast<char>(c)) == std::string::npos) {
                    static constexpr char hex[] = "0123456789ABCDEF";
                    // Builds the expected escape from the byte value: for '|' (0x7C), c >> 4 is 7
                    // and c & 15 is 12, which gives "%7C".
                    kept.replace(at, 1, {'%', hex[c >> 4], hex[c & 15]});
                }
                EXPECT_EQ(inQuery ? uri->query() : uri->rawFragment(), kept)
                    << "byte " << c << " at " << at;
                // The flag is set exactly when an escape was added, so it stays false for bytes of
                // the alphabet.
                EXPECT_EQ(uri->escapedStrayCharacters(), kept != text)
                    << "byte " << c << " at " << at;
                if (!inQuery) {
                    // The decoded fragment equals the text as placed, which shows that escaping a
                    // stray byte loses nothing.
                    EXPECT_EQ(uri->fragment(), text) << "byte " << c << " at " << at;
                }
            }
        }
    }
}

// Links as they are shared, each beside its escaped twin: both read the same and write back the
// same text.
TEST(Uri, StrayCharactersInQueryAndFragmentReadAsTheirEscapes) {
    // Traced pairs. A second '#' inside a fragment becomes "%23". Raw UTF-8 characters are escaped
    // byte by byte. A '%' not followed by two hex digits becomes "%25", while a valid escape right
    // after it ("%%41") is kept. An escape already present is not escaped again, as with "%20" in
    // the "a%20b c" case.
    const std::pair<const char*, const char*> cases[] = {
        {"x://h/#a#b", "x://h/#a%23b"},
        {"x://h/#NL-FREE#157#", "x://h/#NL-FREE%23157%23"},
        {"x://h/?q=<>", "x://h/?q=%3C%3E"},
        {"x://h/#Москва 1", "x://h/#%D0%9C%D0%BE%D1%81%D0%BA%D0%B2%D0%B0%201"},
        {"x://h/#🇩🇪DE-01", "x://h/#%F0%9F%87%A9%F0%9F%87%AADE-01"},
        {"x://h/#50%off", "x://h/#50%25off"},
        {"x://h/#100%", "x://h/#100%25"},
        {"x://h/#%4", "x://h/#%254"},
        {"x://h/#%%41", "x://h/#%25%41"},       // the second "%" does start an escape
        {"x://h/#a%20b c", "x://h/#a%20b%20c"}, // escapes already there are kept
        {"x://h/#DE | fast", "x://h/#DE%20%7C%20fast"},
        {"x://h/#\"q\" {a} [b] ^`\\", "x://h/#%22q%22%20%7Ba%7D%20%5Bb%5D%20%5E%60%5C"},
        {"x://h/#tab\there", "x://h/#tab%09here"},
        {"x://h/?a=b c+d&e=1%&f=%zz", "x://h/?a=b%20c+d&e=1%25&f=%25zz"}, // "+" is still a space
        {"x://h/?path=/ws?ed=2048&n=é#é", "x://h/?path=/ws?ed=2048&n=%C3%A9#%C3%A9"},
        {"x://h/?a=%C3%A9#b", "x://h/?a=%C3%A9#b"}, // nothing stray
    };
    for (const auto& [shared, twin] : cases) {
        const auto read = Uri::parse(shared);
        const auto escaped = Uri::parse(twin);
        // Equal toString output shows that the stored text is the escaped form, not the shared
        // text.
        EXPECT_EQ(read.toString(), escaped.toString()) << shared;
        EXPECT_EQ(read.queryItems(), escaped.queryItems()) << shared;
        EXPECT_EQ(read.fragment(), escaped.fragment()) << shared;
        // The flag is set only when the shared text actually differs from its twin. A twin that is
        // already fully escaped never sets it.
        EXPECT_EQ(read.escapedStrayCharacters(), std::string_view(shared) != twin) << shared;
        EXPECT_FALSE(escaped.escapedStrayCharacters()) << twin;
    }
}

TEST(Uri, ReferencesAndResolution) {
    // parseReference accepts text without a scheme, yet it still refuses these two inputs as it
    // does for parse.
    EXPECT_THROW(Uri::parseReference("a:b c"), FormatError);
    EXPECT_THROW(Uri::parseReference("1a:b"), FormatError);
    // A relative reference has an empty scheme and no authority. Its path, query and fragment are
    // taken from resolution.
    const auto relative = Uri::parseReference("../g?q#f");
    EXPECT_EQ(relative.scheme(), "");
    EXPECT_FALSE(relative.hasAuthority());

    // The examples of RFC 3986 section 5.4.
    const auto base = Uri::parse("http://a/b/c/d;p?q");
    const std::pair<const char*, const char*> cases[] = {
        {"g:h", "g:h"},
        {"g", "http://a/b/c/g"},
        {"./g", "http://a/b/c/g"},
        {"g/", "http://a/b/c/g/"},
        {"/g", "http://a/g"},
        {"//g", "http://g"},
        {"?y", "http://a/b/c/d;p?y"},
        {"g?y", "http://a/b/c/g?y"},
        {"#s", "http://a/b/c/d;p?q#s"},
        {"", "http://a/b/c/d;p?q"},
        {".", "http://a/b/c/"},
        {"..", "http://a/b/"},
        {"../g", "http://a/b/g"},
        {"../../../g", "http://a/g"},
        {"/./g", "http://a/g"},
        {"g/../h", "http://a/b/c/h"},
        {"g;x=1/./y", "http://a/b/c/g;x=1/y"},
    };
    // Trace of "../g": the base path "/b/c/d;p" loses its last segment, giving "/b/c/" + "../g",
    // and removing the dot segment gives "/b/g". "g:h" carries its own scheme and comes back
    // unchanged.
    for (const auto& [reference, expected] : cases)
        EXPECT_EQ(base.resolve(Uri::parseReference(reference)).toString(), expected) << reference;
    // A base with an authority and an empty path merges to "/x", so the result has the single
    // segment "x".
    EXPECT_EQ(Uri::parse("https://h").resolve(Uri::parseReference("x")).pathSegments(),
              Segments{"x"});
}

TEST(Uri, ComposeEscapesAndParsesBack) {
    // composeUri escapes each part for its component. The non-ASCII host becomes UTF-8 escapes,
    // and in the fragment '#' becomes "%23", a space "%20" and '%' "%25". Parsing the result again
    // restores the host and fragment exactly.
    UriParts parts;
    parts.scheme = "vless";
    parts.userInfo = "b831381d-6324-4d53-ad4f-8cda48b30811";
    parts.host = "сервер.example";
    parts.port = 443;
    parts.fragment = "Мой #1 сервер 100%";
    const auto text = composeUri(parts);
    EXPECT_EQ(
        text,
        "vless://b831381d-6324-4d53-ad4f-8cda48b30811@%D1%81%D0%B5%D1%80%D0%B2%D0%B5%D1%80"
        ".example:443#%D0%9C%D0%BE%D0%B9%20%231%20%D1%81%D0%B5%D1%80%D0%B2%D0%B5%D1%80%20100%25");
    const auto uri = Uri::parse(text);
    EXPECT_EQ(uri.host(), *parts.host);
    EXPECT_EQ(uri.fragment(), parts.fragment);

    // Host handling: text that is an IPv6 literal gets brackets, a host already in brackets keeps
    // them, and IPv4 is written as is. Any other ':' is escaped as "%3A" so it cannot be read as a
    // port. An empty host still writes "//".
    const std::pair<const char*, const char*> hosts[] = {
        {"::1", "x://[::1]"}, {"[::1]", "x://[::1]"}, {"1.2.3.4", "x://1.2.3.4"},
        {"a b", "x://a%20b"}, {"h:1", "x://h%3A1"},   {"", "x://"},
    };
    for (const auto& [host, expected] : hosts)
        EXPECT_EQ(composeUri(UriParts{"x", {}, host, {}, {}, {}, {}}), expected) << host;

    // UriParts fields in order: scheme, userInfo, host, port, pathSegments, queryItems, fragment.
    // A '/' inside a segment becomes "%2F" so segment boundaries survive. In query keys '&', '='
    // and '+' are escaped so splitting and '+' decoding leave them intact, and a space is written
    // as "%20", not "+".
    UriParts web{"https", {}, "h", {}, {"sub", "a/b c"}, Items{{"k&=+", "v w"}, {"f", "json"}}, {}};
    const auto composed = composeUri(web);
    EXPECT_EQ(composed, "https://h/sub/a%2Fb%20c?k%26%3D%2B=v%20w&f=json");
    EXPECT_EQ(Uri::parse(composed).queryItems(), *web.queryItems);
    EXPECT_EQ(Uri::parse(composed).pathSegments(), web.pathSegments);
}

TEST(PercentCoding, DecodeRefusesMalformedEscapesAndNonText) {
    // By default "+" is left as is. The second argument set to true also turns "+" into a space.
    EXPECT_EQ(percentDecode("a%20b+c"), "a b+c");
    EXPECT_EQ(percentDecode("a%20b+c", true), "a b c");
    // Lowercase hex digits are accepted, and an escaped NUL decodes to a one-byte string.
    EXPECT_EQ(percentDecode("%d0%96"), "Ж");
    EXPECT_EQ(percentDecode("%00"), std::string(1, '\0'));
    // Refused: a truncated escape, non-hex digits, and decoded bytes that are not UTF-8 text. That
    // covers the lone 0xFF, the escaped UTF-16 surrogate "%ED%A0%80" and the overlong "%C0%80".
    for (const char* bad : {"%", "%1", "%G0", "%FF", "%ED%A0%80", "%C0%80"})
        EXPECT_EQ(percentDecode(bad), std::nullopt) << bad;
}

} // namespace
} // namespace lumivane
