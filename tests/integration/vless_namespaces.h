#pragma once

// The VLESS extension's root tests share this: two network namespaces, a server with Debian's
// v2ray as two VLESS + TLS + WebSocket servers (certificate made now with OpenSSL) and an HTTP
// listener that refuses everything arriving from the client's side, and a client where the
// extension runs. Only addresses inside the two namespaces are used; the trusted certificates,
// the helper's marker folder and the core's folder are private to this process's mount
// namespace.

#include "common/extension_contract.h"
#include "common/json_reader.h"
#include "platform/linux/linux_tunnel_preferences.h"
#include "support/await.h"
#include "support/extension_tunnel.h"
#include "support/network_namespaces.h"

#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <algorithm>
#include <arpa/inet.h>
#include <atomic>
#include <cerrno>
#include <fcntl.h>
#include <memory>
#include <mutex>
#include <net/if.h>
#include <netinet/in.h>
#include <netinet/ip_icmp.h>
#include <sched.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <thread>
#include <unistd.h>

namespace lumivane::vless_test {

using namespace std::chrono_literals;
namespace contract = extension_contract;
using platform::TunnelStatus;
using test::ipv4Address;
using test::socketInNamespace;
// The HTTP server behind the VLESS servers: every request with the peer it came from.
using FarServer = test::RecordingHttpServer;

inline constexpr const char* serverOuter = "192.168.78.1";
inline constexpr const char* clientOuter = "192.168.78.2";
// Behind the server: reachable only from inside the server namespace.
inline constexpr const char* farServer = "10.78.0.1";
// The addresses the two VLESS servers send their traffic from.
inline constexpr const char* firstExit = "10.78.0.2";
inline constexpr const char* secondExit = "10.78.0.3";
inline constexpr const char* serverName = "vless.test";
inline constexpr quint16 firstPort = 8443;
inline constexpr quint16 secondPort = 8444;
inline constexpr quint16 farPort = 8080;
// Where no VLESS server listens.
inline constexpr quint16 unusedPort = 8445;
// A name server a tunnel configuration names instead of the default.
inline constexpr const char* namedDns = "10.78.0.53";
inline constexpr const char* firstUser = "5783a3e7-e373-51cd-8642-c83782b807c5";
inline constexpr const char* secondUser = "b831381d-6324-4d53-ad4f-8cda48b30811";

// One ICMP echo request from namespace `name` to `address`: errno of the send (0: sent). ICMP
// is not captured: it shows what happens to a packet that goes around the tunnel.
inline int pingFrom(const QString& name, const char* address) {
    const int fd = socketInNamespace(name, SOCK_RAW, IPPROTO_ICMP);
    if (fd < 0)
        return -1;
    icmphdr echo{};
    echo.type = ICMP_ECHO;
    echo.un.echo.id = htons(0x4c56);
    // The checksum of a header of zeros but the type and id.
    std::uint32_t sum = (ICMP_ECHO << 8) + 0x4c56;
    sum = (sum & 0xffff) + (sum >> 16);
    echo.checksum = htons(static_cast<std::uint16_t>(~sum & 0xffff));
    const sockaddr_in at = ipv4Address(address, 0);
    const auto sent =
        ::sendto(fd, &echo, sizeof(echo), 0, reinterpret_cast<const sockaddr*>(&at), sizeof(at));
    const int error = sent == static_cast<ssize_t>(sizeof(echo)) ? 0 : errno;
    ::close(fd);
    return error;
}

// One UDP datagram from namespace `name` to all IPv6 nodes of its veth link: errno of the send
// (0: sent).
inline int sendIpv6From(const QString& name) {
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
inline QString fetchFrom(const QString& name, const char* address, quint16 port,
                         std::chrono::milliseconds limit = 3s) {
    std::string answer;
    std::atomic<bool> done = false;
    std::thread worker([&] {
        const int fd = socketInNamespace(name, SOCK_STREAM);
        if (fd >= 0) {
            timeval wait{static_cast<time_t>(limit.count() / 1000),
                         static_cast<suseconds_t>((limit.count() % 1000) * 1000)};
            ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof(wait));
            ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &wait, sizeof(wait));
            const sockaddr_in at = ipv4Address(address, port);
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

// A name server in namespace `name` on `address`:53 answering every A question with
// `answer`, and other questions with no records; it keeps where each question came from.
class NameServer {
public:
    NameServer(const QString& name, const char* answer, const char* address = "1.1.1.1") {
        fd_ = socketInNamespace(name, SOCK_DGRAM);
        const sockaddr_in at = ipv4Address(address, 53);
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
inline std::string lookUpFrom(const QString& name, const char* address, const std::string& host) {
    const int fd = socketInNamespace(name, SOCK_DGRAM);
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
    const sockaddr_in at = ipv4Address(address, 53);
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

inline Json vlessServerConfiguration(const QString& folder, quint16 port, const char* user,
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
inline Json appOutbound(quint16 port, const char* user) {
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

class Namespaces : public test::NamespacePair {
public:
    Namespaces()
        : NamespacePair(Layout{"lvvc",
                               "lvvs",
                               QString(clientOuter) + "/24",
                               QString(serverOuter) + "/24",
                               {"v2ray", "nft", "ip", "openssl"},
                               {"/run/wireguard", "/run/lumivane-proxy", "/etc/ssl/certs"}}) {}
    ~Namespaces() { remove(); }

    QString create() {
        if (!folder_.isValid())
            return "no temporary folder";
        if (QString problem = NamespacePair::create(); !problem.isEmpty())
            return problem;
        // The test's own certificate is the only one trusted in this process's mount namespace.
        const QString key = folder_.filePath("server.key");
        const QString pem = folder_.filePath("server.pem");
        if (test::runProgram("openssl", {"req", "-x509", "-newkey", "ec", "-pkeyopt",
                                         "ec_paramgen_curve:prime256v1", "-nodes", "-days", "1",
                                         "-subj", QString("/CN=") + serverName, "-addext",
                                         QString("subjectAltName=DNS:") + serverName, "-keyout",
                                         key, "-out", pem}) != 0 ||
            !QFile::copy(pem, "/etc/ssl/certs/ca-certificates.crt"))
            return "cannot make the server's certificate";
        const QList<QStringList> steps = {
            {"-n", server(), "address", "add", QString(farServer) + "/32", "dev", "lo"},
            {"-n", server(), "address", "add", QString(firstExit) + "/32", "dev", "lo"},
            {"-n", server(), "address", "add", QString(secondExit) + "/32", "dev", "lo"},
            // The name servers the core asks through the tunnel, played by the test: the
            // default one and one a configuration names.
            {"-n", server(), "address", "add", "1.1.1.1/32", "dev", "lo"},
            {"-n", server(), "address", "add", QString(namedDns) + "/32", "dev", "lo"},
            {"-n", client(), "route", "add", "default", "via", serverOuter},
        };
        for (const auto& step : steps)
            if (QString problem = ip(step); !problem.isEmpty())
                return "cannot set up the namespaces: " + problem;
        // The far side answers only what comes from inside the server namespace.
        const QString guard = "table inet far {\n chain input {\n  type filter hook input "
                              "priority 0;\n  iifname \"veth1\" ip daddr 10.78.0.0/24 meta "
                              "l4proto tcp reject with tcp reset\n }\n}\n";
        if (!scriptInServer("printf '%s' \"$0\" | nft -f -", guard))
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
        NamespacePair::remove();
    }

    QString routing() const { return clientRouting(); }

private:
    QString startServer(QProcess& process, quint16 port, const char* user, const char* exit) {
        const QString file = folder_.filePath(QString("server-%1.json").arg(port));
        QFile out(file);
        if (!out.open(QIODevice::WriteOnly))
            return "cannot write a server configuration";
        out.write(vlessServerConfiguration(folder_.path(), port, user, exit).dump().c_str());
        out.close();
        process.setProgram("ip");
        process.setArguments({"netns", "exec", server(), "v2ray", "-config", file});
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

    QTemporaryDir folder_;
    QProcess first_;
    QProcess second_;
};

// The extension as the host finds it, run inside the client namespace.
class TestInstall : public test::ExtensionInstall {
public:
    explicit TestInstall(const QString& clientNamespace)
        : ExtensionInstall(contract::vless::identifier, clientNamespace, LUMIVANE_VLESS_EXTENSION) {
    }
};

// Drives the extension through the Linux tunnel layer, as the host's tunnel controller does.
class Tunnel : public test::ExtensionTunnel {
public:
    using ExtensionTunnel::ExtensionTunnel;

    void connect(const Json& outbound, bool killSwitch) {
        platform::TunnelProviderProtocol protocol;
        protocol.providerBundleIdentifier = contract::vless::identifier;
        protocol.serverAddress = contract::vless::serverAddress;
        protocol.providerConfiguration =
            Json{{contract::vless::configurationKey,
                  {{contract::key::outbound, outbound}, {contract::key::killSwitch, killSwitch}}}};
        protocol.includeAllNetworks = killSwitch;
        start(std::move(protocol), "Lumivane");
    }

    Json send(const Json& message) {
        return ExtensionTunnel::send(QByteArray::fromStdString(message.dump()));
    }
};

inline Json reconnectTo(const Json& outbound) {
    return Json{{"method", "reconnect"}, {"outbound", outbound}, {"killSwitch", true}};
}

// Connect and switch figures through the host's whole path (vless_host_path_test.cpp), printed.
int measureHostPath(int rounds);

// The namespaces of the whole run (made once for every suite), and why they could not be made.
inline Namespaces* namespaces = nullptr;
inline QString unavailable;

} // namespace lumivane::vless_test
