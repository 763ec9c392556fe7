#include "single_instance.h"
#include "support/await.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace lumivane {
namespace {

TEST(SingleInstance, SecondStartHandsItsLinksToTheRunningOne) {
    QTemporaryDir dir;
    const QString path = dir.path() + QStringLiteral("/lumivane.socket");
    EXPECT_FALSE(SingleInstance::handOver(path, {QStringLiteral("lumivane://connect/x")}));

    SingleInstance running(path);
    ASSERT_TRUE(running.listen());
    std::vector<QStringList> received;
    QObject::connect(&running, &SingleInstance::activated,
                     [&](const QStringList& links) { received.push_back(links); });

    const QString link = QStringLiteral("lumivane://connect/7d9a0f0e-4c1b-4c8e-9c55-0a1b2c3d4e5f");
    EXPECT_TRUE(SingleInstance::handOver(path, {link}));
    EXPECT_TRUE(SingleInstance::handOver(path, {}));
    ASSERT_TRUE(test::processUntil([&] { return received.size() == 2; }));
    EXPECT_EQ(received[0], QStringList{link});
    EXPECT_TRUE(received[1].isEmpty()); // only "show the window"
}

TEST(SingleInstance, SocketLeftByACrashedInstanceIsTakenOver) {
    QTemporaryDir dir;
    const QString path = dir.path() + QStringLiteral("/lumivane.socket");
    {
        SingleInstance crashed(path);
        ASSERT_TRUE(crashed.listen());
        // Leave the socket file behind, as a killed process would.
    }
    QFile stale(path);
    if (!stale.exists()) {
        ASSERT_TRUE(stale.open(QIODevice::WriteOnly));
        stale.close();
    }
    EXPECT_FALSE(SingleInstance::handOver(path, {}));
    SingleInstance next(path);
    EXPECT_TRUE(next.listen());
    EXPECT_TRUE(SingleInstance::handOver(path, {}));
}

} // namespace
} // namespace lumivane
