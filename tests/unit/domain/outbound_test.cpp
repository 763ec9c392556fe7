/*
 * Checks how a Node turns a VLESS link, or a stored JSON outbound, into an outbound object. Links
 * are built by linkNode with a fixed user id and host, and compared as dumped text, so member
 * order counts. outcome turns encryptedOutbound's refusals into their FormatError messages, which
 * lets one table mix accepted and refused servers. The last test checks that a subscription's
 * stored outbound is reduced to the normal shape a link produces.
 */
#include "domain/node.h"
#include "domain/subscription_parser.h"

#include "common/errors.h"

#include <gtest/gtest.h>

namespace lumivane {
namespace {

namespace m = subscription_messages;

// A well-formed UUID, so cases fail only for what their query changes.
constexpr const char* id = "b831381d-6324-4d53-ad4f-8cda48b30811";

Node linkNode(const std::string& query) {
    return Node::parse(std::string("vless://") + id + "@host.example:443" + query);
}

// Returns the dumped JSON on success, or the message of the thrown FormatError; any other
// exception escapes and fails the test.
std::string outcome(const Node& node) {
    try {
        return node.encryptedOutbound().dump();
    } catch (const FormatError& error) {
        return error.what();
    }
}

// Defaults appear where the link is silent: tcp, no security, encryption "none", a TLS server name
// taken from the host, fingerprint chrome and path "/". sni wins over serverName. alpn is split on
// commas: an empty alpn adds no list, and a trailing comma keeps an empty entry. A raw headerType
// adds no settings.
TEST(Outbound, BuiltFromTheLinkWithDefaultsAndKeyOrder) {
    // The shared head of every expected outbound, up to the user id; each case supplies the rest.
    const std::string server =
        R"({"tag":"proxy","protocol":"vless","settings":{"vnext":[{"address":"host.example",)"
        R"("port":443,"users":[{"id":"b831381d-6324-4d53-ad4f-8cda48b30811",)";
    const std::pair<const char*, std::string> cases[] = {
        {"", R"("encryption":"none"}]}]},"streamSettings":{"network":"tcp","security":"none"}})"},
        {"?type=ws&security=tls&flow=xtls-rprx-vision&encryption=e",
         R"("encryption":"e","flow":"xtls-rprx-vision"}]}]},"streamSettings":{"network":"ws","security":"tls",)"
         R"("tlsSettings":{"serverName":"host.example","fingerprint":"chrome","allowInsecure":false},)"
         R"("wsSettings":{"path":"/"}}})"},
        {"?security=tls&sni=s.example&fp=safari&alpn=h2,http/"
         "1.1&type=ws&path=%2Fws%3Fed%3D2048&host=cdn.example",
         R"("encryption":"none"}]}]},"streamSettings":{"network":"ws","security":"tls",)"
         R"("tlsSettings":{"serverName":"s.example","fingerprint":"safari","allowInsecure":false,)"
         R"("alpn":["h2","http/1.1"]},"wsSettings":{"path":"/ws?ed=2048","headers":{"Host":"cdn.example"}}}})"},
        {"?security=reality&pbk=K&serverName=r.example&type=grpc",
         R"("encryption":"none"}]}]},"streamSettings":{"network":"grpc","security":"reality",)"
         R"("realitySettings":{"serverName":"r.example","fingerprint":"chrome","publicKey":"K","shortId":"",)"
         R"("spiderX":"/"},"grpcSettings":{"serviceName":""}}})"},
        {"?security=reality&pbk=K&sni=a&serverName=b&sid=ab&spx=%2Fx&fp=ios&type=grpc&serviceName="
         "svc",
         R"("encryption":"none"}]}]},"streamSettings":{"network":"grpc","security":"reality",)"
         R"("realitySettings":{"serverName":"a","fingerprint":"ios","publicKey":"K","shortId":"ab",)"
         R"("spiderX":"/x"},"grpcSettings":{"serviceName":"svc"}}})"},
        {"?type=xhttp",
         R"("encryption":"none"}]}]},"streamSettings":{"network":"xhttp","security":"none",)"
         R"("xhttpSettings":{"path":"/","mode":"auto"}}})"},
        {"?type=xhttp&host=h&mode=packet-up&path=/p",
         R"("encryption":"none"}]}]},"streamSettings":{"network":"xhttp","security":"none",)"
         R"("xhttpSettings":{"path":"/p","host":"h","mode":"packet-up"}}})"},
        {"?type=httpupgrade&host=h",
         R"("encryption":"none"}]}]},"streamSettings":{"network":"httpupgrade",)"
         R"("security":"none","httpupgradeSettings":{"path":"/","host":"h"}}})"},
        {"?type=raw&headerType=http",
         R"("encryption":"none"}]}]},"streamSettings":{"network":"raw","security":"none"}})"},
        {"?security=tls&alpn=",
         R"("encryption":"none"}]}]},"streamSettings":{"network":"tcp","security":"tls",)"
         R"("tlsSettings":{"serverName":"host.example","fingerprint":"chrome",)"
         R"("allowInsecure":false}}})"},
        {"?security=tls&alpn=h2,",
         R"("encryption":"none"}]}]},"streamSettings":{"network":"tcp","security":"tls",)"
         R"("tlsSettings":{"serverName":"host.example","fingerprint":"chrome",)"
         R"("allowInsecure":false,"alpn":["h2",""]}}})"},
    };
    for (const auto& [query, rest] : cases)
        EXPECT_EQ(linkNode(query).outbound().dump(), server + rest) << query;
}

// A stored outbound comes back unchanged, down to its unusual key order "z" before "a".
TEST(Outbound, StoredOutboundIsReturnedAsItIs) {
    const Json stored = Json::parse(R"({"tag":"t","protocol":"vless","z":1,"a":2})");
    EXPECT_EQ(Node("vless://whatever", "n", stored).outbound(), stored);
}

// No port, or port 65536, make the link unreadable as well as text that is no link at all.
TEST(Outbound, UnreadableLinkIsAFormatError) {
    EXPECT_THROW(Node("not a link", "n").outbound(), FormatError);
    EXPECT_THROW(Node(std::string("vless://") + id + "@h", "n").outbound(), FormatError);
    EXPECT_THROW(Node(std::string("vless://") + id + "@h:65536", "n").outbound(), FormatError);
}

// Refusals are told apart by their messages. A bare mlkem768x25519plus or a "none." prefix is
// still unencrypted, while the full mlkem value, tls or reality pass. Port 0, a malformed id or a
// missing user is a bad server, but a missing port is a bad link. A stored outbound with
// allowInsecure, two users, or no stream settings is refused too.
TEST(EncryptedOutbound, RefusesUnencryptedAndInvalidServers) {
    const std::string mlkem = "?encryption=mlkem768x25519plus.native.0rtt.S2V5TWF0ZXJpYWw";
    const auto stored = [](const char* json) { return Node("vless://x", "n", Json::parse(json)); };
    const std::string vnext = R"("settings":{"vnext":[{"address":"a","port":1,"users":[{"id":")" +
                              std::string(id) + R"("}]}]})";
    const std::pair<Node, std::string> cases[] = {
        {linkNode(""), m::unencrypted},
        {linkNode("?type=tcp&security=none"), m::unencrypted},
        {linkNode("?encryption=mlkem768x25519plus"), m::unencrypted},
        {linkNode("?encryption=none.mlkem768x25519plus.x"), m::unencrypted},
        {linkNode(mlkem), "ok"},
        {linkNode("?security=tls"), "ok"},
        {linkNode("?security=reality&pbk=K&sni=s"), "ok"},
        {Node(std::string("vless://") + id + "@h:443?type=kcp", "n"), m::unsupportedJsonTransport},
        {Node(std::string("vless://") + id + "@h:443?security=reality", "n"),
         m::realityJsonIncomplete},
        {Node(std::string("vless://") + id + "@h:0?security=tls", "n"), m::badJsonServer},
        {Node("vless://not-an-id@h:443?security=tls", "n"), m::badJsonServer},
        {Node("vless://h:443", "n"), m::badJsonServer}, // no user id
        {Node("vless://" + std::string(id) + "@h", "n"), m::badLink},
        {stored(("{" + vnext +
                 R"(,"streamSettings":{"security":"tls","tlsSettings":{"allowInsecure":true}}})")
                    .c_str()),
         m::insecureTls},
        {stored(
             R"({"settings":{"vnext":[{"address":"a","port":1,"users":[{"id":"b831381d-6324-4d53-ad4f-8cda48b30811"},)"
             R"({"id":"0c5fa2f3-9a42-4d6a-9e7b-2b4d6c1e8f30"}]}]},"streamSettings":{"security":"tls"}})"),
         m::chooseOneServer},
        {stored(("{" + vnext + "}").c_str()), m::unencrypted},
    };
    for (const auto& [node, expected] : cases) {
        const auto got = outcome(node);
        // Any JSON result begins with "{" and collapses to "ok", so accepted cases compare without
        // their full text.
        EXPECT_EQ(got.starts_with("{") ? "ok" : got, expected) << node.uri();
    }
}

// Normalising renames the tag to "proxy" and drops mux, level, email and sockopt. It adds
// encryption "none" to the user and keeps the transport's own settings such as maxEarlyData.
TEST(EncryptedOutbound, NormalisesAStoredOutbound) {
    const auto nodes =
        parseSubscription(R"({"outbounds":[{"tag":"custom","protocol":"vless","mux":{},
      "settings":{"vnext":[{"address":"a.example","port":443,"level":1,"users":[{"id":"b831381d-6324-4d53-ad4f-8cda48b30811","email":"x"}]}]},
      "streamSettings":{"network":"ws","security":"tls","sockopt":{"mark":1},"tlsSettings":{"serverName":"a"},
      "wsSettings":{"path":"/p","maxEarlyData":2048}}}]})");
    ASSERT_EQ(nodes.size(), 1u);
    EXPECT_EQ(
        nodes[0].encryptedOutbound().dump(),
        R"({"tag":"proxy","protocol":"vless","settings":{"vnext":[{"address":"a.example","port":443,)"
        R"("users":[{"id":"b831381d-6324-4d53-ad4f-8cda48b30811","encryption":"none"}]}]},)"
        R"("streamSettings":{"network":"ws","security":"tls","tlsSettings":{"serverName":"a"},)"
        R"("wsSettings":{"path":"/p","maxEarlyData":2048}}})");
    // A link's outbound passes through unchanged apart from nothing: it is already normal.
    const auto link = linkNode("?security=tls&type=xhttp&alpn=h3");
    // A link's outbound is already in normal form, so encryption leaves it equal.
    EXPECT_EQ(link.encryptedOutbound(), link.outbound());
}

} // namespace
} // namespace lumivane
