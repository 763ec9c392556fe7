/*
 * Gives an extension one way to ask for the privileged network steps, whichever side runs them.
 * When the process is root, DirectPrivileges passes each request straight to an in-process
 * NetworkSteps. Otherwise HelperPrivileges spawns pkexec with the helper and exchanges one JSON
 * line per request over two pipes. Any failure of that channel ends the helper and turns into the
 * same {"ok": false} answer, so callers check one field either way.
 */
#include "network_privileges.h"

#include "helper_answer.h"
#include "network_steps.h"
#include "system_commands.h"

#include <array>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

// Passed to posix_spawn so that pkexec and the helper inherit this process's environment.
extern char** environ;

namespace lumivane::network {
namespace {

using namespace std::chrono_literals;

class DirectPrivileges final : public NetworkPrivileges {
public:
    Json request(const Json& request) override { return steps_.handle(request); }

private:
    NetworkSteps steps_;
};

Json helperGone() {
    return Json{{"ok", false}, {"error", "the network helper is not running"}};
}

// The first answer waits for polkit, which may ask the user for a password.
constexpr auto firstAnswerLimit = 120s;
constexpr auto answerLimit = 15s;

} // namespace

std::unique_ptr<NetworkPrivileges> directPrivileges() {
    return std::make_unique<DirectPrivileges>();
}

HelperPrivileges::HelperPrivileges(std::vector<std::string> command) {
    int in[2];
    int out[2];
    if (command.empty() || ::pipe2(in, O_CLOEXEC) != 0)
        return;
    if (::pipe2(out, O_CLOEXEC) != 0) {
        ::close(in[0]);
        ::close(in[1]);
        return;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // dup2 onto 0 and 1 makes these ends the helper's standard input and output, and the copies do
    // not carry close-on-exec. The parent's own ends are close-on-exec, so the helper never holds
    // input_ itself, and closing input_ really gives it end of file.
    posix_spawn_file_actions_adddup2(&actions, in[0], 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    std::vector<char*> argv;
    for (auto& part : command)
        argv.push_back(part.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    const int spawned =
        ::posix_spawn(&pid, command.front().c_str(), &actions, nullptr, argv.data(), environ);
    // The child's ends are closed in the parent. If out[1] stayed open here, a read on output_
    // would never see end of file after the helper died.
    posix_spawn_file_actions_destroy(&actions);
    ::close(in[0]);
    ::close(out[1]);
    if (spawned != 0) {
        ::close(in[1]);
        ::close(out[0]);
        return;
    }
    // A helper that died must fail the next request, not end this process.
    std::signal(SIGPIPE, SIG_IGN);
    pid_ = pid;
    input_ = in[1];
    output_ = out[0];
}

HelperPrivileges::~HelperPrivileges() {
    end();
}

// Safe to call more than once, because the descriptors and pid are reset; request() and the
// destructor both call it. Closing input_ first is what asks the helper to exit. It is then polled
// every 2 ms for up to 5 s before SIGKILL, and reaped either way.
void HelperPrivileges::end() {
    if (input_ >= 0)
        ::close(input_);
    input_ = -1;
    if (output_ >= 0)
        ::close(output_);
    output_ = -1;
    if (pid_ <= 0)
        return;
    // Its input closed, the helper undoes its steps and exits by itself.
    const auto deadline = std::chrono::steady_clock::now() + 5s;
    while (::waitpid(pid_, nullptr, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() >= deadline) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
            break;
        }
        std::this_thread::sleep_for(2ms);
    }
    pid_ = -1;
}

// Writes the request as one line, looping over partial writes and retrying on EINTR. It then reads
// into pending_ until takeHelperLine yields a whole line. A write or read failure, end of file, a
// poll error or a passed deadline ends the helper, so that request and every later one answer
// helperGone.
Json HelperPrivileges::request(const Json& request) {
    if (!running())
        return helperGone();
    const std::string line = request.dump() + "\n";
    std::string_view rest = line;
    while (!rest.empty()) {
        const auto written = ::write(input_, rest.data(), rest.size());
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0) {
            end();
            return helperGone();
        }
        rest.remove_prefix(static_cast<std::size_t>(written));
    }
    // The long limit lasts until one full answer has arrived, which covers a polkit password
    // prompt. A first request still waiting at 60 s is kept waiting, while a later one is ended at
    // 15 s.
    const auto limit = answeredOnce_ ? answerLimit : firstAnswerLimit;
    const auto deadline = std::chrono::steady_clock::now() + limit;
    std::array<char, 65536> buffer{};
    std::optional<std::string> answerLine;
    while (!(answerLine = takeHelperLine(pending_))) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        pollfd waiting{output_, POLLIN, 0};
        if (left.count() <= 0 || ::poll(&waiting, 1, static_cast<int>(left.count())) <= 0) {
            end();
            return helperGone();
        }
        const auto got = ::read(output_, buffer.data(), buffer.size());
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0) {
            end();
            return helperGone();
        }
        pending_.append(buffer.data(), static_cast<std::size_t>(got));
    }
    answeredOnce_ = true;
    return readHelperAnswer(*answerLine);
}

std::unique_ptr<NetworkPrivileges> openNetworkPrivileges(const HelperInstall& install) {
    if (::geteuid() == 0)
        return directPrivileges();
    const std::string pkexec = systemProgram("pkexec");
    return std::make_unique<HelperPrivileges>(std::vector<std::string>{
        pkexec.empty() ? std::string("pkexec") : pkexec, install.helperPath});
}

std::string privilegeState(const HelperInstall& install) {
    if (::geteuid() == 0)
        return "enabled";
    if (systemProgram("pkexec").empty() || systemProgram("pkcheck").empty() ||
        ::access(install.helperPath.c_str(), X_OK) != 0)
        return "unknown";
    // pkcheck: 0 allowed as is, 2 allowed after authentication, 1 refused, others unknown.
    const auto checked = runCommand(
        "pkcheck", {"--action-id", install.actionId, "--process", std::to_string(::getpid())});
    switch (checked.status) {
    case 0:
        return "enabled";
    case 1:
    case 2:
        return "required";
    default:
        return "unknown";
    }
}

} // namespace lumivane::network
