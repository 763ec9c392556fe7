// The privileged steps of the VLESS tunnel: its proxy core, run as a child of whoever takes the
// steps, and the capture that hands the machine's traffic to the core's transparent inbound.

#include "network_names.h"
#include "network_request.h"
#include "network_steps.h"
#include "step_support.h"
#include "system_commands.h"

#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <netinet/in.h>
#include <poll.h>
#include <sstream>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace lumivane::network {
namespace {

using namespace std::chrono_literals;

std::string hexNumber(std::uint32_t value) {
    std::ostringstream text;
    text << "0x" << std::hex << value;
    return text.str();
}

// Whether the file and every folder above it belong to root and nobody else may change them:
// the helper runs it as root for an unprivileged caller.
std::optional<std::string> coreFileProblem(const std::string& path) {
    char resolved[PATH_MAX];
    if (::realpath(path.c_str(), resolved) == nullptr)
        return "the core program does not exist";
    std::string current = resolved;
    struct stat info {};
    if (::stat(current.c_str(), &info) != 0 || !S_ISREG(info.st_mode) ||
        (info.st_mode & S_IXUSR) == 0)
        return "the core is not a program";
    for (;;) {
        if (::stat(current.c_str(), &info) != 0 || info.st_uid != 0 ||
            (info.st_mode & (S_IWGRP | S_IWOTH)) != 0)
            return "the core or a folder above it may be changed by others than root";
        if (current == "/")
            return std::nullopt;
        const auto slash = current.rfind('/');
        current = slash == 0 ? "/" : current.substr(0, slash);
    }
}

// Whether something listens on TCP 127.0.0.1:`port` in this network namespace.
bool listensOnLoopback(std::uint16_t port) {
    std::ifstream table("/proc/net/tcp");
    char wanted[32];
    std::snprintf(wanted, sizeof(wanted), "0100007F:%04X", port);
    for (std::string line; std::getline(table, line);) {
        std::istringstream fields(line);
        std::string slot, local, remote, state;
        fields >> slot >> local >> remote >> state;
        if (local == wanted && state == "0A")
            return true;
    }
    return false;
}

Command removeCaptureRoutingCommand() {
    return {"ip",
            {"-4", "-force", "-batch", "-"},
            "rule del priority " + std::to_string(captureRulePriority) + "\nroute flush table " +
                std::to_string(captureTable) + "\n"};
}

} // namespace

void NetworkSteps::stopProxyCore() {
    if (proxyCore_ <= 0)
        return;
    endChild(proxyCore_);
    proxyCore_ = -1;
}

Json NetworkSteps::runProxyCore(const std::string& core, const Json& configuration) {
    if (!interface_.empty())
        return failed("a tunnel interface runs already");
    if (auto problem = coreFileProblem(core))
        return failed(*problem);
    const bool isXray = core.ends_with("/xray");
    ::mkdir(std::string(wireGuardSocketFolder).c_str(), 0700);
    ::mkdir(std::string(proxyCoreFolder).c_str(), 0700);
    const std::string file = std::string(proxyCoreFolder) + "/core.json";
    const std::string log = std::string(proxyCoreFolder) + "/core.log";
    {
        const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        if (fd < 0)
            return failed("cannot write the core's configuration");
        const std::string text = configuration.dump();
        const bool written =
            ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
        ::close(fd);
        if (!written)
            return failed("cannot write the core's configuration");
    }
    // A switch in place: the old core goes, the capture and the kill switch stay, so nothing
    // leaves outside the tunnel meanwhile.
    stopProxyCore();
    if (!proxyCoreStarted_) {
        proxyCoreStarted_ = true;
        remember([this] {
            stopProxyCore();
            proxyCoreStarted_ = false;
            ::unlink((std::string(proxyCoreFolder) + "/core.json").c_str());
        });
    }
    const pid_t parent = ::getpid();
    const pid_t child = ::fork();
    if (child < 0)
        return failed("cannot start the core");
    if (child == 0) {
        // Only async-signal-safe calls until exec; the core dies with whoever started it.
        ::prctl(PR_SET_PDEATHSIG, SIGTERM);
        if (::getppid() != parent)
            ::_exit(1);
        const int null = ::open("/dev/null", O_RDWR);
        const int out = ::open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        ::dup2(null, 0);
        ::dup2(out >= 0 ? out : null, 1);
        ::dup2(out >= 0 ? out : null, 2);
        char* xrayArguments[] = {const_cast<char*>("xray"), const_cast<char*>("run"),
                                 const_cast<char*>("-c"), const_cast<char*>(file.c_str()), nullptr};
        char* v2rayArguments[] = {const_cast<char*>("v2ray"), const_cast<char*>("-config"),
                                  const_cast<char*>(file.c_str()), nullptr};
        char* env[] = {const_cast<char*>("PATH=/usr/sbin:/usr/bin:/sbin:/bin"), nullptr};
        ::execve(core.c_str(), isXray ? xrayArguments : v2rayArguments, env);
        ::_exit(127);
    }
    proxyCore_ = child;
    proxyConfiguration_ = configuration;
    // Up once its transparent inbound listens.
    const auto deadline = std::chrono::steady_clock::now() + 5s;
    for (;;) {
        if (listensOnLoopback(capturePort))
            return done();
        if (::waitpid(child, nullptr, WNOHANG) == child) {
            proxyCore_ = -1;
            return failed("the core ended at start");
        }
        if (std::chrono::steady_clock::now() >= deadline) {
            stopProxyCore();
            return failed("the core did not come up");
        }
        std::this_thread::sleep_for(2ms);
    }
}

Json NetworkSteps::readProxyCore() {
    if (!proxyCoreStarted_)
        return failed("no core was started by this run");
    if (proxyCore_ > 0 && ::waitpid(proxyCore_, nullptr, WNOHANG) == proxyCore_)
        proxyCore_ = -1;
    return done(Json{{"running", proxyCore_ > 0}});
}

Json NetworkSteps::reachProxyServer() {
    if (!proxyCoreStarted_)
        return failed("no core was started by this run");
    std::string address;
    int port = 0;
    for (const auto& outbound : proxyConfiguration_.value("outbounds", Json::array())) {
        if (!outbound.is_object() || outbound.value("protocol", Json()) != Json("vless"))
            continue;
        const Json vnext = outbound.value("settings", Json::object()).value("vnext", Json());
        const Json server = vnext.is_array() && !vnext.empty() && vnext.front().is_object()
                                ? vnext.front()
                                : Json();
        if (server.is_object() && server.value("address", Json()).is_string() &&
            server.value("port", Json()).is_number_integer()) {
            address = server["address"].get<std::string>();
            port = server["port"].get<int>();
        }
        break;
    }
    sockaddr_in at{};
    at.sin_family = AF_INET;
    at.sin_port = htons(static_cast<std::uint16_t>(port));
    if (port < 1 || port > 65535 || ::inet_pton(AF_INET, address.c_str(), &at.sin_addr) != 1)
        return failed("the core's server has no IPv4 address");
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return failed("cannot make a socket");
    // Marked like the core's own packets: past the capture and the kill switch, as the core
    // itself would go.
    const std::uint32_t mark = proxyCoreMark;
    ::setsockopt(fd, SOL_SOCKET, SO_MARK, &mark, sizeof(mark));
    bool reachable = false;
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&at), sizeof(at)) == 0) {
        reachable = true;
    } else if (errno == EINPROGRESS) {
        pollfd waiting{fd, POLLOUT, 0};
        int error = 0;
        socklen_t length = sizeof(error);
        reachable = ::poll(&waiting, 1, 1500) == 1 &&
                    ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) == 0 && error == 0;
    }
    ::close(fd);
    return done(Json{{"reachable", reachable}});
}

Json NetworkSteps::captureTraffic() {
    if (!proxyCoreStarted_)
        return failed("no core was started by this run");
    if (capturing_)
        return done();
    const std::string table = std::string(guardFamily) + " " + std::string(captureTableName);
    const std::string mark = hexNumber(captureMark);
    const std::string port = std::to_string(capturePort);
    // Leaving packets of every program but the core are marked in the output path and routed
    // to loopback by the reserved table; arriving there they are handed to the core's inbound.
    // Loopback traffic, the core's own marked packets and addresses of this machine stay as
    // they are. IPv6 is not carried by the core: it is dropped rather than let past the tunnel.
    const std::string script =
        "table " + table + "\ndelete table " + table + "\ntable " + table +
        " {\n chain divert {\n  type filter hook prerouting priority mangle; policy accept;\n"
        "  iifname \"lo\" meta mark " +
        mark +
        " meta nfproto ipv4 meta l4proto { tcp, udp } "
        "tproxy ip to 127.0.0.1:" +
        port +
        " accept\n }\n"
        " chain steer {\n  type route hook output priority mangle; policy accept;\n"
        "  oifname \"lo\" return\n  meta mark " +
        hexNumber(proxyCoreMark) +
        " return\n"
        "  ip daddr { 127.0.0.0/8, 224.0.0.0/4, 255.255.255.255 } return\n"
        "  meta nfproto ipv4 meta l4proto { tcp, udp } meta mark set " +
        mark +
        "\n }\n"
        " chain nov6 {\n  type filter hook output priority 0; policy accept;\n"
        "  meta nfproto ipv6 oifname != \"lo\" drop\n }\n}\n";
    // Undone first, so a half-made capture goes too.
    capturing_ = true;
    remember([this] {
        runTogether({deleteCaptureTable(), removeCaptureRoutingCommand()});
        capturing_ = false;
    });
    const std::string rule = "rule add fwmark " + mark + " table " + std::to_string(captureTable) +
                             " priority " + std::to_string(captureRulePriority) + "\n" +
                             "route add local 0.0.0.0/0 dev lo table " +
                             std::to_string(captureTable) + "\n";
    if (!runCommand("ip", {"-4", "-batch", "-"}, rule).ok())
        return failed("cannot route the captured traffic to the core");
    if (!runCommand("nft", {"-f", "-"}, script).ok())
        return failed("cannot capture the traffic");
    return done();
}

Json NetworkSteps::blockOutsideProxy() {
    if (!proxyCoreStarted_)
        return failed("no core was started by this run");
    const std::string table = std::string(guardFamily) + " " + std::string(guardTable);
    // What still leaves: loopback, the captured packets (marked for the loopback route: this
    // hook still sees the device they were first routed to) and the core's own packets. With
    // the core down for a restart, nothing leaves at all.
    const std::string script = "table " + table + "\ndelete table " + table + "\ntable " + table +
                               " {\n chain output {\n  type filter hook output priority 0; "
                               "policy accept;\n  oif \"lo\" accept\n  meta mark " +
                               std::to_string(captureMark) + " accept\n  meta mark " +
                               std::to_string(proxyCoreMark) + " accept\n  counter drop\n }\n}\n";
    if (!runCommand("nft", {"-f", "-"}, script).ok())
        return failed("cannot set the kill switch");
    remember([] {
        runCommand("nft", {"delete", "table", std::string(guardFamily), std::string(guardTable)});
    });
    return done();
}

} // namespace lumivane::network
