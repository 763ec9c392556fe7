#pragma once

#include "common/json.h"
#include "platform/direct_network.h"

#include <QCoro/QCoroTask>

#include <chrono>
#include <functional>

namespace lumivane {

struct DirectLatencyLimits {
    std::chrono::milliseconds deadline{std::chrono::seconds(3)};
};

// "measureLatency": how long a TCP connection to a server takes over a physical interface
// (Wi-Fi, wired Ethernet or cellular), never through the VPN's own interface. Runs without
// blocking on the thread that calls it; name resolution happens on Qt's lookup threads.
class DirectLatency {
public:
    static constexpr int hostLimit = 253;

    using Limits = DirectLatencyLimits;

    explicit DirectLatency(platform::DirectNetwork& network, Limits limits = {});

    // `arguments`: {"host": text of 1 to 253 UTF-8 bytes, "port": 1 to 65535}. The answer is
    // {"direct": true, "milliseconds": n} or {"direct": false}; never an exception.
    QCoro::Task<Json> measure(Json arguments) const;
    // The same with a completion called exactly once from the event loop, or at once for bad
    // arguments.
    void measure(Json arguments, std::function<void(Json)> completion) const;

private:
    platform::DirectNetwork* network_;
    Limits limits_;
};

} // namespace lumivane
