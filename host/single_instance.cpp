#include "single_instance.h"

#include <QDir>
#include <QFile>
#include <QLocalServer>
#include <QLocalSocket>
#include <QStandardPaths>

#include <cstring>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace lumivane {
namespace {

// Links are one per line; a longer message than this is not a link anybody typed.
constexpr qint64 maxMessageBytes = 64 * 1024;

} // namespace

SingleInstance::SingleInstance(QString socketPath, QObject* parent)
    : QObject(parent), socketPath_(std::move(socketPath)) {}

QString SingleInstance::defaultPath() {
    QString folder = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (folder.isEmpty())
        folder = QDir::tempPath() + QStringLiteral("/lumivane-") + QString::number(::getuid());
    QDir().mkpath(folder);
    return folder + QStringLiteral("/lumivane.socket");
}

bool SingleInstance::handOver(const QString& socketPath, const QStringList& links) {
    const QByteArray path = QFile::encodeName(socketPath);
    sockaddr_un address{};
    if (static_cast<std::size_t>(path.size()) >= sizeof address.sun_path)
        return false;
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, path.constData(), static_cast<std::size_t>(path.size()));
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return false;
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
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

bool SingleInstance::listen() {
    server_ = new QLocalServer(this);
    server_->setSocketOptions(QLocalServer::UserAccessOption);
    if (!server_->listen(socketPath_)) {
        // A socket left by a crashed instance: nobody answers there any more.
        QLocalServer::removeServer(socketPath_);
        if (!server_->listen(socketPath_))
            return false;
    }
    connect(server_, &QLocalServer::newConnection, this, [this] {
        while (QLocalSocket* peer = server_->nextPendingConnection()) {
            peer->setParent(this);
            connect(peer, &QLocalSocket::disconnected, peer, [this, peer] {
                const QByteArray message = peer->readAll();
                peer->deleteLater();
                QStringList links;
                for (const QByteArray& line : message.split('\n')) {
                    const QString link = QString::fromUtf8(line).trimmed();
                    if (!link.isEmpty())
                        links.append(link);
                }
                Q_EMIT activated(links);
            });
            connect(peer, &QLocalSocket::readyRead, peer, [peer] {
                if (peer->bytesAvailable() > maxMessageBytes)
                    peer->abort();
            });
        }
    });
    return true;
}

} // namespace lumivane
