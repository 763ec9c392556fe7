/*
 * Runs UnifiedPushConnector against a test distributor on a private session bus. It checks the
 * order initializeApp, requestPermission, deviceToken, registerDevice, then the endpoint and
 * messages that follow. It also checks the refusals when no distributor or no bus is present.
 */
#include "platform/linux/unified_push.h"
#include "support/await.h"
#include "support/session_bus.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace lumivane::platform {
namespace {

using namespace std::chrono_literals;
using test::await;

// The connector on a private session bus, registering with a test distributor there.
class UnifiedPush : public ::testing::Test {
protected:
    // Fails the test if the private bus did not start, since every other member depends on it.
    UnifiedPush() { EXPECT_TRUE(bus.running()); }

    test::PrivateSessionBus bus;
    test::TestPushDistributor distributor;
    // Members are built in declaration order, so the bus exists before connector takes a
    // connection on it.
    UnifiedPushConnector connector{bus.connect(QStringLiteral("connector"))};
};

TEST_F(UnifiedPush, RegistersWithTheDistributorAndReceivesItsEndpointAndMessages) {
    // Serving first is what lets requestPermission and deviceToken find a distributor.
    ASSERT_TRUE(distributor.serveOn(bus.connect(QStringLiteral("distributor"))));
    std::vector<std::string> tokens;
    std::vector<Json> messages;
    connector.listenTokens([&](const std::string& token) { tokens.push_back(token); });
    const int listening =
        connector.listenMessages([&](const Json& message) { messages.push_back(message); });

    await(connector.initializeApp({}), 5s);
    EXPECT_TRUE(await(connector.requestPermission(), 5s));
    EXPECT_EQ(await(connector.deviceToken(), 5s), "org.unifiedpush.Distributor.test");
    await(connector.registerDevice(), 5s);
    // The endpoint arrives through the token listener after registerDevice returns, so the test
    // waits for it.
    ASSERT_TRUE(test::processUntil([&] { return !tokens.empty(); }, 5s));
    EXPECT_EQ(tokens, std::vector<std::string>{distributor.endpoint.toStdString()});

    std::vector<Json> shown;
    connector.setPresenter(
        [&](const QByteArray& payload) { shown.push_back(Json::parse(payload.toStdString())); });
    distributor.push(R"({"data":{"kind":"expired"}})");
    ASSERT_TRUE(test::processUntil([&] { return !messages.empty(); }, 5s));
    EXPECT_EQ(messages.front().at("data").at("kind"), "expired");
    // Data alone is not shown; a notification goes to the picture program as it takes it.
    EXPECT_TRUE(shown.empty());
    distributor.push(R"({"notification":{"title":"Lumivane","body":"Доступ истёк"},)"
                     R"("data":{"kind":"expired"},"fcm_options":{"image":"https://x/y.png"}})");
    ASSERT_TRUE(test::processUntil([&] { return messages.size() == 2; }, 5s));
    ASSERT_EQ(shown.size(), 1u);
    // The notification's body becomes "text", and its fcm_options move into data beside the data
    // fields.
    EXPECT_EQ(shown.front(), Json::parse(R"({"title":"Lumivane","text":"Доступ истёк",)"
                                         R"("data":{"kind":"expired",)"
                                         R"("fcm_options":{"image":"https://x/y.png"}}})"));

    // A cancelled listener hears nothing more.
    connector.cancel(listening);
    distributor.push("{}");
    // A predicate that never holds just runs the event loop for 100 ms, giving a late message time
    // to arrive.
    test::processUntil([] { return false; }, 100ms);
    EXPECT_EQ(messages.size(), 2u);
}

TEST_F(UnifiedPush, WithoutADistributorPermissionIsRefused) {
    await(connector.initializeApp({}), 5s);
    EXPECT_FALSE(await(connector.requestPermission(), 5s));
    EXPECT_EQ(await(connector.deviceToken(), 5s), std::nullopt);
}

TEST(UnifiedPushWithoutBus, PermissionIsRefused) {
    // A connection looked up under a name that was never connected gives the connector no bus to
    // reach.
    UnifiedPushConnector connector(QDBusConnection(QStringLiteral("no bus")));
    await(connector.initializeApp({}), 5s);
    EXPECT_FALSE(await(connector.requestPermission(), 5s));
}

TEST_F(UnifiedPush, ARefusedRegistrationFailsWithThePushServiceCode) {
    distributor.refusal = QStringLiteral("quota");
    ASSERT_TRUE(distributor.serveOn(bus.connect(QStringLiteral("distributor"))));
    await(connector.initializeApp({}), 5s);
    ASSERT_TRUE(await(connector.requestPermission(), 5s));
    try {
        await(connector.registerDevice(), 5s);
        FAIL() << "registration went through";
    } catch (const PushServiceError& e) {
        EXPECT_EQ(e.code, "registration-refused");
    }
    // Only one registration reached the distributor, so the refusal was not retried.
    EXPECT_EQ(distributor.registrations(), 1);
}

} // namespace
} // namespace lumivane::platform
