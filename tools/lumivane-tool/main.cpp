#include "domain/json_events.h"
#include "huge_page_heap.h"
#include "tool_commands.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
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

// The whole input, read into one buffer with room behind it for the JSON reader. On a virtual
// machine the first touch of each 4 KiB page costs more than the work done in it, even for a
// page of the page cache that a mapping of the file fills in at once: read into the huge-page
// heap (see reserveHugePageHeap), a 2 MiB file is a page or two.
class ToolInput {
public:
    // False when it cannot be opened or read (a directory, say).
    bool load(const char* path) {
        const int fd = path ? ::open(path, O_RDONLY | O_CLOEXEC) : STDIN_FILENO;
        if (fd < 0)
            return false;
        struct stat status {};
        const bool file = ::fstat(fd, &status) == 0 && S_ISREG(status.st_mode);
        const std::size_t expected = file ? static_cast<std::size_t>(status.st_size) : 65536;
        // What a command allocates grows with its input: for a 2 MiB subscription the JSON
        // reader's buffers take about 14 bytes of address space per byte of text, the document
        // and the nodes some more. Address space costs nothing until it is touched. (Texts past
        // a few megabytes are refused as too large.)
        const std::size_t sized = std::min<std::size_t>(expected, 64 << 20) * 32 + (32 << 20);
        lumivane::tool::reserveHugePageHeap(file ? sized : 128 << 20);
        const bool ok = readWhole(fd, expected);
        if (path)
            ::close(fd);
        return ok;
    }

    std::string_view text() const { return {data_.get(), size_}; }
    std::size_t readableAfter() const { return lumivane::jsonReadingRoom; }

private:
    bool readWhole(int fd, std::size_t expected) {
        // One byte more than a file, so its end is seen without growing the buffer.
        reserve(expected + 1);
        for (;;) {
            if (size_ == capacity_)
                reserve(capacity_ * 2);
            const ssize_t got = ::read(fd, data_.get() + size_, capacity_ - size_);
            if (got < 0 && errno == EINTR)
                continue;
            if (got <= 0) {
                std::memset(data_.get() + size_, 0, lumivane::jsonReadingRoom);
                return got == 0;
            }
            size_ += static_cast<std::size_t>(got);
        }
    }

    // Room for `capacity` bytes and the reader's room behind them, keeping what was read.
    void reserve(std::size_t capacity) {
        auto grown = std::make_unique_for_overwrite<char[]>(capacity + lumivane::jsonReadingRoom);
        if (size_ > 0)
            std::memcpy(grown.get(), data_.get(), size_);
        data_ = std::move(grown);
        capacity_ = capacity;
    }

    std::unique_ptr<char[]> data_;
    std::size_t size_ = 0;
    std::size_t capacity_ = 0;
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
        result = lumivane::tool::subscriptionCommand(input.text(), toStdout, input.readableAfter());
    else if (command == "outbounds")
        result = lumivane::tool::outboundsCommand(input.text(), toStdout, input.readableAfter());
    else
        result = lumivane::tool::wireguardCommand(input.text());
    writeAll(STDOUT_FILENO, result.out);
    writeAll(STDERR_FILENO, result.err);
    return result.exitCode;
}
