/*
 * Shared helpers for the steps. done and failed build every answer around "ok". endChild stops a
 * child process in two stages. deleteCaptureTable builds the nft command that removes the capture
 * table.
 */
#include "step_support.h"

#include "network_names.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <sys/wait.h>
#include <thread>

namespace lumivane::network {
namespace {

using namespace std::chrono_literals;

// Polls every 2 ms without blocking. Both a reaped child and ECHILD count as an exit.
bool waitForExit(pid_t pid, std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
        const pid_t got = ::waitpid(pid, nullptr, WNOHANG);
        if (got == pid || (got < 0 && errno == ECHILD))
            return true;
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(2ms);
    }
}

} // namespace

Json done(Json fields) {
    Json answer{{"ok", true}};
    // The given fields are copied onto the answer after "ok" is set.
    for (auto& [key, value] : fields.items())
        answer[key] = value;
    return answer;
}

Json failed(const std::string& error) {
    return Json{{"ok", false}, {"error", error}};
}

// Sends SIGTERM and waits up to 1.5 s. If the child is still there, sends SIGKILL and waits 0.5 s
// more, then returns either way.
void endChild(pid_t child) {
    ::kill(child, SIGTERM);
    if (!waitForExit(child, 1500ms)) {
        ::kill(child, SIGKILL);
        waitForExit(child, 500ms);
    }
}

Command deleteCaptureTable() {
    return {
        "nft", {"delete", "table", std::string(guardFamily), std::string(captureTableName)}, {}};
}

} // namespace lumivane::network
