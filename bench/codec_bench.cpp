/*
 * Google Benchmark timings for the message codec. It measures round trips of a small status object
 * and of outbound lists with 10 and 500 entries, and decoding alone of a flat map with 1000 or
 * 100000 keys. Inputs are built outside the timed loops. DoNotOptimize keeps each decoded value
 * alive, and the byte counts come from the encoded size.
 */
#include "common/message_codec.h"

#include <benchmark/benchmark.h>

namespace {

using lumivane::Json;

// A status reply and a connect request are the messages that cross the channel most often;
// a large outbound list stands for a subscription-sized payload.
Json sampleOutbound(int i) {
    return Json{
        {"tag", "proxy"},
        {"protocol", "vless"},
        {"settings",
         {{"vnext",
           Json::array({{{"address", "server" + std::to_string(i) + ".example"},
                         {"port", 443},
                         {"users", Json::array({{{"id", "b831381d-6324-4d53-ad4f-8cda48b30811"},
                                                 {"encryption", "none"}}})}}})}}},
        {"streamSettings", {{"network", "tcp"}, {"security", "reality"}}}};
}

void BM_EncodeDecodeStatus(benchmark::State& state) {
    const Json status{{"state", "connected"}, {"reason", nullptr}, {"recovering", false}};
    for (auto _ : state) {
        auto bytes = lumivane::message_codec::encode(status);
        // DoNotOptimize keeps the decode result from being discarded and the call removed.
        benchmark::DoNotOptimize(lumivane::message_codec::decode(bytes));
    }
}
BENCHMARK(BM_EncodeDecodeStatus);

void BM_EncodeDecodeOutbounds(benchmark::State& state) {
    Json list = Json::array();
    for (int i = 0; i < state.range(0); ++i)
        list.push_back(sampleOutbound(i));
    std::size_t size = 0;
    for (auto _ : state) {
        auto bytes = lumivane::message_codec::encode(list);
        // Holds the last encoded length, which is multiplied by the iteration count for
        // throughput. For example, 1000 iterations of a 50000-byte encoding report 50 MB.
        size = bytes.size();
        benchmark::DoNotOptimize(lumivane::message_codec::decode(bytes));
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * size));
}
BENCHMARK(BM_EncodeDecodeOutbounds)->Arg(10)->Arg(500);

// A map of many keys: each key is checked against those before it.
void BM_DecodeWideMap(benchmark::State& state) {
    Json map = Json::object();
    // Appending to the object's storage directly avoids a key lookup per insert. The keys key0 to
    // keyN-1 are unique by construction.
    auto& members = map.get_ref<Json::object_t&>();
    for (int i = 0; i < state.range(0); ++i)
        members.emplace_back("key" + std::to_string(i), i);
    // Encoded once, so only decoding is timed.
    const auto bytes = lumivane::message_codec::encode(map);
    for (auto _ : state)
        benchmark::DoNotOptimize(lumivane::message_codec::decode(bytes));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes.size()));
}
// At these sizes one decode takes long enough that milliseconds are the readable unit.
BENCHMARK(BM_DecodeWideMap)->Arg(1000)->Arg(100000)->Unit(benchmark::kMillisecond);

} // namespace
