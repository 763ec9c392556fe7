#include "domain/refreshed_node_index.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

using lumivane::Json;
using lumivane::Node;

constexpr int servers = 500;

std::string uuid(int i) {
    char text[40];
    std::snprintf(text, sizeof text, "b831381d-6324-4d53-ad4f-%012x", i);
    return text;
}

// Servers as a refreshed subscription lists them: Reality over xhttp with post-quantum key
// material, the kind whose outbound is the most work to build and canonicalise.
Node linkNode(int i) {
    return Node("vless://" + uuid(i) + "@server" + std::to_string(i) +
                    ".example.com:443?encryption=mlkem768x25519plus.native.0rtt." +
                    std::string(1200, 'K') +
                    "&security=reality&pbk=Z84J2IelR9ch3k8VtlVhhs5ycBUlXA7wHBWcBrjqnAw"
                    "&sni=www.example.org&sid=6ba85179e30d4fc2&fp=chrome&type=xhttp&mode=auto"
                    "&path=%2Fapi%2F#Server" +
                    std::to_string(i),
                "Сервер " + std::to_string(i));
}

Node storedNode(int i) {
    Json outbound = {
        {"tag", "proxy"},
        {"protocol", "vless"},
        {"settings",
         {{"vnext", Json::array({{{"address", "server" + std::to_string(i) + ".example.com"},
                                  {"port", 443},
                                  {"users", Json::array({{{"id", uuid(i)},
                                                          {"encryption", "none"},
                                                          {"flow", "xtls-rprx-vision"}}})}}})}}},
        {"streamSettings",
         {{"network", "raw"},
          {"security", "reality"},
          {"realitySettings",
           {{"serverName", "www.example.org"},
            {"fingerprint", "chrome"},
            {"publicKey", "Z84J2IelR9ch3k8VtlVhhs5ycBUlXA7wHBWcBrjqnAw"},
            {"shortId", "6ba85179"},
            {"spiderX", "/"}}}}}};
    return Node("vless://" + uuid(i) + "@server" + std::to_string(i) + ".example.com:443",
                "Сервер " + std::to_string(i), outbound);
}

template <typename Make> std::vector<Node> list(Make make) {
    std::vector<Node> nodes;
    for (int i = 0; i < servers; ++i)
        nodes.push_back(make(i));
    return nodes;
}

// The chosen server is gone: every server of the new list is canonicalised and compared, then
// the names are searched. This is the longest path through the function.
template <typename Make> void missingServer(benchmark::State& state, Make make) {
    const std::vector<Node> nodes = list(make);
    const Node chosen = make(servers + 1);
    for (auto _ : state)
        benchmark::DoNotOptimize(lumivane::refreshedNodeIndex(chosen, nodes));
}

// One endpoint (address, port, user) offered 500 times with different Reality short ids: no
// server can be ruled out from its link alone, so every outbound is built and compared.
Node sameEndpointNode(int i) {
    char shortId[20];
    std::snprintf(shortId, sizeof shortId, "%08x", i);
    return Node("vless://" + uuid(0) +
                    "@server.example.com:443?encryption=mlkem768x25519plus.native.0rtt." +
                    std::string(1200, 'K') +
                    "&security=reality&pbk=Z84J2IelR9ch3k8VtlVhhs5ycBUlXA7wHBWcBrjqnAw"
                    "&sni=www.example.org&sid=" +
                    shortId + "&fp=chrome&type=xhttp&mode=auto&path=%2Fapi%2F#Server",
                "Сервер " + std::to_string(i));
}

void BM_RefreshedNodeIndex_Links500(benchmark::State& state) {
    missingServer(state, linkNode);
}
void BM_RefreshedNodeIndex_XrayJson500(benchmark::State& state) {
    missingServer(state, storedNode);
}

void BM_RefreshedNodeIndex_SameEndpoint500(benchmark::State& state) {
    missingServer(state, sameEndpointNode);
}

// The chosen server came as Xray JSON and the refreshed list has links of one endpoint: no
// link can be compared by its fields, so each link's outbound is built as JSON and compared.
void BM_RefreshedNodeIndex_StoredAmongSameEndpoint500(benchmark::State& state) {
    const std::vector<Node> nodes = list(sameEndpointNode);
    const Node link = sameEndpointNode(servers + 1);
    const Node chosen(link.uri(), link.name(), link.outbound());
    for (auto _ : state)
        benchmark::DoNotOptimize(lumivane::refreshedNodeIndex(chosen, nodes));
}

BENCHMARK(BM_RefreshedNodeIndex_Links500)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RefreshedNodeIndex_SameEndpoint500)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RefreshedNodeIndex_XrayJson500)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RefreshedNodeIndex_StoredAmongSameEndpoint500)->Unit(benchmark::kMillisecond);

} // namespace
