/*
 * Checks the validation that helper requests and WireGuard UAPI bodies pass before any step runs,
 * and how UAPI answers are stripped of keys. requestProblem and uapiProblem return an empty
 * optional for an accepted input and a reason otherwise. Each parameterized case names its input
 * and whether it must be accepted, and the case name becomes the test name. withoutSecrets is
 * checked on one answer that holds all three kinds of key line.
 */
#include "network_request.h"

#include <gtest/gtest.h>

#include <string>

namespace lumivane::network {
namespace {

// 64 lowercase hex characters, the length and case of a key in UAPI text. Keys of 62 characters or
// in upper case are refused below.
const std::string key(64, 'a');

struct RequestCase {
    const char* name;
    Json request;
    bool accepted;
};

class NetworkRequests : public ::testing::TestWithParam<RequestCase> {};

// On failure the reason is printed after the request; value_or leaves it empty when the request
// was accepted.
TEST_P(NetworkRequests, AreCheckedBeforeAnyStep) {
    const auto& c = GetParam();
    const auto problem = requestProblem(c.request);
    EXPECT_EQ(!problem.has_value(), c.accepted) << c.request.dump() << ": " << problem.value_or("");
}

// Unknown verbs, non-object requests and arguments a verb does not take are refused. The interface
// must be lvwg followed by digits: the bare prefix, five digits or trailing characters fail. An
// address needs a prefix length and a single line. The MTU must be a number, and 575 is too low.
// Routes may not cover everything, family must be 4 or 6, and DNS servers must be a non-empty list
// of IP addresses. Proxy-core verbs take no interface, and reachProxyServer takes no address.
INSTANTIATE_TEST_SUITE_P(
    Verbs, NetworkRequests,
    ::testing::Values(
        RequestCase{"hello", Json{{"verb", "hello"}}, true},
        RequestCase{"notAnObject", Json::array({"hello"}), false},
        RequestCase{"unknownVerb", Json{{"verb", "exec"}}, false},
        RequestCase{"extraArgument", Json{{"verb", "cleanup"}, {"path", "/"}}, false},
        RequestCase{"ownInterface", Json{{"verb", "startWireGuard"}, {"interface", "lvwg0"}}, true},
        RequestCase{"otherInterface", Json{{"verb", "startWireGuard"}, {"interface", "eth0"}},
                    false},
        RequestCase{"prefixOnly", Json{{"verb", "startWireGuard"}, {"interface", "lvwg"}}, false},
        RequestCase{"fiveDigits", Json{{"verb", "startWireGuard"}, {"interface", "lvwg12345"}},
                    false},
        RequestCase{"optionLikeName", Json{{"verb", "startWireGuard"}, {"interface", "lvwg0 -x"}},
                    false},
        RequestCase{
            "address",
            Json{{"verb", "addAddress"}, {"interface", "lvwg0"}, {"address", "fd00::2/128"}}, true},
        RequestCase{"addressWithoutPrefix",
                    Json{{"verb", "addAddress"}, {"interface", "lvwg0"}, {"address", "10.0.0.2"}},
                    false},
        RequestCase{"addressInjection",
                    Json{{"verb", "addAddress"},
                         {"interface", "lvwg0"},
                         {"address", "10.0.0.2/32\nrule flush"}},
                    false},
        RequestCase{"mtuLow", Json{{"verb", "setLinkUp"}, {"interface", "lvwg0"}, {"mtu", 575}},
                    false},
        RequestCase{"mtuText", Json{{"verb", "setLinkUp"}, {"interface", "lvwg0"}, {"mtu", "1420"}},
                    false},
        RequestCase{
            "route",
            Json{{"verb", "addRoute"}, {"interface", "lvwg0"}, {"destination", "10.0.0.0/8"}},
            true},
        // Everything goes through the reserved table and its rules, never the main table.
        RequestCase{
            "defaultRoute",
            Json{{"verb", "addRoute"}, {"interface", "lvwg0"}, {"destination", "0.0.0.0/0"}},
            false},
        RequestCase{"familySix",
                    Json{{"verb", "routeAllTraffic"}, {"interface", "lvwg0"}, {"family", 6}}, true},
        RequestCase{"familyFive",
                    Json{{"verb", "routeAllTraffic"}, {"interface", "lvwg0"}, {"family", 5}},
                    false},
        RequestCase{"dns",
                    Json{{"verb", "setDns"},
                         {"interface", "lvwg0"},
                         {"servers", Json::array({"10.0.0.1", "2001:db8::1"})}},
                    true},
        RequestCase{"dnsName",
                    Json{{"verb", "setDns"},
                         {"interface", "lvwg0"},
                         {"servers", Json::array({"dns.example"})}},
                    false},
        RequestCase{"dnsNone",
                    Json{{"verb", "setDns"}, {"interface", "lvwg0"}, {"servers", Json::array()}},
                    false},
        // The proxy core's steps take no interface; the kill switch without one guards the core.
        RequestCase{"captureTraffic", Json{{"verb", "captureTraffic"}}, true},
        RequestCase{"captureWithArgument", Json{{"verb", "captureTraffic"}, {"port", 1}}, false},
        RequestCase{"guardAroundCore", Json{{"verb", "blockOutsideTunnel"}}, true},
        RequestCase{"guardOff", Json{{"verb", "allowOutsideTunnel"}}, true},
        RequestCase{"reachServer", Json{{"verb", "reachProxyServer"}}, true},
        // The server is always the running core's own: none can be named.
        RequestCase{"reachNamedServer",
                    Json{{"verb", "reachProxyServer"}, {"address", "192.0.2.1"}}, false},
        RequestCase{"guardOffNamingAnInterface",
                    Json{{"verb", "allowOutsideTunnel"}, {"interface", "lvwg0"}}, false},
        RequestCase{"guardOtherInterface",
                    Json{{"verb", "blockOutsideTunnel"}, {"interface", "eth0"}}, false},
        RequestCase{"coreWithoutConfiguration",
                    Json{{"verb", "runProxyCore"}, {"core", "/usr/bin/v2ray"}}, false},
        RequestCase{
            "coreOtherProgram",
            Json{{"verb", "runProxyCore"}, {"core", "/bin/sh"}, {"configuration", Json::object()}},
            false}),
    [](const auto& testCase) { return std::string(testCase.param.name); });

struct UapiCase {
    const char* name;
    std::string body;
    bool accepted;
};

class UapiBodies : public ::testing::TestWithParam<UapiCase> {};

// Only the UAPI body text is checked, independent of any request.
TEST_P(UapiBodies, AllowOnlyAnInterfaceWithPeers) {
    const auto& c = GetParam();
    EXPECT_EQ(!uapiProblem(c.body).has_value(), c.accepted) << c.body;
}

// The body must end with a line break and hold no blank line, since a blank line ends one
// operation and starts another. Keys must be 64 lowercase characters, fwmark only the one value in
// the first case, and endpoints a numeric address with IPv6 in brackets and a non-zero port.
// listen_port must fit 16 bits, and peers cannot be removed.
INSTANTIATE_TEST_SUITE_P(
    Settings, UapiBodies,
    ::testing::Values(
        UapiCase{"interfaceAndPeer",
                 "private_key=" + key + "\nfwmark=19542\nreplace_peers=true\npublic_key=" + key +
                     "\nendpoint=[2001:db8::1]:51820\npersistent_keepalive_interval=0\n"
                     "replace_allowed_ips=true\nallowed_ip=0.0.0.0/0\n",
                 true},
        UapiCase{"blankLineStartsAnotherOperation", "private_key=" + key + "\n\nget=1\n", false},
        UapiCase{"noFinalLineBreak", "private_key=" + key, false},
        UapiCase{"otherMark", "fwmark=1\n", false},
        UapiCase{"upperCaseKey", "private_key=" + std::string(64, 'A') + "\n", false},
        UapiCase{"shortKey", "private_key=" + std::string(62, 'a') + "\n", false},
        UapiCase{"hostName", "endpoint=example.com:51820\n", false},
        UapiCase{"unbracketedIpv6", "endpoint=2001:db8::1:51820\n", false},
        UapiCase{"portZero", "endpoint=1.2.3.4:0\n", false},
        UapiCase{"removePeer", "public_key=" + key + "\nremove=true\n", false},
        UapiCase{"listenPortRange", "listen_port=65536\n", false}),
    [](const auto& testCase) { return std::string(testCase.param.name); });

// withoutSecrets drops the private_key and preshared_key lines. It keeps public_key, every other
// line in order, and the final empty line that ends the answer.
TEST(UapiAnswers, LoseTheirSecretsOnly) {
    const std::string answer = "private_key=" + key + "\nlisten_port=1\npublic_key=" + key +
                               "\npreshared_key=" + key +
                               "\nlast_handshake_time_sec=5\nerrno=0\n\n";
    EXPECT_EQ(withoutSecrets(answer),
              "listen_port=1\npublic_key=" + key + "\nlast_handshake_time_sec=5\nerrno=0\n\n");
}

} // namespace
} // namespace lumivane::network
