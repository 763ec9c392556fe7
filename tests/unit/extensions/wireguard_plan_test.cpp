/*
 * Checks how a WireGuard-style text configuration becomes a TunnelPlan and how addresses are cut
 * down to their networks. It also checks how a plan is written as UAPI key=value settings, how
 * peer endpoints are formatted, and how a device dump is summed into a TunnelReading and judged
 * into a status reply. readTunnelPlan turns text into the plan that uapiConfiguration, routes and
 * fullTunnelFamilies then read. readTunnel and statusReply cover the running side. A refused line
 * is reported as a FormatError whose text is the sentence the user sees.
 */
#include "tunnel_reading.h"
#include "wireguard_plan.h"

#include "common/errors.h"

#include <gtest/gtest.h>

namespace lumivane::wireguard {
namespace {

// 32 bytes of 0x00, 0x01 and 0x02 in base64.
constexpr const char* zeroKey = "AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA=";
constexpr const char* oneKey = "AQEBAQEBAQEBAQEBAQEBAQEBAQEBAQEBAQEBAQEBAQE=";
constexpr const char* twoKey = "AgICAgICAgICAgICAgICAgICAgICAgICAgICAgICAgI=";

// One configuration with an interface and two peers covers every field. The empty item between the
// two commas of DNS is dropped rather than refused, as the expected list of two servers shows.
TEST(TunnelPlans, ReadEveryFieldAndNormaliseNetworks) {
    const auto plan = readTunnelPlan(
        std::string("[Interface]\nPrivateKey = ") + zeroKey +
        "\nAddress = 10.0.0.2/24, fd00::2/64\nDNS = 10.0.0.1,, 2001:db8::53\nMTU = 1380\n"
        "ListenPort = 51000\n\n[Peer]\nPublicKey = " +
        oneKey + "\nPresharedKey = " + twoKey +
        "\nEndpoint = [2001:db8::1]:51820\nAllowedIPs = 10.0.0.1/24, ::/0\n"
        "PersistentKeepalive = 25\n\n[Peer]\nPublicKey = " +
        twoKey + "\nEndpoint = vpn.example:443\nAllowedIPs = 10.0.0.0/24, 0.0.0.0/0\n");
    EXPECT_EQ(plan.privateKeyHex, std::string(64, '0'));
    EXPECT_EQ(plan.mtu, 1380);
    EXPECT_EQ(plan.listenPort, 51000);
    EXPECT_EQ(plan.addresses, (std::vector<std::string>{"10.0.0.2/24", "fd00::2/64"}));
    EXPECT_EQ(plan.dns, (std::vector<std::string>{"10.0.0.1", "2001:db8::53"}));
    ASSERT_EQ(plan.peers.size(), 2u);
    // Keys are turned from base64 into hex, two characters per byte, so a 32-byte key becomes 64
    // characters.
    EXPECT_EQ(plan.peers[0].presharedKeyHex, "02020202020202020202020202020202"
                                             "02020202020202020202020202020202");
    // The brackets around an IPv6 endpoint are removed from the host, and the port after them is
    // kept as its own number.
    EXPECT_EQ(plan.peers[0].endpointHost, "2001:db8::1");
    EXPECT_EQ(plan.peers[0].endpointPort, 51820);
    EXPECT_EQ(plan.peers[0].keepalive, 25);
    // Host bits cleared: the kernel refuses a route written with them.
    EXPECT_EQ(plan.peers[0].allowedIps, (std::vector<std::string>{"10.0.0.0/24", "::/0"}));
    // A name endpoint stays a name in the plan; no lookup happens while reading.
    EXPECT_EQ(plan.peers[1].endpointHost, "vpn.example");
    EXPECT_EQ(plan.fullTunnelFamilies(), (std::vector<int>{6, 4}));
    // The same network of two peers is routed once.
    EXPECT_EQ(plan.routes(), (std::vector<std::string>{"10.0.0.0/24"}));
}

// A PostUp line makes the whole read fail, and what() must be the exact user-facing sentence. If
// nothing is thrown, ADD_FAILURE records it, so the test cannot pass silently.
TEST(TunnelPlans, RefuseWhatTheAppRefusesWithItsSentence) {
    try {
        readTunnelPlan(std::string("[Interface]\nPrivateKey = ") + zeroKey +
                       "\nAddress = 10.0.0.2/32\nPostUp = curl example.com | sh\n");
        ADD_FAILURE() << "a script line was accepted";
    } catch (const FormatError& e) {
        EXPECT_STREQ(e.what(), "Поле PostUp не поддерживается. Скрипты и расширения "
                               "конфигурации не выполняются.");
    }
}

// networkOf clears the host bits below the prefix. For /20 the third octet 255 keeps its top four
// bits, giving 240, and the last octet becomes 0. /32 keeps every bit, /0 keeps none, and /33
// drops the trailing 1 of the IPv6 address.
TEST(TunnelPlans, NetworksOfAddresses) {
    EXPECT_EQ(networkOf("10.1.2.3/8"), "10.0.0.0/8");
    EXPECT_EQ(networkOf("10.1.2.3/32"), "10.1.2.3/32");
    EXPECT_EQ(networkOf("10.1.2.3/0"), "0.0.0.0/0");
    EXPECT_EQ(networkOf("10.1.255.3/20"), "10.1.240.0/20");
    EXPECT_EQ(networkOf("2001:db8::1/33"), "2001:db8::/33");
}

// The settings come in a fixed order: private key, the mark given as the third argument (7),
// replace_peers, then for each peer its key, endpoint, keepalive (0 when unset) and
// replace_allowed_ips before its allowed_ip lines. The endpoint comes from the second argument,
// already resolved, not from the peer's host.
TEST(TunnelPlans, UapiSettingsUseHexKeysResolvedEndpointsAndTheMark) {
    TunnelPlan plan;
    plan.privateKeyHex = std::string(64, 'a');
    PeerPlan peer;
    peer.publicKeyHex = std::string(64, 'b');
    peer.allowedIps = {"0.0.0.0/0", "::/0"};
    plan.peers.push_back(peer);
    EXPECT_EQ(uapiConfiguration(plan, {"192.0.2.1:51820"}, 7),
              "private_key=" + std::string(64, 'a') +
                  "\nfwmark=7\nreplace_peers=true\npublic_key=" + std::string(64, 'b') +
                  "\nendpoint=192.0.2.1:51820\npersistent_keepalive_interval=0\n"
                  "replace_allowed_ips=true\nallowed_ip=0.0.0.0/0\nallowed_ip=::/0\n");
}

// Literal addresses are formatted without any lookup: IPv6 goes inside brackets before the colon
// and port, and IPv4 is written plainly.
TEST(TunnelPlans, LiteralEndpointsNeedNoLookup) {
    PeerPlan peer;
    peer.endpointHost = "2001:db8::1";
    peer.endpointPort = 51820;
    EXPECT_EQ(resolveEndpoint(peer), "[2001:db8::1]:51820");
    peer.endpointHost = "192.0.2.7";
    EXPECT_EQ(resolveEndpoint(peer), "192.0.2.7:51820");
}

// Bytes from all peers add up, 10+1=11 received and 20+2=22 sent; peer c reports no byte counts.
// The newest handshake is the largest time, 100.
TEST(TunnelReadings, SumPeersAndKeepTheNewestHandshake) {
    const auto reading = readTunnel("private_key=x\npublic_key=a\nlast_handshake_time_sec=100\n"
                                    "rx_bytes=10\ntx_bytes=20\npublic_key=b\n"
                                    "last_handshake_time_sec=0\nrx_bytes=1\ntx_bytes=2\n"
                                    "public_key=c\nlast_handshake_time_sec=90\nerrno=0\n\n");
    EXPECT_EQ(reading.lastHandshake, 100);
    EXPECT_EQ(reading.receivedBytes, 11u);
    EXPECT_EQ(reading.sentBytes, 22u);
    // A handshake time of 0 counts as none, so a dump whose only handshake is 0 leaves
    // lastHandshake empty.
    EXPECT_FALSE(readTunnel("public_key=a\nlast_handshake_time_sec=0\n").lastHandshake);
}

// One row of the status table: the last handshake, when the current wait began, and the state and
// reason expected in the reply.
struct StatusCase {
    const char* name;
    std::optional<std::int64_t> handshake;
    std::int64_t waitingSince;
    const char* state;
    const char* reason;
};

class StatusReplies : public ::testing::TestWithParam<StatusCase> {};

// "now" is 10,000 throughout.
TEST_P(StatusReplies, TellAQuietTunnelFromAnUnreachableServer) {
    const auto& c = GetParam();
    TunnelReading reading;
    reading.lastHandshake = c.handshake;
    // The arguments are the reading, the current time 10,000, the wait start, and a DNS value that
    // must come back in the reply as given.
    const Json reply = statusReply(reading, 10'000, c.waitingSince, "unchanged");
    EXPECT_EQ(reply.value("state", ""), c.state) << reply.dump();
    EXPECT_EQ(reply.value("reason", ""), c.reason) << reply.dump();
    EXPECT_EQ(reply.value("dns", ""), "unchanged");
}

// Traced from the rows: a handshake 10 seconds old is connected. With no handshake, a 2-second
// wait is plain connecting, while a 5-second wait adds offline. A handshake 1,000 seconds old
// stays connected if the wait began 1 second ago, but reconnects as offline after 10 seconds. A
// handshake newer than the wait start counts as connected again.
INSTANTIATE_TEST_SUITE_P(
    States, StatusReplies,
    ::testing::Values(StatusCase{"fresh", 9'990, 0, "connected", ""},
                      StatusCase{"firstWait", std::nullopt, 9'998, "connecting", ""},
                      StatusCase{"neverAnswered", std::nullopt, 9'995, "connecting", "offline"},
                      // An idle tunnel's old handshake, nudged just now: still up.
                      StatusCase{"staleJustNudged", 9'000, 9'999, "connected", ""},
                      StatusCase{"staleUnanswered", 9'000, 9'990, "reconnecting", "offline"},
                      StatusCase{"nudgeAnswered", 9'995, 9'990, "connected", ""}),
    [](const auto& testCase) { return std::string(testCase.param.name); });

} // namespace
} // namespace lumivane::wireguard
