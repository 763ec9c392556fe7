#include "private_folder.h"

#include <QFile>

#include <cerrno>

#include <sys/stat.h>

namespace lumivane {

bool ensurePrivateFolder(const QString& path, uid_t owner) {
    if (path.isEmpty())
        return false;
    const QByteArray name = QFile::encodeName(path);
    // mkdir never follows a link at the last component and fails when anything is there; the
    // mode is then checked on what is really there, whoever made it.
    if (::mkdir(name.constData(), 0700) == 0) {
        // A strict umask may have taken bits away; the folder is ours, so set it exactly.
        if (::chmod(name.constData(), 0700) != 0)
            return false;
    } else if (errno != EEXIST) {
        return false;
    }
    struct stat status {};
    if (::lstat(name.constData(), &status) != 0)
        return false;
    return S_ISDIR(status.st_mode) && status.st_uid == owner && (status.st_mode & 07777) == 0700;
}

} // namespace lumivane
