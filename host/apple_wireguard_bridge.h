#pragma once

#include "release_receipts.h"

#include "common/extension_contract.h"
#include "common/json.h"
#include "common/method_channel.h"
#include "platform/group_container.h"
#include "platform/tunnel_provider.h"

#include <QCoro/QCoroTask>
#include <QObject>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace lumivane {

class DirectExtensionActivator;
class ExtensionPrivilege;

// The host side of every vpn-channel method whose name begins with "wireguard", including names
// it does not know: it owns the WireGuard tunnel's VPN profile, starts and stops the tunnel,
// reports its state, keeps the release receipt of the account's slot in use and asks for the
// extension's approval. It also serves the VLESS side two steps: the WireGuard stop of the quit
// and the WireGuard route of "controlRequest". Lives on the main thread, and every reply leaves
// from there. Made without dependencies it answers every call not-implemented (a host without
// the WireGuard tunnel).
class AppleWireGuardBridge : public QObject {
public:
    using Clock = std::chrono::steady_clock;
    // A backend request made outside the tunnels: the "controlRequest" argument map in, the
    // {"status", "body"} answer out; never fails.
    using Route = std::function<QCoro::Task<Json>(Json arguments)>;

    struct Limits {
        std::chrono::milliseconds providerReply{extension_contract::providerReplyLimit};
        // A stop that has not brought the tunnel down by then fails; the profile stays enabled.
        std::chrono::milliseconds stopDeadline{std::chrono::seconds(12)};
        std::chrono::milliseconds poll{std::chrono::milliseconds(100)};
        // The quit waits this long at most for the answer to the host's own release: the
        // request dies with the process otherwise.
        std::chrono::milliseconds releaseAnswer{std::chrono::seconds(3)};
    };

    struct Dependencies {
        platform::TunnelPreferences& preferences;
        platform::GroupContainer& container;
        // The WireGuard extension's own activator; it must outlive the bridge.
        DirectExtensionActivator& activator;
        // The control route when no WireGuard tunnel is connected, and the host's release.
        Route directRequest;
        // Whether the quit has begun; none: never.
        std::function<bool()> quitting;
        // The name of the place in the desktop's settings where the extension is allowed.
        std::string settingsLabel;
        Limits limits;
        std::function<Clock::time_point()> now;
    };

    AppleWireGuardBridge();
    explicit AppleWireGuardBridge(Dependencies dependencies, QObject* parent = nullptr);
    ~AppleWireGuardBridge() override;

    AppleWireGuardBridge(const AppleWireGuardBridge&) = delete;
    AppleWireGuardBridge& operator=(const AppleWireGuardBridge&) = delete;

    // Takes the call as the app sent it, arguments unread.
    virtual void handle(const MethodCall& call, const MethodResult& result);

    // Stops the tunnel and disables its profile, marking in the receipt whether the app asked
    // for the stop (`managed`). A stop the host makes on its own then releases the slot itself,
    // waiting for the answer no later than `quitDeadline`. Throws what keeps the tunnel up.
    QCoro::Task<void> stopTunnel(bool managed,
                                 std::optional<Clock::time_point> quitDeadline = std::nullopt);
    // The quit's step: waits, until `deadline`, for a connect already on its way, then stops the
    // tunnel as the host.
    QCoro::Task<void> stopForQuit(Clock::time_point deadline);
    // "controlRequest" when the VLESS tunnel is not connected: through the connected WireGuard
    // tunnel, else directly; {"status": 503, "body": "control_unavailable"} when the profiles
    // cannot be read or the extension gives no usable answer.
    QCoro::Task<Json> controlRequest(Json arguments);

    // The privilege the extension needs beyond its activation (none: activation is all); it
    // must outlive the bridge. The permission status and request include it.
    void setPrivilege(const ExtensionPrivilege* privilege) { privilege_ = privilege; }

    // A "wireguardConnect" is on its way.
    bool connectRunning() const { return connectsRunning_ > 0; }

    static const char* identifier();
    static const char* group();

private:
    using Managers = std::vector<std::shared_ptr<platform::TunnelProviderManager>>;

    QCoro::Task<Json> connect(Json arguments);
    QCoro::Task<Json> disconnect();
    QCoro::Task<Json> status();
    QCoro::Task<Json> binding(Json arguments);
    QCoro::Task<Json> bindingStatus();
    QCoro::Task<Json> permissionStatus();
    QCoro::Task<Json> requestPermission();

    QCoro::Task<std::shared_ptr<platform::TunnelProviderManager>> lookup();
    void markStop(bool managed);
    QCoro::Task<void> releaseSlot(std::optional<Clock::time_point> quitDeadline);
    bool quitting() const;
    Clock::time_point now() const;

    // Runs `work` and answers `result` from the main thread; `finished` runs first.
    void answerLater(std::function<QCoro::Task<Json>()> work, const MethodResult& result,
                     std::function<void()> finished = {});

    std::optional<Dependencies> d_;
    std::optional<ReleaseReceipts> receipts_;
    int connectsRunning_ = 0;
    const ExtensionPrivilege* privilege_ = nullptr;
};

} // namespace lumivane
