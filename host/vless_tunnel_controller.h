#pragma once

#include "connectivity_probe.h"
#include "tunnel_controller.h"

#include "common/extension_contract.h"
#include "platform/notifications.h"
#include "platform/tunnel_provider.h"

#include <QObject>
#include <QPointer>
#include <QString>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace lumivane {

// The VLESS tunnel: its VPN profile, the extension behind it and the checks that traffic really
// flows through it. Lives on the main thread; every callback it receives arrives there.
class VlessTunnelController final : public QObject, public TunnelController {
public:
    using Clock = std::chrono::steady_clock;

    // Makes sure the extension with this identifier is active; throws the activation's error.
    using Activate = std::function<QCoro::Task<void>(QString identifier)>;
    // Starts one traffic check that calls `completion` once, from the event loop. The returned
    // object keeps the check running; it may be dropped inside the completion.
    using StartProbe =
        std::function<std::unique_ptr<QObject>(std::function<void(bool)> completion)>;
    // The ways "controlRequest" and "measureLatency" go when the VLESS tunnel is not connected.
    using Route = std::function<QCoro::Task<Json>(Json arguments)>;
    // Stops the WireGuard tunnel for the quit, within the quit's deadline; throws the error that
    // keeps the app running.
    using StopWireGuard = std::function<QCoro::Task<void>(Clock::time_point deadline)>;

    struct Limits {
        std::chrono::milliseconds providerReply{extension_contract::providerReplyLimit};
        // A passed check stays good this long for the same tunnel generation and path.
        std::chrono::milliseconds healthyFor{std::chrono::seconds(15)};
        // At most one repair request in this time.
        std::chrono::milliseconds repairInterval{std::chrono::seconds(20)};
        std::chrono::milliseconds quitPoll{std::chrono::milliseconds(100)};
        std::chrono::milliseconds quitDeadline{std::chrono::seconds(15)};
    };

    struct Dependencies {
        platform::TunnelPreferences& preferences;
        platform::LocalNotifications& notifications;
        Activate activate;
        StartProbe startProbe;
        // None: the request is answered {"status": 503, "body": "control_unavailable"}.
        Route otherControlRoute;
        // None: not implemented.
        Route measureLatency;
        // None: nothing to stop.
        StopWireGuard stopWireGuard;
        Limits limits;
        std::function<Clock::time_point()> now;
    };

    explicit VlessTunnelController(Dependencies dependencies, QObject* parent = nullptr);
    ~VlessTunnelController() override;

    TrafficState& traffic() override { return traffic_; }
    // Read by the traffic checks and the quit, which also raises the quit gate; the bridge in
    // front opens and closes the connect gate.
    ChannelGates& gates() override { return gates_; }
    QCoro::Task<Json> connect(Json configuration) override;
    QCoro::Task<Json> disconnect() override;
    QCoro::Task<Json> configureProtection(bool killSwitch) override;
    QCoro::Task<Json> status() override;
    QCoro::Task<Json> notify(std::string title, std::string body) override;
    QCoro::Task<Json> controlRequest(Json arguments) override;
    QCoro::Task<Json> measureLatency(Json arguments) override;

    // Brings both tunnels down before the application quits. Returns when both are down; throws
    // the error to show otherwise, and then lowers the quit flag again.
    QCoro::Task<void> stopForQuit();

    // Traffic checks with LumivaneConnectivityProbe against `targets` (the build's check
    // endpoints by default), within `limits` (shorter in tests).
    static StartProbe connectivityProbe();
    static StartProbe connectivityProbe(std::vector<LumivaneConnectivityProbe::Target> targets,
                                        QSslConfiguration tls,
                                        LumivaneConnectivityProbe::Limits limits = {});

    // The identifier of the VLESS extension.
    static const char* providerIdentifier();

    // The outbound's checks: a map with "protocol" "vless" and no key or address that would
    // reach outside the tunnel's own work. Throws the HostError of code 70.
    static void validateOutbound(const Json& arguments);
    // The map with every null removed at any depth (lists lose their null elements).
    static Json withoutNulls(const Json& value);

    // The traffic check last started, while it runs.
    QObject* trafficProbe() const { return trafficProbe_.data(); }

private:
    QCoro::Task<std::shared_ptr<platform::TunnelProviderManager>> lookup();
    QCoro::Task<std::optional<Json>>
    exchange(std::shared_ptr<platform::TunnelProviderManager> manager, Json message);
    QCoro::Task<bool> runProbe();
    QCoro::Task<void> stopVlessForQuit(Clock::time_point deadline);
    void sendRepair(std::shared_ptr<platform::TunnelProviderManager> manager);

    Dependencies d_;
    std::shared_ptr<platform::TunnelProviderManager> manager_;
    TrafficState traffic_;
    ChannelGates gates_;
    QPointer<QObject> trafficProbe_;
    std::optional<Clock::time_point> trafficChecked_;
    std::optional<Clock::time_point> trafficRepairAt_;
    std::string trafficKey_;
};

} // namespace lumivane
