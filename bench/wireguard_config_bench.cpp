/*
 * Builds a WireGuard file at the 64 KiB size limit, with 32 peers padded by either routes or
 * comments, and times WireGuardConfig::parse on it. It is timed as UTF-8 in both padding forms,
 * and as UTF-16 little-endian with a byte-order mark. Throughput is reported over the input bytes.
 */
#include "domain/wireguard_config.h"

#include <QString>
#include <benchmark/benchmark.h>

#include <cstdint>
#include <stdexcept>
#include <string>

namespace {

// The largest file the limits allow: 32 peers, every accepted key, padded to 64 KiB either with
// routes (every one of them is checked) or with comments (only scanned).
std::string largestFile(bool routes) {
    const std::string key = "x5bTfG1JHo8MbpuD7tNMFcDzd/nw88uzIW+793baYyU=";
    std::string text = "# Выданный сервисом файл\n[Interface]\nPrivateKey = " + key +
                       "\nAddress = 10.0.0.2/32, fd00::2/128\nDNS = 1.1.1.1, 2606:4700:4700::1111\n"
                       "MTU = 1420\nListenPort = 51820\n";
    // Each peer section grows to at least (65536 - 2048) / 32 = 1984 bytes. The 2048 bytes left
    // over hold the interface header and the final filler.
    const std::size_t perPeer = (65536 - 2048) / 32;
    for (int peer = 0; peer < 32; ++peer) {
        const auto start = text.size();
        text += "\n[Peer]\nPublicKey = " + key + "\nPresharedKey = " + key + "\nEndpoint = vpn" +
                std::to_string(peer) +
                ".example.com:51820\nPersistentKeepalive = 25\nAllowedIPs = 0.0.0.0/1";
        // The last entry can push a section past 1984 bytes, so the total is only checked at the
        // end.
        for (int n = 0; text.size() - start < perPeer; ++n) {
            if (routes)
                text += n % 2 ? ", 10." + std::to_string(n % 256) + ".0.0/16"
                              : ", fd00:" + std::to_string(n % 9000) + "::/64";
            else
                text += n == 0 ? "\n# " : "комментарий ";
        }
        text += "\n";
    }
    // Filler of '#' with a newline whenever the size is 63 mod 64, which keeps comment lines under
    // 64 bytes.
    while (text.size() < 65536)
        text += text.size() % 64 == 63 ? "\n" : "#";
    // The loop only grows the text, so peers that overshot 65536 are caught here.
    if (text.size() != 65536)
        throw std::logic_error("benchmark input is not 64 KiB");
    return text;
}

void BM_WireGuardConfigParse(benchmark::State& state) {
    // The argument 1 pads with routes and 0 pads with comments.
    const auto text = largestFile(state.range(0) != 0);
    for (auto _ : state)
        benchmark::DoNotOptimize(lumivane::WireGuardConfig::parse(text));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_WireGuardConfigParse)
    ->ArgName("routes")
    ->Arg(1)
    ->Arg(0)
    ->Unit(benchmark::kMicrosecond);

// The largest file with routes as PowerShell saves it: UTF-16 with a byte-order mark.
void BM_WireGuardConfigParseUtf16(benchmark::State& state) {
    const auto units = QString::fromStdString(largestFile(true));
    std::string bytes = "\xFF\xFE";
    // Low byte first, matching the FF FE mark.
    for (const QChar unit : units) {
        bytes += static_cast<char>(unit.unicode() & 0xFF);
        bytes += static_cast<char>(unit.unicode() >> 8);
    }
    for (auto _ : state)
        benchmark::DoNotOptimize(lumivane::WireGuardConfig::parse(bytes));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes.size()));
}
BENCHMARK(BM_WireGuardConfigParseUtf16)->Unit(benchmark::kMicrosecond);

} // namespace
