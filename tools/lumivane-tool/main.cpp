#include "tool_commands.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <string>
#include <string_view>

namespace {

constexpr std::string_view usage = "usage: lumivane-tool subscription|outbounds|wireguard [FILE]  "
                                   "(FILE absent or -: standard input)\n";

// Everything of `text` to `fd`, however many calls it takes. A failed write is left to the exit
// code the command gives, as a stream would have left it.
void writeAll(int fd, std::string_view text) {
    while (!text.empty()) {
        const ssize_t written = ::write(fd, text.data(), text.size());
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            return;
        text.remove_prefix(static_cast<std::size_t>(written));
    }
}

int badUsage() {
    writeAll(STDERR_FILENO, usage);
    return 2;
}

// The whole input as one view. A regular file is mapped with its pages filled in at once: they
// come from the page cache as they are, where reading into a buffer of the file's size first
// zero-filled and faulted in every page of it (a fresh process pays for each, and the tool is one
// short process). Anything else (standard input, a pipe) is read whole.
class ToolInput {
public:
    ToolInput() = default;
    ToolInput(const ToolInput&) = delete;
    ToolInput& operator=(const ToolInput&) = delete;
    ~ToolInput() {
        if (mapped_)
            ::munmap(mapped_, mappedSize_);
    }

    // False when it cannot be opened or read (a directory, say).
    bool load(const char* path) {
        const int fd = path ? ::open(path, O_RDONLY | O_CLOEXEC) : STDIN_FILENO;
        if (fd < 0)
            return false;
        const bool ok = loadFrom(fd);
        if (path)
            ::close(fd);
        return ok;
    }

    std::string_view text() const {
        return mapped_ ? std::string_view(static_cast<const char*>(mapped_), mappedSize_)
                       : std::string_view(read_);
    }

private:
    bool loadFrom(int fd) {
        struct stat status {};
        std::size_t size = 65536;
        if (::fstat(fd, &status) == 0 && S_ISREG(status.st_mode)) {
            size = static_cast<std::size_t>(status.st_size);
            if (size > 0) {
                void* map = ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE | MAP_POPULATE, fd, 0);
                if (map != MAP_FAILED) {
                    mapped_ = map;
                    mappedSize_ = size;
                    return true;
                }
            }
            // One byte more than the file, so its end is seen without growing the buffer.
            ++size;
        }
        return readWhole(fd, size);
    }

    bool readWhole(int fd, std::size_t size) {
        read_.resize(size);
        std::size_t used = 0;
        bool ok = true;
        for (;;) {
            if (used == read_.size())
                read_.resize(read_.size() * 2);
            const ssize_t got = ::read(fd, read_.data() + used, read_.size() - used);
            if (got < 0 && errno == EINTR)
                continue;
            if (got <= 0) {
                ok = got == 0;
                break;
            }
            used += static_cast<std::size_t>(got);
        }
        read_.resize(used);
        return ok;
    }

    void* mapped_ = nullptr;
    std::size_t mappedSize_ = 0;
    std::string read_;
};

} // namespace

int main(int argc, char** argv) {
    if (argc < 2 || argc > 3)
        return badUsage();
    const std::string_view command = argv[1];
    const bool subscription = command == "subscription";
    if (!subscription && command != "outbounds" && command != "wireguard")
        return badUsage();

    ToolInput input;
    const std::string_view file = argc == 3 ? argv[2] : "-";
    if (!input.load(file == "-" ? nullptr : argv[2]))
        return badUsage();

    const lumivane::tool::OutputSink toStdout = [](std::string_view piece) {
        writeAll(STDOUT_FILENO, piece);
    };
    lumivane::tool::CommandResult result;
    if (subscription)
        result = lumivane::tool::subscriptionCommand(input.text(), toStdout);
    else if (command == "outbounds")
        result = lumivane::tool::outboundsCommand(input.text(), toStdout);
    else
        result = lumivane::tool::wireguardCommand(input.text());
    writeAll(STDOUT_FILENO, result.out);
    writeAll(STDERR_FILENO, result.err);
    return result.exitCode;
}
