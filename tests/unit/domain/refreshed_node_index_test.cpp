#include "domain/refreshed_node_index.h"

#include <gtest/gtest.h>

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
