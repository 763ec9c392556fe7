/*
 * Reads a user-chosen file into memory with POSIX calls, refusing anything that is not a regular
 * file or is larger than `limit`. A small descriptor owner closes the file on every exit,
 * including throws. The size is checked twice: by fstat before reading, and again by reading up to
 * one byte past the limit.
 */
#include "services/small_file.h"

#include "common/errors.h"

#include <QFile>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace lumivane {
namespace {

constexpr const char* smallFileUnreadable = "Не удалось прочитать файл.";
constexpr const char* smallFileTooLarge = "Файл слишком большой.";

// Closes the descriptor on every way out.
class SmallFileDescriptor {
public:
    explicit SmallFileDescriptor(int fd) : fd_(fd) {}
    ~SmallFileDescriptor() {
        if (fd_ >= 0)
            ::close(fd_);
    }
    // Copying is deleted so exactly one object closes the descriptor.
    SmallFileDescriptor(const SmallFileDescriptor&) = delete;
    SmallFileDescriptor& operator=(const SmallFileDescriptor&) = delete;
    int get() const { return fd_; }

private:
    int fd_;
};

} // namespace

std::string readSmallFile(const QString& path, std::size_t limit) {
    const QByteArray name = QFile::encodeName(path);
    SmallFileDescriptor file(
        ::open(name.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
    if (file.get() < 0)
        throw FormatError(smallFileUnreadable);
    // fstat on the open descriptor checks the same file that is then read, not whatever the path
    // names later.
    struct stat info {};
    if (::fstat(file.get(), &info) != 0 || !S_ISREG(info.st_mode))
        throw FormatError(smallFileUnreadable);
    if (info.st_size > static_cast<off_t>(limit))
        throw FormatError(smallFileTooLarge);

    std::string bytes;
    // One byte of headroom detects growth after fstat: with limit 10 and a file grown to 15 bytes,
    // the loop stops at 11 filled and the size check below throws.
    bytes.resize(limit + 1);
    std::size_t filled = 0;
    while (filled < bytes.size()) {
        const ssize_t got = ::read(file.get(), bytes.data() + filled, bytes.size() - filled);
        // A read interrupted by a signal is retried rather than treated as a failure.
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            throw FormatError(smallFileUnreadable);
        // Zero bytes means end of file; `filled` then holds the whole content.
        if (got == 0)
            break;
        filled += static_cast<std::size_t>(got);
    }
    if (filled > limit)
        throw FormatError(smallFileTooLarge);
    bytes.resize(filled);
    return bytes;
}

} // namespace lumivane
