/*
 * Supports the tunnel extensions' root tests. runProgram runs an external command, and the socket
 * helpers create descriptors inside a named network namespace. RecordingHttpServer serves and
 * records requests on such a listening descriptor. NamespacePair uses `ip` to build a client and a
 * server namespace joined by a veth pair, inside a private mount namespace with tmpfs folders.
 * create must succeed before the names are used, and remove deletes only what create made.
 * ExtensionInstall writes a temporary bundle whose launcher records its process id and then execs
 * the program inside the client namespace.
 */
#include "network_namespaces.h"

#include "common/extension_contract.h"
#include "common/json.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTcpSocket>

#include <arpa/inet.h>
#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace lumivane::test {

// After 10000 ms the process is abandoned with -1 and its output is not read; QProcess kills it
// when destroyed.
int runProgram(const QString& program, const QStringList& arguments, QByteArray* output) {
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(program, arguments);
    if (!process.waitForFinished(10000))
        return -1;
    if (output != nullptr)
        *output = process.readAll();
    return process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
}

sockaddr_in ipv4Address(const char* address, quint16 port) {
    sockaddr_in at{};
    at.sin_family = AF_INET;
    at.sin_port = htons(port);
    ::inet_pton(AF_INET, address, &at.sin_addr);
    return at;
}

// setns switches only the calling thread's namespace, so a short-lived thread makes the socket
// while the test's own threads stay where they are; the socket keeps its namespace afterwards.
// SOCK_CLOEXEC keeps it out of programs started later, and join ensures `made` is final before
// returning.
int socketInNamespace(const QString& name, int type, int protocol) {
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

// SO_REUSEADDR lets a fixed port be bound again while an earlier test's connections are still
// closing.
int listenInNamespace(const QString& name, const char* address, quint16 port) {
    const int fd = socketInNamespace(name, SOCK_STREAM);
    if (fd < 0)
        return -1;
    const sockaddr_in at = ipv4Address(address, port);
    const int one = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof(one));
    if (::bind(fd, reinterpret_cast<const sockaddr*>(&at), sizeof(at)) != 0 ||
        ::listen(fd, 16) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// peek leaves a partial head in the socket until its blank line arrives, and only then is the
// buffer consumed. The answer is looked up by the request line's second word; for example, "POST
// /v1/x HTTP/1.1" looks up "/v1/x".
bool RecordingHttpServer::adopt(int fd) {
    if (!server.setSocketDescriptor(fd))
        return false;
    QObject::connect(&server, &QTcpServer::newConnection, &server, [this] {
        while (auto* socket = server.nextPendingConnection()) {
            QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket] {
                const QByteArray head = socket->peek(8192);
                if (!head.contains("\r\n\r\n"))
                    return;
                socket->readAll();
                const QString line = QString::fromUtf8(head.left(head.indexOf("\r\n")));
                requests.emplace_back(socket->peerAddress().toString(), line);
                Answer answer{200, "{\"ok\":true}"};
                if (const auto found = answers.find(line.section(' ', 1, 1));
                    found != answers.end())
                    answer = found->second;
                const char* phrase = answer.status == 200   ? "OK"
                                     : answer.status == 204 ? "No Content"
                                                            : "Answer";
                socket->write(QString("HTTP/1.1 %1 %2\r\nContent-Type: application/json\r\n"
                                      "Content-Length: %3\r\nConnection: close\r\n\r\n")
                                  .arg(answer.status)
                                  .arg(phrase)
                                  .arg(answer.body.size())
                                  .toLatin1() +
                              answer.body);
                socket->disconnectFromHost();
            });
            QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        }
    });
    return true;
}

// Adding the process id keeps names of concurrent test runs apart; for example, prefix "lc" and
// pid 4321 give "lc4321".
NamespacePair::NamespacePair(Layout layout) : layout_(std::move(layout)) {
    const QString pid = QString::number(QCoreApplication::applicationPid());
    client_ = layout_.clientPrefix + pid;
    server_ = layout_.serverPrefix + pid;
}

NamespacePair::~NamespacePair() {
    remove();
}

QString NamespacePair::ip(const QStringList& arguments) {
    return runProgram("ip", arguments) == 0 ? QString() : "ip " + arguments.join(' ') + " failed";
}

// The checks run before anything changes the machine. Making mounts recursively private keeps the
// tmpfs folders mounted below from reaching the rest of the system.
QString NamespacePair::create() {
    if (::geteuid() != 0)
        return "not running as root";
    for (const auto& program : layout_.programs)
        if (runProgram("sh", {"-c", "command -v " + program}) != 0)
            return program + " is not installed (scripts/install-deps)";
    // Private from here on, shared by everything this process starts and gone with it.
    if (::unshare(CLONE_NEWNS) != 0 ||
        ::mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
        return "cannot make a private mount namespace";
    for (const auto& folder : layout_.privateFolders) {
        const QByteArray path = folder.toLocal8Bit();
        ::mkdir(path.constData(), 0700);
        if (::mount("lumivane-test", path.constData(), "tmpfs", 0, "mode=0755") != 0)
            return "cannot mount a private " + folder;
    }
    if (runProgram("ip", {"netns", "add", client_}) != 0)
        return "cannot create network namespaces";
    // Set as soon as the first namespace exists, so remove (and the destructor) deletes it even if
    // a later step fails.
    made_ = true;
    if (runProgram("ip", {"netns", "add", server_}) != 0)
        return "cannot create a second network namespace";
    // Without duplicate address detection the link-local route is there at once, not a moment
    // later in the middle of a comparison of the routing.
    if (runProgram("ip", {"netns", "exec", client_, "sysctl", "-q", "-w",
                          "net.ipv6.conf.default.accept_dad=0"}) != 0)
        return "cannot set up the client namespace";
    // The veth pair is created in the client and its peer moved straight into the server
    // namespace; the addresses are added before the links come up.
    const QList<QStringList> steps = {
        {"-n", client_, "link", "set", "lo", "up"},
        {"-n", server_, "link", "set", "lo", "up"},
        {"-n", client_, "link", "add", "veth0", "type", "veth", "peer", "name", "veth1", "netns",
         server_},
        {"-n", client_, "address", "add", layout_.clientAddress, "dev", "veth0"},
        {"-n", server_, "address", "add", layout_.serverAddress, "dev", "veth1"},
        {"-n", client_, "link", "set", "veth0", "up"},
        {"-n", server_, "link", "set", "veth1", "up"},
    };
    for (const auto& step : steps)
        if (const QString problem = ip(step); !problem.isEmpty())
            return "cannot set up the namespaces: " + problem;
    return {};
}

// Deletion results are ignored, so a server namespace that was never made does not stop the
// client's removal.
void NamespacePair::remove() {
    if (!made_)
        return;
    runProgram("ip", {"netns", "del", client_});
    runProgram("ip", {"netns", "del", server_});
    made_ = false;
}

// The exit code is ignored; only the merged output is returned, empty when the command fails
// silently.
QString NamespacePair::inClient(const QStringList& command) const {
    QByteArray output;
    runProgram("ip", QStringList{"netns", "exec", client_} + command, &output);
    return QString::fromUtf8(output);
}

QString NamespacePair::inServer(const QStringList& command) const {
    QByteArray output;
    runProgram("ip", QStringList{"netns", "exec", server_} + command, &output);
    return QString::fromUtf8(output);
}

// With sh -c, the word after the script becomes $0 inside it.
bool NamespacePair::scriptInServer(const QString& script, const QString& argument) const {
    return runProgram("ip", {"netns", "exec", server_, "sh", "-c", script, argument}) == 0;
}

// Rules, routes of all tables for both families, and the nft ruleset in one text, so a test can
// compare the state before and after a tunnel.
QString NamespacePair::clientRouting() const {
    return inClient({"ip", "-4", "rule", "show"}) + inClient({"ip", "-6", "rule", "show"}) +
           inClient({"ip", "-4", "route", "show", "table", "all"}) +
           inClient({"ip", "-6", "route", "show", "table", "all"}) +
           inClient({"nft", "list", "ruleset"});
}

// The bundle lives in a QTemporaryDir and is removed with this object. Because the launcher writes
// $$ and then execs, the recorded id is the extension's own process.
ExtensionInstall::ExtensionInstall(const std::string& identifier, const QString& clientNamespace,
                                   const QString& program) {
    const QString bundle =
        root() + "/" + QString::fromStdString(extension_contract::bundlePath(identifier));
    QDir().mkpath(bundle);
    QFile info(bundle + "/Info.json");
    info.open(QIODevice::WriteOnly);
    info.write(Json{{"CFBundleIdentifier", identifier},
                    {"CFBundleVersion", "1"},
                    {"CFBundleExecutable", "in-namespace"},
                    {"NSSystemExtensionUsageDescription", "test"}}
                   .dump()
                   .c_str());
    QFile script(bundle + "/in-namespace");
    script.open(QIODevice::WriteOnly);
    script.write(QString("#!/bin/sh\necho $$ > '%1'\nexec ip netns exec %2 '%3'\n")
                     .arg(pidFile(), clientNamespace, program)
                     .toLocal8Bit());
    script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

// A missing file, or text that is not a number, gives 0.
pid_t ExtensionInstall::pid() const {
    QFile file(pidFile());
    return file.open(QIODevice::ReadOnly) ? file.readAll().trimmed().toInt() : 0;
}

} // namespace lumivane::test
