#pragma once

// What the tunnel extensions' root tests share: two network namespaces joined by a veth pair
// (a client where the extension runs, a server side the test plays), sockets made inside either
// of them, an HTTP listener that records who reached it, and the extension's bundle in an
// install root of the test whose program runs the built extension inside the client namespace.

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <QTcpServer>
#include <QTemporaryDir>

#include <map>
#include <netinet/in.h>
#include <string>
#include <utility>
#include <vector>

namespace lumivane::test {

// Runs a program to its end (10 seconds at most): its exit code, -1 when it did not end
// normally, and its merged output when asked.
int runProgram(const QString& program, const QStringList& arguments, QByteArray* output = nullptr);

sockaddr_in ipv4Address(const char* address, quint16 port);

// A socket made inside network namespace `name` by a short-lived thread; the socket stays in
// that namespace. -1 on failure.
int socketInNamespace(const QString& name, int type, int protocol = 0);
// A listening TCP socket on `address`:`port` (0: any port) in namespace `name`; -1 on failure.
int listenInNamespace(const QString& name, const char* address, quint16 port);

// Requests that reached a listener, with the peer each came from. Every request is answered
// 200 {"ok":true}, unless `answers` holds its path.
struct RecordingHttpServer {
    struct Answer {
        int status = 200;
        QByteArray body;
    };
    QTcpServer server;
    std::vector<std::pair<QString, QString>> requests; // peer, request line
    std::map<QString, Answer> answers;                 // by path

    bool adopt(int fd);
};

// The two namespaces and the veth pair between them ("veth0" in the client, "veth1" in the
// server), in a private mount namespace of this process where `privateFolders` are empty tmpfs
// folders (the helper's marker folder, the core's folder, trusted certificates...), shared by
// everything the process starts and gone with it.
class NamespacePair {
public:
    struct Layout {
        // Short prefixes: the process id is added, and interface names stay short.
        QString clientPrefix;
        QString serverPrefix;
        // With their prefix length ("192.168.77.2/24").
        QString clientAddress;
        QString serverAddress;
        QStringList programs;
        QStringList privateFolders;
    };

    explicit NamespacePair(Layout layout);
    ~NamespacePair();

    NamespacePair(const NamespacePair&) = delete;
    NamespacePair& operator=(const NamespacePair&) = delete;

    // Empty on success, else why this machine cannot run the tests (they then skip).
    QString create();
    void remove();

    const QString& client() const { return client_; }
    const QString& server() const { return server_; }

    // `ip` with these arguments; why it failed, or empty.
    static QString ip(const QStringList& arguments);
    // A command's output inside either namespace.
    QString inClient(const QStringList& command) const;
    QString inServer(const QStringList& command) const;
    // A shell script run inside the server namespace with `argument` as $0; whether it passed.
    bool scriptInServer(const QString& script, const QString& argument) const;

    // Everything of the client's routing and filtering a tunnel could change.
    QString clientRouting() const;

private:
    Layout layout_;
    QString client_;
    QString server_;
    bool made_ = false;
};

// The extension as the host finds it: a bundle in an install root of this test whose program
// runs `program` inside `clientNamespace` (the same process: `exec` all the way), writing its
// process id to `pidFile()` first.
class ExtensionInstall {
public:
    ExtensionInstall(const std::string& identifier, const QString& clientNamespace,
                     const QString& program);

    QString root() const { return directory_.path(); }
    QString pidFile() const { return directory_.filePath("extension.pid"); }
    QString profiles() const { return directory_.filePath("vpn-profiles.json"); }
    // The running extension's process id; 0 when none was started.
    pid_t pid() const;

private:
    QTemporaryDir directory_;
};

} // namespace lumivane::test
