/*
 * Runs system programs by full path from a fixed folder list, with no shell, a fixed environment,
 * piped standard input and captured standard output. runCommand resolves the name with
 * systemProgram, spawns the program with both pipes and with standard error sent to /dev/null,
 * writes all the input, reads output to end-of-file, then reaps the child. runTogether starts one
 * runCommand per Command, each on its own thread, and collects the results in the order of the
 * commands. A status of -1 means the program was not found, could not be started or did not exit
 * normally.
 */
#include "system_commands.h"

#include <array>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <future>
#include <poll.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace lumivane::network {
namespace {

// Searched in this order and the first executable match wins, so a program in /usr/sbin shadows
// one of the same name in /bin.
constexpr std::array<std::string_view, 4> systemFolders = {"/usr/sbin", "/usr/bin", "/sbin",
                                                           "/bin"};

// The environment of the programs run: a fixed minimal one, so nothing the caller set
// (LD_PRELOAD, locale, PATH) reaches them.
char* fixedEnvironment[] = {const_cast<char*>("PATH=/usr/sbin:/usr/bin:/sbin:/bin"),
                            const_cast<char*>("LC_ALL=C"), nullptr};

} // namespace

std::string systemProgram(std::string_view name) {
    for (const auto folder : systemFolders) {
        std::string path(folder);
        path += '/';
        path += name;
        if (::access(path.c_str(), X_OK) == 0)
            return path;
    }
    // The empty string means "not found"; runCommand checks for it before creating any pipe.
    return {};
}

CommandResult runCommand(std::string_view program, const std::vector<std::string>& arguments,
                         std::string_view input) {
    CommandResult result;
    const std::string path = systemProgram(program);
    if (path.empty())
        return result;
    int in[2];
    int out[2];
    // O_CLOEXEC keeps all four pipe ends out of the child; the dup2 actions below copy only the
    // child's two ends onto 0 and 1, and dup2'd descriptors do not inherit close-on-exec.
    if (::pipe2(in, O_CLOEXEC) != 0)
        return result;
    if (::pipe2(out, O_CLOEXEC) != 0) {
        ::close(in[0]);
        ::close(in[1]);
        return result;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    std::vector<char*> argv;
    // argv[0] is the bare name as given, while the spawn itself uses the resolved path.
    std::string name(program);
    argv.push_back(name.data());
    // Copied because posix_spawn takes non-const char*; the copies must live until the spawn call
    // returns.
    std::vector<std::string> copies = arguments;
    for (auto& argument : copies)
        argv.push_back(argument.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    const int spawned =
        ::posix_spawn(&pid, path.c_str(), &actions, nullptr, argv.data(), fixedEnvironment);
    posix_spawn_file_actions_destroy(&actions);
    ::close(in[0]);
    ::close(out[1]);
    if (spawned != 0) {
        ::close(in[1]);
        ::close(out[0]);
        return result;
    }
    // Input is small (an nftables table, a few lines): written whole before reading. A program
    // that ends without reading it must fail the write, not end this process.
    static const bool pipeSignalIgnored = [] {
        // Process-wide and set once, on the first call, through a function-local static whose
        // initialization is thread-safe for runTogether's threads.
        std::signal(SIGPIPE, SIG_IGN);
        return true;
    }();
    (void)pipeSignalIgnored;
    while (!input.empty()) {
        const auto written = ::write(in[1], input.data(), input.size());
        if (written < 0 && errno == EINTR)
            continue;
        // An error or a zero-byte write stops writing and the rest of the input is dropped; the
        // status still comes from waitpid.
        if (written <= 0)
            break;
        input.remove_prefix(static_cast<std::size_t>(written));
    }
    ::close(in[1]);
    std::array<char, 4096> buffer{};
    for (;;) {
        const auto got = ::read(out[0], buffer.data(), buffer.size());
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            break;
        result.output.append(buffer.data(), static_cast<std::size_t>(got));
    }
    ::close(out[0]);
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    // A child killed by a signal gets -1, the same as one that was never started.
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

std::vector<CommandResult> runTogether(const std::vector<Command>& commands) {
    std::vector<std::future<CommandResult>> running;
    running.reserve(commands.size());
    for (const auto& command : commands)
        running.push_back(std::async(std::launch::async, [&command] {
            return runCommand(command.program, command.arguments, command.input);
        }));
    std::vector<CommandResult> results;
    // get() blocks in command order, so results line up with `commands` whatever order the
    // programs finish in.
    for (auto& result : running)
        results.push_back(result.get());
    return results;
}

} // namespace lumivane::network
