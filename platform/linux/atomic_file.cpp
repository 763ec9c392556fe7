/*
 * Writes a whole file so that a reader sees only the old contents or the new ones.
 * writeFileAtomically puts the bytes in a temporary file named with the process id beside the
 * target, flushes that file, renames it over the target and then flushes the folder. When
 * creating, setting the mode, writing, flushing, closing or renaming fails, it removes the
 * temporary file and throws SecureStoreError with the step, the path and the errno text.
 */
#include "platform/linux/atomic_file.h"

#include "platform/secure_store.h"

#include <cerrno>
#include <cstring>
#include <string>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace lumivane::platform {
namespace {

// Reads errno, so after a cleanup call that may change errno, the caller has to restore it before
// calling this.
[[noreturn]] void fail(const std::string& step, const std::string& path) {
    throw SecureStoreError(step + " " + path + ": " + std::strerror(errno));
}

// Gives the folder to flush after the rename: "a/b" gives "a", "/b" gives "/" and a bare "b" gives
// ".".
std::string directoryOf(const std::string& path) {
    const auto slash = path.rfind('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

} // namespace

void writeFileAtomically(const std::string& path, std::string_view bytes, mode_t mode) {
    const std::string temp = path + ".tmp-" + std::to_string(::getpid());
    ::unlink(temp.c_str()); // a leftover of an earlier crash of this same process id

    // O_EXCL with O_NOFOLLOW refuses a file or symlink that appears at the temporary name after
    // the unlink, instead of writing through it.
    const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, mode);
    if (fd < 0)
        fail("create", temp);
    auto abandon = [&](const char* step) {
        const int saved = errno;
        ::close(fd);
        ::unlink(temp.c_str());
        errno = saved;
        fail(step, temp);
    };
    // The umask may have narrowed the mode, never widened it; set it exactly.
    if (::fchmod(fd, mode) != 0)
        abandon("chmod");
    // write may take fewer bytes than asked, so the loop goes on from `written` until every byte
    // is written and retries after EINTR.
    std::size_t written = 0;
    while (written < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + written, bytes.size() - written);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            abandon("write");
        }
        written += static_cast<std::size_t>(n);
    }
    if (::fsync(fd) != 0)
        abandon("sync");
    if (::close(fd) != 0) {
        ::unlink(temp.c_str());
        fail("close", temp);
    }
    // The temporary file sits beside `path` so that rename replaces the target in one step.
    if (::rename(temp.c_str(), path.c_str()) != 0) {
        const int saved = errno;
        ::unlink(temp.c_str());
        errno = saved;
        fail("rename", path);
    }
    // Make the rename itself durable.
    const int dir = ::open(directoryOf(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    // When the folder cannot be opened or flushed, this is ignored, since the new contents are
    // already in place.
    if (dir >= 0) {
        ::fsync(dir);
        ::close(dir);
    }
}

} // namespace lumivane::platform
