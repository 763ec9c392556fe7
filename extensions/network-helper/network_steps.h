#pragma once

#include "common/json.h"

#include <functional>
#include <string>
#include <sys/types.h>
#include <vector>

namespace lumivane::network {

// The privileged network steps, taken as root: in the helper started through pkexec, or in the
// extension itself when that already runs as root. Every request is checked again here
// (requestProblem) and may only touch the interface this run started. Each step that changed
// the system leaves its undo in a journal; `teardown` runs the journal newest first, and so does
// the destructor, so a run never outlives its owner's interest in it.
class NetworkSteps {
public:
    NetworkSteps() = default;
    ~NetworkSteps();

    NetworkSteps(const NetworkSteps&) = delete;
    NetworkSteps& operator=(const NetworkSteps&) = delete;

    // The answer to one request: {"ok": true, ...} or {"ok": false, "error": text}.
    Json handle(const Json& request);

    // Undoes this run's steps, newest first.
    void teardown();
    // Removes what an earlier run that ended without its teardown left: interfaces with the
    // reserved prefix, rules at the reserved priorities, the reserved routing tables, the
    // kill-switch table and the capture table.
    static void cleanup();

private:
    Json startWireGuard(const std::string& name);
    Json configureWireGuard(const std::string& body);
    Json readWireGuard();
    Json addAddress(const std::string& address);
    Json setLinkUp(int mtu);
    Json addRoute(const std::string& destination);
    Json routeAllTraffic(int family);
    Json setDns(const Json& servers);
    Json blockOutsideTunnel();
    // The proxy core of the VLESS tunnel and the capture that hands it the machine's traffic
    // (proxy_steps.cpp).
    Json runProxyCore(const std::string& core, const Json& configuration);
    Json readProxyCore();
    // Only the server of the configuration this run started the core with: no caller can
    // aim a connection that passes the kill switch anywhere else.
    Json reachProxyServer();
    Json captureTraffic();
    Json blockOutsideProxy();
    void stopProxyCore();

    // wireguard-go's answer to one exchange over its control socket; empty on failure.
    std::string exchange(const std::string& request) const;
    std::string socketPath() const;

    // Keeps the undo of a step just taken.
    void remember(std::function<void()> undo);

    std::string interface_;
    bool changed_ = false;
    pid_t wireguard_ = -1;
    pid_t proxyCore_ = -1;
    bool proxyCoreStarted_ = false;
    Json proxyConfiguration_;
    bool capturing_ = false;
    std::vector<std::function<void()>> undo_;
};

} // namespace lumivane::network
