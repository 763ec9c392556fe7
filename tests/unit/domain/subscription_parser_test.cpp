/*
 * Checks the subscription parser against whole subscriptions, single links and parsed JSON
 * outbounds, comparing either the nodes it returns or the exact message of the FormatError it
 * throws. Most tests are tables of input and expected outcome run through outcome(), which turns a
 * thrown FormatError into its message and a normal return into "ok", so success and every failure
 * kind share one comparison. Three entry points are exercised: parseSubscription for raw text,
 * Node::parse for one link and nodesFromXray for one outbound plus optional remarks. Fixture files
 * are read from the directory named by the LUMIVANE_TEST_FIXTURES macro.
 */
#include "domain/subscription_parser.h"

#include "common/base64.h"
#include "common/errors.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>

namespace lumivane {
namespace {

namespace m = subscription_messages;

// A well-formed UUID used as the user id everywhere; the NodeParse table alters single characters
// of it to get ids that must be rejected.
constexpr const char* id = "b831381d-6324-4d53-ad4f-8cda48b30811";

// Appends `rest` to a fixed valid link, so a case adds a query, a fragment or extra text without
// repeating the prefix; link(":443") yields a second port part, example.com:443:443.
std::string link(const std::string& rest = "") {
    return std::string("vless://") + id + "@example.com:443" + rest;
}

// Binary mode keeps CR bytes and UTF-8 exactly as stored; a missing file fails the test through
// EXPECT_TRUE but still returns an empty string so the rest of the test runs.
std::string fixture(const std::string& name) {
    const auto path = std::filesystem::path(LUMIVANE_TEST_FIXTURES) / "subscriptions" / name;
    std::ifstream stream(path, std::ios::binary);
    EXPECT_TRUE(stream) << path;
    return {std::istreambuf_iterator<char>(stream), std::istreambuf_iterator<char>()};
}

// The message of the format error `run` throws, or "ok".
std::string outcome(const std::function<void()>& run) {
    try {
        run();
    } catch (const FormatError& error) {
        // Only FormatError is caught; any other exception escapes and fails the test, so an
        // unexpected exception type can never pass as a matching message.
        return error.what();
    }
    return "ok";
}

std::string subscriptionOutcome(const std::string& text) {
    return outcome([&] { parseSubscription(text); });
}

// The separator goes only between copies: repeated("a", 3, ",") gives "a,a,a", and times 0 gives
// an empty string.
std::string repeated(const std::string& line, int times, const std::string& separator = "\n") {
    std::string out;
    for (int i = 0; i < times; ++i)
        out += (i ? separator : "") + line;
    return out;
}

std::string base64Of(const std::string& text) {
    return base64::encode(text);
}

// Each row pairs a whole subscription with the one message it must fail with; rows are grouped by
// message, from size and format through JSON syntax and shape to server counts and single bad
// lines.
TEST(ParseSubscription, MessagesForWholeSubscriptions) {
    // One outbound with a single user, hence one node; 501 copies in an array give 501 nodes.
    const std::string vlessOutbound =
        R"({"protocol":"vless","settings":{"vnext":[{"address":"a","port":1,"users":[{"id":")" +
        std::string(id) + R"("}]}]}})";
    // 300 users in one outbound, so two of these make 600 nodes, past the 500-node limit even
    // though the array holds only two elements.
    const std::string manyUsers =
        R"({"protocol":"vless","settings":{"vnext":[{"address":"a","port":1,"users":[)" +
        repeated(R"({"id":")" + std::string(id) + R"("})", 300, ",") + "]}]}}";
    // Two users, so 499 link strings plus this outbound total 501 nodes, showing links and
    // outbound users count against the same limit.
    const std::string twoUsers =
        R"({"protocol":"vless","settings":{"vnext":[{"address":"a","port":1,"users":[)" +
        repeated(R"({"id":")" + std::string(id) + R"("})", 2, ",") + "]}]}}";
    // The first row is 2,097,153 spaces, one character over the size limit that
    // LimitsCountCharactersNotBytes pins at 2,097,152.
    const std::pair<std::string, const char*> cases[] = {
        {std::string(2'097'153, ' '), m::tooLarge},
        {"https://example.com/sub", m::unknownFormat},
        {"просто слова", m::unknownFormat},
        {"hello world", m::unknownFormat},
        {"VLESS://" + std::string(id) + "@example.com:443",
         m::unknownFormat},                       // prefixes are case-sensitive
        {base64Of("\xff\xfe"), m::unknownFormat}, // Base64, not of UTF-8
        {"QQ=x", m::unknownFormat},
        {"{", m::badJson},
        {"[1,]", m::badJson},
        {"[\"\xff\"]", m::badJson},
        {std::string(200, '[') + std::string(200, ']'), m::badJson}, // nested past any real config
        // Members that never reach a node are still checked as JSON.
        {R"({"routing":{"rules":[1,]},"outbounds":[]})", m::badJson},
        {"[{\"dns\":\"\xff\"}]", m::badJson},
        {R"({"inbounds":)" + std::string(200, '[') + std::string(200, ']') + "}", m::badJson},
        {"[1]", m::unsupportedJson},
        {"[null]", m::unsupportedJson},
        {R"(["ss://abc"])", m::unsupportedJson},
        {"[\" " + link() + "\"]", m::unsupportedJson},
        {R"([{"outbounds":[{"protocol":"freedom"},"vless",{"protocol":"VLESS"}]}])",
         m::noVlessInJson},
        {"{}", m::noVlessInJson},
        {R"({"outbounds":{"protocol":"vless"}})",
         m::noVlessInJson}, // not a list: the object is the outbound
        {"", m::noServers},
        {" \r\n\t ", m::noServers},
        {"[]", m::noServers},
        {base64Of("\r\n\r\n"), m::noServers},
        {repeated(link(), 501), m::tooManyServers},
        {"[" + repeated("\"not even a link\"", 501, ",") + "]", m::tooManyServers},
        {"[" + repeated(vlessOutbound, 501, ",") + "]", m::tooManyServers},
        {"[" + manyUsers + "," + manyUsers + "]", m::tooManyServers},
        {"[" + repeated("\"" + link() + "\"", 499, ",") + "," + twoUsers + "]", m::tooManyServers},
        {repeated(link(), 500) + "\nvless://broken", m::badLink}, // the bad line's own error wins
        {link() + "\n" + link(":443"), "Некорректная ссылка: неверный порт"},
        {link() + "\n# a comment", "Некорректная ссылка: нет схемы"}, // no comment lines
    };
    // The trace is cut to 200 characters because several inputs are megabytes long.
    for (const auto& [text, message] : cases)
        EXPECT_EQ(subscriptionOutcome(text), message) << text.substr(0, 200);
}

// The size limit is applied to characters rather than bytes, and a subscription of exactly the
// limit is still accepted.
TEST(ParseSubscription, LimitsCountCharactersNotBytes) {
    // 1,048,577 two-byte characters are more bytes than the limit but fewer characters.
    std::string text;
    // 1,048,577 two-byte characters are 2,097,154 bytes but only 1,048,577 characters, so the
    // input gets past the size check and fails only as an unknown format.
    for (int i = 0; i < 1'048'577; ++i)
        text += "Ж";
    EXPECT_EQ(subscriptionOutcome(text), m::unknownFormat);
    EXPECT_EQ(subscriptionOutcome(repeated(link(), 500)), "ok");
    // Pads one link with spaces to exactly 2,097,152 characters; trailing spaces are trimmed, so
    // it parses, while one more space crosses the limit.
    const auto padded = link() + std::string(2'097'152 - link().size(), ' ');
    EXPECT_EQ(subscriptionOutcome(padded), "ok");
    EXPECT_EQ(subscriptionOutcome(padded + " "), m::tooLarge);
}

// Each row is text the parser must accept, with the node names expected in order; whitespace,
// Base64 wrapping and mixed JSON arrays are all tolerated.
TEST(ParseSubscription, AcceptedForms) {
    const auto twoLinks = link("#one") + "\n" + link("#two");
    std::string urlSafe =
        base64::encode(twoLinks, base64::Alphabet::UrlSafe, base64::Padding::None);
    // Inserts a line break, a space and a no-break space into the unpadded URL-safe Base64 text,
    // so decoding must skip such characters anywhere inside it.
    urlSafe.insert(20, "\r\n \xC2\xA0"); // wrapped, with a no-break space
    // The upper-case scheme row is accepted because it sits inside Base64 and Node::parse ignores
    // scheme case, whereas the same plain text at top level is an unknown format; the last row
    // mixes a link string and a whole config object in one array.
    const std::pair<std::string, std::vector<std::string>> cases[] = {
        {"\xEF\xBB\xBF  " + link("#one"), {"one"}},
        {"\xE2\x80\x83" + link("#one") + "\xC2\xA0", {"one"}}, // Unicode spaces trimmed too
        {link("#one") + "\r\n\r\n  \r" + link("#two") + "\n", {"one", "two"}},
        {urlSafe, {"one", "two"}},
        {base64Of("VLESS://" + std::string(id) + "@host.example:1"), {"host.example"}},
        {base64Of("  [\"" + link("#one") + "\"]"), {"one"}},
        {"[\"" + link("#one") + "\"," + fixture("xray-config.json") + "]", {"one", "Нидерланды"}},
    };
    for (const auto& [text, names] : cases) {
        std::vector<std::string> got;
        for (const auto& node : parseSubscription(text))
            got.push_back(node.name());
        EXPECT_EQ(got, names) << text;
    }
}

// The Base64 fixture must decode to nodes equal to those of the plain links fixture; nodes from
// links carry no stored outbound, while those from JSON configs do.
TEST(ParseSubscription, Fixtures) {
    const auto links = parseSubscription(fixture("links.txt"));
    ASSERT_EQ(links.size(), 4u);
    EXPECT_EQ(links[0].name(), "Сервер 1");
    EXPECT_EQ(links[2].name(), "2001:db8::1");
    EXPECT_EQ(parseSubscription(fixture("base64.txt")), links);

    const auto config = parseSubscription(fixture("xray-config.json"));
    ASSERT_EQ(config.size(), 1u);
    EXPECT_EQ(config[0].name(), "Нидерланды");
    EXPECT_TRUE(config[0].storedOutbound());

    const auto mixed = parseSubscription(fixture("xray-array.json"));
    ASSERT_EQ(mixed.size(), 3u);
    EXPECT_FALSE(mixed[0].storedOutbound());
    EXPECT_EQ(mixed[1].name(), "WS через CDN"); // "remark" when there is no "remarks"
    EXPECT_EQ(mixed[2].name(), "Без шифрования");
}

// Each row puts keys ahead of one outbound whose address is a.example.
TEST(ParseSubscription, RemarksFallBackFromRemarksToRemarkToName) {
    const std::string outbound =
        R"("outbounds":[{"protocol":"vless","settings":{"vnext":[{"address":"a.example","port":1,"users":[{"id":")" +
        std::string(id) + R"("}]}]}}])";
    // A null value is skipped as if absent, but a present non-text value ends the search, so
    // "remarks":5 falls to the address without trying "remark".
    const std::pair<std::string, std::string> cases[] = {
        {R"("remarks":"R","remark":"S","name":"N",)", "R"},
        {R"("remarks":null,"remark":"S","name":"N",)", "S"},
        {R"("remark":null,"name":"N",)", "N"},
        {R"("remarks":5,"remark":"S",)", "a.example"}, // present but not text: the address
        {"", "a.example"},
    };
    for (const auto& [keys, name] : cases)
        EXPECT_EQ(parseSubscription("{" + keys + outbound + "}").at(0).name(), name) << keys;
}

// Port must be a number from 1 to 65535, with leading zeros allowed; the id must be 36 hex digits
// with dashes, in either case; the scheme is matched without case, but transport and security
// values only in lower case.
TEST(NodeParse, Messages) {
    // An empty parameter counts as not given, the first of repeated parameters wins, and REALITY
    // needs a non-empty pbk plus a non-empty sni or serverName; "vless:" without slashes is a bad
    // link rather than another scheme.
    const std::pair<std::string, const char*> cases[] = {
        {"ss://YWVz@example.com:443", m::notVless},
        {"https://example.com:443", m::notVless},
        {"example.com", "Некорректная ссылка: нет схемы"},
        {std::string("vless://") + id + "@два слова:443",
         "Некорректная ссылка: недопустимый символ"},
        {link("#\xD0"), "Некорректная ссылка: недопустимый символ"},
        {link("#%FF"), "Некорректная ссылка: неверная процентная кодировка"},
        {std::string("vless://") + id + "@example.com", m::badLink},
        {std::string("vless://") + id + "@example.com:", m::badLink},
        {std::string("vless://") + id + "@example.com:0", m::badLink},
        {std::string("vless://") + id + "@example.com:65536", m::badLink},
        {std::string("vless://") + id + "@example.com:70000", m::badLink},
        {std::string("vless://") + id + "@:443", m::badLink},
        {"vless://example.com:443", m::badLink},
        {"vless://b831381d-6324-4d53-ad4f-8cda48b3081@example.com:443", m::badLink},
        {"vless://b831381d-6324-4d53-ad4f-8cda48b30811x@example.com:443", m::badLink},
        {"vless://b831381d_6324-4d53-ad4f-8cda48b30811@example.com:443", m::badLink},
        {"vless://g831381d-6324-4d53-ad4f-8cda48b30811@example.com:443", m::badLink},
        {std::string("vless:") + id + "@example.com:443", m::badLink},
        {link("?type=kcp"), m::unsupportedTransport},
        {link("?type=quic"), m::unsupportedTransport},
        {link("?type=WS"), m::unsupportedTransport},
        {link("?security=xtls"), m::unsupportedTransport},
        {link("?security=reality&sni=a"), m::realityLinkIncomplete},
        {link("?security=reality&pbk=k"), m::realityLinkIncomplete},
        {link("?security=reality&pbk=k&sni=&serverName="), m::realityLinkIncomplete},
        {link("?security=reality&pbk=&sni=a"), m::realityLinkIncomplete},
        {link("?allowInsecure=1"), m::insecureTls},
        {link("?security=tls&insecure=true"), m::insecureTls},
        {link("?security=reality&pbk=k&sni=a&allowInsecure=true"), m::insecureTls},
        {link("?security=reality&pbk=k&serverName=a"), "ok"},
        {link("?allowInsecure=0&insecure=false"), "ok"},
        {link("?allowInsecure=TRUE"), "ok"},
        {link("?type=raw"), "ok"},
        {link("?type=&security=&allowInsecure="), "ok"}, // empty means not given
        {link("?security=reality&pbk=k&sni=&serverName=a"), "ok"},
        {link("?type=tcp&security=none"), "ok"},
        {link("?type=ws&security=tls"), "ok"},
        {link("?type=grpc"), "ok"},
        {link("?type=xhttp"), "ok"},
        {link("?type=httpupgrade"), "ok"},
        {link("?type=tcp&type=kcp"), "ok"}, // the first of repeated parameters counts
        {std::string("VLess://") + id + "@example.com:443", "ok"},
        {std::string("vless://") + id + "@example.com:0443", "ok"},
        {std::string("vless://") + "B831381D-6324-4D53-AD4F-8CDA48B30811@[::1]:1", "ok"},
    };
    // Node::parse is run purely for its error; the node it returns is discarded.
    for (const auto& [text, message] : cases)
        EXPECT_EQ(outcome([&] { Node::parse(text); }), message) << text;
}

// The node's URI is the trimmed link with its fragment re-encoded, and its name is the decoded
// fragment or, if that is empty, the decoded host.
TEST(NodeParse, UriIsTheTrimmedLinkAndNameTheFragmentElseTheHost) {
    // Spaces and Cyrillic in a fragment become percent escapes and a lone "%" becomes %25; "+"
    // stays a plus; a percent-encoded host is decoded for the name; IPv6 brackets are dropped from
    // the name but letter case is kept.
    const std::tuple<std::string, std::string, std::string> cases[] = {
        {" \t" + link("#%D0%A1%D0%B5%D1%80%D0%B2%D0%B5%D1%80") + "\r\n",
         link("#%D0%A1%D0%B5%D1%80%D0%B2%D0%B5%D1%80"), "Сервер"},
        {link(), link(), "example.com"},
        {link("?type=ws#"), link("?type=ws#"), "example.com"},
        {link("#a+b%20c"), link("#a+b%20c"), "a+b c"},
        {" " + link("?sni=a#два слова "),
         link("?sni=a#%D0%B4%D0%B2%D0%B0%20%D1%81%D0%BB%D0%BE%D0%B2%D0%B0"), "два слова"},
        {"VLESS://" + std::string(id) + "@example.com:443#50%", link("#50%25"), "50%"},
        {std::string("vless://") + id + "@%D1%85%D0%BE%D1%81%D1%82:1", "", "хост"},
        {std::string("vless://") + id + "@[2001:DB8::1]:1", "", "2001:DB8::1"},
    };
    for (const auto& [text, uri, name] : cases) {
        const auto node = Node::parse(text);
        // An empty expected URI in the table means the input itself is already in canonical form.
        EXPECT_EQ(node.uri(), uri.empty() ? text : uri);
        EXPECT_EQ(node.name(), name);
        EXPECT_FALSE(node.storedOutbound());
    }
}

// An outbound with `stream` as its "streamSettings" and one server.
Json outboundWith(const Json& stream, const Json& users = Json::array({{{"id", id}}})) {
    Json outbound = Json::parse(
        R"({"protocol":"vless","settings":{"vnext":[{"address":"a.example","port":443}]}})");
    // Users are set after parsing so callers can substitute malformed users values.
    outbound["settings"]["vnext"][0]["users"] = users;
    // A discarded value means no streamSettings key at all; a null Json would still be stored as a
    // key with a null value.
    if (!stream.is_discarded())
        outbound["streamSettings"] = stream;
    return outbound;
}

// Each row is one outbound given straight to nodesFromXray, bypassing text parsing, so only the
// outbound's shape and values are judged.
TEST(NodesFromXray, Messages) {
    // The discarded sentinel that tells outboundWith to leave streamSettings out.
    const auto none = Json(Json::value_t::discarded);
    // The helpers build, respectively, a raw outbound, an outbound with given stream settings, one
    // with a given users value, and one whose first server entry has keys merged over it by
    // update, replacing address, port or users.
    const auto outbound = [&](const char* text) { return Json::parse(text); };
    const auto stream = [&](const char* text) { return outboundWith(Json::parse(text)); };
    const auto users = [&](const char* text) { return outboundWith(none, Json::parse(text)); };
    const auto entry = [&](const char* text) {
        auto o = outboundWith(none);
        o["settings"]["vnext"][0].update(Json::parse(text));
        return o;
    };
    // allowInsecure rejects true, "true", 1 and 1.0 but accepts "1" and 0; null network or
    // security counts as absent; REALITY needs a non-empty serverName and a usable key, where an
    // empty publicKey fails even with a password but a null one lets the password stand; the port
    // must be an integer from 1 to 65535.
    const std::pair<Json, const char*> cases[] = {
        {outbound(R"({"protocol":"vless"})"), m::badJsonServer},
        {outbound(R"({"settings":[]})"), m::badJsonServer},
        {outbound(R"({"settings":{"vnext":{}}})"), m::badJsonServer},
        {outbound(R"({"settings":{"vnext":[]}})"), m::badJsonServer},
        {stream(R"("tls")"), m::badJsonServer},
        {stream(R"([])"), m::badJsonServer},
        {stream(R"({"security":"xtls"})"), m::unsupportedJsonTransport},
        {stream(R"({"network":"kcp"})"), m::unsupportedJsonTransport},
        {stream(R"({"network":5})"), m::unsupportedJsonTransport},
        {stream(R"({"network":null,"security":null})"), "ok"},
        {stream(R"({"tlsSettings":"x"})"), m::badJsonServer},
        {stream(R"({"realitySettings":[]})"), m::badJsonServer},
        {stream(R"({"tlsSettings":{"allowInsecure":true}})"), m::insecureTls},
        {stream(R"({"tlsSettings":{"allowInsecure":"true"}})"), m::insecureTls},
        {stream(R"({"tlsSettings":{"allowInsecure":1}})"), m::insecureTls},
        {stream(R"({"tlsSettings":{"allowInsecure":1.0}})"), m::insecureTls},
        {stream(R"({"realitySettings":{"allowInsecure":true}})"), m::insecureTls},
        {stream(R"({"tlsSettings":{"allowInsecure":false},"realitySettings":null})"), "ok"},
        {stream(R"({"tlsSettings":{"allowInsecure":"1"}})"), "ok"},
        {stream(R"({"tlsSettings":{"allowInsecure":0}})"), "ok"},
        {stream(R"({"security":"reality"})"), m::realityJsonIncomplete},
        {stream(R"({"security":"reality","realitySettings":{"publicKey":"k"}})"),
         m::realityJsonIncomplete},
        {stream(R"({"security":"reality","realitySettings":{"serverName":"","publicKey":"k"}})"),
         m::realityJsonIncomplete},
        {stream(R"({"security":"reality","realitySettings":{"serverName":"s"}})"),
         m::realityJsonIncomplete},
        {stream(
             R"({"security":"reality","realitySettings":{"serverName":"s","publicKey":"","password":"p"}})"),
         m::realityJsonIncomplete},
        {stream(R"({"security":"reality","realitySettings":{"serverName":"s","publicKey":5}})"),
         m::realityJsonIncomplete},
        {stream(
             R"({"security":"reality","realitySettings":{"serverName":"s","publicKey":null,"password":"p"}})"),
         "ok"},
        {entry(R"({"address":"  "})"), m::badJsonServer},
        {entry(R"({"address":5})"), m::badJsonServer},
        {entry(R"({"port":"443"})"), m::badJsonServer},
        {entry(R"({"port":443.0})"), m::badJsonServer},
        {entry(R"({"port":0})"), m::badJsonServer},
        {entry(R"({"port":-1})"), m::badJsonServer},
        {entry(R"({"port":65536})"), m::badJsonServer},
        {entry(R"({"port":65535})"), "ok"},
        {entry(R"({"users":{}})"), m::badJsonServer},
        {entry(R"({"users":null})"), m::badJsonServer},
        {entry(R"({"users":[]})"), m::badJsonServer}, // no node at all
        {users(R"([5])"), m::badJsonServer},
        {users(R"([{"id":"not-a-uuid"}])"), m::badJsonServer},
        {users(R"([{"id":null}])"), m::badJsonServer},
        {users(R"([{"id":"b831381d-6324-4d53-ad4f-8cda48b30811","encryption":5}])"),
         m::badJsonServer},
        {users(R"([{"id":"b831381d-6324-4d53-ad4f-8cda48b30811","flow":false}])"),
         m::badJsonServer},
        {users(R"([{"id":"b831381d-6324-4d53-ad4f-8cda48b30811","flow":null,"encryption":null}])"),
         "ok"},
    };
    // nullptr stands for no remarks being passed in.
    for (const auto& [value, message] : cases)
        EXPECT_EQ(outcome([&] { nodesFromXray(value, nullptr); }), message) << value.dump();
}

// Three, zero and three users give six nodes; the server entry with no users is passed over here,
// since other entries yield nodes, unlike the single empty entry in the Messages table.
TEST(NodesFromXray, OneNodePerUserEachWithTheNormalisedStream) {
    const auto outbound = Json::parse(R"({
      "tag": "mine", "protocol": "vless",
      "settings": {"vnext": [
        {"address": "one.example", "port": 443, "users": [
          {"id": "b831381d-6324-4d53-ad4f-8cda48b30811", "flow": "xtls-rprx-vision", "level": 0},
          {"id": "0c5fa2f3-9a42-4d6a-9e7b-2b4d6c1e8f30", "encryption": "mlkem768x25519plus.x"},
          {"id": "7f1d2c3b-4a5e-4f60-8b9a-0c1d2e3f4a5b", "flow": null}]},
        {"address": "skipped.example", "port": 1, "users": []},
        {"address": " two.example ", "port": 8443, "users": [
          {"id": "a1b2c3d4-e5f6-4a1b-8c2d-3e4f5a6b7c8d"},
          {"id": "a1b2c3d4-e5f6-4a1b-8c2d-3e4f5a6b7c8e"},
          {"id": "a1b2c3d4-e5f6-4a1b-8c2d-3e4f5a6b7c8f"}]}]},
      "streamSettings": {"wsSettings": {"path": "/ws", "extra": [1]}, "sockopt": {"mark": 1},
                         "security": "tls", "finalmask": true, "tlsSettings": {"serverName": "s"},
                         "network": "ws", "grpcSettings": null}
    })");
    // nullptr means the outbound's own names are used.
    const auto nodes = nodesFromXray(outbound, nullptr);
    ASSERT_EQ(nodes.size(), 6u);
    // The expected stream keeps network, security and the settings block of each in that order,
    // drops sockopt, finalmask and the null grpcSettings, and keeps wsSettings whole, including
    // its unknown "extra" key.
    const auto stream = R"({"network":"ws","security":"tls","tlsSettings":{"serverName":"s"},)"
                        R"("wsSettings":{"path":"/ws","extra":[1]}})";
    for (const auto& node : nodes)
        EXPECT_EQ((*node.storedOutbound())["streamSettings"].dump(), stream);
    // The stored outbound has its tag replaced by "proxy", the user's level dropped and encryption
    // filled in as "none" when absent.
    EXPECT_EQ(
        nodes[0].storedOutbound()->dump(),
        R"({"tag":"proxy","protocol":"vless","settings":{"vnext":[{"address":"one.example",)"
        R"("port":443,"users":[{"id":"b831381d-6324-4d53-ad4f-8cda48b30811","encryption":"none",)"
        R"("flow":"xtls-rprx-vision"}]}]},"streamSettings":)" +
            std::string(stream) + "}");
    EXPECT_EQ(
        (*nodes[1].storedOutbound())["settings"]["vnext"][0]["users"][0].dump(),
        R"({"id":"0c5fa2f3-9a42-4d6a-9e7b-2b4d6c1e8f30","encryption":"mlkem768x25519plus.x"})");
    // A null flow is omitted rather than stored as null.
    EXPECT_FALSE((*nodes[2].storedOutbound())["settings"]["vnext"][0]["users"][0].contains("flow"));
    // The address is kept untrimmed in the name and stored outbound, and percent-encoded with its
    // spaces in the rebuilt link.
    EXPECT_EQ(nodes[3].name(), " two.example ");
    EXPECT_EQ((*nodes[3].storedOutbound())["settings"]["vnext"][0]["address"], " two.example ");
    EXPECT_EQ(nodes[3].uri(), "vless://a1b2c3d4-e5f6-4a1b-8c2d-3e4f5a6b7c8d@%20two.example%20:8443"
                              "#%20two.example%20");
}

// Remarks passed in are trimmed and win; blank or non-text remarks fall back to the outbound's own
// remarks, taken untrimmed, and without either the name is the address.
TEST(NodesFromXray, NamesAndRebuiltLinks) {
    const auto withRemarks = [](Json outbound, const char* own) {
        if (own)
            outbound["remarks"] = own;
        return outbound;
    };
    const auto base = outboundWith(Json(Json::value_t::discarded));
    const std::tuple<Json, Json, std::string> cases[] = {
        {withRemarks(base, "own"), "  Мой сервер  ", "Мой сервер"},
        {withRemarks(base, "own"), " \t", "own"},
        {withRemarks(base, "own"), 5, "own"},
        {withRemarks(base, ""), nullptr, ""}, // the outbound's own remarks are taken as they are
        {withRemarks(base, nullptr), nullptr, "a.example"},
    };
    // Every rebuilt link must parse back with the same name, except that an empty name reads back
    // as the host because an empty fragment names nothing.
    for (const auto& [outbound, remarks, name] : cases) {
        const auto nodes = nodesFromXray(outbound, remarks);
        ASSERT_EQ(nodes.size(), 1u);
        EXPECT_EQ(nodes[0].name(), name) << remarks;
        // The rebuilt link reads back as the same server with the same name.
        const auto reread = Node::parse(nodes[0].uri());
        EXPECT_EQ(reread.name(), name.empty() ? "a.example" : name);
    }
    // A "#" in the name is escaped as %23 along with the Cyrillic letters and space.
    EXPECT_EQ(nodesFromXray(base, "Мой #1").at(0).uri(),
              std::string("vless://") + id + "@a.example:443#%D0%9C%D0%BE%D0%B9%20%231");
    // An IPv6 address is bracketed in the link's authority but left bare in its fragment.
    auto ipv6 = base;
    ipv6["settings"]["vnext"][0]["address"] = "2001:db8::1";
    EXPECT_EQ(nodesFromXray(ipv6, nullptr).at(0).uri(),
              std::string("vless://") + id + "@[2001:db8::1]:443#2001:db8::1");
}

TEST(ParseSubscription, CopiesOfSharedStreamSettingsAreBounded) {
    // Each node carries its own copy of the outbound's stream settings; 500 users sharing
    // 40 KB of settings would need 20 MB of copies from 40 KB of text.
    const auto subscription = [](int users, std::size_t settingsSize) {
        Json outbound =
            outboundWith(Json{{"wsSettings", {{"path", std::string(settingsSize, 'p')}}}});
        auto& list = outbound["settings"]["vnext"][0]["users"];
        for (int i = 1; i < users; ++i)
            list.push_back(list[0]);
        return outbound.dump();
    };
    // 500 users times 40,000 characters of path is 20,000,000 characters of copies and fails
    // through both entry points, while 300 times 50,000, 15,000,000, passes; the limit lies
    // between the two.
    EXPECT_EQ(subscriptionOutcome(subscription(500, 40'000)), m::tooLarge);
    EXPECT_EQ(outcome([&] { nodesFromXray(Json::parse(subscription(500, 40'000)), nullptr); }),
              m::tooLarge);
    EXPECT_EQ(subscriptionOutcome(subscription(300, 50'000)), "ok");
    // The budget is the whole subscription's, not each outbound's.
    const auto half = subscription(250, 40'000);
    // Two outbounds of 250 users each again total 20,000,000 characters, so the copies are counted
    // across the whole subscription.
    EXPECT_EQ(subscriptionOutcome("[" + half + "," + half + "]"), m::tooLarge);
}

// The limit is 500 nodes: 501 users fail, and removing one leaves exactly 500.
TEST(NodesFromXray, StopsAtTheFiveHundredAndFirstNode) {
    Json users = Json::array();
    for (int i = 0; i < 501; ++i)
        users.push_back({{"id", id}});
    EXPECT_EQ(outcome([&] {
                  nodesFromXray(outboundWith(Json(Json::value_t::discarded), users), nullptr);
              }),
              m::tooManyServers);
    users.erase(users.begin());
    EXPECT_EQ(nodesFromXray(outboundWith(Json(Json::value_t::discarded), users), nullptr).size(),
              500u);
}

// Text pieces rather than Json values: a Json value cannot hold a key twice.
std::string outboundText(const std::string& address, const std::string& before = "",
                         const std::string& after = "", const std::string& settings = "") {
    // `before` lands right after the protocol key, `settings` at the start of the settings object
    // and `after` after it, so a case can repeat any of these keys.
    return R"({"protocol":"vless",)" + before + R"("settings":{)" + settings +
           R"("vnext":[{"address":")" + address + R"(","port":443,"users":[{"id":")" + id +
           R"("}]}]})" + after + "}";
}

// A key given twice counts with its last value, wherever the keys are kept or left out, and a
// key that is left out the first time is not kept by its repeat either.
TEST(ParseSubscription, RepeatedKeysTakeTheLastValue) {
    // Returns the address stored in the first node's outbound, which shows which copy of a
    // repeated key was kept.
    const auto addressOf = [](const std::string& text) {
        const auto nodes = parseSubscription(text);
        return (*nodes.at(0).storedOutbound())["settings"]["vnext"][0]["address"]
            .get<std::string>();
    };
    // A second settings replaces the first; freedom then vless makes the outbound VLESS; a second
    // outbounds list replaces the first; a repeated mux key does not disturb the rest.
    const std::pair<std::string, std::string> cases[] = {
        {outboundText("one.example", "",
                      R"(,"settings":{"vnext":[{"address":"two.example",)"
                      R"("port":443,"users":[{"id":")" +
                          std::string(id) + R"("}]}]})"),
         "two.example"},
        {R"({"protocol":"freedom",)" + outboundText("one.example").substr(1), "one.example"},
        {R"({"outbounds":[)" + outboundText("one.example") + R"(],"outbounds":[)" +
             outboundText("two.example") + "]}",
         "two.example"},
        {R"({"outbounds":[)" + outboundText("one.example", R"("mux":1,"mux":2,)") + "]}",
         "one.example"},
    };
    for (const auto& [text, address] : cases)
        EXPECT_EQ(addressOf(text), address) << text;

    // Here the last protocol is freedom, so no VLESS outbound remains.
    EXPECT_EQ(subscriptionOutcome(outboundText("one.example", "", R"(,"protocol":"freedom")")),
              m::noVlessInJson);
    // The top-level remarks given twice name the node after its last value even though the
    // outbounds list lies between them.
    const auto named = parseSubscription(R"({"remarks":"first","outbounds":[)" +
                                         outboundText("one.example") + R"(],"remarks":"last"})");
    EXPECT_EQ(named.at(0).name(), "last");
}

// Objects of many keys anywhere in a subscription: kept ones arrive whole and in order, left
// out ones do not disturb the rest.
TEST(ParseSubscription, ReadsObjectsOfManyKeys) {
    // 30,000 extra keys are placed at top level, before the protocol, inside settings and inside
    // tlsSettings, so both discarded and kept objects are wide.
    constexpr int count = 30000;
    std::string wide;
    for (int i = 0; i < count; ++i)
        wide += "\"x" + std::to_string(i) + "\":" + std::to_string(i) + ",";
    const std::string tls = R"("streamSettings":{"security":"tls","tlsSettings":{)" + wide +
                            R"("serverName":"s.example"}})";
    const std::string text = R"({)" + wide + R"("outbounds":[)" +
                             outboundText("one.example", wide, "," + tls, wide) + "]}";
    const auto nodes = parseSubscription(text);
    ASSERT_EQ(nodes.size(), 1u);
    const Json& outbound = *nodes[0].storedOutbound();
    EXPECT_EQ(outbound["settings"]["vnext"][0]["address"], "one.example");
    const Json& kept = outbound["streamSettings"]["tlsSettings"];
    // tlsSettings must hold all 30,000 numbered keys plus serverName, 30,001 in all.
    ASSERT_EQ(kept.size(), static_cast<std::size_t>(count + 1));
    int expected = 0;
    // Keys must come back in insertion order, x0 with 0 up to x29999, followed by serverName last.
    for (const auto& [key, value] : kept.items()) {
        if (expected == count) {
            EXPECT_EQ(key, "serverName");
            break;
        }
        EXPECT_EQ(key, "x" + std::to_string(expected));
        EXPECT_EQ(value, expected);
        ++expected;
    }
}

} // namespace
} // namespace lumivane
