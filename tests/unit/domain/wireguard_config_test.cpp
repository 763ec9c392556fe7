/*
 * Tests WireGuardConfig::parse, which takes the raw bytes of a .conf file and either accepts one
 * Interface with up to 32 peers or throws FormatError naming the first broken rule. An accepted
 * file is rendered as canonicalText, with an identity built from its keys. Helpers build valid
 * files by editing a template section by section (section, conf, peers), read sample files
 * (fixture) and capture the refusal message (failure). Accepting tests mostly end in
 * expectRoundTrip, because the stored canonical text must parse back to the same configuration.
 * The later tests pin the 65,536-byte limit, UTF-8 validity, byte-order marks and UTF-16 input.
 */
#include "domain/wireguard_config.h"

#include "common/errors.h"

#include <QString>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

namespace lumivane {
namespace {

// Each key is 44 base64 characters with one pad, so it decodes to the 32 bytes a key needs. The
// identity expected for the full sample file depends on these exact strings.
const std::string privateKey = "x5kJtH7UIx0AimfT3iBOQwJds/op11cyGV+758bkLvJ=";
const std::string peerKey1 = "aYdQoJuTQzd0bwlzRIFn82TK4TLi+LMnrkkT5bVEUCk=";
const std::string peerKey2 = "OyE87QA+ibNaJsIsvQEcm/qylXhBWyBp9/yLAZmLkD0=";
const std::string presharedKey = "Iz7fpYyEhHcS6RFXJTOQfcRnccKvAizqB2a0ItRPMeU=";

// Messages are compared as exact text, so rewording one in the parser means changing it here.
// tooLarge is also the message for NUL characters and for UTF-16 without a mark, as the encoding
// tests show.
const std::string tooLarge = "Слишком большая конфигурация WireGuard.";
const std::string badFormat = "Некорректный формат .conf WireGuard.";
const std::string oneInterface = "Разрешён один раздел Interface.";
const std::string structure = "Нужны Interface с ключом и адресом и хотя бы один Peer.";
const std::string badKey = "Некорректный ключ WireGuard.";
const std::string keySize = "Ключ WireGuard должен содержать 32 байта.";
const std::string badCidr = "Некорректный адрес или маршрут WireGuard.";
const std::string badDns =
    "DNS должен быть IP-адресом. Поисковые домены в этом выпуске не поддерживаются.";
const std::string peerFields = "Укажите PublicKey, AllowedIPs и Endpoint каждого Peer.";
const std::string badEndpoint = "Некорректный Endpoint WireGuard.";
const std::string badKeepalive = "Некорректный PersistentKeepalive.";

// This is the message for a key not allowed in its section, including a known key written in
// another letter case.
std::string unsupported(const std::string& key) {
    return "Поле " + key + " не поддерживается. Скрипты и расширения конфигурации не выполняются.";
}
// This is the message for a key given twice, or for one whose value is empty once a trailing
// comment is removed.
std::string repeatedOrEmpty(const std::string& key) {
    return "Повторное или пустое поле " + key + ".";
}

// Lines of a section: a known key replaces the valid default (an empty value leaves the line
// out), any other key is appended, and an empty key appends its value as a raw line.
using Lines = std::vector<std::pair<std::string, std::string>>;

// defaults counts only the template lines, so a change can replace at most one of them; a repeat,
// a new key or an empty key is appended. For example, changes {MTU 1420, MTU 1280} append two MTU
// lines and produce the repeated-key case. {PrivateKey ""} blanks the template line, so the line
// is dropped.
std::string section(const std::string& header, Lines lines, const Lines& changes) {
    const auto defaults = lines.size();
    for (const auto& [key, value] : changes) {
        const auto known = std::find_if(lines.begin(), lines.begin() + defaults,
                                        [&](const auto& line) { return line.first == key; });
        if (!key.empty() && known != lines.begin() + defaults)
            known->second = value;
        else
            lines.emplace_back(key, value);
    }
    std::string out = header + "\n";
    for (const auto& [key, value] : lines)
        if (key.empty())
            out += value + "\n";
        else if (!value.empty())
            out += key + " = " + value + "\n";
    return out;
}

// A valid file with the given changes to its interface and its one peer.
std::string conf(const Lines& interface = {}, const Lines& peer = {}) {
    // The template holds the least that parse accepts: a private key and an address, then one peer
    // with key, routes and endpoint. Every line ends in a newline, which the no-final-line-break
    // case relies on when it strips the last character.
    return section("[Interface]", {{"PrivateKey", privateKey}, {"Address", "10.0.0.2/32"}},
                   interface) +
           "\n" +
           section("[Peer]",
                   {{"PublicKey", peerKey1},
                    {"AllowedIPs", "0.0.0.0/0"},
                    {"Endpoint", "vpn.example.com:51820"}},
                   peer);
}

// The extra count − 1 peers all share peerKey2 after the template's peer, and parse does not
// refuse the repeat. So peers(32) sits exactly at the peer limit and peers(33) is one over.
std::string peers(int count) {
    std::string text = conf();
    for (int n = 1; n < count; ++n)
        text += "[Peer]\nPublicKey = " + peerKey2 +
                "\nAllowedIPs = 10.0.0.0/8\nEndpoint = 198.51.100.1:51820\n";
    return text;
}

// The file is read in binary mode, so CR LF endings and any byte-order mark reach the parser
// unchanged. A missing file is recorded as a test failure and yields empty text.
std::string fixture(const std::string& name) {
    const auto path = std::filesystem::path(LUMIVANE_TEST_FIXTURES) / "wireguard" / name;
    std::ifstream stream(path, std::ios::binary);
    EXPECT_TRUE(stream) << path;
    return {std::istreambuf_iterator<char>(stream), std::istreambuf_iterator<char>()};
}

// Only FormatError is caught. An accepted text returns "(accepted)", so it shows up as a message
// mismatch rather than escaping the test.
std::string failure(std::string_view text) {
    try {
        WireGuardConfig::parse(text);
    } catch (const FormatError& error) {
        return error.what();
    }
    return "(accepted)";
}

// Parsing the stored text again must give back the same configuration, or a profile that was
// imported could not be connected later.
void expectRoundTrip(const WireGuardConfig& config) {
    const auto again = WireGuardConfig::parse(config.canonicalText());
    EXPECT_EQ(again.canonicalText(), config.canonicalText());
    EXPECT_EQ(again.identity(), config.identity());
}

// Fields come out in the order they were written in each section, as the second peer with Endpoint
// before PublicKey shows. Values keep their own separators, including the empty DNS element, and
// ListenPort 0 is kept rather than dropped.
TEST(WireGuardConfig, RendersEveryAcceptedFieldInFileOrder) {
    const auto config = WireGuardConfig::parse(fixture("full.conf"));
    EXPECT_EQ(config.canonicalText(), "[Interface]\n"
                                      "PrivateKey = " +
                                          privateKey +
                                          "\n"
                                          "Address = 10.0.0.2/32, fd00::2/128\n"
                                          "DNS = 1.1.1.1, , 2606:4700:4700::1111\n"
                                          "MTU = 1420\n"
                                          "ListenPort = 0\n"
                                          "\n"
                                          "[Peer]\n"
                                          "PublicKey = " +
                                          peerKey1 +
                                          "\n"
                                          "PresharedKey = " +
                                          presharedKey +
                                          "\n"
                                          "AllowedIPs = 0.0.0.0/0, ::/0\n"
                                          "Endpoint = vpn.example.com:51820\n"
                                          "PersistentKeepalive = 25\n"
                                          "\n"
                                          "[Peer]\n"
                                          "Endpoint = [2001:db8::1]:51820\n"
                                          "AllowedIPs = 10.10.0.0/16\n"
                                          "PublicKey = " +
                                          peerKey2 + "\n");
    // base64url(SHA-256(private key "|" peer key 1 "|" peer key 2)), worked out independently.
    EXPECT_EQ(config.identity(), "F93DfshPDUFqNGGxP_5CUg0XOMa2KItGf4ZmQ1AuNO0");
    expectRoundTrip(config);
}

// Each case breaks one rule, and the ordered cases at the end break two, so the expected message
// also pins which check runs first. The line scan covers the whole file before any structure
// check. Interface fields follow in a fixed order, then each peer in turn. Even 33 peers report
// the PostUp line, and a broken first peer is reported before an incomplete second one.
TEST(WireGuardConfig, RefusesWithTheMessageOfTheFirstBrokenRule) {
    const struct {
        const char* name;
        std::string text;
        std::string message;
    } cases[] = {
        // Line scan.
        {"line before any section", "PrivateKey = " + privateKey + "\n" + conf(), badFormat},
        {"line without =", conf({{"", "MTU 1420"}}), badFormat},
        {"line starting with =", conf({{"", "= 1420"}}), badFormat},
        {"header in other case", "[interface]\n" + conf(), badFormat},
        {"header with trailing text", conf({{"", "[Peer] extra"}}), badFormat},
        {"script hook", fixture("script-hook.conf"), unsupported("PostUp")},
        {"routing table", conf({{"Table", "off"}}), unsupported("Table")},
        {"key in other case", conf({{"privatekey", privateKey}}), unsupported("privatekey")},
        {"peer key in interface", conf({{"Endpoint", "a.example:1"}}), unsupported("Endpoint")},
        {"interface key in peer", conf({}, {{"MTU", "1420"}}), unsupported("MTU")},
        {"repeated key", conf({{"MTU", "1420"}, {"MTU", "1280"}}), repeatedOrEmpty("MTU")},
        {"empty value", conf({{"", "DNS =   # none"}}), repeatedOrEmpty("DNS")},
        {"second interface", conf() + "[Interface]\n", oneInterface},
        {"interface after peer", fixture("peer-before-interface.conf"), oneInterface},
        // Structure.
        {"no private key", conf({{"PrivateKey", ""}}), structure},
        {"no address", conf({{"Address", ""}}), structure},
        {"no peer", "[Interface]\nPrivateKey = " + privateKey + "\nAddress = 10.0.0.2/32\n",
         structure},
        {"33 peers", peers(33), structure},
        // Keys.
        {"key not base64", conf({{"PrivateKey", "not a key!"}}), badKey},
        {"key in url-safe alphabet",
         conf({}, {{"PublicKey", "aYdQoJuTQzd0bwlzRIFn82TK4TLi-LMnrkkT5bVEUCk="}}), badKey},
        {"key without padding", conf({{"PrivateKey", privateKey.substr(0, 43)}}), badKey},
        {"key of 16 bytes", conf({{"PrivateKey", "AAAAAAAAAAAAAAAAAAAAAA=="}}), keySize},
        {"key of 33 bytes",
         conf({}, {{"PublicKey", "AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA"}}), keySize},
        {"bad preshared key", conf({}, {{"PresharedKey", "AAAA"}}), keySize},
        // Addresses and routes.
        {"address without prefix", conf({{"Address", "10.0.0.2"}}), badCidr},
        {"IPv4 prefix 33", conf({{"Address", "10.0.0.2/33"}}), badCidr},
        {"IPv6 prefix 129", conf({{"Address", "fd00::2/129"}}), badCidr},
        {"two prefixes", conf({{"Address", "10.0.0.2/32/8"}}), badCidr},
        {"empty prefix", conf({{"Address", "10.0.0.2/"}}), badCidr},
        {"negative prefix", conf({{"Address", "10.0.0.2/-1"}}), badCidr},
        {"host name", conf({{"Address", "vpn.example.com/32"}}), badCidr},
        {"blank inside", conf({{"Address", "10.0.0.2 /32"}}), badCidr},
        {"empty element", conf({{"Address", "10.0.0.2/32,,fd00::2/128"}}), badCidr},
        {"routes ending in comma", conf({}, {{"AllowedIPs", "0.0.0.0/0,"}}), badCidr},
        // Interface numbers, DNS.
        {"MTU 575", conf({{"MTU", "575"}}), "Некорректное поле MTU."},
        {"MTU 9001", conf({{"MTU", "9001"}}), "Некорректное поле MTU."},
        {"MTU with sign", conf({{"MTU", "+1420"}}), "Некорректное поле MTU."},
        {"MTU not a number", conf({{"MTU", "auto"}}), "Некорректное поле MTU."},
        {"ListenPort 65536", conf({{"ListenPort", "65536"}}), "Некорректное поле ListenPort."},
        {"ListenPort -1", conf({{"ListenPort", "-1"}}), "Некорректное поле ListenPort."},
        {"DNS search domain", conf({{"DNS", "1.1.1.1, corp.example"}}), badDns},
        // Peers.
        {"peer without endpoint", conf({}, {{"Endpoint", ""}}), peerFields},
        {"peer without routes", conf({}, {{"AllowedIPs", ""}}), peerFields},
        {"peer without key", conf({}, {{"PublicKey", ""}}), peerFields},
        {"unbracketed IPv6 endpoint", conf({}, {{"Endpoint", "2001:db8::1:51820"}}), badEndpoint},
        {"endpoint without port", conf({}, {{"Endpoint", "vpn.example.com"}}), badEndpoint},
        {"endpoint with empty port", conf({}, {{"Endpoint", "vpn.example.com:"}}), badEndpoint},
        {"endpoint port 0", conf({}, {{"Endpoint", "vpn.example.com:0"}}), badEndpoint},
        {"endpoint port 65536", conf({}, {{"Endpoint", "vpn.example.com:65536"}}), badEndpoint},
        {"endpoint without host", conf({}, {{"Endpoint", ":51820"}}), badEndpoint},
        {"endpoint with user", conf({}, {{"Endpoint", "user@vpn.example.com:51820"}}), badEndpoint},
        {"endpoint with path", conf({}, {{"Endpoint", "vpn.example.com:51820/x"}}), badEndpoint},
        {"endpoint with query", conf({}, {{"Endpoint", "vpn.example.com:51820?x"}}), badEndpoint},
        {"endpoint in a future address form", conf({}, {{"Endpoint", "[v1.x]:51820"}}),
         badEndpoint},
        {"endpoint with blank", conf({}, {{"Endpoint", "vpn example.com:51820"}}), badEndpoint},
        {"keepalive -1", conf({}, {{"PersistentKeepalive", "-1"}}), badKeepalive},
        {"keepalive 65536", conf({}, {{"PersistentKeepalive", "65536"}}), badKeepalive},
        {"keepalive overflowing", conf({}, {{"PersistentKeepalive", "99999999999999999999"}}),
         badKeepalive},
        // Order: interface before peers, MTU before ListenPort before DNS, each peer in full
        // before the next.
        {"scan before structure", peers(33) + "PostUp = x\n", unsupported("PostUp")},
        {"private key before address", conf({{"PrivateKey", "AAAA"}, {"Address", "10.0.0.2"}}),
         keySize},
        {"address before MTU", conf({{"Address", "10.0.0.2"}, {"MTU", "1"}}), badCidr},
        {"MTU before ListenPort", conf({{"ListenPort", "x"}, {"MTU", "1"}}),
         "Некорректное поле MTU."},
        {"ListenPort before DNS", conf({{"DNS", "corp.example"}, {"ListenPort", "x"}}),
         "Некорректное поле ListenPort."},
        {"interface before peers", conf({{"DNS", "corp.example"}}, {{"Endpoint", "x"}}), badDns},
        {"first peer in full first",
         conf({}, {{"PersistentKeepalive", "x"}}) + "[Peer]\nPublicKey = AAAA\n", badKeepalive},
    };
    for (const auto& c : cases)
        EXPECT_EQ(failure(c.text), c.message) << c.name;
}

// Values at the edge of each range must parse and round-trip. These include MTU 576 and 9000,
// ListenPort 0 and 65535, keepalive 65535, endpoint ports 1 and 65535, prefix 0, exactly 32 peers,
// empty DNS elements, other Unicode blanks, a comment after the endpoint and a missing last
// newline. Where a case drops 12 characters, it removes the "[Interface]\n" header from a template
// whose key line was blanked, so the hand-written header and key line take its place.
TEST(WireGuardConfig, AcceptsTheBoundariesOfEachRule) {
    const struct {
        const char* name;
        std::string text;
    } cases[] = {
        {"both address families", conf({{"Address", "10.0.0.2/32, fd00::2/128"}})},
        {"prefix lengths 0", conf({{"Address", "0.0.0.0/0,::/0"}})},
        {"empty DNS elements", conf({{"DNS", "1.1.1.1,,  ,8.8.8.8,"}})},
        {"MTU 576", conf({{"MTU", "576"}})},
        {"MTU 9000", conf({{"MTU", "9000"}})},
        {"ListenPort 0", conf({{"ListenPort", "0"}})},
        {"ListenPort 65535", conf({{"ListenPort", "65535"}})},
        {"keepalive 25", conf({}, {{"PersistentKeepalive", "25"}})},
        {"keepalive 65535", conf({}, {{"PersistentKeepalive", "65535"}})},
        {"bracketed IPv6 endpoint", conf({}, {{"Endpoint", "[2001:db8::1]:51820"}})},
        {"IPv4 endpoint, port 1", conf({}, {{"Endpoint", "203.0.113.7:1"}})},
        {"endpoint port 65535", conf({}, {{"Endpoint", "vpn.example.com:65535"}})},
        {"endpoint with comment", conf({}, {{"Endpoint", "vpn.example.com:51820 #Frankfurt"}})},
        {"no blanks around =",
         "[Interface]\nPrivateKey=" + privateKey + "\n" + conf({{"PrivateKey", ""}}).substr(12)},
        {"no-break and ideographic spaces", conf({{"", "\u00A0MTU =\u00A01420\u3000"}})},
        {"comment-only and blank lines", "# head\n\n   \n\t\n" + conf()},
        {"32 peers", peers(32)},
        {"no final line break", conf().substr(0, conf().size() - 1)},
    };
    for (const auto& c : cases) {
        try {
            // A refusal becomes a named failure instead of an exception, so one bad case does not
            // stop the others.
            expectRoundTrip(WireGuardConfig::parse(c.text));
        } catch (const FormatError& error) {
            ADD_FAILURE() << c.name << ": " << error.what();
        }
    }
}

// CR LF endings, blanks around keys, blanks after values and a trailing comment are gone after
// rendering. The Address value still keeps its inner " ," exactly as written.
TEST(WireGuardConfig, NormalisesLayoutButKeepsValuesAsWritten) {
    const auto config = WireGuardConfig::parse(
        "[Interface]\r\nPrivateKey=" + privateKey +
        "   \r\n  Address\t=10.0.0.2/32 ,fd00::2/128\r\n" + "[Peer]\r\nPublicKey =" + peerKey1 +
        "\r\nAllowedIPs = 0.0.0.0/0\r\n" + "Endpoint = vpn.example.com:51820#eu\r\n");
    EXPECT_EQ(config.canonicalText(), "[Interface]\nPrivateKey = " + privateKey +
                                          "\nAddress = 10.0.0.2/32 ,fd00::2/128\n\n[Peer]\n"
                                          "PublicKey = " +
                                          peerKey1 +
                                          "\nAllowedIPs = 0.0.0.0/0\n"
                                          "Endpoint = vpn.example.com:51820\n");
}

// Only the private key and the peer public keys, in file order, affect the identity. Comments,
// spacing, addresses, DNS, MTU, routes, endpoints, a preshared key and keepalive leave it
// unchanged. Another key, an extra peer or swapped peer order changes it.
TEST(WireGuardConfig, IdentityDependsOnlyOnTheKeysInOrder) {
    const auto base = WireGuardConfig::parse(fixture("minimal.conf")).identity();
    EXPECT_EQ(base, "N4lFRKv2fyj-RmbulH6zxT63lwH7f0K0gzBY8TibDKY");

    const struct {
        const char* name;
        std::string text;
        bool same;
    } cases[] = {
        {"comments, blanks and spacing",
         "# x\n[Interface]\n\nPrivateKey=" + privateKey + " # k\n" +
             conf({{"PrivateKey", ""}}).substr(12),
         true},
        {"other DNS, MTU and addresses",
         conf({{"Address", "10.9.9.9/24"}, {"DNS", "9.9.9.9"}, {"MTU", "1280"}}), true},
        {"other routes, endpoint and keepalive",
         conf({}, {{"AllowedIPs", "10.0.0.0/8"},
                   {"Endpoint", "[2001:db8::1]:1"},
                   {"PresharedKey", presharedKey},
                   {"PersistentKeepalive", "5"}}),
         true},
        {"other private key", conf({{"PrivateKey", peerKey2}}), false},
        {"other peer key", conf({}, {{"PublicKey", peerKey2}}), false},
        {"an extra peer", peers(2), false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(WireGuardConfig::parse(c.text).identity() == base, c.same) << c.name;

    const auto twoPeers = [](const std::string& first, const std::string& second) {
        return conf({}, {{"PublicKey", first}}) + "[Peer]\nPublicKey = " + second +
               "\nAllowedIPs = 10.0.0.0/8\nEndpoint = a.example:1\n";
    };
    EXPECT_NE(WireGuardConfig::parse(twoPeers(peerKey1, peerKey2)).identity(),
              WireGuardConfig::parse(twoPeers(peerKey2, peerKey1)).identity());
}

// Pads a valid file with a comment line so that it is exactly `size` bytes long.
std::string padded(const std::string& text, std::size_t size, const std::string& filler = "x") {
    // The text must end in a newline, or the comment would join its last line. The filler loop
    // stops before it could overshoot, and single x bytes make up the rest. For example, with
    // two-byte filler the loop leaves the text one or two bytes short, and the append supplies
    // exactly that many.
    std::string out = text + "#";
    while (out.size() + filler.size() < size)
        out += filler;
    out.append(size - out.size(), 'x');
    return out;
}

// The limit is 65,536 bytes inclusive, counted in UTF-8, so a file of mostly two-byte letters
// passes at 65,535 bytes and fails at 65,538.
TEST(WireGuardConfig, SizeLimitCountsBytes) {
    EXPECT_NO_THROW(WireGuardConfig::parse(padded(conf(), 65536)));
    EXPECT_EQ(failure(padded(conf(), 65537)), tooLarge);
    // Cyrillic letters take two bytes each.
    const auto cyrillic = padded(conf(), 65535, "ж");
    EXPECT_EQ(cyrillic.size(), 65535u);
    EXPECT_NO_THROW(WireGuardConfig::parse(cyrillic));
    EXPECT_EQ(failure(padded(conf(), 65538, "ж")), tooLarge);
}

// A NUL anywhere gets the size message. Any sequence that is not well-formed UTF-8 gets the format
// message, even inside a comment: a stray continuation byte, a cut-off end, an overlong form, an
// encoded surrogate or a Latin-1 byte.
TEST(WireGuardConfig, RefusesNulAndBytesThatAreNotUtf8) {
    const struct {
        const char* name;
        std::string text;
        std::string message;
    } cases[] = {
        {"NUL in a comment", conf() + std::string("# a\0b\n", 6), tooLarge},
        {"NUL in a value", conf({{"DNS", std::string("1.1.1.1\0", 8)}}), tooLarge},
        {"stray continuation byte", conf() + "# \x80\n", badFormat},
        {"truncated sequence at the end", conf() + "# \xD0", badFormat},
        {"overlong slash", conf() + "# \xC0\xAF\n", badFormat},
        {"surrogate", conf() + "# \xED\xA0\x80\n", badFormat},
        {"Latin-1 text", conf() + "# caf\xE9\n", badFormat},
    };
    for (const auto& c : cases)
        EXPECT_EQ(failure(c.text), c.message) << c.name;
}

// The bytes of `text` (UTF-8) in UTF-16 with its byte-order mark, as Windows tools save files.
std::string utf16(const std::string& text, bool littleEndian) {
    // QString holds UTF-16, so each QChar is one code unit, and a character beyond the basic
    // plane, like the flag in the next test, comes out as a surrogate pair. The mark is written
    // first, in the chosen byte order.
    std::string out = littleEndian ? "\xFF\xFE" : "\xFE\xFF";
    const auto units = QString::fromStdString(text);
    for (const QChar unit : units) {
        const auto low = static_cast<char>(unit.unicode() & 0xFF);
        const auto high = static_cast<char>(unit.unicode() >> 8);
        out += littleEndian ? std::string{low, high} : std::string{high, low};
    }
    return out;
}

// A file saved with a byte-order mark reads as the same text without it.
TEST(WireGuardConfig, ReadsFilesSavedWithAByteOrderMark) {
    // A Cyrillic comment, four-byte characters and CR LF endings must all survive the UTF-16
    // decoding.
    const std::string windows = "# Туннель 🇩🇪\r\n" + conf({{"DNS", "1.1.1.1"}});
    const struct {
        const char* name;
        std::string bytes;
        std::string text;
    } cases[] = {
        {"UTF-8 with a mark", "\xEF\xBB\xBF" + conf(), conf()},
        {"UTF-16 little-endian", utf16(windows, true), windows},
        {"UTF-16 big-endian", utf16(windows, false), windows},
        {"UTF-16, a mark inside", utf16(conf() + "# \uFEFF\n", true), conf() + "# \uFEFF\n"},
        // The limit counts the text in UTF-8, without its mark.
        {"UTF-8 with a mark, 65536 bytes after it", "\xEF\xBB\xBF" + padded(conf(), 65536),
         padded(conf(), 65536)},
        {"UTF-16 of 65536 ASCII bytes", utf16(padded(conf(), 65536), true), padded(conf(), 65536)},
    };
    // The limit applies after the mark is removed and the text is converted to UTF-8. So 65,536
    // content bytes pass whether they follow a UTF-8 mark or arrive as 131,074 UTF-16 bytes.
    for (const auto& c : cases) {
        try {
            const auto config = WireGuardConfig::parse(c.bytes);
            EXPECT_EQ(config, WireGuardConfig::parse(c.text)) << c.name;
        } catch (const FormatError& error) {
            ADD_FAILURE() << c.name << ": " << error.what();
        }
    }
}

TEST(WireGuardConfig, RefusesMalformedUtf16AndTextOverTheLimitInUtf8) {
    // le is a valid little-endian file ending in a newline. Each case appends raw code units after
    // it, so the defect lands in a trailing comment line.
    const std::string le = utf16(conf(), true);
    const struct {
        const char* name;
        std::string bytes;
        std::string message;
    } cases[] = {
        {"unpaired high surrogate", le + std::string("#\0\x3D\xD8\n\0", 6), badFormat},
        {"unpaired low surrogate", le + std::string("#\0\x00\xDC\n\0", 6), badFormat},
        {"high surrogate at the end", le + std::string("\x3D\xD8", 2), badFormat},
        {"odd number of bytes", le + "#", badFormat},
        {"NUL character", le + std::string("#\0\0\0", 4), tooLarge},
        {"65537 ASCII bytes", utf16(padded(conf(), 65537), true), tooLarge},
        // Under the limit in UTF-16 bytes, over it in UTF-8: each character takes three.
        {"three-byte characters", utf16(padded(conf(), 65538, "日"), true), tooLarge},
        {"two marks", "\xEF\xBB\xBF\xEF\xBB\xBF" + conf(), badFormat},
        // Without a mark, UTF-16 is not told from bytes; its NULs refuse it.
        {"UTF-16 without a mark", utf16(conf(), true).substr(2), tooLarge},
    };
    for (const auto& c : cases)
        EXPECT_EQ(failure(c.bytes), c.message) << c.name;
    // The three-byte-character file is under 65,536 bytes as UTF-16 yet 65,538 bytes in UTF-8, so
    // the refusal shows the limit is applied after conversion.
    EXPECT_LT(utf16(padded(conf(), 65538, "日"), true).size(), 65536u);
}

// Rendering puts blanks around "=" and a blank line between sections, so a compact file can be
// within the limit while its rendered text is not. That text could never be parsed again.
TEST(WireGuardConfig, RefusesAFileWhoseRenderedTextExceedsTheLimit) {
    // About 65,000 characters of routes keep the canonical text just under the limit, so padding
    // the file to exactly 65,536 bytes adds only a comment line.
    std::string routes = "10.0.0.0/32";
    while (routes.size() < 65000)
        routes += ",10.0.0.0/32";

    const auto canonical =
        WireGuardConfig::parse(conf({}, {{"AllowedIPs", routes}})).canonicalText();
    ASSERT_LT(canonical.size(), 65536u);
    const auto atLimit = padded(canonical, 65536);
    const auto config = WireGuardConfig::parse(atLimit);
    // Rendering drops the padding comment, so the canonical text keeps its size and still parses
    // back.
    EXPECT_EQ(config.canonicalText().size(), canonical.size());
    expectRoundTrip(config);

    // Content written without blanks: within the limit, but every "=" gains two blanks and
    // every section a blank line when rendered.
    std::string compact = "[Interface]\nPrivateKey=" + privateKey + "\nAddress=10.0.0.2/32\n";
    // The loop adds 31 peers with the second key, then the last peer carries the first key, making
    // 32 peers in all, each written without blanks. The final AllowedIPs then grows 12 bytes at a
    // time, ending above 65,524 bytes and at most 65,536.
    for (int n = 1; n < 32; ++n)
        compact +=
            "[Peer]\nPublicKey=" + peerKey2 + "\nEndpoint=a.example:1\nAllowedIPs=10.0.0.0/8\n";
    compact += "[Peer]\nPublicKey=" + peerKey1 + "\nEndpoint=a.example:1\nAllowedIPs=10.0.0.0/32";
    while (compact.size() + 12 <= 65536)
        compact += ",10.0.0.0/32";
    ASSERT_GT(compact.size(), 65500u);
    // The 98 "=" signs alone gain at least 196 bytes of blanks when rendered, before the blank
    // lines between sections. The canonical text would therefore pass 65,536, and parse refuses a
    // file whose own bytes fit.
    EXPECT_EQ(failure(compact), tooLarge);
}

} // namespace
} // namespace lumivane
