#include "single_instance.h"

#include "private_folder.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QLocalServer>
#include <QLocalSocket>
#include <QLockFile>
#include <QStandardPaths>
#include <QThread>

#include <cstring>
#include <optional>

#include <sys/socket.h>
#include <sys/un.h>

namespace lumivane {
namespace {

// Links are one per line; a longer message than this is not a link anybody typed.
constexpr qint64 maxMessageBytes = 64 * 1024;
// How often a waiting start looks again for the instance that holds the lock.
constexpr unsigned long retryMilliseconds = 20;

std::optional<uid_t> peerUser(int fd) {
    ucred credentials{};
    socklen_t size = sizeof credentials;
    if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &credentials, &size) != 0 ||
        size != sizeof credentials)
        return std::nullopt;
    return credentials.uid;
}

QStringList linesOf(const QByteArray& message) {
    QStringList links;
    for (const QByteArray& line : message.split('\n')) {
        const QString link = QString::fromUtf8(line).trimmed();
        if (!link.isEmpty())
            links.append(link);
    }
    return links;
}

} // namespace

SingleInstance::SingleInstance(QString folder, QObject* parent)
    : QObject(parent), folder_(std::move(folder)) {}

SingleInstance::~SingleInstance() = default;

QString SingleInstance::defaultFolder() {
    return chooseFolder(QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation),
                        QDir::tempPath(), ::geteuid());
}

QString SingleInstance::chooseFolder(const QString& runtimeFolder, const QString& tempFolder,
                                     uid_t owner) {
    if (ensurePrivateFolder(runtimeFolder, owner))
        return runtimeFolder;
    if (tempFolder.isEmpty())
        return {};
    const QString fallback = tempFolder + QStringLiteral("/lumivane-") + QString::number(owner);
    return ensurePrivateFolder(fallback, owner) ? fallback : QString();
}

QString SingleInstance::socketPath() const {
    return folder_.isEmpty() ? QString() : folder_ + QStringLiteral("/lumivane.socket");
}

SingleInstance::Role SingleInstance::start(const QStringList& links,
                                           std::chrono::milliseconds patience) {
    if (folder_.isEmpty())
        return Role::Alone;
    lock_ = std::make_unique<QLockFile>(folder_ + QStringLiteral("/lumivane.lock"));
    // The instance may run for weeks: only a dead holder makes its lock stale, never age.
    lock_->setStaleLockTime(0);
    const QDeadlineTimer deadline(patience);
    for (;;) {
        if (lock_->tryLock(0)) {
            listen();
            return Role::Running;
        }
        if (lock_->error() != QLockFile::LockFailedError)
            return Role::Alone;
        // The holder listens right after it took the lock; until it does, nobody answers.
        if (handOver(socketPath(), links))
            return Role::HandedOver;
        if (deadline.hasExpired())
            return Role::Unanswered;
        QThread::msleep(retryMilliseconds);
    }
}

bool SingleInstance::handOver(const QString& socketPath, const QStringList& links, uid_t owner) {
    const QByteArray path = QFile::encodeName(socketPath);
    sockaddr_un address{};
    if (path.isEmpty() || static_cast<std::size_t>(path.size()) >= sizeof address.sun_path)
        return false;
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, path.constData(), static_cast<std::size_t>(path.size()));
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return false;
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
        peerUser(fd) != owner) {
        ::close(fd);
        return false;
    }
    QByteArray message;
    for (const QString& link : links)
        message += link.toUtf8().replace('\n', ' ') + '\n';
    if (message.isEmpty())
        message = "\n"; // no link: only show the window
    qint64 sent = 0;
    while (sent < message.size()) {
        const auto n = ::send(fd, message.constData() + sent,
                              static_cast<std::size_t>(message.size() - sent), MSG_NOSIGNAL);
        if (n <= 0)
            break;
        sent += n;
    }
    ::close(fd);
    return sent == message.size();
}

void SingleInstance::listen() {
    server_ = new QLocalServer(this);
    server_->setSocketOptions(QLocalServer::UserAccessOption);
    // Holding the lock, this process is the only live instance: a socket still there was left
    // by one that died.
    QLocalServer::removeServer(socketPath());
    if (!server_->listen(socketPath()))
        return;
    const uid_t owner = ::geteuid();
    connect(server_, &QLocalServer::newConnection, this, [this, owner] {
        while (QLocalSocket* peer = server_->nextPendingConnection()) {
            peer->setParent(this);
            if (peerUser(static_cast<int>(peer->socketDescriptor())) != owner) {
                peer->abort();
                peer->deleteLater();
                continue;
            }
            connect(peer, &QLocalSocket::disconnected, peer, [this, peer] {
                const QByteArray message = peer->readAll();
                peer->deleteLater();
                // A start always sends at least a line; a peer that went away without one (a
                // start that would not talk to this process) asked for nothing.
                if (!message.isEmpty())
                    Q_EMIT activated(linesOf(message));
            });
            connect(peer, &QLocalSocket::readyRead, peer, [peer] {
                if (peer->bytesAvailable() > maxMessageBytes)
                    peer->abort();
            });
        }
    });
}

} // namespace lumivane
