// The VLESS extension end to end as root, in the namespaces of vless_namespaces.h: started and
// spoken to through the Linux tunnel layer as the host does it.
//
// `--measure N` prints connect, switch, throughput and memory figures instead of running the
// tests, then the connect and switch figures through the host's whole path
// (scripts/measure-vless).

#include "vless_namespaces.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QElapsedTimer>

#include <csignal>
#include <iostream>

QT_BEGIN_NAMESPACE
inline void PrintTo(const QStringList& list, std::ostream* out) {
    *out << "{" << list.join(", ").toStdString() << "}";
}
// Routing listings compare line by line in failures.
inline void PrintTo(const QString& text, std::ostream* out) {
    *out << "\n" << text.toStdString();
}
QT_END_NAMESPACE

namespace lumivane::vless_test {
namespace {

class VlessLinux : public ::testing::Test {
protected:
    void SetUp() override {
        if (!unavailable.isEmpty())
            GTEST_SKIP() << "network namespaces unavailable: " << unavailable.toStdString();
        const int fd = test::listenInNamespace(namespaces->server(), farServer, farPort);
        ASSERT_GE(fd, 0);
        ASSERT_TRUE(far_.adopt(fd));
        qputenv("LUMIVANE_API_BASE_URL",
                QString("http://%1:%2/api/client/v1").arg(farServer).arg(farPort).toUtf8());
    }

    void TearDown() override {
        if (tunnel_.status() != TunnelStatus::disconnected) {
            tunnel_.stop();
            tunnel_.waitFor(TunnelStatus::disconnected);
        }
    }

    pid_t extensionPid() { return install_.pid(); }

    TestInstall install_{namespaces != nullptr ? namespaces->client() : QString()};
    Tunnel tunnel_{install_};
    FarServer far_;
};

TEST_F(VlessLinux, CarriesTrafficBlocksLeaksSwitchesInPlaceAndRestoresRouting) {
    const QString before = namespaces->routing();
    // Without the tunnel the far server refuses the client, and a packet goes out directly.
    EXPECT_EQ(fetchFrom(namespaces->client(), farServer, farPort), "");
    EXPECT_TRUE(far_.requests.empty());
    EXPECT_EQ(pingFrom(namespaces->client(), serverOuter), 0);
    EXPECT_EQ(sendIpv6From(namespaces->client()), 0);

    tunnel_.connect(appOutbound(firstPort, firstUser), true);
    ASSERT_TRUE(tunnel_.waitFor(TunnelStatus::connected)) << tunnel_.lastError().value_or("");
    const Json status = tunnel_.send(Json{{"method", "status"}});
    EXPECT_EQ(status.value("state", ""), "connected") << status.dump();
    EXPECT_EQ(status.value("generation", 0), 1) << status.dump();
    EXPECT_EQ(status.value("pathGeneration", 0), 1) << status.dump();

    // A program of the client reaches the far server, which sees the first server's address.
    EXPECT_EQ(fetchFrom(namespaces->client(), farServer, farPort), "HTTP/1.1 200 OK");
    ASSERT_EQ(far_.requests.size(), 1u);
    EXPECT_EQ(far_.requests.back().first, firstExit);
    EXPECT_EQ(far_.requests.back().second, "GET /far HTTP/1.0");

    // The extension's own control requests go the same way.
    const Json answer = tunnel_.send(
        Json{{"method", "controlRequest"}, {"path", "/me"}, {"httpMethod", "GET"}, {"token", "t"}});
    EXPECT_EQ(answer, (Json{{"status", 200}, {"body", "{\"ok\":true}"}}));
    ASSERT_EQ(far_.requests.size(), 2u);
    EXPECT_EQ(far_.requests.back().first, firstExit);
    EXPECT_EQ(far_.requests.back().second, "GET /api/client/v1/me HTTP/1.1");

    // The kill switch: a packet the capture does not take is refused on its way out. IPv6,
    // which the core does not carry, never leaves.
    EXPECT_EQ(pingFrom(namespaces->client(), serverOuter), EPERM);
    EXPECT_EQ(sendIpv6From(namespaces->client()), EPERM);

    // In place to the second server: same process, a new generation, the second exit.
    const pid_t pid = extensionPid();
    EXPECT_EQ(tunnel_.send(reconnectTo(appOutbound(secondPort, secondUser))),
              (Json{{"success", true}}));
    EXPECT_EQ(tunnel_.status(), TunnelStatus::connected);
    EXPECT_EQ(extensionPid(), pid);
    EXPECT_EQ(tunnel_.send(Json{{"method", "status"}}).value("generation", 0), 2);
    EXPECT_EQ(fetchFrom(namespaces->client(), farServer, farPort), "HTTP/1.1 200 OK");
    ASSERT_EQ(far_.requests.size(), 3u);
    EXPECT_EQ(far_.requests.back().first, secondExit);

    // A repair restarts the core on a new path; traffic flows again afterwards.
    tunnel_.send(Json{{"method", "repair"}});
    EXPECT_EQ(tunnel_.send(Json{{"method", "status"}}).value("pathGeneration", 0), 2);
    EXPECT_EQ(fetchFrom(namespaces->client(), farServer, farPort), "HTTP/1.1 200 OK");

    tunnel_.stop();
    ASSERT_TRUE(tunnel_.waitFor(TunnelStatus::disconnected));
    EXPECT_EQ(namespaces->routing(), before);
    EXPECT_EQ(pingFrom(namespaces->client(), serverOuter), 0);
    EXPECT_EQ(sendIpv6From(namespaces->client()), 0);
}

// Lookups of any program go to the core (UDP port 53 is captured whatever the server asked),
// which answers them from its own resolver through the tunnel.
TEST_F(VlessLinux, NamesAreAnsweredThroughTheTunnel) {
    NameServer names(namespaces->server(), "10.78.0.99");
    ASSERT_TRUE(names.running());
    // Without the tunnel nobody answers on the server's outer address.
    EXPECT_EQ(lookUpFrom(namespaces->client(), serverOuter, "far.test"), "");
    tunnel_.connect(appOutbound(firstPort, firstUser), true);
    ASSERT_TRUE(tunnel_.waitFor(TunnelStatus::connected)) << tunnel_.lastError().value_or("");
    EXPECT_EQ(lookUpFrom(namespaces->client(), serverOuter, "far.test"), "10.78.0.99");
    const auto askers = names.askers();
    ASSERT_FALSE(askers.empty());
    EXPECT_EQ(askers.back(), firstExit);
    tunnel_.stop();
    ASSERT_TRUE(tunnel_.waitFor(TunnelStatus::disconnected));
}

TEST_F(VlessLinux, RefusedSwitchKeepsTheTunnelAndAWrongUserNeverCarries) {
    const QString before = namespaces->routing();
    tunnel_.connect(appOutbound(firstPort, firstUser), false);
    ASSERT_TRUE(tunnel_.waitFor(TunnelStatus::connected)) << tunnel_.lastError().value_or("");
    // Without the kill switch too, IPv6 (which the core does not carry) never leaves.
    EXPECT_EQ(sendIpv6From(namespaces->client()), EPERM);
    // What v2ray cannot carry as safely as asked is refused with the sentence naming Xray.
    Json reality = appOutbound(secondPort, secondUser);
    reality["streamSettings"]["security"] = "reality";
    const Json refused = tunnel_.send(reconnectTo(reality));
    if (refused.value("error", "").empty()) {
        // Xray-core is installed here: it carries Reality, so nothing is refused.
        EXPECT_EQ(refused.value("success", false), true) << refused.dump();
    } else {
        EXPECT_NE(refused.value("error", "").find("Xray-core"), std::string::npos)
            << refused.dump();
        EXPECT_EQ(fetchFrom(namespaces->client(), farServer, farPort), "HTTP/1.1 200 OK");
        EXPECT_EQ(far_.requests.back().first, firstExit);
    }
    // A user the server does not know: the switch is made, but nothing reaches the far side.
    const std::size_t seen = far_.requests.size();
    EXPECT_EQ(tunnel_.send(reconnectTo(appOutbound(secondPort, firstUser))),
              (Json{{"success", true}}));
    EXPECT_EQ(fetchFrom(namespaces->client(), farServer, farPort, 1s), "");
    EXPECT_EQ(far_.requests.size(), seen);

    tunnel_.stop();
    ASSERT_TRUE(tunnel_.waitFor(TunnelStatus::disconnected));
    EXPECT_EQ(namespaces->routing(), before);
}

// The core killed under a running tunnel: until the next "status" restarts it, the capture and
// the kill switch hold, so the far server is not reached around the tunnel.
TEST_F(VlessLinux, EndedCoreIsRestartedAndNothingLeavesMeanwhile) {
    tunnel_.connect(appOutbound(firstPort, firstUser), true);
    ASSERT_TRUE(tunnel_.waitFor(TunnelStatus::connected)) << tunnel_.lastError().value_or("");
    QFile children(QString("/proc/%1/task/%1/children").arg(extensionPid()));
    ASSERT_TRUE(children.open(QIODevice::ReadOnly));
    const pid_t core = children.readAll().trimmed().split(' ').value(0).toInt();
    ASSERT_GT(core, 0);
    ASSERT_EQ(::kill(core, SIGKILL), 0);
    EXPECT_EQ(pingFrom(namespaces->client(), serverOuter), EPERM);
    EXPECT_TRUE(namespaces->inClient({"nft", "list", "tables"}).contains("lumivane_capture"));

    const Json status = tunnel_.send(Json{{"method", "status"}});
    EXPECT_EQ(status, (Json{{"state", "reconnecting"}, {"recovering", true}}));
    const Json again = tunnel_.send(Json{{"method", "status"}});
    EXPECT_EQ(again.value("state", ""), "connected") << again.dump();
    EXPECT_EQ(again.value("pathGeneration", 0), 2) << again.dump();
    EXPECT_EQ(fetchFrom(namespaces->client(), farServer, farPort), "HTTP/1.1 200 OK");
    ASSERT_FALSE(far_.requests.empty());
    EXPECT_EQ(far_.requests.back().first, firstExit);
}

TEST_F(VlessLinux, KilledExtensionLeavesMarkedRulesTheNextStartRemoves) {
    const QString before = namespaces->routing();
    tunnel_.connect(appOutbound(firstPort, firstUser), true);
    ASSERT_TRUE(tunnel_.waitFor(TunnelStatus::connected)) << tunnel_.lastError().value_or("");
    const pid_t pid = extensionPid();
    ASSERT_GT(pid, 0);
    ASSERT_EQ(::kill(pid, SIGKILL), 0);
    ASSERT_TRUE(tunnel_.waitFor(TunnelStatus::disconnected));
    // Killed, it could not undo its steps; the core went with it.
    EXPECT_NE(namespaces->routing(), before);
    EXPECT_TRUE(namespaces->inClient({"nft", "list", "tables"}).contains("lumivane_capture"));

    tunnel_.connect(appOutbound(firstPort, firstUser), false);
    ASSERT_TRUE(tunnel_.waitFor(TunnelStatus::connected)) << tunnel_.lastError().value_or("");
    EXPECT_FALSE(namespaces->inClient({"nft", "list", "tables"}).contains("lumivane_guard"));
    EXPECT_EQ(fetchFrom(namespaces->client(), farServer, farPort), "HTTP/1.1 200 OK");
    tunnel_.stop();
    ASSERT_TRUE(tunnel_.waitFor(TunnelStatus::disconnected));
    EXPECT_EQ(namespaces->routing(), before);
}

double millisecondsSince(const QElapsedTimer& timer) {
    return static_cast<double>(timer.nsecsElapsed()) / 1e6;
}

void print(const char* name, std::vector<double> values, const char* unit = "ms") {
    std::sort(values.begin(), values.end());
    std::cout << name << ": min " << values.front() << " " << unit << ", median "
              << values[values.size() / 2] << " " << unit << ", max " << values.back() << " "
              << unit << " (" << values.size() << " samples)\n";
}

// A sender of `bytes` bytes to each connection on `fd`, beside the event loop, until `stop`.
class BulkSender {
public:
    BulkSender(int fd, std::size_t bytes) : fd_(fd) {
        worker_ = std::thread([this, bytes] {
            const std::string block(64 * 1024, 'x');
            while (!stop_) {
                const int peer = ::accept(fd_, nullptr, nullptr);
                if (peer < 0)
                    return;
                for (std::size_t sent = 0; sent < bytes;) {
                    const auto got = ::send(peer, block.data(), block.size(), MSG_NOSIGNAL);
                    if (got <= 0)
                        break;
                    sent += static_cast<std::size_t>(got);
                }
                ::close(peer);
            }
        });
    }
    ~BulkSender() {
        stop_ = true;
        ::shutdown(fd_, SHUT_RDWR);
        worker_.join();
        ::close(fd_);
    }

private:
    int fd_;
    std::atomic<bool> stop_ = false;
    std::thread worker_;
};

// Megabits per second of one download from `address`:`port` into namespace `name`.
double download(const QString& name, const char* address, quint16 port) {
    const int fd = socketInNamespace(name, SOCK_STREAM);
    const sockaddr_in at = ipv4Address(address, port);
    QElapsedTimer timer;
    timer.start();
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&at), sizeof(at)) != 0) {
        ::close(fd);
        return 0;
    }
    std::vector<char> buffer(256 * 1024);
    std::size_t total = 0;
    for (;;) {
        const auto got = ::recv(fd, buffer.data(), buffer.size(), 0);
        if (got <= 0)
            break;
        total += static_cast<std::size_t>(got);
    }
    ::close(fd);
    return static_cast<double>(total) * 8 / 1e6 / (millisecondsSince(timer) / 1e3);
}

// The resident memory (current and peak, kB) of the core: the child of the extension.
std::pair<double, double> coreMemory(pid_t extension) {
    QFile children(QString("/proc/%1/task/%1/children").arg(extension));
    if (!children.open(QIODevice::ReadOnly))
        return {0, 0};
    const QByteArray core = children.readAll().trimmed().split(' ').value(0);
    QFile status("/proc/" + core + "/status");
    if (!status.open(QIODevice::ReadOnly))
        return {0, 0};
    double rss = 0;
    double peak = 0;
    for (const auto& line : status.readAll().split('\n')) {
        if (line.startsWith("VmRSS:"))
            rss = line.mid(6).trimmed().split(' ').value(0).toDouble();
        else if (line.startsWith("VmHWM:"))
            peak = line.mid(6).trimmed().split(' ').value(0).toDouble();
    }
    return {rss, peak};
}

int measure(int rounds) {
    Namespaces spaces;
    if (const QString problem = spaces.create(); !problem.isEmpty()) {
        std::cerr << "cannot measure: " << problem.toStdString() << "\n";
        return 1;
    }
    constexpr quint16 bulkPort = 9000;
    constexpr std::size_t bulkBytes = 256u * 1024 * 1024;
    BulkSender direct(test::listenInNamespace(spaces.server(), serverOuter, bulkPort), bulkBytes);
    BulkSender far(test::listenInNamespace(spaces.server(), farServer, bulkPort), bulkBytes);
    TestInstall install(spaces.client());
    Tunnel tunnel(install);
    std::vector<double> connected, switched, plain, tunnelled;
    std::pair<double, double> memory;
    for (int round = 0; round < rounds; ++round) {
        QElapsedTimer timer;
        timer.start();
        tunnel.connect(appOutbound(firstPort, firstUser), true);
        if (!tunnel.waitFor(TunnelStatus::connected, 10s)) {
            std::cerr << "round " << round << " did not connect\n";
            return 1;
        }
        connected.push_back(millisecondsSince(timer));
        for (int i = 0; i < 4; ++i) {
            QElapsedTimer call;
            call.start();
            const bool second = i % 2 == 0;
            const Json answer = tunnel.send(reconnectTo(
                appOutbound(second ? secondPort : firstPort, second ? secondUser : firstUser)));
            if (answer.value("success", false) != true) {
                std::cerr << "switch: " << answer.dump() << "\n";
                return 1;
            }
            switched.push_back(millisecondsSince(call));
        }
        tunnelled.push_back(download(spaces.client(), farServer, bulkPort));
        QFile pidFile(install.pidFile());
        if (pidFile.open(QIODevice::ReadOnly))
            memory = coreMemory(pidFile.readAll().trimmed().toInt());
        tunnel.stop();
        if (!tunnel.waitFor(TunnelStatus::disconnected, 10s))
            return 1;
        plain.push_back(download(spaces.client(), serverOuter, bulkPort));
    }
    print("request to \"connected\"", connected);
    print("in-place switch (reconnect reply)", switched);
    print("download through the tunnel", tunnelled, "Mbit/s");
    print("download over the plain veth", plain, "Mbit/s");
    std::sort(tunnelled.begin(), tunnelled.end());
    std::sort(plain.begin(), plain.end());
    std::cout << "throughput ratio (medians): "
              << tunnelled[tunnelled.size() / 2] / plain[plain.size() / 2] << "\n";
    std::cout << "core memory after a 256 MB download: " << memory.first / 1024 << " MB resident, "
              << memory.second / 1024 << " MB peak\n";
    return 0;
}

// The namespaces are made once for the whole run and removed at its end.
class NamespacesEnvironment : public ::testing::Environment {
public:
    void SetUp() override {
        namespaces = new Namespaces;
        unavailable = namespaces->create();
    }
    void TearDown() override {
        delete namespaces;
        namespaces = nullptr;
    }
};

} // namespace
} // namespace lumivane::vless_test

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    QCoreApplication application(argc, argv);
    if (argc == 3 && std::string(argv[1]) == "--measure") {
        const int rounds = std::max(1, std::atoi(argv[2]));
        const int extension = lumivane::vless_test::measure(rounds);
        return extension != 0 ? extension : lumivane::vless_test::measureHostPath(rounds);
    }
    ::testing::AddGlobalTestEnvironment(new lumivane::vless_test::NamespacesEnvironment);
    return RUN_ALL_TESTS();
}
