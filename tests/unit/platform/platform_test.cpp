#include "platform/fake/fake_system_extensions.h"
#include "platform/fake/fake_tunnel_preferences.h"
#include "platform/fake/memory_secure_store.h"
#include "platform/linux/file_secure_store.h"
#include "platform/linux/freedesktop_notifications.h"
#include "platform/linux/keychain_secure_store.h"
#include "platform/linux/linux_direct_network.h"
#include "platform/linux/linux_system_extensions.h"
#include "platform/linux/linux_tunnel_preferences.h"
#include "platform/platform.h"

#include <gtest/gtest.h>

namespace lumivane::platform {
namespace {

template <typename Facility, typename Expected> bool is(Facility& facility) {
    return dynamic_cast<Expected*>(&facility) != nullptr;
}

// A demo run never writes the user's profiles, keyring or extension record, and a real run
// never shows fake tunnels: every facility comes from the one choice.
TEST(PlatformTest, FakesHandOutOnlyFakes) {
    const auto fake = makeFakePlatform();
    EXPECT_TRUE((is<SecureStore, MemorySecureStore>(fake->secureStore())));
    EXPECT_TRUE((is<TunnelPreferences, FakeTunnelPreferences>(fake->tunnelPreferences())));
    EXPECT_TRUE((is<SystemExtensionManager, FakeSystemExtensionManager>(fake->systemExtensions())));
    EXPECT_TRUE((is<LocalNotifications, RecordingNotifications>(fake->notifications())));
    EXPECT_FALSE(fake->tunnelsCarryTraffic());
}

TEST(PlatformTest, LinuxHandsOutOnlyLinuxFacilities) {
    const auto real = makeLinuxPlatform();
    EXPECT_TRUE((is<SecureStore, KeychainSecureStore>(real->secureStore()) ||
                 is<SecureStore, FileSecureStore>(real->secureStore())));
    EXPECT_TRUE((is<TunnelPreferences, LinuxTunnelPreferences>(real->tunnelPreferences())));
    EXPECT_TRUE(
        (is<SystemExtensionManager, LinuxSystemExtensionManager>(real->systemExtensions())));
    EXPECT_TRUE((is<LocalNotifications, FreedesktopNotifications>(real->notifications())));
    EXPECT_TRUE((is<DirectNetwork, LinuxDirectNetwork>(real->directNetwork())));
    EXPECT_TRUE(real->tunnelsCarryTraffic());
}

} // namespace
} // namespace lumivane::platform
