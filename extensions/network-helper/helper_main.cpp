// The privileged side of the tunnels: started by an extension through pkexec (the polkit action
// names this program), it reads one JSON request per line on standard input and answers one
// JSON line each on standard output. It takes only the fixed requests of network_request.h,
// checks each again, and undoes everything it did when its standard input closes (the
// extension stopped, or died) or when it is told to end.

#include "network_request.h"
#include "network_steps.h"

#include "common/json_nesting.h"
#include "common/json_reader.h"

#include <array>
#include <cerrno>
#include <csignal>
#include <string>
#include <unistd.h>

namespace {

volatile std::sig_atomic_t ending = 0;

void endRequested(int) {
    ending = 1;
}

bool writeLine(const std::string& line) {
    std::string_view rest = line;
    while (!rest.empty()) {
        const auto written = ::write(1, rest.data(), rest.size());
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            return false;
        rest.remove_prefix(static_cast<std::size_t>(written));
    }
    return true;
}

} // namespace

int main() {
    // A signal interrupts the read below instead of ending the process at once, so the
    // teardown still runs.
    struct sigaction action {};
    action.sa_handler = endRequested;
    for (const int signal : {SIGTERM, SIGINT, SIGHUP})
        ::sigaction(signal, &action, nullptr);
    ::signal(SIGPIPE, SIG_IGN);

    lumivane::network::NetworkSteps steps;
    std::string pending;
    std::array<char, 65536> buffer{};
    while (ending == 0) {
        const auto newline = pending.find('\n');
        if (newline == std::string::npos) {
            if (pending.size() > lumivane::network::maxRequestBytes)
                break;
            const auto got = ::read(0, buffer.data(), buffer.size());
            if (got < 0 && errno == EINTR)
                continue;
            if (got <= 0)
                break;
            pending.append(buffer.data(), static_cast<std::size_t>(got));
            continue;
        }
        const std::string line = pending.substr(0, newline);
        pending.erase(0, newline + 1);
        // Requests are flat: anything nested deeper is refused unread.
        const auto request = lumivane::jsonNestedWithin(line, 4)
                                 ? lumivane::readJsonOrDiscarded(line)
                                 : lumivane::Json();
        if (!writeLine(steps.handle(request).dump() + "\n"))
            break;
    }
    steps.teardown();
    return 0;
}
