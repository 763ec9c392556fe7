#pragma once

#include "tunnel_reading.h"
#include "wireguard_plan.h"

#include "tunnel_session.h"

#include <QElapsedTimer>
#include <QTimer>

#include <optional>
#include <string>
#include <vector>

namespace lumivane::wireguard {

// The WireGuard extension's side of the host's socket: "start" brings the tunnel up through
// the privileged network steps, "status" and "controlRequest" messages are answered, "stop"
// (or the host going away, or SIGTERM) undoes every step in reverse order and ends the process.
class WireGuardTunnel : public extension::TunnelSession {
public:
    WireGuardTunnel(QLocalSocket& socket, PrivilegesFactory privileges,
                    DirectRequestSettings requestSettings);
    ~WireGuardTunnel() override;

private:
    void start(const Json& providerConfiguration) override;
    // Endpoint lookups and the privileged side's first answer, on the preparation thread.
    std::optional<std::string> prepare() override;
    // The setup's steps in order; a Russian sentence for the user when one fails.
    std::optional<std::string> bringUp() override;
    void cameUp() override;
    void finishing() override;
    void nudge();
    void pollHandshake();
    std::optional<TunnelReading> reading();
    void message(std::int64_t id, const std::string& data) override;

    bool killSwitch_ = false;
    std::vector<std::string> endpoints_;
    bool connected_ = false;
    TunnelPlan plan_;
    std::string interface_;
    std::string dns_ = "none";
    // When the last nudge went out, and the first one since the last handshake (0: none).
    std::int64_t lastNudge_ = 0;
    std::int64_t waitingSince_ = 0;
    QTimer handshakeWatch_;
    QElapsedTimer sinceUp_;
};

} // namespace lumivane::wireguard
