#pragma once

#include "core_configuration.h"

#include "common/extension_frames.h"
#include "direct_request.h"
#include "network_privileges.h"

#include <QObject>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

class QLocalSocket;

namespace lumivane::vless {

// The VLESS extension's side of the host's socket: "start" runs the proxy core around the
// outbound and captures the machine's traffic into it through the privileged network steps;
// "status", "reconnect" (a new outbound, switched in place), "repair", "setProtection" and
// "controlRequest" messages are answered; "stop" (or the host going away, or SIGTERM) undoes
// every step and ends the process.
class VlessTunnel : public QObject {
public:
    using PrivilegesFactory = std::function<std::unique_ptr<network::NetworkPrivileges>()>;
    // The core to run; none when neither Xray-core nor v2ray is installed.
    using CoreFinder = std::function<std::optional<Core>()>;

    VlessTunnel(QLocalSocket& socket, PrivilegesFactory privileges, CoreFinder findCore,
                DirectRequestSettings requestSettings);
    ~VlessTunnel() override;

    // Undoes the tunnel's steps and ends the event loop with `status`.
    void finish(int status = 0);

private:
    void send(const Json& frame);
    void reportStatus(const char* status);
    void read();
    void brokenPeer(const char* what);
    void handle(frames::HostFrame& frame);
    void start(const Json& providerConfiguration);
    // The outbound made ready for the core with its server looked up; the user's sentence
    // when that fails.
    std::optional<std::string> adopt(const Json& outbound, Json* ready);
    std::optional<std::string> prepare();
    void prepared(const std::optional<std::string>& failure);
    std::optional<std::string> bringUp();
    void broughtUp(const std::optional<std::string>& failure);
    bool step(const Json& request, Json* answer = nullptr);
    bool runCore();
    void message(std::int64_t id, const std::string& data);
    Json statusReply();
    // Why the tunnel cannot carry anything now ("no_network", "vpn_unreachable"), or none.
    const char* networkReason();
    void reply(std::int64_t id, const Json& answer);

    QLocalSocket& socket_;
    PrivilegesFactory makePrivileges_;
    CoreFinder findCore_;
    frames::FrameReader reader_;
    bool broken_ = false;
    bool started_ = false;
    bool up_ = false;
    bool finished_ = false;
    bool preparing_ = false;
    std::optional<int> pendingFinish_;
    std::thread preparation_;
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
    std::unique_ptr<network::NetworkPrivileges> privileges_;
    DirectRequest requests_;
};

} // namespace lumivane::vless
