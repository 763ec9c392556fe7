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
#include "support/await.h"

#include <QFile>
#include <QTemporaryDir>

#include <chrono>
#include <future>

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

// A demo's store seed is read while the window loads: the store answers with the seed's values,
// under what was set meanwhile, in either form a seed takes; a seed that does not read costs
// only the first answer. A seed that cannot be opened ends the start at once.
TEST(PlatformTest, FakeStoreSeedIsReadInTheBackground) {
    const QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    struct Case {
        const char* name;
        QByteArray seed;
        QString subscriptions;
    };
    const Case cases[] = {
        {"text values", R"({"kill":"true","subscriptions":"[]"})", "[]"},
        {"documents", R"({"kill":"true","subscriptions":[{"id":"s1"}]})", R"([{"id":"s1"}])"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = dir.filePath(QString::fromLatin1(c.name));
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(c.seed);
        file.close();
        FakePlatformOptions options;
        options.storeSeed = path;
        const auto fake = makeFakePlatform(options);
        auto& store = dynamic_cast<MemorySecureStore&>(fake->secureStore());
        store.set(QStringLiteral("kill"), QStringLiteral("false"));
        EXPECT_EQ(test::await(store.read(QStringLiteral("subscriptions"))), c.subscriptions);
        EXPECT_EQ(store.value(QStringLiteral("kill")), QStringLiteral("false"));
    }

    const QString damaged = dir.filePath(QStringLiteral("damaged"));
    QFile file(damaged);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("{\"kill\":");
    file.close();
    FakePlatformOptions options;
    options.storeSeed = damaged;
    const auto fake = makeFakePlatform(options);
    auto& store = fake->secureStore();
    EXPECT_THROW(test::await(store.read(QStringLiteral("kill"))), SecureStoreError);
    EXPECT_EQ(test::await(store.read(QStringLiteral("kill"))), std::nullopt);

    options.storeSeed = dir.filePath(QStringLiteral("missing"));
    EXPECT_THROW(makeFakePlatform(options), SecureStoreError);
}

// A read asked for while the values are still being read waits through the event loop: this
// thread goes on at once (the window's QML loader needs it meanwhile), and the read ends with
// the values once they are in.
TEST(PlatformTest, StoreReadWaitsForBackgroundValuesWithoutBlocking) {
    MemorySecureStore store;
    std::promise<void> gate;
    store.readInBackground([opened = gate.get_future().share()] {
        opened.wait_for(std::chrono::seconds(10));
        return QHash<QString, QString>{{QStringLiteral("kill"), QStringLiteral("true")}};
    });
    auto read = store.read(QStringLiteral("kill"));
    EXPECT_FALSE(read.isReady());
    gate.set_value();
    EXPECT_EQ(test::await(std::move(read)), QStringLiteral("true"));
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
