// The app's first frame with 10 × 500 saved servers and its idle CPU, each beside the same
// figure of a Material window alone (lumivane-hello-window), both started the same way in the
// same iteration: the fake platform, Qt's own platform (offscreen without a display), a private
// home folder and a session bus of their own.
#include "common/json.h"

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;
using lumivane::Json;

fs::path startupProgramDir() {
    return fs::read_symlink("/proc/self/exe").parent_path();
}

// A scratch folder: the home of the started programs and the seed, removed at exit.
const fs::path& scratch() {
    static const fs::path folder = [] {
        auto path =
            fs::temp_directory_path() / ("lumivane-startup-bench-" + std::to_string(getpid()));
        fs::create_directories(path / "home");
        std::atexit([] { fs::remove_all(scratch()); });
        return path;
    }();
    return folder;
}

// The store seed of 10 subscriptions of 500 Reality links each, as the app saves them, the
// first provider chosen (its card starts expanded). The same as scripts/measure-home writes.
std::string startupSeed() {
    static const std::string path = [] {
        const char* cities[] = {"Амстердам", "Франкфурт", "Хельсинки", "Стокгольм",
                                "Варшава",   "Рига",      "Таллин",    "Вильнюс",
                                "Прага",     "Вена",      "Цюрих",     "Милан",
                                "Париж",     "Лондон",    "Дублин",    "Мадрид"};
        Json subscriptions = Json::array();
        for (int s = 0; s < 10; ++s) {
            Json nodes = Json::array();
            for (int i = 0; i < 500; ++i) {
                const std::string name = std::string(cities[i % 16]) + " #" + std::to_string(i + 1);
                char id[64];
                std::snprintf(id, sizeof id, "%08x-6324-4d53-ad4f-%012x", s, i);
                char sid[16];
                std::snprintf(sid, sizeof sid, "%08x", i);
                const std::string uri =
                    std::string("vless://") + id + "@s" + std::to_string(i) + ".p" +
                    std::to_string(s) +
                    ".example.org:443?security=reality&encryption=none&type=tcp&flow=xtls-rprx-"
                    "vision&fp=chrome&sni=www.example-cdn-" +
                    std::to_string(i % 7) +
                    ".com&pbk=SbVKOEMjK0sIlbwg4akyBg5mL5KZwwB-ed4eEE7YnRc&sid=" + sid +
                    "&spx=%2F#server-" + std::to_string(i + 1);
                nodes.push_back({{"uri", uri}, {"name", name}});
            }
            subscriptions.push_back(
                {{"id", "provider-" + std::to_string(s)},
                 {"name", "Провайдер " + std::to_string(s + 1)},
                 {"url", "https://provider" + std::to_string(s) + ".example.org/sub"},
                 {"lumivane", false},
                 {"nodes", std::move(nodes)},
                 {"usage",
                  {{"upload", 3'400'000'000LL},
                   {"download", 41'800'000'000LL},
                   {"total", 100'000'000'000LL},
                   {"expires", "2099-01-01T00:00:00Z"},
                   {"updated", "2026-01-01T00:00:00Z"},
                   {"resets", "2099-01-01T00:00:00Z"}}},
                 {"accessState", nullptr}});
        }
        const Json selection = {{"subscriptionId", "provider-0"},
                                {"nodes", {{"provider-0", subscriptions[0]["nodes"][0]}}}};
        const Json seed = {{"vpn-data-consent", "v1"},
                           {"subscriptions", subscriptions.dump()},
                           {"server-selection", selection.dump()}};
        const auto file = scratch() / "seed.json";
        std::ofstream(file) << seed.dump();
        return file.string();
    }();
    return path;
}

// A session bus for the started programs when there is none: without one, Qt starts one of its
// own on the main thread at the tray check, a cost no desktop user sees.
void ensureSessionBus() {
    static const bool done = [] {
        if (std::getenv("DBUS_SESSION_BUS_ADDRESS"))
            return true;
        FILE* daemon = popen("dbus-daemon --session --fork --print-address=1 --print-pid=1", "r");
        if (!daemon)
            return false;
        char address[512] = {};
        char pid[32] = {};
        const bool read =
            std::fgets(address, sizeof address, daemon) && std::fgets(pid, sizeof pid, daemon);
        pclose(daemon);
        if (!read)
            return false;
        std::string text = address;
        text.erase(text.find_last_not_of("\n") + 1);
        setenv("DBUS_SESSION_BUS_ADDRESS", text.c_str(), 1);
        static const pid_t busPid = static_cast<pid_t>(std::atol(pid));
        std::atexit([] { kill(busPid, SIGTERM); });
        return true;
    }();
    (void)done;
}

struct Started {
    pid_t pid = 0;
    int stderrFd = -1;
};

Started startProgram(std::vector<std::string> args) {
    ensureSessionBus();
    setenv("HOME", (scratch() / "home").c_str(), 1);
    if (!std::getenv("DISPLAY") && !std::getenv("WAYLAND_DISPLAY"))
        setenv("QT_QPA_PLATFORM", "offscreen", 0);
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0)
        throw std::runtime_error("pipe");
    std::vector<char*> argv;
    for (auto& arg : args)
        argv.push_back(arg.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, fds[1], 2);
    Started started;
    const int error = posix_spawn(&started.pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(fds[1]);
    if (error != 0)
        throw std::runtime_error("could not start " + args[0]);
    started.stderrFd = fds[0];
    return started;
}

// The JSON after `tag` on the first stderr line that starts with it.
Json waitForReport(const Started& started, const std::string& tag) {
    std::string buffer;
    char chunk[4096];
    for (;;) {
        pollfd fd{started.stderrFd, POLLIN, 0};
        if (poll(&fd, 1, 60'000) <= 0)
            throw std::runtime_error("no " + tag + " report within a minute");
        const ssize_t got = read(started.stderrFd, chunk, sizeof chunk);
        if (got <= 0)
            throw std::runtime_error("the program ended without a " + tag + " report:\n" + buffer);
        buffer.append(chunk, static_cast<std::size_t>(got));
        for (std::size_t start = 0, end; (end = buffer.find('\n', start)) != std::string::npos;
             start = end + 1) {
            const std::string line = buffer.substr(start, end - start);
            if (line.starts_with(tag + " "))
                return Json::parse(line.substr(tag.size() + 1));
        }
    }
}

void stopProgram(Started& started, bool kill) {
    if (kill)
        ::kill(started.pid, SIGTERM);
    int status = 0;
    waitpid(started.pid, &status, 0);
    close(started.stderrFd);
}

// CPU time of every thread of the process so far, in nanoseconds.
double cpuNs(pid_t pid) {
    double total = 0;
    for (const auto& task : fs::directory_iterator("/proc/" + std::to_string(pid) + "/task")) {
        std::ifstream stat(task.path() / "schedstat");
        double ns = 0;
        if (stat >> ns)
            total += ns;
    }
    return total;
}

std::vector<std::string> appArgs(bool quit) {
    std::vector<std::string> args = {(startupProgramDir() / "lumivane").string(), "--fake-platform",
                                     "--store-seed", startupSeed(), "--report-startup"};
    if (quit)
        args.emplace_back("--report-quit");
    return args;
}

std::vector<std::string> helloArgs(bool quit) {
    std::vector<std::string> args = {(startupProgramDir() / "lumivane-hello-window").string()};
    if (quit)
        args.emplace_back("--quit");
    return args;
}

// The home frame (the first showing the subscriptions), from the process start as the kernel
// records it, beside the hello window's first frame.
void BM_HomeFrame10x500_BesideHelloWindow(benchmark::State& state) {
    double appMs = 0;
    double helloMs = 0;
    for (auto _ : state) {
        auto app = startProgram(appArgs(true));
        const double home = waitForReport(app, "lumivane-startup").at("homeFrameMs").get<double>();
        stopProgram(app, false);
        auto hello = startProgram(helloArgs(true));
        const double floor =
            waitForReport(hello, "lumivane-hello").at("firstFrameMs").get<double>();
        stopProgram(hello, false);
        state.SetIterationTime(home / 1e3);
        appMs += home;
        helloMs += floor;
    }
    state.counters["floor_ms"] = helloMs / static_cast<double>(state.iterations());
    state.counters["x_floor"] = appMs / helloMs;
}
BENCHMARK(BM_HomeFrame10x500_BesideHelloWindow)
    ->Iterations(5)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

// Share of one core used while nobody touches the window, over `seconds` after the start-up
// report (which the app gives after 3 s of idling itself).
double idlePercent(Started& started, double seconds) {
    const double before = cpuNs(started.pid);
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
    const double after = cpuNs(started.pid);
    return (after - before) / (seconds * 1e9) * 100;
}

// The row's time is the measuring window; "cpu_percent" is the app's share of a core with the
// 2-second status poll running, "floor_percent" the hello window's.
void BM_IdleCpu10x500_BesideHelloWindow(benchmark::State& state) {
    constexpr double seconds = 10;
    double app = 0;
    double hello = 0;
    for (auto _ : state) {
        auto started = startProgram(appArgs(false));
        waitForReport(started, "lumivane-startup");
        app += idlePercent(started, seconds);
        stopProgram(started, true);
        auto window = startProgram(helloArgs(false));
        waitForReport(window, "lumivane-hello");
        std::this_thread::sleep_for(std::chrono::seconds(3));
        hello += idlePercent(window, seconds);
        stopProgram(window, true);
        state.SetIterationTime(seconds);
    }
    const auto n = static_cast<double>(state.iterations());
    state.counters["cpu_percent"] = app / n;
    state.counters["floor_percent"] = hello / n;
}
BENCHMARK(BM_IdleCpu10x500_BesideHelloWindow)
    ->Iterations(2)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

} // namespace
