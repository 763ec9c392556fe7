/*
 * Builds the Linux Platform as one object that owns the secret store, tunnel preferences,
 * notifications, system extensions, direct network, group container and push connector. Each of
 * these is handed out by reference for as long as the platform lives. The secret store is chosen
 * during construction: the Secret Service keychain when the session bus offers one, otherwise a
 * file store that is preloaded. makeLinuxPlatform hands out a new platform as a Platform pointer.
 */
#include "platform/linux/file_secure_store.h"
#include "platform/linux/freedesktop_notifications.h"
#include "platform/linux/keychain_secure_store.h"
#include "platform/linux/linux_direct_network.h"
#include "platform/linux/linux_group_container.h"
#include "platform/linux/linux_system_extensions.h"
#include "platform/linux/linux_tunnel_preferences.h"
#include "platform/linux/unified_push.h"
#include "platform/platform.h"

#include "common/build_settings.h"

namespace lumivane::platform {
namespace {

class LinuxPlatform : public Platform {
public:
    // Members are built in declaration order, so store_ is still empty when the body chooses it,
    // while every other member is already built.
    LinuxPlatform()
        : tunnelPreferences_(LinuxTunnelOptions{}), push_(QDBusConnection::sessionBus()) {
        // Decided once: switching stores while running would hide what was written before.
        if (KeychainSecureStore::available())
            store_ = std::make_unique<KeychainSecureStore>(
                QString::fromUtf8(build_settings::secureStoreService));
        else
            store_ = fileStore();
    }

    // Read ahead, while the window's QML loads: the app's first read wants all of it.
    static std::unique_ptr<SecureStore> fileStore() {
        // The file store reads from its default path.
        auto store = std::make_unique<FileSecureStore>(FileSecureStore::defaultPath());
        store->preload();
        return store;
    }

    QString name() const override { return QStringLiteral("linux"); }
    SecureStore& secureStore() override { return *store_; }
    TunnelPreferences& tunnelPreferences() override { return tunnelPreferences_; }
    SystemExtensionManager& systemExtensions() override { return systemExtensions_; }
    LocalNotifications& notifications() override { return notifications_; }
    DirectNetwork& directNetwork() override { return directNetwork_; }
    GroupContainer& groupContainer() override { return groupContainer_; }
    PushMessaging& pushMessaging() override { return push_; }
    // Reported as true without condition on this platform.
    bool tunnelsCarryTraffic() const override { return true; }

private:
    // Held by pointer because its concrete type is chosen at run time. secureStore dereferences
    // it, which is valid because the constructor sets it on both branches.
    std::unique_ptr<SecureStore> store_;
    LinuxTunnelPreferences tunnelPreferences_;
    FreedesktopNotifications notifications_;
    LinuxSystemExtensionManager systemExtensions_;
    LinuxDirectNetwork directNetwork_;
    LinuxGroupContainer groupContainer_;
    UnifiedPushConnector push_;
};

} // namespace

std::unique_ptr<Platform> makeLinuxPlatform() {
    return std::make_unique<LinuxPlatform>();
}

} // namespace lumivane::platform
