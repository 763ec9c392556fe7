/*
 * Tests that DirectLatency measures how long a direct TCP connection takes, and that it answers
 * {"direct":false} whenever it cannot. The loopback tests use real Linux connections and check an
 * answering server, a name that must be resolved, a refused port, a listener that never answers,
 * and an interface that does not exist. The DirectLatencyTest fixture uses FakeDirectNetwork so
 * each test can pick the network path and settle every recorded attempt by hand. With it the tests
 * check argument limits, which interface is chosen, which ready paths count, and that each
 * measurement answers exactly once and releases its connection.
 */
#include "direct_latency.h"
#include "platform/fake/fake_direct_network.h"
#include "platform/linux/linux_direct_network.h"
#include "support/await.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QHostAddress>
#include <QTcpServer>

#include <string>
#include <vector>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace lumivane {
namespace {

using namespace std::chrono_literals;
using platform::ConnectionState;
using platform::FakeDirectNetwork;
using platform::InterfaceType;
using platform::NetworkInterface;
using platform::NetworkPath;
using test::await;

// host and port take any Json value, so the bad-argument cases can pass wrong types through the
// same helper.
Json target(const Json& host, const Json& port) {
    Json arguments = Json::object();
    arguments["host"] = host;
    arguments["port"] = port;
    return arguments;
}

// Every failure is compared with this whole object, so a failure reply carrying any extra field
// would fail these tests.
const Json notDirect{{"direct", false}};

// The Linux connections with loopback standing in for the physical network.
platform::LinuxDirectNetwork loopbackNetwork() {
    platform::LinuxDirectNetworkOptions options;
    // The loopback interface is typed as wired Ethernet here, so DirectLatency treats it as a
    // physical interface and will connect through it.
    options.path = [] {
        const NetworkInterface lo{QStringLiteral("lo"), InterfaceType::wiredEthernet};
        return NetworkPath{{lo}, {lo.type}};
    };
    return platform::LinuxDirectNetwork(options);
}

// A listener that never accepts, with its queue already full: new connections stay unanswered.
class FullBacklog {
public:
    FullBacklog() {
        // Binding to port 0 lets the kernel pick a free port; getsockname then writes that port
        // back into address, which the filler connects below reuse.
        listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        auto* raw = reinterpret_cast<sockaddr*>(&address);
        EXPECT_EQ(::bind(listener_, raw, length), 0);
        // With a backlog of 0 and no accept call, the four non-blocking connects fill the queue,
        // and their results are ignored. A measured connection then gets no answer and has to wait
        // for the deadline.
        EXPECT_EQ(::listen(listener_, 0), 0);
        EXPECT_EQ(::getsockname(listener_, raw, &length), 0);
        port_ = ntohs(address.sin_port);
        for (int i = 0; i < 4; ++i) {
            const int filler = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
            ::connect(filler, raw, length);
            fillers_.push_back(filler);
        }
    }
    ~FullBacklog() {
        for (const int filler : fillers_)
            ::close(filler);
        ::close(listener_);
    }
    // A copy would close the same descriptors twice.
    FullBacklog(const FullBacklog&) = delete;
    FullBacklog& operator=(const FullBacklog&) = delete;

    quint16 port() const { return port_; }

private:
    int listener_ = -1;
    quint16 port_ = 0;
    std::vector<int> fillers_;
};

TEST(DirectLatencyLoopbackTest, AnsweringServerGivesDirectTime) {
    auto network = loopbackNetwork();
    const DirectLatency latency(network);
    QTcpServer server;
    ASSERT_TRUE(server.listen(QHostAddress::LocalHost));

    // await runs the event loop until the measurement's reply arrives.
    const Json reply = await(latency.measure(target("127.0.0.1", server.serverPort())));

    ASSERT_EQ(reply.value("direct", false), true) << reply.dump();
    ASSERT_TRUE(reply["milliseconds"].is_number_integer());
    EXPECT_GE(reply["milliseconds"].get<int>(), 0);
    // A successful reply holds exactly two keys: direct and milliseconds.
    EXPECT_EQ(reply.size(), 2U);
}

TEST(DirectLatencyLoopbackTest, NameIsResolvedBeforeConnecting) {
    auto network = loopbackNetwork();
    const DirectLatency latency(network);
    QTcpServer server;
    ASSERT_TRUE(server.listen(QHostAddress::LocalHost));

    const Json reply = await(latency.measure(target("localhost", server.serverPort())));

    EXPECT_EQ(reply.value("direct", false), true) << reply.dump();
}

TEST(DirectLatencyLoopbackTest, ClosedPortIsRefusedBeforeTheDeadline) {
    auto network = loopbackNetwork();
    // The 10 s limit is longer than the 5 s await and the 5000 ms check, so passing shows that the
    // refusal ended the measurement and the deadline did not.
    const DirectLatency latency(network, DirectLatencyLimits{10s});
    quint16 port = 0;
    {
        // The server is destroyed at the end of this block, which leaves its port closed, so
        // connecting to it is refused.
        QTcpServer server;
        ASSERT_TRUE(server.listen(QHostAddress::LocalHost));
        port = server.serverPort();
    }
    QElapsedTimer clock;
    clock.start();

    EXPECT_EQ(await(latency.measure(target("127.0.0.1", port)), 5s), notDirect);
    EXPECT_LT(clock.elapsed(), 5000);
}

TEST(DirectLatencyLoopbackTest, SlowAccepterRunsIntoTheDeadline) {
    auto network = loopbackNetwork();
    // The 300 ms deadline is the only thing that can end this measurement. Checking for at least
    // 290 ms shows it was reached, with 10 ms allowed for timer granularity.
    const DirectLatency latency(network, DirectLatencyLimits{300ms});
    const FullBacklog slow;
    QElapsedTimer clock;
    clock.start();

    EXPECT_EQ(await(latency.measure(target("127.0.0.1", slow.port())), 5s), notDirect);
    EXPECT_GE(clock.elapsed(), 290);
}

TEST(DirectLatencyLoopbackTest, UnknownInterfaceGivesNoDirectTime) {
    platform::LinuxDirectNetworkOptions options;
    options.path = [] {
        // No interface has this name, so a connection bound to it cannot be made even though the
        // server is listening.
        const NetworkInterface missing{QStringLiteral("lmvnone0"), InterfaceType::wifi};
        return NetworkPath{{missing}, {missing.type}};
    };
    platform::LinuxDirectNetwork network(options);
    const DirectLatency latency(network, DirectLatencyLimits{10s});
    QTcpServer server;
    ASSERT_TRUE(server.listen(QHostAddress::LocalHost));

    EXPECT_EQ(await(latency.measure(target("127.0.0.1", server.serverPort())), 5s), notDirect);
}

class DirectLatencyTest : public ::testing::Test {
protected:
    // By default wifi is the only interface and the kind in use, so start() connects through
    // wlan0.
    DirectLatencyTest() { network.path = NetworkPath{{wifi}, {InterfaceType::wifi}}; }

    // Measurements still running would answer into the next test: let their deadline end them.
    ~DirectLatencyTest() override {
        // With a 200 ms deadline, every started measurement should have answered well within 2 s.
        EXPECT_TRUE(test::processUntil([this] { return answered == started; }, 2s));
    }

    // Starts a measurement and records every reply it gives.
    void start(Json arguments) {
        ++started;
        latency.measure(std::move(arguments), [this](Json reply) {
            ++answered;
            replies.push_back(reply);
        });
    }

    const NetworkInterface wifi{QStringLiteral("wlan0"), InterfaceType::wifi};
    FakeDirectNetwork network;
    // latency is declared after network, so it is constructed with a network that already exists.
    // The 200 ms deadline keeps the deadline tests short.
    DirectLatency latency{network, DirectLatencyLimits{200ms}};
    std::vector<Json> replies;
    int started = 0;
    int answered = 0;
};

TEST_F(DirectLatencyTest, BadArgumentsAnswerAtOnceWithoutConnecting) {
    // 253 bytes is the longest host accepted, as LimitsThemselvesAreAccepted shows. The UTF-8 case
    // is 250 plus two 2-byte letters, which makes 254 bytes in 252 characters, so the limit counts
    // bytes.
    const std::string longest(253, 'a');
    const struct {
        const char* what;
        Json arguments;
    } cases[] = {
        {"254-byte host", target(longest + "a", 443)},
        {"254 bytes of UTF-8 in fewer characters", target(std::string(250, 'a') + "ёё", 443)},
        {"empty host", target("", 443)},
        {"port 0", target("h.example", 0)},
        {"port 65536", target("h.example", 65536)},
        {"negative port", target("h.example", -1)},
        {"port as text", target("h.example", "443")},
        {"fractional port", target("h.example", 443.5)},
        {"host not text", target(7, 443)},
        {"no port", Json{{"host", "h.example"}}},
        {"not a map", Json::array({"h.example", 443})},
    };
    for (const auto& c : cases) {
        replies.clear();
        start(c.arguments);
        // The reply is checked right after start with no event processing, so bad arguments must
        // be answered synchronously.
        EXPECT_EQ(replies, std::vector<Json>{notDirect}) << c.what;
    }
    // drainEvents runs any deferred work, so the empty attempt list proves that no connection was
    // ever started, not merely that none had started yet.
    test::drainEvents();
    EXPECT_TRUE(network.attempts().empty());
}

TEST_F(DirectLatencyTest, LimitsThemselvesAreAccepted) {
    const std::string longest(253, 'a');
    start(target(longest, 65535));
    start(target("h.example", 1));
    // Attempts are recorded asynchronously, so the test waits for both before reading them.
    ASSERT_TRUE(test::processUntil([&] { return network.attempts().size() == 2; }));
    EXPECT_EQ(network.attempts()[0]->host.toStdString(), longest);
    EXPECT_EQ(network.attempts()[0]->port, 65535);
    EXPECT_EQ(network.attempts()[1]->port, 1);
}

TEST_F(DirectLatencyTest, InterfaceChoice) {
    const NetworkInterface lo{QStringLiteral("lo"), InterfaceType::loopback};
    const NetworkInterface tun{QStringLiteral("tun0"), InterfaceType::other};
    const NetworkInterface eth{QStringLiteral("eth0"), InterfaceType::wiredEthernet};
    const NetworkInterface wwan{QStringLiteral("wwan0"), InterfaceType::cellular};
    const struct {
        const char* what;
        NetworkPath path;
        QString chosen;
    } cases[] = {
        {"the physical kind in use wins over an earlier one",
         {{lo, tun, eth, wifi}, {InterfaceType::wifi}},
         wifi.name},
        {"tunnel in use: the first physical one",
         {{tun, wwan, eth}, {InterfaceType::other}},
         wwan.name},
        {"nothing in use: the first physical one", {{lo, eth, wifi}, {}}, eth.name},
    };
    for (const auto& c : cases) {
        network.path = c.path;
        const auto before = network.attempts().size();
        start(target("h.example", 443));
        ASSERT_TRUE(test::processUntil([&] { return network.attempts().size() == before + 1; }))
            << c.what;
        EXPECT_EQ(network.attempts().back()->through.name, c.chosen) << c.what;
    }
}

TEST_F(DirectLatencyTest, OnlyLoopbackAndTunnelGiveNoDirectTime) {
    network.path = NetworkPath{{{QStringLiteral("lo"), InterfaceType::loopback},
                                {QStringLiteral("tun0"), InterfaceType::other}},
                               {InterfaceType::other}};
    start(target("h.example", 443));
    // 150 ms is below the 200 ms deadline, so this reply must come from finding no physical
    // interface, not from the timeout.
    ASSERT_TRUE(test::processUntil([&] { return !replies.empty(); }, 150ms));
    EXPECT_EQ(replies, std::vector<Json>{notDirect});
    EXPECT_TRUE(network.attempts().empty());
}

TEST_F(DirectLatencyTest, ReadyConnectionCountsOnlyOnTheChosenPhysicalPath) {
    const struct {
        const char* what;
        std::optional<NetworkPath> path;
        bool direct;
    } cases[] = {
        {"on the chosen interface", std::nullopt, true},
        {"left through the tunnel",
         NetworkPath{{{QStringLiteral("tun0"), InterfaceType::other}}, {InterfaceType::other}},
         false},
        {"chosen kind but also the tunnel",
         NetworkPath{{wifi}, {InterfaceType::wifi, InterfaceType::other}}, false},
        {"loopback",
         NetworkPath{{{QStringLiteral("lo"), InterfaceType::loopback}}, {InterfaceType::loopback}},
         false},
        {"another physical kind",
         NetworkPath{{{QStringLiteral("eth0"), InterfaceType::wiredEthernet}},
                     {InterfaceType::wiredEthernet}},
         false},
    };
    for (const auto& c : cases) {
        replies.clear();
        const auto before = network.attempts().size();
        start(target("h.example", 443));
        ASSERT_TRUE(test::processUntil([&] { return network.attempts().size() == before + 1; }));
        network.settle(ConnectionState::ready, c.path);
        // settle delivers the reply synchronously, so exactly one reply must exist right after it,
        // with no event processing.
        ASSERT_EQ(replies.size(), 1U) << c.what;
        EXPECT_EQ(replies[0].value("direct", false), c.direct) << c.what;
        if (c.direct) {
            EXPECT_TRUE(replies[0]["milliseconds"].is_number_integer()) << c.what;
        }
    }
}

TEST_F(DirectLatencyTest, FinishesOnceAndReleasesTheConnection) {
    start(target("h.example", 443));
    ASSERT_TRUE(test::processUntil([&] { return network.attempts().size() == 1; }));
    network.settle(ConnectionState::failed);
    ASSERT_EQ(replies, std::vector<Json>{notDirect});
    // Finishing must cancel the attempt so the connection is released.
    EXPECT_TRUE(network.attempts()[0]->cancelled);

    // A late state and the deadline find the measurement finished.
    network.settle(ConnectionState::ready);
    // The predicate is never true, so this just runs events for 300 ms, past the 200 ms deadline,
    // to let a duplicate reply show up if one were possible.
    test::processUntil([] { return false; }, 300ms);
    EXPECT_EQ(replies.size(), 1U);
}

TEST_F(DirectLatencyTest, DeadlineEndsAConnectionThatNeverSettles) {
    start(target("h.example", 443));
    // Nothing settles the attempt, so only the 200 ms deadline can produce this reply.
    ASSERT_TRUE(test::processUntil([&] { return !replies.empty(); }, 2s));
    EXPECT_EQ(replies, std::vector<Json>{notDirect});
    ASSERT_EQ(network.attempts().size(), 1U);
    EXPECT_TRUE(network.attempts()[0]->cancelled);
    network.settle(ConnectionState::ready);
    EXPECT_EQ(replies.size(), 1U);
}

} // namespace
} // namespace lumivane
