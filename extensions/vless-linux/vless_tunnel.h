#pragma once

#include "core_configuration.h"

#include "tunnel_session.h"

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace lumivane::vless {

// The VLESS extension's side of the host's socket: "start" runs the proxy core around the
// outbound and captures the machine's traffic into it through the privileged network steps;
// "status", "reconnect" (a new outbound, switched in place), "repair", "setProtection" and
// "controlRequest" messages are answered; "stop" (or the host going away, or SIGTERM) undoes
// every step and ends the process.
class VlessTunnel : public extension::TunnelSession {
public:
    // The core to run; none when neither Xray-core nor v2ray is installed.
    using CoreFinder = std::function<std::optional<Core>()>;

    VlessTunnel(QLocalSocket& socket, PrivilegesFactory privileges, CoreFinder findCore,
                DirectRequestSettings requestSettings);
    ~VlessTunnel() override;

private:
    void start(const Json& providerConfiguration) override;
    // The outbound made ready for the core with its server looked up; the user's sentence
    // when that fails.
    std::optional<std::string> adopt(const Json& outbound, Json* ready);
    std::optional<std::string> prepare() override;
    std::optional<std::string> bringUp() override;
    void cameUp() override;
    bool runCore();
    void message(std::int64_t id, const std::string& data) override;
    Json statusReply();
    // Why the tunnel cannot carry anything now ("no_network", "vpn_unreachable"), or none.
    const char* networkReason();

    CoreFinder findCore_;
    bool killSwitch_ = false;
    // A repair was asked for (the host's traffic checks failed): until a handshake with the
    // server passes again, it is tried at most once per interval and its failure reported.
    bool suspect_ = false;
    bool reachable_ = true;
    std::optional<std::chrono::steady_clock::time_point> reachedAt_;
    bool guarded_ = false;
    Core core_;
    Json requested_;
    Json outbound_;
    std::vector<std::string> dnsServers_ = defaultDnsServers;
    std::vector<std::string> notices_;
    std::int64_t generation_ = 1;
    std::int64_t pathGeneration_ = 1;
};

} // namespace lumivane::vless
