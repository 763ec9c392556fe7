#include "domain/subscription_parser.h"

#include "common/errors.h"

#include <gtest/gtest.h>

#include <string>

// Links and configurations as panels, aggregators and public channels share them, each beside
// its twin written the way the reading rules take it. The test states the rule: the two read the
// same, whatever that reading is.

namespace lumivane {
namespace {

namespace m = subscription_messages;

// Everything a subscription text gives: for each node its name, outbound and the outbound for
// the tunnel (or why that is refused), and its link when `withLinks`; or the message the whole
// text is refused with.
std::string reading(const std::string& text, bool withLinks) {
    try {
        Json out = Json::array();
        for (const auto& node : parseSubscription(text)) {
            Json entry = {{"name", node.name()}, {"outbound", node.outbound()}};
            if (withLinks)
                entry["uri"] = node.uri();
            try {
                entry["tunnel"] = node.encryptedOutbound();
            } catch (const FormatError& error) {
                entry["tunnel"] = error.what();
            }
            out.push_back(std::move(entry));
        }
        return out.dump();
    } catch (const FormatError& error) {
        return error.what();
    }
}

// "ok" or the message the text is refused with.
std::string verdict(const std::string& text) {
    try {
        parseSubscription(text);
    } catch (const FormatError& error) {
        return error.what();
    }
    return "ok";
}

struct Twins {
    std::string shared;
    std::string twin;
    std::string twinVerdict;
};

void expectReadAlike(const Twins& c, bool sameLinks) {
    EXPECT_EQ(verdict(c.twin), c.twinVerdict) << c.twin;
    EXPECT_EQ(reading(c.shared, sameLinks), reading(c.twin, sameLinks)) << c.shared;
}

const std::string reality =
    "vless://3f6c1a52-8e0b-4d7f-9a21-5b4e7c9d0e18@de.example.com:443?security=reality"
    "&encryption=none&pbk=SbVKOEMjK0sIlbwg4akyBg5mL5KZwwB-ed4eEE7YnRc&headerType=none&fp=chrome"
    "&type=tcp&flow=xtls-rprx-vision&sni=www.example.org&sid=6ba85179e30d4fc2";
const std::string tlsWs =
    "vless://9d2e4b71-0c3a-4f58-b6e2-7a1d5c8f3e90@msk.example.net:8443?security=tls"
    "&sni=msk.example.net&type=ws&path=%2Fws%3Fed%3D2048&host=msk.example.net";
const std::string plain = "vless://c0ffee00-1234-4abc-8def-0123456789ab@203.0.113.7:80?type=tcp";

// A raw name or other stray characters in the query or the fragment read as their escapes, and
// the node keeps the escaped link, so even the links are equal.
TEST(SharedLinks, StrayCharactersReadAsTheirEscapes) {
    const Twins cases[] = {
        {reality + "#🇩🇪DE-01", reality + "#%F0%9F%87%A9%F0%9F%87%AADE-01", "ok"},
        {tlsWs + "#Москва 1", tlsWs + "#%D0%9C%D0%BE%D1%81%D0%BA%D0%B2%D0%B0%201", "ok"},
        {reality + "#NL-FREE#157", reality + "#NL-FREE%23157", "ok"},
        {reality + "#50%off", reality + "#50%25off", "ok"},
        {tlsWs + "#Speed 100%", tlsWs + "#Speed%20100%25", "ok"},
        {reality + "#NL | Amsterdam | 3", reality + "#NL%20%7C%20Amsterdam%20%7C%203", "ok"},
        {reality + "&spx=/search?q=a+b c#x", reality + "&spx=/search?q=a+b%20c#x", "ok"},
        {tlsWs + "&fp=<random>#[RU] {1}", tlsWs + "&fp=%3Crandom%3E#%5BRU%5D%20%7B1%7D", "ok"},
        // The real reason a link is refused now shows through its name.
        {tlsWs + "&allowInsecure=1#🇺🇸 US | Fast",
         tlsWs + "&allowInsecure=1#%F0%9F%87%BA%F0%9F%87%B8%20US%20%7C%20Fast", m::insecureTls},
        {plain + "&security=xtls#Тест", plain + "&security=xtls#%D0%A2%D0%B5%D1%81%D1%82",
         m::unsupportedTransport},
        // What stays refused: an escape that is not UTF-8, a raw byte that is not UTF-8.
        {reality + "#Быстрый %FF", reality + "#%D0%91%D1%8B%D1%81%D1%82%D1%80%D1%8B%D0%B9%20%FF",
         "Некорректная ссылка: неверная процентная кодировка"},
        // Several links, one per line, each read on its own.
        {plain + "#Один\n" + reality + "#Два 2",
         plain + "#%D0%9E%D0%B4%D0%B8%D0%BD\n" + reality + "#%D0%94%D0%B2%D0%B0%202", "ok"},
    };
    for (const auto& c : cases)
        expectReadAlike(c, true);
}

// An empty parameter is a parameter not given: its default, or what it falls back to, applies.
TEST(SharedLinks, EmptyParametersReadAsAbsent) {
    const std::string key = "SbVKOEMjK0sIlbwg4akyBg5mL5KZwwB-ed4eEE7YnRc";
    const std::string base = "vless://3f6c1a52-8e0b-4d7f-9a21-5b4e7c9d0e18@fi.example.com:443";
    const Twins cases[] = {
        {base +
             "?encryption=none&flow=xtls-rprx-vision&security=reality&sni=www.example.org&fp="
             "&pbk=" +
             key + "&sid=&spx=&type=tcp&headerType=&alpn=&host=&path=#🇫🇮 FI",
         base +
             "?encryption=none&flow=xtls-rprx-vision&security=reality&sni=www.example.org"
             "&pbk=" +
             key + "&type=tcp&headerType=#%F0%9F%87%AB%F0%9F%87%AE%20FI",
         "ok"},
        {base + "?alpn=&fp=&spx=&sid=&flow=&security=&type=&encryption=mlkem768x25519plus.native."
                "0rtt.S2V5TWF0ZXJpYWw",
         base + "?encryption=mlkem768x25519plus.native.0rtt.S2V5TWF0ZXJpYWw", "ok"},
        {base + "?security=tls&sni=&alpn=&fp=&type=ws&path=&host=", base + "?security=tls&type=ws",
         "ok"},
        {base + "?security=reality&pbk=" + key + "&sni=&serverName=www.example.org",
         base + "?security=reality&pbk=" + key + "&serverName=www.example.org", "ok"},
        {base + "?security=reality&pbk=&sni=www.example.org",
         base + "?security=reality&sni=www.example.org", m::realityLinkIncomplete},
        {base + "?security=tls&type=grpc&serviceName=&mode=&encryption=",
         base + "?security=tls&type=grpc", "ok"},
        {base + "?security=tls&type=xhttp&mode=&path=&host=", base + "?security=tls&type=xhttp",
         "ok"},
        {base + "?security=&type=&allowInsecure=", base, "ok"},
        {base + "?sni=&sni=www.example.org&security=tls",
         base + "?sni=www.example.org&security=tls", "ok"},
    };
    for (const auto& c : cases)
        expectReadAlike(c, false);
}

// The flat server form of current Xray clients and panels reads as the "vnext" form it stands
// for: same nodes, links and stored outbounds, same refusals.
TEST(SharedLinks, FlatXrayServerReadsAsVnext) {
    const std::string id = "3f6c1a52-8e0b-4d7f-9a21-5b4e7c9d0e18";
    const std::string stream =
        R"("streamSettings":{"network":"raw","security":"reality","realitySettings":{)"
        R"("serverName":"www.example.org","fingerprint":"chrome","show":false,)"
        R"("publicKey":"SbVKOEMjK0sIlbwg4akyBg5mL5KZwwB-ed4eEE7YnRc","shortId":"6ba85179",)"
        R"("spiderX":"/"},"sockopt":{"tcpFastOpen":true}})";
    const auto config = [&](const std::string& settings) {
        return R"({"remarks":"🇩🇪 Германия","log":{"loglevel":"warning"},"outbounds":[)"
               R"({"tag":"proxy","protocol":"vless","settings":)" +
               settings + "," + stream +
               R"(,"mux":{"enabled":false}},{"tag":"direct","protocol":"freedom"}]})";
    };
    const auto flat = [&](const std::string& address, const std::string& port,
                          const std::string& user) {
        return R"({"address":)" + address + R"(,"port":)" + port + "," + user + "}";
    };
    const auto vnext = [&](const std::string& address, const std::string& port,
                           const std::string& user) {
        return R"({"vnext":[{"address":)" + address + R"(,"port":)" + port + R"(,"users":[{)" +
               user + "}]}]}";
    };
    const std::string user =
        R"("id":")" + id + R"(","encryption":"none","flow":"xtls-rprx-vision","level":0)";
    const std::string address = R"("de.example.com")";
    const Twins cases[] = {
        {config(flat(address, "443", user)), config(vnext(address, "443", user)), "ok"},
        {"[" + config(flat(address, "443", R"("id":")" + id + R"(")")) + "]",
         "[" + config(vnext(address, "443", R"("id":")" + id + R"(")")) + "]", "ok"},
        // A bare outbound, and "vnext": null counts as absent.
        {R"({"protocol":"vless","settings":{"vnext":null,"address":"a.example","port":8443,"id":")" +
             id + R"(","encryption":"none"}})",
         R"({"protocol":"vless","settings":{"vnext":[{"address":"a.example","port":8443,"users":[{"id":")" +
             id + R"(","encryption":"none"}]}]}})",
         "ok"},
        {"[\"" + plain + "#a\"," + config(flat(address, "443", user)) + "]",
         "[\"" + plain + "#a\"," + config(vnext(address, "443", user)) + "]", "ok"},
        {config(flat(address, "443", R"("id":"not-a-uuid")")),
         config(vnext(address, "443", R"("id":"not-a-uuid")")), m::badJsonServer},
        {config(flat(address, R"("443")", user)), config(vnext(address, R"("443")", user)),
         m::badJsonServer},
        {config(flat(address, "443", R"("encryption":"none")")),
         config(vnext(address, "443", R"("encryption":"none")")), m::badJsonServer},
        {config(flat(R"("  ")", "443", user)), config(vnext(R"("  ")", "443", user)),
         m::badJsonServer},
        {config(flat(address, "443", R"("id":")" + id + R"(","flow":7)")),
         config(vnext(address, "443", R"("id":")" + id + R"(","flow":7)")), m::badJsonServer},
    };
    for (const auto& c : cases)
        expectReadAlike(c, true);
}

} // namespace
} // namespace lumivane
