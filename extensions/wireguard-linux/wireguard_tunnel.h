#pragma once

#include "tunnel_reading.h"
#include "wireguard_plan.h"

#include "common/extension_frames.h"
#include "direct_request.h"
#include "network_privileges.h"

#include <QElapsedTimer>
#include <QObject>
#include <QTimer>

#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

class QLocalSocket;

namespace lumivane::wireguard {

// The WireGuard extension's side of the host's socket: "start" brings the tunnel up through
// the privileged network steps, "status" and "controlRequest" messages are answered, "stop"
// (or the host going away, or SIGTERM) undoes every step in reverse order and ends the process.
class WireGuardTunnel : public QObject {
public:
    using PrivilegesFactory = std::function<std::unique_ptr<network::NetworkPrivileges>()>;

    WireGuardTunnel(QLocalSocket& socket, PrivilegesFactory privileges,
                    DirectRequestSettings requestSettings);
    ~WireGuardTunnel() override;

    // Undoes the tunnel's steps and ends the event loop with `status`.
    void finish(int status = 0);

private:
    void send(const Json& frame);
    void reportStatus(const char* status);
    void read();
    void brokenPeer(const char* what);
    void handle(frames::HostFrame& frame);
    void start(const Json& providerConfiguration);
    // The setup's steps in order; a Russian sentence for the user when one fails.
    // Endpoint lookups and the privileged side's first answer, on `preparation_`.
    std::optional<std::string> prepare();
    void prepared(const std::optional<std::string>& failure);
    std::optional<std::string> bringUp(bool killSwitch);
    // Up, or ended with `failure` (a Russian sentence).
    void broughtUp(const std::optional<std::string>& failure);
    bool step(Json request, Json* answer = nullptr);
    void nudge();
    void pollHandshake();
    std::optional<TunnelReading> reading();
    void message(std::int64_t id, const std::string& data);
    void reply(std::int64_t id, const Json& answer);

    QLocalSocket& socket_;
    PrivilegesFactory makePrivileges_;
    frames::FrameReader reader_;
    bool broken_ = false;
    bool started_ = false;
    bool up_ = false;
    bool finished_ = false;
    // While `preparation_` runs only it touches the plan, the endpoints and the privileges; a
    // stop meanwhile waits in `pendingFinish_`.
    bool preparing_ = false;
    std::optional<int> pendingFinish_;
    std::thread preparation_;
    bool killSwitch_ = false;
    std::vector<std::string> endpoints_;
    bool connected_ = false;
    std::unique_ptr<network::NetworkPrivileges> privileges_;
    TunnelPlan plan_;
    std::string interface_;
    std::string dns_ = "none";
    // When the last nudge went out, and the first one since the last handshake (0: none).
    std::int64_t lastNudge_ = 0;
    std::int64_t waitingSince_ = 0;
    QTimer handshakeWatch_;
    QElapsedTimer sinceUp_;
    DirectRequest requests_;
};

} // namespace lumivane::wireguard
