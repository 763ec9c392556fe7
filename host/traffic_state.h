#pragma once

#include <cstdint>

namespace lumivane {

// What the VLESS tunnel's traffic checks remember between "status" calls. Every "connect" and
// "disconnect" starts it afresh, so a check begun for the tunnel before is never taken for one
// of the tunnel after.
struct TrafficState {
    // A check remembers the epoch it started under and is discarded when it changed meanwhile.
    std::int64_t trafficEpoch = 0;
    bool trafficHealthy = false;
    int trafficFailures = 0;

    void restart() {
        ++trafficEpoch;
        trafficHealthy = false;
        trafficFailures = 0;
    }
};

} // namespace lumivane
