#include "tunnel_facilities.h"

#include "platform/fake/fake_system_extensions.h"
#include "platform/fake/fake_tunnel_preferences.h"
#include "support/await.h"

#include <gtest/gtest.h>

#include <QHostAddress>
#include <QTcpServer>

#include <ostream>
#include <string>

namespace lumivane {
namespace {

using test::await;

Json vlessOutbound() {
    return Json::parse(R"({"protocol": "vless", "settings": {"vnext": [
        {"address": "example.net", "port": 443, "users": [{"id": "user"}]}]}})");
}

struct FakeRun {
    bool staysConnecting;
    const char* state;
};

void PrintTo(const FakeRun& run, std::ostream* out) {
    *out << run.state;
}

class FakeSetUp : public ::testing::TestWithParam<FakeRun> {};

// Demos and end-to-end runs: the host's tunnel work on the fake platform alone. The extension is
// activated and the profile saved where that platform keeps them, and the started tunnel
// answers like a healthy extension, without any check going out to the network.
TEST_P(FakeSetUp, TunnelWorksOnTheFakePlatformsFacilities) {
    platform::FakePlatformOptions options;
    options.tunnelStaysConnecting = GetParam().staysConnecting;
    const auto fake = platform::makeFakePlatform(options);
    TunnelFacilities facilities(*fake);
    const auto controller = facilities.makeController();

    EXPECT_EQ(await(controller->connect(Json{{"outbound", vlessOutbound()}})), Json());
    const Json status = await(controller->status());
    EXPECT_EQ(status.value("state", ""), GetParam().state) << status.dump();
    await(controller->notify("Lumivane", "Проверьте подписку"));

    const auto& extensions =
        dynamic_cast<platform::FakeSystemExtensionManager&>(fake->systemExtensions());
    EXPECT_TRUE(extensions.installed(VlessTunnelController::providerIdentifier()));
    auto& preferences = dynamic_cast<platform::FakeTunnelPreferences&>(fake->tunnelPreferences());
    ASSERT_NE(preferences.firstSession(), nullptr);
    EXPECT_EQ(preferences.firstSession()->starts, 1);
    const auto& notifications =
        dynamic_cast<platform::RecordingNotifications&>(fake->notifications());
    EXPECT_EQ(notifications.shown.size(), 1U);
}

INSTANTIATE_TEST_SUITE_P(
    Runs, FakeSetUp, ::testing::Values(FakeRun{false, "connected"}, FakeRun{true, "connecting"}),
    [](const ::testing::TestParamInfo<FakeRun>& run) { return std::string(run.param.state); });

// A demo subscription whose servers listen on this machine shows real connection times.
TEST(FakeSetUpLatency, ServersOnThisMachineAreReachedDirectly) {
    QTcpServer server;
    ASSERT_TRUE(server.listen(QHostAddress::LocalHost));
    const auto fake = platform::makeFakePlatform();
    TunnelFacilities facilities(*fake);
    const auto controller = facilities.makeController();

    const Json reply = await(controller->measureLatency(
        Json{{"host", "127.0.0.1"}, {"port", static_cast<int>(server.serverPort())}}));

    EXPECT_EQ(reply.value("direct", false), true) << reply.dump();
}

} // namespace
} // namespace lumivane
