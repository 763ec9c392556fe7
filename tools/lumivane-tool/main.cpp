#include "tool_commands.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <iostream>
#include <string>
#include <string_view>

namespace {

constexpr const char* usage = "usage: lumivane-tool subscription|outbounds|wireguard [FILE]  (FILE "
                              "absent or -: standard input)\n";

int badUsage() {
    std::cerr << usage;
    return 2;
}

// The whole of a file, or of standard input when `path` is null, read with as few calls as its
// size allows: a character at a time through a stream buffer took a third of the tool's time.
// False when it cannot be opened or read (a directory, say).
bool readWhole(const char* path, std::string& out) {
    const int fd = path ? ::open(path, O_RDONLY | O_CLOEXEC) : STDIN_FILENO;
    if (fd < 0)
        return false;
    struct stat status {};
    std::size_t size = 65536;
    // One byte more than the file, so its end is seen without growing the buffer.
    if (::fstat(fd, &status) == 0 && S_ISREG(status.st_mode))
        size = static_cast<std::size_t>(status.st_size) + 1;
    out.resize(size);
    std::size_t used = 0;
    bool ok = true;
    for (;;) {
        if (used == out.size())
            out.resize(out.size() * 2);
        const ssize_t got = ::read(fd, out.data() + used, out.size() - used);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0) {
            ok = got == 0;
            break;
        }
        used += static_cast<std::size_t>(got);
    }
    out.resize(used);
    if (path)
        ::close(fd);
    return ok;
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 2 || argc > 3)
        return badUsage();
    const std::string_view command = argv[1];
    lumivane::tool::CommandResult (*run)(const std::string&) = nullptr;
    if (command == "subscription")
        run = lumivane::tool::subscriptionCommand;
    else if (command == "outbounds")
        run = lumivane::tool::outboundsCommand;
    else if (command == "wireguard")
        run = lumivane::tool::wireguardCommand;
    else
        return badUsage();

    std::string input;
    const std::string_view file = argc == 3 ? argv[2] : "-";
    if (!readWhole(file == "-" ? nullptr : argv[2], input))
        return badUsage();

    const auto result = run(input);
    std::cout << result.out;
    std::cerr << result.err;
    std::cout.flush();
    return result.exitCode;
}
