#include "domain/refreshed_node_index.h"

#include <gtest/gtest.h>

#include <tuple>

namespace lumivane {
namespace {

const std::string link = "vless://b831381d-6324-4d53-ad4f-8cda48b30811@a.example:443?security=tls";

Node stored(const char* json, const std::string& name = "stored") {
    return Node("vless://x", name, Json::parse(json));
}

TEST(RefreshedNodeIndex, FindsTheSameOutboundElseTheOnlyNodeWithTheSameName) {
    const Node chosen(link + "#old", "Old name");
    const Node sameServer(link + "&fp=chrome#new", "New name"); // same outbound, other link
    const Node other(link + "&sni=b", "Old name");
    const Node unreadable("vless://broken", "Old name");

    struct Case {
        const char* what;
        Node node;
        std::vector<Node> nodes;
        int expected;
    };
    const Case cases[] = {
        {"same outbound wins over the name", chosen, {other, sameServer}, 1},
        {"first of equal outbounds", chosen, {sameServer, sameServer}, 0},
        {"only node with the name", chosen, {Node(link + "&sni=c", "x"), other}, 1},
        {"two nodes with the name", chosen, {other, other}, -1},
        {"nothing alike", chosen, {Node(link + "&sni=c", "x")}, -1},
        {"empty list", chosen, {}, -1},
        {"unreadable candidate never matches by outbound", chosen, {unreadable, sameServer}, 1},
        {"unreadable saved node matches by name", unreadable, {sameServer, other}, 1},
        {"unreadable saved node, name not unique", unreadable, {other, unreadable}, -1},
    };
    for (const auto& c : cases)
        EXPECT_EQ(refreshedNodeIndex(c.node, c.nodes), c.expected) << c.what;
}

// Links are compared by what their outbounds are made of; that has to find exactly the links
// whose outbounds are equal, whatever the link says that its outbound does not use.
TEST(RefreshedNodeIndex, LinksMatchExactlyWhenTheirOutboundsAreEqual) {
    const std::string base = "vless://b831381d-6324-4d53-ad4f-8cda48b30811@a.example:443";
    const std::tuple<const char*, const char*, bool> cases[] = {
        {"", "?encryption=none&security=none&type=tcp", true},
        {"", "?host=cdn.example&path=/p&mode=x&serviceName=s", true}, // unused by tcp
        {"", "?sni=s&fp=ios&pbk=K&sid=ab&spx=/x&alpn=h2", true},      // unused without security
        {"", "?flow=", true}, // an empty parameter is one not given
        {"", "?encryption=", true},
        {"", "?a.example", true},
        {"", "/path#name", true},
        {"", "?type=raw", false},
        {"?security=reality&pbk=K&sni=s", "?security=reality&pbk=K&serverName=s", true},
        {"?security=reality&pbk=K&sni=s", "?security=reality&pbk=K&sni=s&serverName=t", true},
        {"?security=reality&pbk=K&sni=s", "?security=reality&pbk=K&sni=s&sid=&spx=/&fp=chrome",
         true},
        {"?security=reality&pbk=K&sni=s", "?security=reality&pbk=K&sni=s&alpn=h2", true},
        {"?security=reality&pbk=K&sni=s", "?security=reality&pbk=K&sni=s&sid=00", false},
        {"?security=reality&pbk=K&sni=s", "?security=reality&pbk=K&sni=t", false},
        {"?security=tls", "?security=tls&sni=a.example&fp=chrome", true},
        {"?security=tls", "?security=tls&pbk=K&sid=ab&spx=/x&serverName=x", true},
        {"?security=tls", "?security=tls&alpn=&sni=&fp=", true},
        {"?security=tls&alpn=h2,h3", "?security=tls&alpn=h2%2Ch3", true},
        {"?security=tls&alpn=h2,h3", "?security=tls&alpn=h2", false},
        {"?type=ws", "?type=ws&path=/&mode=x&serviceName=s", true},
        {"?type=ws", "?type=ws&host=&path=", true},
        {"?type=ws&host=h", "?type=ws&host=h&path=%2F", true},
        {"?type=grpc", "?type=grpc&serviceName=&path=/p&host=h", true},
        {"?type=grpc", "?type=grpc&serviceName=s", false},
        {"?type=xhttp", "?type=xhttp&mode=auto&path=/", true},
        {"?type=xhttp", "?type=xhttp&mode=packet-up", false},
        {"?type=xhttp", "?type=xhttp&host=h", false},
        {"?type=httpupgrade", "?type=httpupgrade&mode=x&path=/", true},
        {"?type=httpupgrade", "?type=httpupgrade&host=h", false},
    };
    for (const auto& [first, second, equal] : cases) {
        const Node chosen(base + first, "chosen");
        const Node candidate(base + second, "other");
        // The fixture's own claim, checked on the built outbounds.
        ASSERT_EQ(chosen.outbound() == candidate.outbound(), equal) << first << " / " << second;
        EXPECT_EQ(refreshedNodeIndex(chosen, {candidate}), equal ? 0 : -1)
            << first << " / " << second;
    }
}

// A chosen server that came as Xray JSON is compared with links too, by the fields a link
// would need for that outbound when it has a link's shape, else value by value.
TEST(RefreshedNodeIndex, StoredOutboundFindsTheLinkWithTheSameOutbound) {
    const std::string base = "vless://b831381d-6324-4d53-ad4f-8cda48b30811@a.example:443";
    const std::string queries[] = {
        "",
        "?security=tls&alpn=h2,h3&type=ws&host=h&flow=f",
        "?security=reality&pbk=K&sni=s&sid=ab&type=xhttp&host=h",
        "?security=tls&type=httpupgrade&path=/u",
        "?security=reality&pbk=K&sni=s&type=grpc&serviceName=g",
    };
    const auto changed = [](Json outbound, const char* pointer, Json value) {
        outbound[Json::json_pointer(pointer)] = std::move(value);
        return outbound;
    };
    for (const auto& query : queries) {
        const Node link(base + query, "link");
        const Json outbound = link.outbound();
        const std::pair<Json, int> cases[] = {
            {outbound, 0},
            // Another tag and every key sorted: the same outbound.
            {changed(nlohmann::json::parse(outbound.dump()), "/tag", "x"), 0},
            {changed(outbound, "/mux", Json::object()), -1},
            {changed(outbound, "/settings/vnext/0/port", 444), -1},
            {changed(outbound, "/settings/vnext/0/port", 443.0), -1},
            {changed(outbound, "/streamSettings/network", "quic"), -1},
        };
        for (const auto& [stored, expected] : cases) {
            EXPECT_EQ(refreshedNodeIndex(Node("vless://x", "stored", stored), {link}), expected)
                << query << " " << stored.dump();
        }
    }
    // A protocol name with a comma cannot come from a link, whose list is split at commas.
    const Node tls(base + "?security=tls&alpn=h2,h3", "link");
    const auto oneName =
        changed(tls.outbound(), "/streamSettings/tlsSettings/alpn", Json::array({"h2,h3"}));
    EXPECT_EQ(refreshedNodeIndex(Node("vless://x", "stored", oneName), {tls}), -1);
    EXPECT_EQ(refreshedNodeIndex(Node("vless://x", "stored", tls.outbound()), {tls}), 0);
}

TEST(RefreshedNodeIndex, KeyIgnoresTagAndKeyOrder) {
    const auto a = stored(
        R"({"tag":"proxy","protocol":"vless","settings":{"vnext":[{"port":1,"address":"h"}]}})");
    const auto b = stored(
        R"({"settings":{"vnext":[{"address":"h","port":1}]},"protocol":"vless","tag":"x"})", "b");
    const auto c =
        stored(R"({"protocol":"vless","settings":{"vnext":[{"address":"h","port":2}]}})", "c");
    EXPECT_EQ(refreshedNodeIndex(a, {c, b}), 1);
    // Array order is part of the outbound.
    const auto d = stored(R"({"alpn":["h2","http/1.1"]})");
    const auto e = stored(R"({"alpn":["http/1.1","h2"]})", "e");
    EXPECT_EQ(refreshedNodeIndex(d, {e}), -1);
    // A link and a stored outbound with the same content match.
    const Node fromLink(link, "l");
    EXPECT_EQ(refreshedNodeIndex(fromLink, {c, Node("vless://x", "s", fromLink.outbound())}), 1);
}

} // namespace
} // namespace lumivane
