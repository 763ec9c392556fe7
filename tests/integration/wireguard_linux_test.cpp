// The WireGuard extension end to end as root, in two network namespaces made here: a server
// with wireguard-go and an HTTP listener on its tunnel address only, and a client where the
// extension runs, started and spoken to through the Linux tunnel layer exactly as the host does
// it. Only addresses inside the two namespaces are used, and wireguard-go's control sockets go
// to a private /run/wireguard of this process.
//
// `--measure N` runs N connect / status / disconnect rounds and prints the figures instead of
// the tests (scripts/measure-wireguard).

#include "common/extension_contract.h"
#include "common/json_reader.h"
#include "network_privileges.h"
#include "platform/linux/linux_tunnel_preferences.h"
#include "support/await.h"
#include "support/extension_tunnel.h"
#include "support/network_namespaces.h"
#include "system_commands.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>

#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <iostream>
#include <netinet/in.h>
#include <poll.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>

QT_BEGIN_NAMESPACE
// Failures name the leftovers in words.
inline void PrintTo(const QStringList& list, std::ostream* out) {
    *out << "{" << list.join(", ").toStdString() << "}";
}
QT_END_NAMESPACE

namespace lumivane {
namespace {

using namespace std::chrono_literals;
namespace contract = extension_contract;
using platform::TunnelStatus;

// Fixed test keys (made with `wg genkey`), used nowhere else.
constexpr const char* clientPrivate = "gNyShAr7zAVU2fPDmBwkzLsPEz4CkOnW7khPnc4zZVU=";
constexpr const char* serverPrivateBase64 = "YB/w3sYJ6PWmZUwRwHnBSGhQ1H4ER1hMQCzv22eVFVY=";
constexpr const char* serverPublic = "x6+7++bFgPbVVfNxabkkK1eWV2/lLCMMFkqZwyRoXAs=";

constexpr const char* serverOuter = "192.168.77.1";
constexpr const char* serverTunnel = "10.77.0.1";
constexpr const char* clientTunnel = "10.77.0.2";
constexpr quint16 wireGuardPort = 51820;

using test::ipv4Address;
using test::listenInNamespace;
using test::runProgram;
using test::socketInNamespace;

QString pidText() {
    return QString::number(QCoreApplication::applicationPid());
}

std::string hexOf(const QByteArray& bytes) {
    return bytes.toHex().toStdString();
}

// A UDP socket bound to `address`:`port` in namespace `name`; -1 on failure.
int udpIn(const QString& name, const char* address, quint16 port) {
    const int fd = socketInNamespace(name, SOCK_DGRAM);
    if (fd < 0)
        return -1;
    const sockaddr_in at = ipv4Address(address, port);
    if (::bind(fd, reinterpret_cast<const sockaddr*>(&at), sizeof(at)) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// Sends one datagram from namespace `name` to `address`:`port`: errno of the send (0: sent).
int sendFrom(const QString& name, const char* address, quint16 port) {
    const int fd = socketInNamespace(name, SOCK_DGRAM);
    if (fd < 0)
        return -1;
    const sockaddr_in at = ipv4Address(address, port);
    const auto sent = ::sendto(fd, "x", 1, 0, reinterpret_cast<const sockaddr*>(&at), sizeof(at));
    const int error = sent == 1 ? 0 : errno;
    ::close(fd);
    return error;
}

// Whether a datagram waits on `fd` within a second; it is consumed.
bool received(int fd) {
    pollfd waiting{fd, POLLIN, 0};
    if (::poll(&waiting, 1, 1000) != 1)
        return false;
    char byte = 0;
    return ::recv(fd, &byte, 1, 0) == 1;
}

// One "set" or "get" exchange with a wireguard-go control socket.
std::string uapi(const QString& interface, const std::string& request) {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const QByteArray path = ("/run/wireguard/" + interface + ".sock").toLocal8Bit();
    std::memcpy(address.sun_path, path.constData(), static_cast<std::size_t>(path.size()) + 1);
    std::string answer;
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0 &&
        ::write(fd, request.data(), request.size()) == static_cast<ssize_t>(request.size())) {
        char buffer[4096];
        while (answer.find("\n\n") == std::string::npos) {
            const auto got = ::read(fd, buffer, sizeof(buffer));
            if (got <= 0)
                break;
            answer.append(buffer, static_cast<std::size_t>(got));
        }
    }
    ::close(fd);
    return answer;
}

// The two namespaces with wireguard-go as the server's tunnel; its control sockets go to a
// private /run/wireguard.
class Namespaces : public test::NamespacePair {
public:
    Namespaces()
        : NamespacePair(Layout{"lvc",
                               "lvs",
                               "192.168.77.2/24",
                               QString(serverOuter) + "/24",
                               {"wireguard-go", "nft", "ip"},
                               {"/run/wireguard"}}),
          serverInterface_("lvs" + pidText()) {}

    ~Namespaces() { remove(); }

    // Empty on success, else why the machine cannot run the test.
    QString create() {
        if (QString problem = NamespacePair::create(); !problem.isEmpty())
            return problem;
        return startServer();
    }

    void remove() {
        if (wireguard_.state() != QProcess::NotRunning) {
            wireguard_.terminate();
            wireguard_.waitForFinished(3000);
        }
        NamespacePair::remove();
    }

    const QString& serverInterface() const { return serverInterface_; }

private:
    QString startServer() {
        wireguard_.setProgram("ip");
        wireguard_.setArguments(
            {"netns", "exec", server(), "wireguard-go", "-f", serverInterface_});
        wireguard_.setStandardOutputFile(QProcess::nullDevice());
        wireguard_.setStandardErrorFile(QProcess::nullDevice());
        wireguard_.start();
        const QString socket = "/run/wireguard/" + serverInterface_ + ".sock";
        if (!test::processUntil([&] { return QFile::exists(socket); }, 5s))
            return "wireguard-go did not start in the server namespace";
        const std::string set =
            "set=1\nprivate_key=" + hexOf(QByteArray::fromBase64(serverPrivateBase64)) +
            "\nlisten_port=" + std::to_string(wireGuardPort) + "\nreplace_peers=true\npublic_key=" +
            hexOf(QByteArray::fromBase64(QByteArray(clientPublicBase64()))) +
            "\nallowed_ip=" + clientTunnel + "/32\n\n";
        if (uapi(serverInterface_, set) != "errno=0\n\n")
            return "the server's wireguard-go refused its configuration";
        for (const auto& step :
             QList<QStringList>{{"-n", server(), "address", "add", QString(serverTunnel) + "/24",
                                 "dev", serverInterface_},
                                {"-n", server(), "link", "set", serverInterface_, "up"}})
            if (!ip(step).isEmpty())
                return "cannot set up the server's tunnel";
        return {};
    }

    static const char* clientPublicBase64() {
        return "BNFWrlQte+pZTxp5hp4Kc8/WL3nUhOH1rdun5yOEFwQ=";
    }

    QString serverInterface_;
    QProcess wireguard_;
};

QString clientConfiguration(quint16 endpointPort = wireGuardPort,
                            const QString& allowed = "0.0.0.0/0", const QString& peerLines = {}) {
    return QString("[Interface]\nPrivateKey = %1\nAddress = %2/24\nDNS = %3\n\n[Peer]\n"
                   "PublicKey = %4\nEndpoint = %5:%6\nAllowedIPs = %7\n")
               .arg(clientPrivate, clientTunnel, serverTunnel, serverPublic, serverOuter)
               .arg(endpointPort)
               .arg(allowed) +
           peerLines;
}

// The extension as the host finds it, run inside the client namespace.
class TestInstall : public test::ExtensionInstall {
public:
    explicit TestInstall(const QString& clientNamespace)
        : ExtensionInstall(contract::wireguard::identifier, clientNamespace,
                           LUMIVANE_WIREGUARD_EXTENSION) {}
};

// Drives the extension through the Linux tunnel layer, as the host's WireGuard bridge does.
class Tunnel : public test::ExtensionTunnel {
public:
    using ExtensionTunnel::ExtensionTunnel;

    void connect(const QString& configuration, bool killSwitch) {
        platform::TunnelProviderProtocol protocol;
        protocol.providerBundleIdentifier = contract::wireguard::identifier;
        protocol.serverAddress = contract::wireguard::serverAddress;
        protocol.providerConfiguration =
            Json{{contract::key::killSwitch, killSwitch},
                 {contract::wireguard::configurationKey, configuration.toStdString()}};
        protocol.includeAllNetworks = killSwitch;
        start(std::move(protocol), contract::wireguard::profileDescription);
    }
};

Namespaces* namespaces = nullptr;
QString unavailable;

class WireGuardLinux : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        namespaces = new Namespaces;
        unavailable = namespaces->create();
    }
    static void TearDownTestSuite() {
        delete namespaces;
        namespaces = nullptr;
    }

    void SetUp() override {
        if (!unavailable.isEmpty())
            GTEST_SKIP() << "network namespaces unavailable: " << unavailable.toStdString();
        const int fd = listenInNamespace(namespaces->server(), serverTunnel, 0);
        ASSERT_GE(fd, 0);
        ASSERT_TRUE(control_.adopt(fd));
        qputenv("LUMIVANE_API_BASE_URL", QString("http://%1:%2/api/client/v1")
                                             .arg(serverTunnel)
                                             .arg(control_.server.serverPort())
                                             .toUtf8());
    }

    void TearDown() override {
        if (tunnel_.status() != TunnelStatus::disconnected) {
            tunnel_.stop();
            tunnel_.waitFor(TunnelStatus::disconnected);
        }
    }

    // What of this extension's is left in the client namespace.
    QStringList leftovers() {
        QStringList found;
        if (namespaces->inClient({"ip", "-o", "link", "show"}).contains("lvwg"))
            found << "interface";
        const QString rules = namespaces->inClient({"ip", "-4", "rule", "show"}) +
                              namespaces->inClient({"ip", "-6", "rule", "show"});
        if (rules.contains("19540:") || rules.contains("19541:"))
            found << "rule";
        // A table never used answers with an error, not with an empty list.
        if ((namespaces->inClient({"ip", "-4", "route", "show", "table", "19542"}) +
             namespaces->inClient({"ip", "-6", "route", "show", "table", "19542"}))
                .contains(" dev "))
            found << "route table";
        if (namespaces->inClient({"nft", "list", "tables"}).contains("lumivane_guard"))
            found << "kill switch";
        return found;
    }

    pid_t extensionPid() {
        QFile file(install_.pidFile());
        return file.open(QIODevice::ReadOnly) ? file.readAll().trimmed().toInt() : 0;
    }

    TestInstall install_{namespaces != nullptr ? namespaces->client() : QString()};
    Tunnel tunnel_{install_};
    test::RecordingHttpServer control_;
};

TEST_F(WireGuardLinux, ConnectsCarriesControlRequestsBlocksLeaksAndCleansUp) {
    const quint16 outsidePort = 8077;
    const int outside = udpIn(namespaces->server(), serverOuter, outsidePort);
    ASSERT_GE(outside, 0);
    // Before the tunnel the server's outer address is reachable directly.
    EXPECT_EQ(sendFrom(namespaces->client(), serverOuter, outsidePort), 0);
    EXPECT_TRUE(received(outside));

    // Both families through the tunnel, as most configurations have it.
    tunnel_.connect(clientConfiguration(wireGuardPort, "0.0.0.0/0, ::/0"), true);
    ASSERT_TRUE(tunnel_.waitFor(TunnelStatus::connected)) << tunnel_.lastError().value_or("");
    EXPECT_TRUE(namespaces->inClient({"ip", "-6", "rule", "show"}).contains("19541:"));
    const Json status = tunnel_.send(contract::wireguard::statusMessage);
    EXPECT_EQ(status.value("state", ""), "connected") << status.dump();
    EXPECT_TRUE(status.contains("handshakeSecondsAgo")) << status.dump();
    // No systemd-resolved in the namespace: the status says the names resolve as before.
    EXPECT_EQ(status.value("dns", ""), "unchanged");

    const Json answer = tunnel_.send(QByteArray::fromStdString(Json{
        {"method", "controlRequest"}, {"path", "/me"}, {"httpMethod", "GET"}, {"token", "token"}}
                                                                   .dump()));
    EXPECT_EQ(answer, (Json{{"status", 200}, {"body", "{\"ok\":true}"}}));
    ASSERT_EQ(control_.requests.size(), 1u);
    EXPECT_EQ(control_.requests.front().first, clientTunnel);
    EXPECT_EQ(control_.requests.front().second, "GET /api/client/v1/me HTTP/1.1");

    // The kill switch: a packet outside the tunnel is refused on its way out.
    EXPECT_EQ(sendFrom(namespaces->client(), serverOuter, outsidePort), EPERM);
    EXPECT_FALSE(received(outside));

    tunnel_.stop();
    ASSERT_TRUE(tunnel_.waitFor(TunnelStatus::disconnected));
    EXPECT_EQ(leftovers(), QStringList());
    EXPECT_EQ(sendFrom(namespaces->client(), serverOuter, outsidePort), 0);
    EXPECT_TRUE(received(outside));
    ::close(outside);
}

TEST_F(WireGuardLinux, KilledExtensionLeavesNothingTheNextStartKeeps) {
    tunnel_.connect(clientConfiguration(), true);
    ASSERT_TRUE(tunnel_.waitFor(TunnelStatus::connected)) << tunnel_.lastError().value_or("");
    const pid_t pid = extensionPid();
    ASSERT_GT(pid, 0);
    ASSERT_EQ(::kill(pid, SIGKILL), 0);
    ASSERT_TRUE(tunnel_.waitFor(TunnelStatus::disconnected));
    // Killed as root, it could not undo its rules: they are what the next start must clear.
    EXPECT_TRUE(leftovers().contains("rule")) << leftovers().join(", ").toStdString();
    // A wireguard-go killed as hard leaves its control socket behind, with nobody listening.
    const QString stale = "/run/wireguard/lvwg0.sock";
    ASSERT_TRUE(test::processUntil([&] { return !QFile::exists(stale); }, 5s));
    const int listener = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, stale.toLocal8Bit().constData(),
                static_cast<std::size_t>(stale.size()) + 1);
    ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
    ::close(listener);

    tunnel_.connect(clientConfiguration(), false);
    ASSERT_TRUE(tunnel_.waitFor(TunnelStatus::connected)) << tunnel_.lastError().value_or("");
    EXPECT_FALSE(leftovers().contains("kill switch"));
    tunnel_.stop();
    ASSERT_TRUE(tunnel_.waitFor(TunnelStatus::disconnected));
    EXPECT_EQ(leftovers(), QStringList());
}

// The usual split tunnel: the allowed network is the one of the interface's own address, whose
// route the kernel adds by itself.
TEST_F(WireGuardLinux, SplitTunnelOverTheAddressNetworkConnectsWithoutRules) {
    // With a keepalive of its own the peer needs no nudge: wireguard-go sends one when the
    // link comes up.
    tunnel_.connect(
        clientConfiguration(wireGuardPort, "10.77.0.1/24", "PersistentKeepalive = 25\n"), false);
    ASSERT_TRUE(tunnel_.waitFor(TunnelStatus::connected)) << tunnel_.lastError().value_or("");
    EXPECT_EQ(leftovers(), QStringList{"interface"});
    const Json answer = tunnel_.send(QByteArray::fromStdString(
        Json{{"method", "controlRequest"}, {"path", "/me"}, {"token", "token"}}.dump()));
    EXPECT_EQ(answer.value("status", 0), 200) << answer.dump();
    ASSERT_EQ(control_.requests.size(), 1u);
    EXPECT_EQ(control_.requests.front().first, clientTunnel);
    tunnel_.stop();
    ASSERT_TRUE(tunnel_.waitFor(TunnelStatus::disconnected));
    EXPECT_EQ(leftovers(), QStringList());
}

TEST_F(WireGuardLinux, UnreachableServerIsReportedOffline) {
    // Nobody listens on this port: no handshake ever comes.
    tunnel_.connect(clientConfiguration(wireGuardPort + 1), false);
    ASSERT_TRUE(tunnel_.waitFor(TunnelStatus::connecting));
    Json status;
    ASSERT_TRUE(test::processUntil(
        [&] {
            status = tunnel_.send(contract::wireguard::statusMessage);
            return status.value("reason", "") == "offline";
        },
        15s))
        << status.dump();
    EXPECT_EQ(status.value("state", ""), "connecting");
    EXPECT_EQ(tunnel_.status(), TunnelStatus::connecting);
    tunnel_.stop();
    ASSERT_TRUE(tunnel_.waitFor(TunnelStatus::disconnected));
    EXPECT_EQ(leftovers(), QStringList());
}

TEST_F(WireGuardLinux, RefusedStartsEndWithTheirSentenceAndLeaveNothing) {
    const std::pair<QString, std::string> cases[] = {
        {"[Interface]\nPrivateKey = x\nPostUp = rm -rf /\n",
         "Поле PostUp не поддерживается. Скрипты и расширения конфигурации не выполняются."},
        // No name server is reachable from the client namespace.
        {clientConfiguration().replace(serverOuter, "server.invalid"),
         "Не удалось найти сервер WireGuard из поля Endpoint."},
    };
    for (const auto& [configuration, error] : cases) {
        tunnel_.connect(configuration, true);
        ASSERT_TRUE(tunnel_.waitFor(TunnelStatus::disconnected)) << error;
        EXPECT_EQ(tunnel_.lastError(), error);
        EXPECT_EQ(leftovers(), QStringList());
    }
}

// The helper as pkexec would start it, here directly as root inside the client namespace.
TEST_F(WireGuardLinux, HelperRefusesForeignRequestsAndUndoesAllWhenItsInputCloses) {
    const Json name = "lvwg7";
    {
        network::HelperPrivileges helper({network::systemProgram("ip"), "netns", "exec",
                                          namespaces->client().toStdString(),
                                          LUMIVANE_NETWORK_HELPER});
        const Json hello = helper.request(Json{{"verb", "hello"}});
        EXPECT_EQ(hello, (Json{{"ok", true}, {"uid", 0}}));

        const Json refused[] = {
            Json{{"verb", "runCommand"}, {"command", "true"}},
            Json{{"verb", "startWireGuard"}, {"interface", "veth0"}},
            // Only the interface this run started.
            Json{{"verb", "setLinkUp"}, {"interface", name}, {"mtu", 1420}},
        };
        for (const auto& request : refused)
            EXPECT_EQ(helper.request(request).value("ok", true), false) << request.dump();

        ASSERT_EQ(helper.request(Json{{"verb", "startWireGuard"}, {"interface", name}}),
                  (Json{{"ok", true}}));
        const std::string key(64, 'a');
        const Json refusedSettings[] = {
            // A blank line would end the transaction and start another one.
            "private_key=" + key + "\n\nget=1\n",
            // Another mark would let the tunnel's packets past someone else's rules.
            "fwmark=1\n",
            "private_key=" + key + "\nlisten_port=70000\n",
            "public_key=" + key + "\nendpoint=example.com:51820\n",
        };
        for (const auto& settings : refusedSettings)
            EXPECT_EQ(helper
                          .request(Json{{"verb", "configureWireGuard"},
                                        {"interface", name},
                                        {"uapi", settings}})
                          .value("ok", true),
                      false)
                << settings.dump();
        EXPECT_EQ(helper.request(Json{{"verb", "configureWireGuard"},
                                      {"interface", name},
                                      {"uapi", "private_key=" + key + "\nfwmark=19542\n"}}),
                  (Json{{"ok", true}}));
        const Json read = helper.request(Json{{"verb", "readWireGuard"}, {"interface", name}});
        ASSERT_TRUE(read.value("ok", false)) << read.dump();
        // The private key never comes back out.
        EXPECT_EQ(read["uapi"].get<std::string>().find("private_key"), std::string::npos);
        EXPECT_NE(read["uapi"].get<std::string>().find("fwmark=19542"), std::string::npos);

        for (const auto& request :
             {Json{{"verb", "setLinkUp"}, {"interface", name}, {"mtu", 1420}},
              Json{{"verb", "routeAllTraffic"}, {"interface", name}, {"family", 4}},
              Json{{"verb", "blockOutsideTunnel"}, {"interface", name}}})
            EXPECT_EQ(helper.request(request), (Json{{"ok", true}})) << request.dump();
        EXPECT_EQ(leftovers(), (QStringList{"interface", "rule", "route table", "kill switch"}));
    }
    // Its input closed, the helper undid everything before it ended.
    EXPECT_EQ(leftovers(), QStringList());
}

} // namespace
} // namespace lumivane

namespace lumivane {
namespace {

double millisecondsSince(const QElapsedTimer& timer) {
    return static_cast<double>(timer.nsecsElapsed()) / 1e6;
}

// The server's newest handshake, in milliseconds since the epoch; 0 before the first.
double serverHandshake(const QString& interface) {
    const std::string answer = uapi(interface, "get=1\n\n");
    double seconds = 0;
    double nanoseconds = 0;
    for (const auto& line : QString::fromStdString(answer).split('\n')) {
        if (line.startsWith("last_handshake_time_sec="))
            seconds = line.mid(24).toDouble();
        else if (line.startsWith("last_handshake_time_nsec="))
            nanoseconds = line.mid(25).toDouble();
    }
    return seconds * 1e3 + nanoseconds / 1e6;
}

struct Figures {
    std::vector<double> handshake, connected, status, teardown;
};

void print(const char* name, std::vector<double> values) {
    std::sort(values.begin(), values.end());
    std::cout << name << ": min " << values.front() << " ms, median " << values[values.size() / 2]
              << " ms, max " << values.back() << " ms (" << values.size() << " samples)\n";
}

// Connect, status and disconnect figures over `rounds` rounds of a full tunnel with the kill
// switch, each from a fresh extension process.
int measure(int rounds) {
    Namespaces spaces;
    if (const QString problem = spaces.create(); !problem.isEmpty()) {
        std::cerr << "cannot measure: " << problem.toStdString() << "\n";
        return 1;
    }
    const int fd = listenInNamespace(spaces.server(), serverTunnel, 0);
    test::RecordingHttpServer control;
    if (fd < 0 || !control.adopt(fd))
        return 1;
    qputenv("LUMIVANE_API_BASE_URL", QString("http://%1:%2/api/client/v1")
                                         .arg(serverTunnel)
                                         .arg(control.server.serverPort())
                                         .toUtf8());
    TestInstall install(spaces.client());
    Tunnel tunnel(install);
    Figures figures;
    for (int round = 0; round < rounds; ++round) {
        // The server forgets the last handshake only with its peer: set it again.
        const double before = static_cast<double>(QDateTime::currentMSecsSinceEpoch());
        QElapsedTimer timer;
        timer.start();
        tunnel.connect(clientConfiguration(), true);
        if (!tunnel.waitFor(TunnelStatus::connected, 10s)) {
            std::cerr << "round " << round << " did not connect\n";
            return 1;
        }
        figures.connected.push_back(millisecondsSince(timer));
        const double handshake = serverHandshake(spaces.serverInterface());
        if (handshake >= before)
            figures.handshake.push_back(handshake - before);
        for (int i = 0; i < 20; ++i) {
            QElapsedTimer call;
            call.start();
            const Json status = tunnel.send(contract::wireguard::statusMessage);
            figures.status.push_back(millisecondsSince(call));
            if (status.value("state", "") != "connected") {
                std::cerr << "status: " << status.dump() << "\n";
                return 1;
            }
        }
        QElapsedTimer down;
        down.start();
        tunnel.stop();
        if (!tunnel.waitFor(TunnelStatus::disconnected, 10s))
            return 1;
        figures.teardown.push_back(millisecondsSince(down));
        // Let the server's handshake age past a second, so the next round's is told apart.
        QElapsedTimer pause;
        pause.start();
        test::processUntil([&] { return pause.elapsed() > 1100; }, 2s);
    }
    print("request to first handshake (server side)", figures.handshake);
    print("request to \"connected\"", figures.connected);
    print("\"status\" message round trip", figures.status);
    print("stop to process gone, all undone", figures.teardown);
    return 0;
}

} // namespace
} // namespace lumivane

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    QCoreApplication application(argc, argv);
    if (argc == 3 && std::string(argv[1]) == "--measure")
        return lumivane::measure(std::max(1, std::atoi(argv[2])));
    return RUN_ALL_TESTS();
}
