#include "common/base64.h"
#include "common/json_reader.h"
#include "domain/subscription_parser.h"

#include <benchmark/benchmark.h>
#include <simdjson.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using lumivane::Json;

constexpr std::size_t limit = lumivane::maxSubscriptionCharacters;
constexpr int servers = 500;

std::string uuid(int i) {
    char text[40];
    std::snprintf(text, sizeof text, "b831381d-6324-4d53-ad4f-%012x", i);
    return text;
}

// A VLESS link as large subscriptions carry them: post-quantum encryption key material,
// Reality, xhttp and a Cyrillic name, padded to `size` bytes with a longer path. `asShared`
// writes it as public channels do: the name raw, with a flag, spaces and "|", and empty
// parameters for settings left unset.
std::string link(int i, std::size_t size, bool asShared = false) {
    std::string out = "vless://" + uuid(i) + "@server" + std::to_string(i) +
                      ".example.com:443?encryption=mlkem768x25519plus.native.0rtt." +
                      std::string(1600, 'K') +
                      "&security=reality&pbk=Z84J2IelR9ch3k8VtlVhhs5ycBUlXA7wHBWcBrjqnAw"
                      "&sni=www.example.org&sid=6ba85179e30d4fc2&fp=chrome&type=xhttp&mode=auto"
                      "&path=%2Fapi%2F";
    if (asShared)
        out += "&alpn=&spx=&flow=&host=";
    const std::string name = asShared
                                 ? "#🇩🇪 Сервер | " + std::to_string(i)
                                 : "#%D0%A1%D0%B5%D1%80%D0%B2%D0%B5%D1%80%20" + std::to_string(i);
    if (out.size() + name.size() < size)
        out.append(size - out.size() - name.size(), 'p');
    return out + name;
}

std::string links(std::size_t total, bool asShared = false) {
    std::string out;
    for (int i = 0; i < servers; ++i)
        out += link(i, total / servers - 1, asShared) + "\n";
    return out;
}

// A whole client configuration as panels export them, padded with routing rules to `size`.
Json configuration(int i, std::size_t size) {
    Json config = Json::parse(R"({
      "remarks": "Сервер",
      "log": {"loglevel": "warning"},
      "dns": {"servers": ["1.1.1.1", "8.8.8.8"], "queryStrategy": "UseIPv4"},
      "inbounds": [{"tag": "socks", "port": 10808, "listen": "127.0.0.1", "protocol": "socks",
                    "settings": {"udp": true}, "sniffing": {"enabled": true, "destOverride": ["http", "tls"]}}],
      "outbounds": [
        {"tag": "proxy", "protocol": "vless",
         "settings": {"vnext": [{"address": "", "port": 443,
                                 "users": [{"id": "", "encryption": "none", "flow": "xtls-rprx-vision"}]}]},
         "streamSettings": {"network": "raw", "security": "reality",
                            "realitySettings": {"serverName": "www.example.org", "fingerprint": "chrome",
                                                "publicKey": "Z84J2IelR9ch3k8VtlVhhs5ycBUlXA7wHBWcBrjqnAw",
                                                "shortId": "6ba85179", "spiderX": "/"},
                            "sockopt": {"tcpFastOpen": true}},
         "mux": {"enabled": false}},
        {"tag": "direct", "protocol": "freedom"},
        {"tag": "block", "protocol": "blackhole"}],
      "routing": {"domainStrategy": "IPIfNonMatch", "rules": []}
    })");
    config["remarks"] = "Сервер " + std::to_string(i);
    auto& server = config["outbounds"][0]["settings"]["vnext"][0];
    server["address"] = "server" + std::to_string(i) + ".example.com";
    server["users"][0]["id"] = uuid(i);
    auto& rules = config["routing"]["rules"];
    for (int r = 0; config.dump().size() < size; ++r)
        rules.push_back(
            {{"type", "field"},
             {"outboundTag", r % 2 ? "direct" : "block"},
             {"domain", {"geosite:category-" + std::to_string(r), "domain:example.org"}}});
    return config;
}

std::string configurations(std::size_t total) {
    Json list = Json::array();
    for (int i = 0; i < servers; ++i)
        list.push_back(configuration(i, total / servers - 120));
    return list.dump();
}

// One outbound whose `where` ("settings" or the kept "tlsSettings") holds extra keys up to
// `size` bytes: the shape that costs most when each new key is searched for among the others.
std::string wideOutbound(const std::string& where, std::size_t size) {
    std::string text = configuration(0, 0)["outbounds"][0].dump();
    std::string keys;
    for (int i = 0; text.size() + keys.size() < size - 32; ++i)
        keys += "\"k" + std::to_string(i) + "\":" + std::to_string(i) + ",";
    const std::string opening = "\"" + where + "\":{";
    text.insert(text.find(opening) + opening.size(), keys);
    return text;
}

void parse(benchmark::State& state, const std::string& text, std::size_t nodes = servers) {
    if (text.size() > limit || lumivane::parseSubscription(text).size() != nodes)
        throw std::logic_error("benchmark input does not stand for the limits");
    for (auto _ : state)
        benchmark::DoNotOptimize(lumivane::parseSubscription(text));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
    state.counters["input_bytes"] = static_cast<double>(text.size());
}

void BM_PlainLinks2MiB(benchmark::State& state) {
    static const auto text = links(limit);
    parse(state, text);
}
BENCHMARK(BM_PlainLinks2MiB)->Unit(benchmark::kMillisecond);

// The same links as public channels share them: raw names, whose escaped form is built and
// kept for every node.
void BM_SharedLinks2MiB(benchmark::State& state) {
    static const auto text = links(limit, true);
    parse(state, text);
}
BENCHMARK(BM_SharedLinks2MiB)->Unit(benchmark::kMillisecond);

void BM_Base64Links2MiB(benchmark::State& state) {
    // Base64 grows by a third, so the links inside fill three quarters of the limit.
    static const auto text = lumivane::base64::encode(links(limit / 4 * 3));
    parse(state, text);
}
BENCHMARK(BM_Base64Links2MiB)->Unit(benchmark::kMillisecond);

void BM_XrayJsonArray2MiB(benchmark::State& state) {
    static const auto text = configurations(limit);
    parse(state, text);
}
BENCHMARK(BM_XrayJsonArray2MiB)->Unit(benchmark::kMillisecond);

void BM_WideSettingsObject2MiB(benchmark::State& state) {
    static const auto text = wideOutbound("settings", limit);
    parse(state, text, 1);
}
BENCHMARK(BM_WideSettingsObject2MiB)->Unit(benchmark::kMillisecond);

// The same keys in an object that is kept: read, checked and copied into the node.
void BM_WideKeptObject2MiB(benchmark::State& state) {
    static const auto text = wideOutbound("realitySettings", limit);
    parse(state, text, 1);
}
BENCHMARK(BM_WideKeptObject2MiB)->Unit(benchmark::kMillisecond);

// What the two forms above cost before any of the parser's own work: the shared Base64 decoder
// on the cleaned text, and checking the JSON syntax without building anything.
void BM_Base64DecodeAlone2MiB(benchmark::State& state) {
    static const auto text = lumivane::base64::encode(links(limit / 4 * 3));
    for (auto _ : state)
        benchmark::DoNotOptimize(lumivane::base64::decode(text));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_Base64DecodeAlone2MiB)->Unit(benchmark::kMillisecond);

void BM_JsonSyntaxAlone2MiB(benchmark::State& state) {
    static const auto text = configurations(limit);
    for (auto _ : state)
        benchmark::DoNotOptimize(Json::accept(text));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_JsonSyntaxAlone2MiB)->Unit(benchmark::kMillisecond);

// The shared reader alone on the wide object, and the syntax check alone on the same text.
void BM_JsonReaderWideObject2MiB(benchmark::State& state) {
    static const auto text = wideOutbound("realitySettings", limit);
    for (auto _ : state)
        benchmark::DoNotOptimize(lumivane::readJson(text));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_JsonReaderWideObject2MiB)->Unit(benchmark::kMillisecond);

void BM_JsonSyntaxAloneWideObject2MiB(benchmark::State& state) {
    static const auto text = wideOutbound("realitySettings", limit);
    for (auto _ : state)
        benchmark::DoNotOptimize(Json::accept(text));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_JsonSyntaxAloneWideObject2MiB)->Unit(benchmark::kMillisecond);

// ---- Each form beside its floor, measured alternately in the same iterations ----
// The row's time is the form's; "floor_ms" is the floor's and "x_floor" the ratio of the two
// sums. Alternating the two inside every iteration lets both see the same machine, so the ratio
// holds on a loaded machine where the times themselves drift.

using Clock = std::chrono::steady_clock;

void beside(benchmark::State& state, const std::function<void()>& form,
            const std::function<void()>& floor) {
    double formSeconds = 0;
    double floorSeconds = 0;
    for (auto _ : state) {
        auto start = Clock::now();
        form();
        const std::chrono::duration<double> formTime = Clock::now() - start;
        start = Clock::now();
        floor();
        const std::chrono::duration<double> floorTime = Clock::now() - start;
        state.SetIterationTime(formTime.count());
        formSeconds += formTime.count();
        floorSeconds += floorTime.count();
    }
    const auto n = static_cast<double>(state.iterations());
    state.counters["floor_ms"] = floorSeconds / n * 1e3;
    state.counters["x_floor"] = formSeconds / floorSeconds;
}

void BM_XrayJson2MiB_BesideSimdjsonDom(benchmark::State& state) {
    static const auto text = configurations(limit);
    static const simdjson::padded_string padded(text);
    simdjson::dom::parser parser;
    beside(
        state, [&] { benchmark::DoNotOptimize(lumivane::parseSubscription(text)); },
        [&] {
            simdjson::dom::element root;
            if (parser.parse(padded).get(root) != simdjson::SUCCESS)
                throw std::logic_error("simdjson refused the benchmark input");
            benchmark::DoNotOptimize(root);
        });
}
BENCHMARK(BM_XrayJson2MiB_BesideSimdjsonDom)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_Base64Links2MiB_BesideStrictDecode(benchmark::State& state) {
    static const auto text = lumivane::base64::encode(links(limit / 4 * 3));
    beside(
        state, [&] { benchmark::DoNotOptimize(lumivane::parseSubscription(text)); },
        [&] { benchmark::DoNotOptimize(lumivane::base64::decode(text)); });
}
BENCHMARK(BM_Base64Links2MiB_BesideStrictDecode)->UseManualTime()->Unit(benchmark::kMillisecond);

// The whole lumivane-tool process on a 2 MiB file beside `cat` of the same file, both writing
// to /dev/null. The tool is the one built next to this program.
std::string besideThisProgram(const char* name) {
    return (std::filesystem::read_symlink("/proc/self/exe").parent_path() / name).string();
}

std::string benchFile(const char* name, const std::string& text) {
    const auto path = std::filesystem::temp_directory_path() /
                      ("lumivane-bench-" + std::to_string(::getpid()) + "-" + name);
    std::ofstream(path, std::ios::binary) << text;
    static std::vector<std::filesystem::path> written;
    if (written.empty())
        std::atexit([] {
            for (const auto& file : written)
                std::filesystem::remove(file);
        });
    written.push_back(path);
    return path.string();
}

void runProcess(std::vector<std::string> args) {
    std::vector<char*> argv;
    for (auto& arg : args)
        argv.push_back(arg.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    const int error = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    int status = 0;
    if (error != 0 || ::waitpid(pid, &status, 0) != pid || !WIFEXITED(status) ||
        WEXITSTATUS(status) != 0)
        throw std::runtime_error("could not run " + args[0]);
}

void toolBesideCat(benchmark::State& state, const char* command, const std::string& file) {
    const std::string tool = besideThisProgram("lumivane-tool");
    beside(
        state,
        [&] {
            runProcess({tool, command, file});
        },
        [&] {
            runProcess({"/bin/cat", file});
        });
}

void BM_ToolSubscriptionXrayJson_BesideCat(benchmark::State& state) {
    static const auto file = benchFile("xray.json", configurations(limit));
    toolBesideCat(state, "subscription", file);
}
BENCHMARK(BM_ToolSubscriptionXrayJson_BesideCat)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_ToolSubscriptionBase64_BesideCat(benchmark::State& state) {
    static const auto file =
        benchFile("base64.txt", lumivane::base64::encode(links(limit / 4 * 3)));
    toolBesideCat(state, "subscription", file);
}
BENCHMARK(BM_ToolSubscriptionBase64_BesideCat)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_ToolSubscriptionLinks_BesideCat(benchmark::State& state) {
    static const auto file = benchFile("links.txt", links(limit));
    toolBesideCat(state, "subscription", file);
}
BENCHMARK(BM_ToolSubscriptionLinks_BesideCat)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_EncryptedOutboundOfLink(benchmark::State& state) {
    const auto node = lumivane::Node::parse(link(1, 0));
    for (auto _ : state)
        benchmark::DoNotOptimize(node.encryptedOutbound());
}
BENCHMARK(BM_EncryptedOutboundOfLink)->Unit(benchmark::kMicrosecond);

void BM_EncryptedOutboundOfStoredOutbound(benchmark::State& state) {
    const auto node = lumivane::parseSubscription(configuration(1, 0).dump()).at(0);
    for (auto _ : state)
        benchmark::DoNotOptimize(node.encryptedOutbound());
}
BENCHMARK(BM_EncryptedOutboundOfStoredOutbound)->Unit(benchmark::kMicrosecond);

} // namespace
