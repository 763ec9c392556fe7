#include "platform/linux/linux_group_container.h"

#include "platform/linux/atomic_file.h"

#include <QDir>
#include <QFile>
#include <QStandardPaths>

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace lumivane::platform {
namespace {

using Kind = GroupContainerError::Kind;

[[noreturn]] void failWith(Kind kind, const std::string& step, const QString& path) {
    throw GroupContainerError(kind, step + " " + path.toStdString() + ": " + std::strerror(errno));
}

// A name that stays inside the folder it is joined to.
bool plainName(const QString& name) {
    return !name.isEmpty() && name != QLatin1String(".") && name != QLatin1String("..") &&
           !name.contains(QLatin1Char('/')) && !name.contains(QChar(u'\0'));
}

// Whether `path` is a folder only this user can enter, making it so when it is missing. An
// existing folder that falls short is left alone: it may not be ours, and narrowing its mode
// would not take back what others could already put in it.
bool privateFolder(const QByteArray& path) {
    if (::mkdir(path.constData(), 0700) == 0) {
        // A strict umask may have taken bits away; the folder is new and ours.
        if (::chmod(path.constData(), 0700) != 0)
            return false;
    } else if (errno != EEXIST) {
        return false;
    }
    struct stat status {};
    if (::lstat(path.constData(), &status) != 0)
        return false;
    return S_ISDIR(status.st_mode) && status.st_uid == ::geteuid() &&
           (status.st_mode & 07777) == 0700;
}

} // namespace

LinuxGroupContainer::LinuxGroupContainer(QString root) : root_(std::move(root)) {}

QString LinuxGroupContainer::defaultRoot() {
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
}

QString LinuxGroupContainer::folder(const QString& group) const {
    return root_ + QLatin1Char('/') + group;
}

QString LinuxGroupContainer::located(const QString& group, const QString& name) const {
    if (root_.isEmpty() || !plainName(group) || !plainName(name))
        throw GroupContainerError(Kind::unavailable, "no container for this group and name");
    if (!QDir().mkpath(root_))
        failWith(Kind::unavailable, "create", root_);
    const QString path = folder(group);
    if (!privateFolder(QFile::encodeName(path)))
        failWith(Kind::unavailable, "use private folder", path);
    return path + QLatin1Char('/') + name;
}

std::optional<QByteArray> LinuxGroupContainer::read(const QString& group, const QString& name) {
    const QString path = located(group, name);
    const QByteArray encoded = QFile::encodeName(path);
    // Not through a link someone placed there, and never blocking on a pipe.
    const int fd = ::open(encoded.constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (fd < 0) {
        if (errno == ENOENT)
            return std::nullopt;
        failWith(Kind::failed, "open", path);
    }
    QByteArray bytes;
    struct stat status {};
    if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
        ::close(fd);
        throw GroupContainerError(Kind::failed, "not a regular file: " + path.toStdString());
    }
    char buffer[4096];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n == 0)
            break;
        if (n < 0) {
            if (errno == EINTR)
                continue;
            const int saved = errno;
            ::close(fd);
            errno = saved;
            failWith(Kind::failed, "read", path);
        }
        bytes.append(buffer, n);
    }
    ::close(fd);
    return bytes;
}

void LinuxGroupContainer::write(const QString& group, const QString& name,
                                const QByteArray& bytes) {
    const QString path = located(group, name);
    try {
        writeFileAtomically(
            QFile::encodeName(path).toStdString(),
            std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size())), 0600);
    } catch (const std::exception& e) {
        throw GroupContainerError(Kind::failed, e.what());
    }
}

void LinuxGroupContainer::remove(const QString& group, const QString& name) {
    const QString path = located(group, name);
    if (::unlink(QFile::encodeName(path).constData()) != 0 && errno != ENOENT)
        failWith(Kind::failed, "remove", path);
}

} // namespace lumivane::platform
