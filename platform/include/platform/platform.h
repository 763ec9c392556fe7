#pragma once

#include "platform/direct_network.h"
#include "platform/group_container.h"
#include "platform/notifications.h"
#include "platform/push_messaging.h"
#include "platform/secure_store.h"
#include "platform/store_purchases.h"
#include "platform/system_extensions.h"
#include "platform/tunnel_provider.h"

#include <QString>

#include <chrono>
#include <memory>
#include <string>

namespace lumivane::platform {

// What the operating system gives the app and the host, chosen once at start: the real Linux
// facilities or the stateful fakes used for demos and end-to-end runs. Every facility comes from
// the same choice, so a fake tunnel never meets a real keyring or extension. Outlives everything
// made on its facilities.
class Platform {
public:
    virtual ~Platform() = default;

    virtual QString name() const = 0;
    virtual SecureStore& secureStore() = 0;
    virtual TunnelPreferences& tunnelPreferences() = 0;
    virtual SystemExtensionManager& systemExtensions() = 0;
    virtual LocalNotifications& notifications() = 0;
    // Connections outside the tunnels, for latency measurements.
    virtual DirectNetwork& directNetwork() = 0;
    // The shared containers of application groups (the WireGuard release receipt).
    virtual GroupContainer& groupContainer() = 0;
    // The push-messaging client the app registers for pushes with.
    virtual PushMessaging& pushMessaging() = 0;
    // Whether a connected tunnel carries real traffic, so that checking it over the network
    // tells something. The fakes' tunnels carry none: their traffic counts as flowing.
    virtual bool tunnelsCarryTraffic() const = 0;
    // A TV-style device, where sign-in goes by a QR code confirmed on a phone. A desktop is
    // none.
    virtual bool tvStyle() const { return false; }
    // The application store's purchase client, in a build the store distributes; none in a
    // build distributed directly (the host then says so, and access is bought on the website).
    virtual StorePurchases* storePurchases() { return nullptr; }
};

struct FakePlatformOptions {
    // A JSON file of key → value that fills the in-memory store at start (empty: start empty).
    QString storeSeed;
    // How long each store operation takes, to show what the user sees on a slow keyring.
    std::chrono::milliseconds storeLatency{0};
    // A started tunnel never gets past "connecting" (demos of that state).
    bool tunnelStaysConnecting = false;
    // Non-empty: a started tunnel stays "reconnecting" for this network reason (demos of the
    // connection help).
    std::string tunnelReason;
    // The device counts as TV-style (demos of the QR sign-in).
    bool tvStyle = false;
    // What the WireGuard permission reads at start: "enabled" (the extension was allowed
    // before), "required" (not yet; asking allows it), "refused" (not yet; asking only leads to
    // the settings), "unanswered" (not yet; asking gets no answer) or "unknown" (the extension
    // system never answers the question).
    std::string wireGuardPermission = "enabled";
    // The app counts as distributed by an application store, with a fake store (demos of the
    // store's purchase page).
    bool storeDistribution = false;
};

struct PlatformChoice {
    // The fakes instead of the Linux facilities.
    bool fake = false;
    // Read only with `fake`.
    FakePlatformOptions fakeOptions;
};

// The one place the choice is made. Throws SecureStoreError when the fake store's seed cannot be
// read.
std::unique_ptr<Platform> makePlatform(const PlatformChoice& choice);

// The Linux facilities. The secure store is the Secret Service when one answers on the session
// bus at start, else a private file in the user's data folder; the tunnels run the extension
// bundles of the install tree.
std::unique_ptr<Platform> makeLinuxPlatform();

// The fakes, for demos, screenshots and end-to-end runs: an in-memory store, the VLESS extension
// bundle, a tunnel that connects when started and answers like a healthy extension, recorded
// notifications, and a direct network on which servers of this machine count as reached
// directly, so that a demo subscription whose servers listen on loopback shows real times.
std::unique_ptr<Platform> makeFakePlatform(const FakePlatformOptions& options = {});

} // namespace lumivane::platform
