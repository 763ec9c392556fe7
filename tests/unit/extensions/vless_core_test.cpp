/*
 * Checks how a VLESS outbound is adapted to the kind of proxy core, how the core's full
 * configuration is built, and which configurations, core paths and DNS lists the privileged side
 * refuses. Every case starts from tlsOutbound and alters it by JSON merge patch or by JSON
 * pointer. A case then expects either a FormatError whose text contains a given fragment, or a
 * non-empty problem from network::proxyConfigurationProblem. Several tests tie the two sides
 * together: what outboundForCore and coreConfiguration produce must pass the helper's checks
 * unchanged.
 */
#include "core_configuration.h"
#include "network_names.h"
#include "network_request.h"

#include "common/errors.h"

#include <gtest/gtest.h>

#include <string>

namespace lumivane::vless {
namespace {

// A "ws" + "tls" outbound as the app hands it over.
Json tlsOutbound() {
    // It uses the ws network and tls security and sets a fingerprint, so the v2ray path must keep
    // the other TLS fields while dropping that one.
    return Json::parse(R"({"tag": "proxy", "protocol": "vless", "settings": {"vnext": [
        {"address": "vpn.example.com", "port": 443,
         "users": [{"id": "5783a3e7-e373-51cd-8642-c83782b807c5", "encryption": "none"}]}]},
        "streamSettings": {"network": "ws", "security": "tls",
            "tlsSettings": {"serverName": "vpn.example.com", "fingerprint": "chrome",
                            "allowInsecure": false, "alpn": ["http/1.1"]},
            "wsSettings": {"path": "/ws"}}})");
}

// The patch is merged into the base outbound. An empty refusal means the outbound must convert for
// v2ray without throwing.
struct OlderCoreCase {
    const char* name;
    const char* patch;   // JSON merge patch applied to tlsOutbound()
    const char* refusal; // part of the sentence; empty: carried
};

class OlderCore : public ::testing::TestWithParam<OlderCoreCase> {};

// The test passes only through the catch. A call that returns is reported as carried, and an
// exception of any other type fails the test as uncaught.
TEST_P(OlderCore, CarriesOnlyWhatItCanCarryAsSafely) {
    const auto& c = GetParam();
    Json outbound = tlsOutbound();
    outbound.merge_patch(Json::parse(c.patch));
    std::vector<std::string> notices;
    if (std::string(c.refusal).empty()) {
        EXPECT_NO_THROW(outboundForCore(outbound, CoreKind::v2ray, &notices));
        return;
    }
    try {
        outboundForCore(outbound, CoreKind::v2ray, &notices);
        ADD_FAILURE() << "carried: " << outbound.dump();
    } catch (const FormatError& e) {
        EXPECT_NE(std::string(e.what()).find(c.refusal), std::string::npos) << e.what();
    }
}

// Under merge patch, a null member deletes it, so rawTls drops wsSettings. Arrays are replaced
// whole, so the vision and vlessEncryption cases carry a server of their own. vlessEncryption also
// turns TLS off, yet its refusal must name the encryption. For v2ray, reality, xhttp, grpc, the
// Vision flow, VLESS encryption, no TLS, disabled certificate checks, pinned certificate hashes
// and an empty server list are all refused.
INSTANTIATE_TEST_SUITE_P(
    Outbounds, OlderCore,
    ::testing::Values(
        OlderCoreCase{"webSocketTls", "{}", ""},
        OlderCoreCase{"rawTls", R"({"streamSettings": {"network": "raw", "wsSettings": null}})",
                      ""},
        OlderCoreCase{"reality", R"({"streamSettings": {"security": "reality"}})",
                      "Установите Xray-core"},
        OlderCoreCase{"xhttp", R"({"streamSettings": {"network": "xhttp"}})", "xhttp"},
        OlderCoreCase{"grpc", R"({"streamSettings": {"network": "grpc"}})", "grpc"},
        OlderCoreCase{"vision",
                      R"({"settings": {"vnext": [{"address": "a", "port": 1, "users": [
                          {"id": "u", "encryption": "none", "flow": "xtls-rprx-vision"}]}]}})",
                      "Vision"},
        OlderCoreCase{"vlessEncryption",
                      R"({"settings": {"vnext": [{"address": "a", "port": 1, "users": [
                          {"id": "u", "encryption": "mlkem768x25519plus.native.0rtt.x"}]}]},
                          "streamSettings": {"security": "none"}})",
                      "шифрование VLESS"},
        OlderCoreCase{"noTls", R"({"streamSettings": {"security": "none"}})", "без TLS"},
        OlderCoreCase{"insecure", R"({"streamSettings": {"tlsSettings": {"allowInsecure": true}}})",
                      "без проверки сертификата"},
        // A TLS key the older core does not know would be ignored silently.
        OlderCoreCase{"pinnedCertificate",
                      R"({"streamSettings": {"tlsSettings": {"pinnedPeerCertificateChainSha256":
                          ["x"]}}})",
                      "pinnedPeerCertificateChainSha256"},
        OlderCoreCase{"noServer", R"({"settings": {"vnext": []}})", "нет адреса сервера"}),
    [](const auto& tested) { return std::string(tested.param.name); });

// Converting for v2ray removes only the fingerprint and records exactly one notice about it. A raw
// network becomes tcp, with rawSettings moved to tcpSettings. The notices pointer may be null, as
// in the second call.
TEST(VlessCore, OlderCoreDropsOnlyTheFingerprintAndSaysSoAndRenamesRaw) {
    std::vector<std::string> notices;
    const Json adapted = outboundForCore(tlsOutbound(), CoreKind::v2ray, &notices);
    const Json& tls = adapted["streamSettings"]["tlsSettings"];
    EXPECT_FALSE(tls.contains("fingerprint"));
    EXPECT_EQ(tls["serverName"], "vpn.example.com");
    EXPECT_EQ(tls["allowInsecure"], false);
    EXPECT_EQ(tls["alpn"], Json::array({"http/1.1"}));
    ASSERT_EQ(notices.size(), 1u);
    EXPECT_NE(notices.front().find("fingerprint"), std::string::npos);

    Json raw = tlsOutbound();
    raw["streamSettings"]["network"] = "raw";
    raw["streamSettings"].erase("wsSettings");
    raw["streamSettings"]["rawSettings"] = Json{{"header", {{"type", "none"}}}};
    const Json tcp = outboundForCore(raw, CoreKind::v2ray, nullptr);
    EXPECT_EQ(tcp["streamSettings"]["network"], "tcp");
    EXPECT_EQ(tcp["streamSettings"]["tcpSettings"], (Json{{"header", {{"type", "none"}}}}));
    EXPECT_FALSE(tcp["streamSettings"].contains("rawSettings"));
}

// For xray, a reality outbound comes back equal to the input and no notice is added.
TEST(VlessCore, XrayTakesRealityUnchanged) {
    Json reality = tlsOutbound();
    reality["streamSettings"] = Json::parse(R"({"network": "tcp", "security": "reality",
        "realitySettings": {"serverName": "a.example", "fingerprint": "chrome",
                            "publicKey": "k", "shortId": "", "spiderX": "/"}})");
    std::vector<std::string> notices;
    EXPECT_EQ(outboundForCore(reality, CoreKind::xray, &notices), reality);
    EXPECT_TRUE(notices.empty());
}

// tlsSettings here lacks serverName. withServerAddress puts the looked-up IP into the vnext
// address, and the original host name goes into serverName and the WebSocket Host header, so TLS
// and the upgrade request still name the server.
TEST(VlessCore, LookedUpServerKeepsItsNameForTlsAndWebSocket) {
    Json outbound = tlsOutbound();
    outbound["streamSettings"]["tlsSettings"].erase("serverName");
    const Json changed = withServerAddress(outbound, "192.0.2.7");
    EXPECT_EQ(changed["settings"]["vnext"][0]["address"], "192.0.2.7");
    EXPECT_EQ(changed["streamSettings"]["tlsSettings"]["serverName"], "vpn.example.com");
    EXPECT_EQ(changed["streamSettings"]["wsSettings"]["headers"]["Host"], "vpn.example.com");
}

// Every outbound, not only the proxy one, must carry proxyCoreMark in its sockopt, and the first
// inbound listens on capturePort.
TEST(VlessCore, TheHelperAcceptsTheBuiltConfigurationWithEveryOutboundMarked) {
    const Json configuration = coreConfiguration(
        outboundForCore(tlsOutbound(), CoreKind::v2ray, nullptr), defaultDnsServers);
    EXPECT_EQ(network::proxyConfigurationProblem(configuration), std::nullopt);
    for (const auto& outbound : configuration["outbounds"])
        EXPECT_EQ(outbound["streamSettings"]["sockopt"]["mark"], network::proxyCoreMark);
    EXPECT_EQ(configuration["inbounds"][0]["port"], network::capturePort);
}

struct ConfigurationCase {
    const char* name;
    const char* pointer;
    Json value;
};

class HelperConfigurations : public ::testing::TestWithParam<ConfigurationCase> {};

// The core runs as root: what the helper lets through decides what an unprivileged caller may
// make it do.
TEST_P(HelperConfigurations, RefuseWhatWouldReachBeyondTheTunnel) {
    const auto& c = GetParam();
    Json configuration = coreConfiguration(outboundForCore(tlsOutbound(), CoreKind::xray, nullptr),
                                           defaultDnsServers);
    configuration[Json::json_pointer(c.pointer)] = c.value;
    EXPECT_NE(network::proxyConfigurationProblem(configuration), std::nullopt)
        << configuration.dump();
}

// Refused: listening on all addresses, another port, a socks inbound or a second inbound, a log
// file path, an unmarked or device-bound outbound, a freedom outbound, an api section, resolvers
// that are not plain IP addresses, a hosts table, and five resolvers.
INSTANTIATE_TEST_SUITE_P(
    Configurations, HelperConfigurations,
    ::testing::Values(
        ConfigurationCase{"openToOthers", "/inbounds/0/listen", "0.0.0.0"},
        ConfigurationCase{"otherPort", "/inbounds/0/port", 1080},
        ConfigurationCase{"socksInbound", "/inbounds/0/protocol", "socks"},
        ConfigurationCase{"secondInbound", "/inbounds/1", Json{{"protocol", "socks"}}},
        ConfigurationCase{"logFile", "/log/error", "/etc/passwd"},
        ConfigurationCase{"unmarked", "/outbounds/0/streamSettings/sockopt/mark", 1},
        ConfigurationCase{"boundToDevice", "/outbounds/0/streamSettings/sockopt/interface", "eth0"},
        ConfigurationCase{"direct", "/outbounds/1/protocol", "freedom"},
        ConfigurationCase{"api", "/api", Json{{"tag", "api"}}},
        ConfigurationCase{"systemResolver", "/dns/servers/0", "localhost"},
        ConfigurationCase{"resolverByUrl", "/dns/servers/0", "https://192.0.2.1/dns-query"},
        ConfigurationCase{"resolverObject", "/dns/servers/0",
                          Json{{"address", "192.0.2.1"}, {"port", 53}}},
        ConfigurationCase{"hostsTable", "/dns/hosts", Json{{"example.com", "192.0.2.1"}}},
        ConfigurationCase{
            "fiveResolvers", "/dns/servers",
            Json::array({"192.0.2.1", "192.0.2.2", "192.0.2.3", "192.0.2.4", "192.0.2.5"})}),
    [](const auto& tested) { return std::string(tested.param.name); });

// Both absolute core paths pass. A bare name, another program, a path through .. and a name with
// extra characters are refused.
TEST(VlessCore, HelperRunsOnlyACoreByItsName) {
    EXPECT_EQ(network::proxyCoreProblem("/usr/bin/v2ray"), std::nullopt);
    EXPECT_EQ(network::proxyCoreProblem("/opt/xray/xray"), std::nullopt);
    for (const char* path : {"v2ray", "/usr/bin/sh", "/tmp/../usr/bin/xray", "/usr/bin/xray2"})
        EXPECT_NE(network::proxyCoreProblem(path), std::nullopt) << path;
}

struct DnsCase {
    const char* name;
    Json configuration;
    // Empty: refused.
    std::vector<std::string> servers;
};

class TunnelDnsServers : public ::testing::TestWithParam<DnsCase> {};

// Name servers the configuration names are used as given; a list that names anything but IP
// addresses is refused rather than replaced, and no list means the public default.
TEST_P(TunnelDnsServers, AreTakenFromTheConfigurationOrRefused) {
    // A refused list makes dnsServersOf throw FormatError. An accepted list must also appear
    // unchanged in the built configuration and pass the helper's check, which refuses five
    // resolvers just as dnsServersOf does.
    const auto& c = GetParam();
    if (c.servers.empty()) {
        EXPECT_THROW(dnsServersOf(c.configuration), FormatError) << c.configuration.dump();
        return;
    }
    EXPECT_EQ(dnsServersOf(c.configuration), c.servers);
    const Json built = coreConfiguration(tlsOutbound(), dnsServersOf(c.configuration));
    EXPECT_EQ(built["dns"]["servers"], Json(c.servers));
    // What the extension takes, the privileged side runs.
    EXPECT_EQ(network::proxyConfigurationProblem(built), std::nullopt);
}

// An absent or null dns gives defaultDnsServers, and up to four IP addresses of either family are
// kept in order. Five addresses, an empty array, a bare string, a host name, an address with a
// prefix, a URL or a number are refused.
INSTANTIATE_TEST_SUITE_P(
    Lists, TunnelDnsServers,
    ::testing::Values(
        DnsCase{"absent", Json{{"killSwitch", true}}, defaultDnsServers},
        DnsCase{"null", Json{{"dns", nullptr}}, defaultDnsServers},
        DnsCase{"one", Json{{"dns", {"9.9.9.9"}}}, {"9.9.9.9"}},
        DnsCase{
            "bothFamilies", Json{{"dns", {"2620:fe::fe", "9.9.9.9"}}}, {"2620:fe::fe", "9.9.9.9"}},
        DnsCase{"four",
                Json{{"dns", {"10.0.0.1", "10.0.0.2", "10.0.0.3", "10.0.0.4"}}},
                {"10.0.0.1", "10.0.0.2", "10.0.0.3", "10.0.0.4"}},
        DnsCase{"five",
                Json{{"dns", {"10.0.0.1", "10.0.0.2", "10.0.0.3", "10.0.0.4", "10.0.0.5"}}},
                {}},
        DnsCase{"empty", Json{{"dns", Json::array()}}, {}},
        DnsCase{"text", Json{{"dns", "9.9.9.9"}}, {}},
        DnsCase{"name", Json{{"dns", {"dns.example"}}}, {}},
        DnsCase{"withPrefix", Json{{"dns", {"9.9.9.9/32"}}}, {}},
        DnsCase{"dohAddress", Json{{"dns", {"https://9.9.9.9/dns-query"}}}, {}},
        DnsCase{"number", Json{{"dns", {9}}}, {}}),
    [](const auto& tested) { return std::string(tested.param.name); });

} // namespace
} // namespace lumivane::vless
