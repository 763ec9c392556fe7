// The VLESS extension end to end as root, in two network namespaces made here: a server with
// Debian's v2ray as VLESS + TLS + WebSocket servers (certificate made now with OpenSSL) and an
// HTTP listener that refuses everything arriving from the client's side, and a client where the
// extension runs, started and spoken to through the Linux tunnel layer as the host does it. Only
// addresses inside the two namespaces are used; the trusted certificates, the helper's marker
// folder and the core's folder are private to this process's mount namespace.
//
// `--measure` prints connect, switch, throughput and memory figures instead of running the
// tests (scripts/measure-vless).

#include "common/extension_contract.h"
#include "common/json_reader.h"
#include "platform/linux/linux_tunnel_preferences.h"
#include "support/await.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>

#include <algorithm>
#include <arpa/inet.h>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <iostream>
#include <mutex>
#include <net/if.h>
#include <netinet/in.h>
#include <netinet/ip_icmp.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <thread>
#include <unistd.h>

QT_BEGIN_NAMESPACE
inline void PrintTo(const QStringList& list, std::ostream* out) {
    *out << "{" << list.join(", ").toStdString() << "}";
}
// Routing listings compare line by line in failures.
inline void PrintTo(const QString& text, std::ostream* out) {
    *out << "\n" << text.toStdString();
}
QT_END_NAMESPACE

namespace lumivane {
namespace {

using namespace std::chrono_literals;
namespace contract = extension_contract;
using platform::TunnelStatus;

constexpr const char* serverOuter = "192.168.78.1";
constexpr const char* clientOuter = "192.168.78.2";
// Behind the server: reachable only from inside the server namespace.
constexpr const char* farServer = "10.78.0.1";
// The addresses the two VLESS servers send their traffic from.
constexpr const char* firstExit = "10.78.0.2";
constexpr const char* secondExit = "10.78.0.3";
constexpr const char* serverName = "vless.test";
constexpr quint16 firstPort = 8443;
constexpr quint16 secondPort = 8444;
constexpr quint16 farPort = 8080;
constexpr const char* firstUser = "5783a3e7-e373-51cd-8642-c83782b807c5";
constexpr const char* secondUser = "b831381d-6324-4d53-ad4f-8cda48b30811";

QString pidText() {
    return QString::number(QCoreApplication::applicationPid());
}

int run(const QString& program, const QStringList& arguments, QByteArray* output = nullptr) {
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(program, arguments);
    if (!process.waitForFinished(10000))
        return -1;
    if (output != nullptr)
        *output = process.readAll();
    return process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
}

// A socket made inside network namespace `name` by a short-lived thread; -1 on failure.
int socketIn(const QString& name, int type, int protocol = 0) {
    int made = -1;
    std::thread([&] {
        const int ns = ::open(("/run/netns/" + name).toLocal8Bit().constData(), O_RDONLY);
        if (ns < 0)
            return;
        if (::setns(ns, CLONE_NEWNET) == 0)
            made = ::socket(AF_INET, type | SOCK_CLOEXEC, protocol);
        ::close(ns);
    }).join();
    return made;
}

sockaddr_in addressOf(const char* address, quint16 port) {
    sockaddr_in at{};
    at.sin_family = AF_INET;
    at.sin_port = htons(port);
    ::inet_pton(AF_INET, address, &at.sin_addr);
    return at;
}

int listenIn(const QString& name, const char* address, quint16 port) {
    const int fd = socketIn(name, SOCK_STREAM);
    if (fd < 0)
        return -1;
    const sockaddr_in at = addressOf(address, port);
    const int one = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof(one));
    if (::bind(fd, reinterpret_cast<const sockaddr*>(&at), sizeof(at)) != 0 ||
        ::listen(fd, 16) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// One ICMP echo request from namespace `name` to `address`: errno of the send (0: sent). ICMP
// is not captured: it shows what happens to a packet that goes around the tunnel.
int pingFrom(const QString& name, const char* address) {
    const int fd = socketIn(name, SOCK_RAW, IPPROTO_ICMP);
    if (fd < 0)
        return -1;
    icmphdr echo{};
    echo.type = ICMP_ECHO;
    echo.un.echo.id = htons(0x4c56);
    // The checksum of a header of zeros but the type and id.
    std::uint32_t sum = (ICMP_ECHO << 8) + 0x4c56;
    sum = (sum & 0xffff) + (sum >> 16);
    echo.checksum = htons(static_cast<std::uint16_t>(~sum & 0xffff));
    const sockaddr_in at = addressOf(address, 0);
    const auto sent =
        ::sendto(fd, &echo, sizeof(echo), 0, reinterpret_cast<const sockaddr*>(&at), sizeof(at));
    const int error = sent == static_cast<ssize_t>(sizeof(echo)) ? 0 : errno;
    ::close(fd);
    return error;
}

// One UDP datagram from namespace `name` to all IPv6 nodes of its veth link: errno of the send
// (0: sent).
int sendIpv6From(const QString& name) {
    int error = -1;
    std::thread([&] {
        const int ns = ::open(("/run/netns/" + name).toLocal8Bit().constData(), O_RDONLY);
        if (ns < 0 || ::setns(ns, CLONE_NEWNET) != 0)
            return;
        ::close(ns);
        const int fd = ::socket(AF_INET6, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        sockaddr_in6 at{};
        at.sin6_family = AF_INET6;
        at.sin6_port = htons(9);
        at.sin6_scope_id = ::if_nametoindex("veth0");
        ::inet_pton(AF_INET6, "ff02::1", &at.sin6_addr);
        error = ::sendto(fd, "x", 1, 0, reinterpret_cast<const sockaddr*>(&at), sizeof(at)) == 1
                    ? 0
                    : errno;
        ::close(fd);
    }).join();
    return error;
}

// A plain HTTP/1.0 GET from namespace `name`, answered within `limit` or not at all; the
// response's first line, or empty. Runs beside the event loop that serves the far server.
QString fetchFrom(const QString& name, const char* address, quint16 port,
                  std::chrono::milliseconds limit = 3s) {
    std::string answer;
    std::atomic<bool> done = false;
    std::thread worker([&] {
        const int fd = socketIn(name, SOCK_STREAM);
        if (fd >= 0) {
            timeval wait{static_cast<time_t>(limit.count() / 1000),
                         static_cast<suseconds_t>((limit.count() % 1000) * 1000)};
            ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof(wait));
            ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &wait, sizeof(wait));
            const sockaddr_in at = addressOf(address, port);
            const std::string request = "GET /far HTTP/1.0\r\nHost: far\r\n\r\n";
            if (::connect(fd, reinterpret_cast<const sockaddr*>(&at), sizeof(at)) == 0 &&
                ::send(fd, request.data(), request.size(), MSG_NOSIGNAL) ==
                    static_cast<ssize_t>(request.size())) {
                char buffer[4096];
                for (;;) {
                    const auto got = ::recv(fd, buffer, sizeof(buffer), 0);
                    if (got <= 0)
                        break;
                    answer.append(buffer, static_cast<std::size_t>(got));
                }
            }
            ::close(fd);
        }
        done = true;
    });
    test::processUntil([&] { return done.load(); }, limit + 2s);
    worker.join();
    return QString::fromStdString(answer.substr(0, answer.find("\r\n")));
}

// The HTTP server behind the VLESS servers: every request with the peer it came from.
struct FarServer {
    QTcpServer server;
    std::vector<std::pair<QString, QString>> requests; // peer, request line

    bool adopt(int fd) {
        if (!server.setSocketDescriptor(fd))
            return false;
        QObject::connect(&server, &QTcpServer::newConnection, &server, [this] {
            while (auto* socket = server.nextPendingConnection()) {
                QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket] {
                    const QByteArray head = socket->peek(8192);
                    if (!head.contains("\r\n\r\n"))
                        return;
                    socket->readAll();
                    requests.emplace_back(socket->peerAddress().toString(),
                                          QString::fromUtf8(head.left(head.indexOf("\r\n"))));
                    socket->write("HTTP/1.1 200 OK\r\nContent-Type: application/json\r\n"
                                  "Content-Length: 11\r\nConnection: close\r\n\r\n{\"ok\":true}");
                    socket->disconnectFromHost();
                });
                QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
            }
        });
        return true;
    }
};

// A name server in namespace `name` on 1.1.1.1:53 answering every A question with
// `answer`, and other questions with no records; it keeps where each question came from.
class NameServer {
public:
    NameServer(const QString& name, const char* answer) {
        fd_ = socketIn(name, SOCK_DGRAM);
        const sockaddr_in at = addressOf("1.1.1.1", 53);
        if (fd_ < 0 || ::bind(fd_, reinterpret_cast<const sockaddr*>(&at), sizeof(at)) != 0)
            return;
        ::inet_pton(AF_INET, answer, &answer_);
        worker_ = std::thread([this] { serve(); });
    }
    ~NameServer() {
        stop_ = true;
        ::shutdown(fd_, SHUT_RDWR);
        if (worker_.joinable())
            worker_.join();
        ::close(fd_);
    }
    bool running() const { return worker_.joinable(); }
    std::vector<std::string> askers() {
        std::lock_guard lock(mutex_);
        return askers_;
    }

private:
    void serve() {
        timeval wait{0, 100000};
        ::setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof(wait));
        while (!stop_) {
            unsigned char query[512];
            sockaddr_in from{};
            socklen_t length = sizeof(from);
            const auto got = ::recvfrom(fd_, query, sizeof(query), 0,
                                        reinterpret_cast<sockaddr*>(&from), &length);
            if (got < 17)
                continue;
            {
                std::lock_guard lock(mutex_);
                char text[INET_ADDRSTRLEN] = {};
                ::inet_ntop(AF_INET, &from.sin_addr, text, sizeof(text));
                askers_.emplace_back(text);
            }
            std::string reply(reinterpret_cast<const char*>(query), static_cast<std::size_t>(got));
            // The question's type follows its name (ended by a zero byte after the header).
            const auto end = reply.find('\0', 12);
            const bool a = end != std::string::npos && end + 4 < reply.size() &&
                           reply[end + 1] == 0 && reply[end + 2] == 1;
            reply[2] = static_cast<char>(0x81);
            reply[3] = static_cast<char>(0x80);
            reply[6] = 0;
            reply[7] = a ? 1 : 0;
            reply[8] = reply[9] = reply[10] = reply[11] = 0;
            reply.resize(end + 5);
            if (a) {
                const char record[] = {'\xc0', 12, 0, 1, 0, 1, 0, 0, 0, 60, 0, 4};
                reply.append(record, sizeof(record));
                reply.append(reinterpret_cast<const char*>(&answer_), 4);
            }
            ::sendto(fd_, reply.data(), reply.size(), 0, reinterpret_cast<sockaddr*>(&from),
                     length);
        }
    }

    int fd_ = -1;
    in_addr answer_{};
    std::atomic<bool> stop_ = false;
    std::mutex mutex_;
    std::vector<std::string> askers_;
    std::thread worker_;
};

// The A record of `host` asked from namespace `name` of the server at `address`:53; empty
// when no answer came within two seconds.
std::string lookUpFrom(const QString& name, const char* address, const std::string& host) {
    const int fd = socketIn(name, SOCK_DGRAM);
    timeval wait{2, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof(wait));
    std::string query("\x4c\x56\x01\x00\x00\x01\x00\x00\x00\x00\x00\x00", 12);
    for (std::size_t start = 0; start <= host.size();) {
        const auto dot = std::min(host.find('.', start), host.size());
        query += static_cast<char>(dot - start);
        query += host.substr(start, dot - start);
        start = dot + 1;
    }
    query.append("\0\0\x01\0\x01", 5);
    const sockaddr_in at = addressOf(address, 53);
    std::string found;
    // Connected, so a port nobody listens on is told at once rather than after the wait.
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&at), sizeof(at)) == 0 &&
        ::send(fd, query.data(), query.size(), 0) == static_cast<ssize_t>(query.size())) {
        unsigned char reply[512];
        const auto got = ::recv(fd, reply, sizeof(reply), 0);
        // One answer: its address is the last four bytes.
        if (got > 16 && reply[7] >= 1) {
            char text[INET_ADDRSTRLEN] = {};
            ::inet_ntop(AF_INET, reply + got - 4, text, sizeof(text));
            found = text;
        }
    }
    ::close(fd);
    return found;
}

Json vlessServerConfiguration(const QString& folder, quint16 port, const char* user,
                              const char* exit) {
    return Json{
        {"log", {{"loglevel", "warning"}}},
        {"inbounds",
         Json::array({Json{
             {"listen", serverOuter},
             {"port", port},
             {"protocol", "vless"},
             {"settings", {{"clients", Json::array({Json{{"id", user}}})}, {"decryption", "none"}}},
             {"streamSettings",
              {{"network", "ws"},
               {"security", "tls"},
               {"tlsSettings",
                {{"certificates",
                  Json::array({Json{{"certificateFile", (folder + "/server.pem").toStdString()},
                                    {"keyFile", (folder + "/server.key").toStdString()}}})}}},
               {"wsSettings", {{"path", "/tunnel"}}}}}}})},
        {"outbounds", Json::array({Json{{"protocol", "freedom"}, {"sendThrough", exit}}})}};
}

// The outbound of a server as the app hands it over (a "ws" + "tls" link's shape).
Json appOutbound(quint16 port, const char* user) {
    return Json{
        {"tag", "proxy"},
        {"protocol", "vless"},
        {"settings",
         {{"vnext", Json::array({Json{
                        {"address", serverOuter},
                        {"port", port},
                        {"users", Json::array({Json{{"id", user}, {"encryption", "none"}}})}}})}}},
        {"streamSettings",
         {{"network", "ws"},
          {"security", "tls"},
          {"tlsSettings",
           {{"serverName", serverName}, {"fingerprint", "chrome"}, {"allowInsecure", false}}},
          {"wsSettings", {{"path", "/tunnel"}}}}}};
}

class Namespaces {
public:
    Namespaces() : client_("lvvc" + pidText()), server_("lvvs" + pidText()) {}
    ~Namespaces() { remove(); }

    QString create() {
        if (::geteuid() != 0)
            return "not running as root";
        for (const char* program : {"v2ray", "nft", "ip", "openssl"})
            if (run("sh", {"-c", QString("command -v ") + program}) != 0)
                return QString(program) + " is not installed (scripts/install-deps)";
        if (!folder_.isValid())
            return "no temporary folder";
        // Private from here on, shared by everything this process starts and gone with it: the
        // trusted certificates (the test's own only), the helper's marker folder and the core's.
        if (::unshare(CLONE_NEWNS) != 0 ||
            ::mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
            return "cannot make a private mount namespace";
        for (const char* folder : {"/run/wireguard", "/run/lumivane-proxy", "/etc/ssl/certs"}) {
            ::mkdir(folder, 0700);
            if (::mount("lumivane-test", folder, "tmpfs", 0, "mode=0755") != 0)
                return QString("cannot mount a private ") + folder;
        }
        const QString key = folder_.filePath("server.key");
        const QString pem = folder_.filePath("server.pem");
        if (run("openssl",
                {"req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1",
                 "-nodes", "-days", "1", "-subj", QString("/CN=") + serverName, "-addext",
                 QString("subjectAltName=DNS:") + serverName, "-keyout", key, "-out", pem}) != 0 ||
            !QFile::copy(pem, "/etc/ssl/certs/ca-certificates.crt"))
            return "cannot make the server's certificate";
        if (run("ip", {"netns", "add", client_}) != 0)
            return "cannot create network namespaces";
        made_ = true;
        if (run("ip", {"netns", "add", server_}) != 0)
            return "cannot create a second network namespace";
        // Without duplicate address detection the link-local route is there at once, not a
        // moment later in the middle of a comparison of the routing.
        if (run("ip", {"netns", "exec", client_, "sysctl", "-q", "-w",
                       "net.ipv6.conf.default.accept_dad=0"}) != 0)
            return "cannot set up the client namespace";
        const QList<QStringList> steps = {
            {"-n", client_, "link", "set", "lo", "up"},
            {"-n", server_, "link", "set", "lo", "up"},
            {"-n", client_, "link", "add", "veth0", "type", "veth", "peer", "name", "veth1",
             "netns", server_},
            {"-n", client_, "address", "add", QString(clientOuter) + "/24", "dev", "veth0"},
            {"-n", server_, "address", "add", QString(serverOuter) + "/24", "dev", "veth1"},
            {"-n", server_, "address", "add", QString(farServer) + "/32", "dev", "lo"},
            {"-n", server_, "address", "add", QString(firstExit) + "/32", "dev", "lo"},
            {"-n", server_, "address", "add", QString(secondExit) + "/32", "dev", "lo"},
            // The name server the core asks through the tunnel, played by the test.
            {"-n", server_, "address", "add", "1.1.1.1/32", "dev", "lo"},
            {"-n", client_, "link", "set", "veth0", "up"},
            {"-n", server_, "link", "set", "veth1", "up"},
            {"-n", client_, "route", "add", "default", "via", serverOuter},
        };
        for (const auto& step : steps)
            if (run("ip", step) != 0)
                return "cannot set up the namespaces: ip " + step.join(' ');
        // The far side answers only what comes from inside the server namespace.
        const QString guard = "table inet far {\n chain input {\n  type filter hook input "
                              "priority 0;\n  iifname \"veth1\" ip daddr 10.78.0.0/24 meta "
                              "l4proto tcp reject with tcp reset\n }\n}\n";
        if (run("ip", {"netns", "exec", server_, "sh", "-c", "printf '%s' \"$0\" | nft -f -",
                       guard}) != 0)
            return "cannot fence the far server";
        return startServer(first_, firstPort, firstUser, firstExit) +
               startServer(second_, secondPort, secondUser, secondExit);
    }

    void remove() {
        for (QProcess* server : {&first_, &second_})
            if (server->state() != QProcess::NotRunning) {
                server->kill();
                server->waitForFinished(3000);
            }
        if (made_) {
            run("ip", {"netns", "del", client_});
            run("ip", {"netns", "del", server_});
            made_ = false;
        }
    }

    const QString& client() const { return client_; }
    const QString& server() const { return server_; }

    QString inClient(const QStringList& command) const {
        QByteArray output;
        run("ip", QStringList{"netns", "exec", client_} + command, &output);
        return QString::fromUtf8(output);
    }

    // Everything of the client's routing and filtering a tunnel could change.
    QString routing() const {
        return inClient({"ip", "-4", "rule", "show"}) + inClient({"ip", "-6", "rule", "show"}) +
               inClient({"ip", "-4", "route", "show", "table", "all"}) +
               inClient({"ip", "-6", "route", "show", "table", "all"}) +
               inClient({"nft", "list", "ruleset"});
    }

private:
    QString startServer(QProcess& process, quint16 port, const char* user, const char* exit) {
        const QString file = folder_.filePath(QString("server-%1.json").arg(port));
        QFile out(file);
        if (!out.open(QIODevice::WriteOnly))
            return "cannot write a server configuration";
        out.write(vlessServerConfiguration(folder_.path(), port, user, exit).dump().c_str());
        out.close();
        process.setProgram("ip");
        process.setArguments({"netns", "exec", server_, "v2ray", "-config", file});
        process.setProcessChannelMode(QProcess::MergedChannels);
        process.start();
        // Up once it listens on its port.
        const bool up = test::processUntil(
            [&] {
                return process.state() == QProcess::NotRunning ||
                       inServer({"ss", "-Htln", QString("sport = :%1").arg(port)})
                           .contains(QString::number(port));
            },
            5s);
        if (!up || process.state() == QProcess::NotRunning)
            return "the v2ray server did not start: " + QString::fromUtf8(process.readAll());
        return {};
    }

    QString inServer(const QStringList& command) const {
        QByteArray output;
        run("ip", QStringList{"netns", "exec", server_} + command, &output);
        return QString::fromUtf8(output);
    }

    QString client_;
    QString server_;
    QTemporaryDir folder_;
    QProcess first_;
    QProcess second_;
    bool made_ = false;
};

// The extension as the host finds it: a bundle in an install root of this test whose program
// runs the built extension inside the client namespace (the same process: `exec` all the way).
class TestInstall {
public:
    explicit TestInstall(const QString& clientNamespace) {
        const QString bundle =
            root() + "/" +
            QString::fromStdString(contract::bundlePath(contract::vless::identifier));
        QDir().mkpath(bundle);
        QFile info(bundle + "/Info.json");
        info.open(QIODevice::WriteOnly);
        info.write(Json{{"CFBundleIdentifier", contract::vless::identifier},
                        {"CFBundleVersion", "1"},
                        {"CFBundleExecutable", "in-namespace"},
                        {"NSSystemExtensionUsageDescription", "test"}}
                       .dump()
                       .c_str());
        QFile script(bundle + "/in-namespace");
        script.open(QIODevice::WriteOnly);
        script.write(QString("#!/bin/sh\necho $$ > '%1'\nexec ip netns exec %2 '%3'\n")
                         .arg(pidFile(), clientNamespace, LUMIVANE_VLESS_EXTENSION)
                         .toLocal8Bit());
        script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }

    QString root() const { return directory_.path(); }
    QString pidFile() const { return directory_.filePath("extension.pid"); }
    QString profiles() const { return directory_.filePath("vpn-profiles.json"); }

private:
    QTemporaryDir directory_;
};

// Drives the extension through the Linux tunnel layer, as the host's tunnel controller does.
class Tunnel {
public:
    explicit Tunnel(const TestInstall& install)
        : preferences_(platform::LinuxTunnelOptions{install.profiles(), install.root(), 3000ms}) {}

    void connect(const Json& outbound, bool killSwitch) {
        auto manager = manager_ ? manager_ : preferences_.makeManager();
        platform::TunnelProviderProtocol protocol;
        protocol.providerBundleIdentifier = contract::vless::identifier;
        protocol.serverAddress = contract::vless::serverAddress;
        protocol.providerConfiguration =
            Json{{contract::vless::configurationKey,
                  {{contract::key::outbound, outbound}, {contract::key::killSwitch, killSwitch}}}};
        protocol.includeAllNetworks = killSwitch;
        manager->profile.protocol = protocol;
        manager->profile.localizedDescription = "Lumivane";
        manager->profile.enabled = true;
        test::await(manager->saveToPreferences());
        manager_ = manager;
        test::await(manager->connection()->startTunnel(), 10s);
    }

    TunnelStatus status() {
        return manager_ ? manager_->connection()->status() : TunnelStatus::disconnected;
    }

    bool waitFor(TunnelStatus wanted, std::chrono::milliseconds limit = 10s) {
        test::processUntil(
            [&] {
                return status() == wanted || (wanted != TunnelStatus::disconnected &&
                                              status() == TunnelStatus::disconnected);
            },
            limit);
        return status() == wanted;
    }

    Json send(const Json& message) {
        std::optional<std::optional<QByteArray>> answer;
        manager_->connection()->sendProviderMessage(
            QByteArray::fromStdString(message.dump()),
            [&](std::optional<QByteArray> reply) { answer = std::move(reply); });
        test::processUntil([&] { return answer.has_value(); }, 30s);
        if (!answer || !*answer)
            return nullptr;
        return readJsonOrDiscarded(
            std::string_view((*answer)->constData(), static_cast<std::size_t>((*answer)->size())));
    }

    std::optional<std::string> lastError() {
        return test::await(manager_->connection()->lastDisconnectError());
    }

    void stop() { manager_->connection()->stopTunnel(); }

private:
    platform::LinuxTunnelPreferences preferences_;
    std::shared_ptr<platform::TunnelProviderManager> manager_;
};

Json reconnectTo(const Json& outbound) {
    return Json{{"method", "reconnect"}, {"outbound", outbound}, {"killSwitch", true}};
}

Namespaces* namespaces = nullptr;
QString unavailable;

class VlessLinux : public ::testing::Test {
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
        const int fd = listenIn(namespaces->server(), farServer, farPort);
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

    pid_t extensionPid() {
        QFile file(install_.pidFile());
        return file.open(QIODevice::ReadOnly) ? file.readAll().trimmed().toInt() : 0;
    }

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

} // namespace
} // namespace lumivane

namespace lumivane {
namespace {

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
    const int fd = socketIn(name, SOCK_STREAM);
    const sockaddr_in at = addressOf(address, port);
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
    BulkSender direct(listenIn(spaces.server(), serverOuter, bulkPort), bulkBytes);
    BulkSender far(listenIn(spaces.server(), farServer, bulkPort), bulkBytes);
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

} // namespace
} // namespace lumivane

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    QCoreApplication application(argc, argv);
    if (argc == 3 && std::string(argv[1]) == "--measure")
        return lumivane::measure(std::max(1, std::atoi(argv[2])));
    return RUN_ALL_TESTS();
}
