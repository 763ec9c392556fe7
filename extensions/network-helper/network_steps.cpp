#include "network_steps.h"

#include "network_names.h"
#include "network_request.h"
#include "step_support.h"
#include "system_commands.h"

#include <array>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <fstream>
#include <poll.h>
#include <sstream>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace lumivane::network {
namespace {

using namespace std::chrono_literals;

std::string familyFlag(int family) {
    return family == 6 ? "-6" : "-4";
}

std::string number(std::uint32_t value) {
    return std::to_string(value);
}

// Several `ip` commands for one process (each process costs tens of milliseconds on a busy
// machine). With `force`, a failing line does not stop the rest: clean-up deletes what may or
// may not be there. Every line is made of checked values only.
Command ipBatch(int family, const std::vector<std::string>& lines, bool force) {
    Command command{"ip", {familyFlag(family)}, {}};
    for (const auto& line : lines)
        command.input += line + "\n";
    if (force)
        command.arguments.emplace_back("-force");
    command.arguments.emplace_back("-batch");
    command.arguments.emplace_back("-");
    return command;
}

// Deletes the reserved rules and routing table of one family; several copies of a rule may have
// piled up after crashes.
Command removeRouting(int family) {
    std::vector<std::string> lines;
    for (int i = 0; i < 4; ++i) {
        lines.push_back("rule del priority " + number(suppressRulePriority));
        lines.push_back("rule del priority " + number(tunnelRulePriority));
    }
    lines.push_back("route flush table " + number(wireGuardTable));
    return ipBatch(family, lines, true);
}

// The capture's rule and routing table (IPv4 only: IPv6 is blocked while it runs).
Command removeCaptureRouting() {
    std::vector<std::string> lines;
    for (int i = 0; i < 4; ++i)
        lines.push_back("rule del priority " + number(captureRulePriority));
    lines.push_back("route flush table " + number(captureTable));
    return ipBatch(4, lines, true);
}

Command deleteGuardTable() {
    return {"nft", {"delete", "table", std::string(guardFamily), std::string(guardTable)}, {}};
}

void run(const Command& command) {
    runCommand(command.program, command.arguments, command.input);
}

// A connection to the control socket at `path`; -1 when none is possible (yet).
int connectedSocket(const std::string& path) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (path.size() >= sizeof(address.sun_path))
        return -1;
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return -1;
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

bool anyWireGuardInterface() {
    DIR* folder = ::opendir("/sys/class/net");
    if (folder == nullptr)
        return true;
    bool found = false;
    while (const dirent* entry = ::readdir(folder))
        found = found || isWireGuardInterface(entry->d_name);
    ::closedir(folder);
    return found;
}

bool resolvedRuns() {
    struct stat info {};
    return ::stat("/run/systemd/resolve/io.systemd.Resolve", &info) == 0 &&
           !systemProgram("resolvectl").empty();
}

} // namespace

NetworkSteps::~NetworkSteps() {
    teardown();
}

void NetworkSteps::remember(std::function<void()> undo) {
    // Marked before the first change: a run that ends without its teardown always leaves the
    // mark for the next clean-up.
    if (!changed_) {
        const int fd =
            ::open(std::string(changesMarker).c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
        if (fd >= 0)
            ::close(fd);
        changed_ = true;
    }
    undo_.push_back(std::move(undo));
}

void NetworkSteps::teardown() {
    while (!undo_.empty()) {
        auto step = std::move(undo_.back());
        undo_.pop_back();
        step();
    }
    // Only this run's own mark goes: one left by a run that crashed stays until a clean-up.
    if (changed_)
        ::unlink(std::string(changesMarker).c_str());
    changed_ = false;
    interface_.clear();
}

void NetworkSteps::cleanup() {
    // Nothing to look for when every earlier run undid its steps and no interface of ours is
    // there: the clean-up's processes are most of a start's cost on a busy machine.
    struct stat marker {};
    if (::stat(std::string(changesMarker).c_str(), &marker) != 0 && !anyWireGuardInterface())
        return;
    const auto links = runCommand("ip", {"-o", "link", "show"});
    std::istringstream lines(links.output);
    std::vector<std::string> gone;
    for (std::string line; std::getline(lines, line);) {
        // "7: lvwg0: <POINTOPOINT,...> ..."
        const auto first = line.find(": ");
        if (first == std::string::npos)
            continue;
        const auto start = first + 2;
        const auto end = line.find_first_of(":@", start);
        const std::string name = line.substr(start, end - start);
        if (isWireGuardInterface(name))
            gone.push_back("link del dev " + name);
    }
    // The leftovers are independent of each other: removed side by side.
    std::vector<Command> removals{removeRouting(4), removeRouting(6), deleteGuardTable(),
                                  removeCaptureRouting(), deleteCaptureTable()};
    if (!gone.empty())
        removals.push_back(ipBatch(4, gone, true));
    runTogether(removals);
    ::unlink(std::string(changesMarker).c_str());
}

Json NetworkSteps::handle(const Json& request) {
    if (auto problem = requestProblem(request))
        return failed(*problem);
    const std::string name = request["verb"].get<std::string>();
    if (name == verb::hello)
        return done(Json{{"uid", static_cast<std::int64_t>(::geteuid())}});
    if (name == verb::cleanup) {
        cleanup();
        return done();
    }
    if (name == verb::teardown) {
        teardown();
        return done();
    }
    if (name == verb::runProxyCore)
        return runProxyCore(request["core"].get<std::string>(), request["configuration"]);
    if (name == verb::readProxyCore)
        return readProxyCore();
    if (name == verb::reachProxyServer)
        return reachProxyServer();
    if (name == verb::captureTraffic)
        return captureTraffic();
    if (name == verb::blockOutsideTunnel && !request.contains("interface"))
        return blockOutsideProxy();
    if (name == verb::allowOutsideTunnel) {
        // Only the table goes: its undo in the journal then finds nothing, and a later
        // blockOutsideTunnel replaces it whole again.
        run(deleteGuardTable());
        return done();
    }
    const std::string interface = request["interface"].get<std::string>();
    if (name == verb::startWireGuard)
        return startWireGuard(interface);
    // Every other step is about the interface this run brought up, and no other.
    if (interface_.empty() || interface != interface_)
        return failed("the interface was not started by this run");
    if (name == verb::configureWireGuard)
        return configureWireGuard(request["uapi"].get<std::string>());
    if (name == verb::readWireGuard)
        return readWireGuard();
    if (name == verb::addAddress)
        return addAddress(request["address"].get<std::string>());
    if (name == verb::setLinkUp)
        return setLinkUp(request["mtu"].get<int>());
    if (name == verb::addRoute)
        return addRoute(request["destination"].get<std::string>());
    if (name == verb::routeAllTraffic)
        return routeAllTraffic(request["family"].get<int>());
    if (name == verb::setDns)
        return setDns(request["servers"]);
    return blockOutsideTunnel();
}

std::string NetworkSteps::socketPath() const {
    return std::string(wireGuardSocketFolder) + "/" + interface_ + ".sock";
}

Json NetworkSteps::startWireGuard(const std::string& name) {
    if (!interface_.empty())
        return failed("a tunnel interface runs already");
    const std::string program = systemProgram("wireguard-go");
    if (program.empty())
        return failed("wireguard-go is not installed");
    ::mkdir(std::string(wireGuardSocketFolder).c_str(), 0700);
    const std::string socket = std::string(wireGuardSocketFolder) + "/" + name + ".sock";
    struct stat existing {};
    if (::stat(("/sys/class/net/" + name).c_str(), &existing) == 0)
        return failed("the interface exists already");
    // A wireguard-go that was killed leaves its socket behind; waiting for the socket below
    // would find that one at once and talk to nobody.
    ::unlink(socket.c_str());
    const pid_t parent = ::getpid();
    const pid_t child = ::fork();
    if (child < 0)
        return failed("cannot start wireguard-go");
    if (child == 0) {
        // Only async-signal-safe calls until exec. The tunnel dies with whoever started it,
        // so a killed helper or extension never leaves a running interface behind.
        ::prctl(PR_SET_PDEATHSIG, SIGTERM);
        if (::getppid() != parent)
            ::_exit(1);
        const int null = ::open("/dev/null", O_RDWR);
        ::dup2(null, 0);
        ::dup2(null, 1);
        ::dup2(null, 2);
        char* argv[] = {const_cast<char*>("wireguard-go"), const_cast<char*>("-f"),
                        const_cast<char*>(name.c_str()), nullptr};
        char* env[] = {const_cast<char*>("PATH=/usr/sbin:/usr/bin:/sbin:/bin"),
                       const_cast<char*>("LOG_LEVEL=error"), nullptr};
        ::execve(program.c_str(), argv, env);
        ::_exit(127);
    }
    wireguard_ = child;
    interface_ = name;
    remember([this, child] {
        endChild(child);
        wireguard_ = -1;
    });
    // The control socket appears once the interface exists, and takes connections a moment
    // later (its file is there between bind and listen): up means a connection succeeds.
    const auto deadline = std::chrono::steady_clock::now() + 3s;
    for (;;) {
        const int probe = connectedSocket(socket);
        if (probe >= 0) {
            ::close(probe);
            return done();
        }
        if (::waitpid(child, nullptr, WNOHANG) == child) {
            undo_.pop_back();
            wireguard_ = -1;
            interface_.clear();
            return failed("wireguard-go ended at start");
        }
        if (std::chrono::steady_clock::now() >= deadline) {
            teardown();
            return failed("wireguard-go did not come up");
        }
        std::this_thread::sleep_for(2ms);
    }
}

std::string NetworkSteps::exchange(const std::string& request) const {
    const int fd = connectedSocket(socketPath());
    if (fd < 0)
        return {};
    std::string_view rest = request;
    while (!rest.empty()) {
        const auto written = ::send(fd, rest.data(), rest.size(), MSG_NOSIGNAL);
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0) {
            ::close(fd);
            return {};
        }
        rest.remove_prefix(static_cast<std::size_t>(written));
    }
    // The answer ends with an empty line; wireguard-go answers at once, a stuck one is given
    // two seconds.
    std::string answer;
    std::array<char, 4096> buffer{};
    pollfd waiting{fd, POLLIN, 0};
    while (!answer.ends_with("\n\n")) {
        if (::poll(&waiting, 1, 2000) <= 0)
            break;
        const auto got = ::read(fd, buffer.data(), buffer.size());
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            break;
        answer.append(buffer.data(), static_cast<std::size_t>(got));
    }
    ::close(fd);
    return answer;
}

Json NetworkSteps::configureWireGuard(const std::string& body) {
    const std::string answer = exchange("set=1\n" + body + "\n");
    if (answer != "errno=0\n\n")
        return failed(
            "wireguard-go refused the configuration: " +
            (answer.empty() ? std::string("no answer") : answer.substr(0, answer.find('\n'))));
    return done();
}

Json NetworkSteps::readWireGuard() {
    const std::string answer = exchange("get=1\n\n");
    if (!answer.ends_with("errno=0\n\n"))
        return failed("wireguard-go did not answer");
    return done(Json{{"uapi", withoutSecrets(answer)}});
}

Json NetworkSteps::addAddress(const std::string& address) {
    // Addresses, the link state and routes through the interface go with it when wireguard-go
    // ends: they need no undo of their own.
    if (!runCommand("ip", {"address", "add", address, "dev", interface_}).ok())
        return failed("cannot add the address");
    return done();
}

Json NetworkSteps::setLinkUp(int mtu) {
    if (!runCommand("ip", {"link", "set", "dev", interface_, "mtu", std::to_string(mtu), "up"})
             .ok())
        return failed("cannot bring the interface up");
    return done();
}

Json NetworkSteps::addRoute(const std::string& destination) {
    const std::string family = destination.find(':') == std::string::npos ? "-4" : "-6";
    if (runCommand("ip", {family, "route", "add", destination, "dev", interface_}).ok())
        return done();
    // Already covered through this interface, as the network of its own address usually is:
    // nothing to add (the way wg-quick treats it). A route of another interface is left alone.
    if (!runCommand("ip", {family, "route", "show", "dev", interface_, "match", destination})
             .output.empty())
        return done();
    return failed("cannot add the route");
}

Json NetworkSteps::routeAllTraffic(int family) {
    const std::string everything = family == 6 ? "::/0" : "0.0.0.0/0";
    // Everything not marked as the tunnel's own packets goes to the reserved table, whose one
    // route is the tunnel; the main table is still asked first for anything but its default
    // route, so the local networks stay reachable.
    // Undone first, so a half-made set of rules goes too.
    remember([family] { run(removeRouting(family)); });
    const Command routing = ipBatch(
        family,
        {"route add " + everything + " dev " + interface_ + " table " + number(wireGuardTable),
         "rule add not fwmark " + number(wireGuardMark) + " table " + number(wireGuardTable) +
             " priority " + number(tunnelRulePriority),
         "rule add table main suppress_prefixlength 0 priority " + number(suppressRulePriority)},
        false);
    if (!runCommand(routing.program, routing.arguments, routing.input).ok())
        return failed("cannot route all traffic through the tunnel");
    if (family == 4) {
        // Replies to marked packets must pass reverse-path filtering (as wg-quick sets it).
        std::ofstream("/proc/sys/net/ipv4/conf/all/src_valid_mark") << "1";
    }
    return done();
}

Json NetworkSteps::setDns(const Json& servers) {
    if (!resolvedRuns())
        return done(Json{{"applied", false}});
    std::vector<std::string> arguments{"dns", interface_};
    for (const auto& server : servers)
        arguments.push_back(server.get<std::string>());
    remember([name = interface_] { runCommand("resolvectl", {"revert", name}); });
    // "~." makes the tunnel's servers answer every name, not only names of a search domain.
    const bool applied = runCommand("resolvectl", arguments).ok() &&
                         runCommand("resolvectl", {"domain", interface_, "~."}).ok() &&
                         runCommand("resolvectl", {"default-route", interface_, "true"}).ok();
    return done(Json{{"applied", applied}});
}

Json NetworkSteps::blockOutsideTunnel() {
    const std::string table = std::string(guardFamily) + " " + std::string(guardTable);
    // Declared, deleted and declared again in one transaction: the table is replaced whole,
    // and never missing in between.
    const std::string script = "table " + table + "\ndelete table " + table + "\ntable " + table +
                               " {\n chain output {\n  type filter hook output priority 0; "
                               "policy accept;\n  oif \"lo\" accept\n  oifname \"" +
                               interface_ + "\" accept\n  meta mark " + number(wireGuardMark) +
                               " accept\n  counter drop\n }\n}\n";
    if (!runCommand("nft", {"-f", "-"}, script).ok())
        return failed("cannot set the kill switch");
    remember([] { run(deleteGuardTable()); });
    return done();
}

} // namespace lumivane::network
