/*
 * Exercises TunnelFacilities on the fake platform built by makeFakePlatform. The tunnels it builds
 * are driven either directly through VlessTunnelController or through an AppleVPNBridge on the vpn
 * method channel. Afterwards the fake managers behind the platform are inspected by downcasting.
 * FakePlatformOptions decides how the fake tunnel and the WireGuard permission behave, so each
 * test sets them before the platform is built.
 */
#include "tunnel_facilities.h"

#include "apple_vpn_bridge.h"
#include "common/errors.h"
#include "common/messenger.h"
#include "common/method_channel.h"

#include "platform/fake/fake_system_extensions.h"
#include "platform/fake/fake_tunnel_preferences.h"
#include "support/await.h"
#include "support/host_fakes.h"

#include <gtest/gtest.h>

#include <QHostAddress>
#include <QTcpServer>

#include <memory>
#include <ostream>
#include <string>

namespace lumivane {
namespace {

using test::await;

// A minimal VLESS outbound: one server with one user.
Json vlessOutbound() {
    return Json::parse(R"({"protocol": "vless", "settings": {"vnext": [
        {"address": "example.net", "port": 443, "users": [{"id": "user"}]}]}})");
}

// One parameter row: whether the fake tunnel stays connecting, and the status state expected then,
// which also names the test instance.
struct FakeRun {
    bool staysConnecting;
    const char* state;
};

// Lets gtest print a parameter by its state name instead of its raw bytes.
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
    // makeTunnels yields owning pointers; the test keeps them in tunnels and works through a raw
    // pointer to the VLESS one.
    const auto tunnels = facilities.makeTunnels();
    VlessTunnelController* controller = tunnels.vless.get();

    // Connect answers null on success, after activating the extension and saving the profile, as
    // checked below.
    EXPECT_EQ(await(controller->connect(Json{{"outbound", vlessOutbound()}})), Json());
    const Json status = await(controller->status());
    // With tunnelStaysConnecting the fake session never reaches connected, so status reports
    // connecting.
    EXPECT_EQ(status.value("state", ""), GetParam().state) << status.dump();
    await(controller->notify("Lumivane", "Проверьте подписку"));

    // A dynamic_cast to a reference type throws std::bad_cast if the platform's manager is not the
    // fake type named.
    const auto& extensions =
        dynamic_cast<platform::FakeSystemExtensionManager&>(fake->systemExtensions());
    EXPECT_TRUE(extensions.installed(VlessTunnelController::providerIdentifier()));
    auto& preferences = dynamic_cast<platform::FakeTunnelPreferences&>(fake->tunnelPreferences());
    ASSERT_NE(preferences.firstSession(), nullptr);
    // Exactly one start: the connect did not start the tunnel twice.
    EXPECT_EQ(preferences.firstSession()->starts, 1);
    const auto& notifications =
        dynamic_cast<platform::RecordingNotifications&>(fake->notifications());
    EXPECT_EQ(notifications.shown.size(), 1U);
}

// The name generator uses the state, so the instances are named connected and connecting.
INSTANTIATE_TEST_SUITE_P(
    Runs, FakeSetUp, ::testing::Values(FakeRun{false, "connected"}, FakeRun{true, "connecting"}),
    [](const ::testing::TestParamInfo<FakeRun>& run) { return std::string(run.param.state); });

// `lumivane --fake-platform` connects WireGuard from the channel as it connects VLESS, and the
// quit takes the WireGuard tunnel down before anything else.
TEST(FakeSetUpWireGuard, ConnectsReportsAndStopsForTheQuit) {
    platform::FakePlatformOptions notYetAllowed;
    // With required, the permission starts out missing; connecting WireGuard later shows it
    // enabled.
    notYetAllowed.wireGuardPermission = "required";
    const auto fake = platform::makeFakePlatform(notYetAllowed);
    TunnelFacilities facilities(*fake);
    auto tunnels = facilities.makeTunnels();
    VlessTunnelController* controller = tunnels.vless.get();
    Messenger messenger;
    MethodChannel vpn(messenger.app(), QStringLiteral("online.lumivane/vpn"));
    test::NoWindow window;
    test::NoSettings settings;
    AppleVPNBridgeOptions options;
    // The bridge options take both tunnels; controller stays a raw pointer to the moved VLESS
    // tunnel.
    options.tunnels = std::move(tunnels.vless);
    options.wireguard = std::move(tunnels.wireguard);
    AppleVPNBridge bridge(messenger.host(), window, settings, std::move(options));

    EXPECT_EQ(await(vpn.invokeMethod("wireguardPermissionStatus", nullptr))["state"], "required");
    EXPECT_EQ(await(vpn.invokeMethod(
                  "wireguardConnect",
                  Json{{"configuration", "[Interface]\nPrivateKey = a\n"}, {"killSwitch", false}})),
              Json());
    EXPECT_EQ(await(vpn.invokeMethod("wireguardStatus", nullptr)), (Json{{"state", "connected"}}));
    EXPECT_EQ(await(vpn.invokeMethod("wireguardPermissionStatus", nullptr))["state"], "enabled");
    // A binding with slot, version and owner is accepted; after the quit, the binding status
    // reports it stopped.
    EXPECT_EQ(await(vpn.invokeMethod("wireguardBinding",
                                     Json{{"slot", "s"}, {"version", "v"}, {"owner", "d"}})),
              Json());

    // The quit goes through the VLESS controller yet brings WireGuard down too, and afterwards new
    // WireGuard connects fail with code closing.
    await(controller->stopForQuit());
    EXPECT_EQ(await(vpn.invokeMethod("wireguardStatus", nullptr)),
              (Json{{"state", "disconnected"}}));
    EXPECT_EQ(await(vpn.invokeMethod("wireguardBindingStatus", nullptr)),
              (Json{{"stopped", true}}));
    EXPECT_EQ(test::failureOf<ChannelError>(
                  vpn.invokeMethod("wireguardConnect", Json{{"configuration", "[Interface]"}}))
                  .code,
              "closing");
}

// A demo subscription whose servers listen on this machine shows real connection times.
TEST(FakeSetUpLatency, ServersOnThisMachineAreReachedDirectly) {
    QTcpServer server;
    // A server listening on loopback gives a port that accepts connections.
    ASSERT_TRUE(server.listen(QHostAddress::LocalHost));
    const auto fake = platform::makeFakePlatform();
    TunnelFacilities facilities(*fake);
    const auto tunnels = facilities.makeTunnels();
    VlessTunnelController* controller = tunnels.vless.get();

    const Json reply = await(controller->measureLatency(
        Json{{"host", "127.0.0.1"}, {"port", static_cast<int>(server.serverPort())}}));

    // direct true means the demo server on this machine was reached itself.
    EXPECT_EQ(reply.value("direct", false), true) << reply.dump();
}

// `--fake-wireguard-permission`: what the permission card reads at start on the fake platform,
// and what asking for the permission then does.
TEST(FakeSetUpWireGuard, PermissionStandingAsScripted) {
    struct Case {
        const char* standing;
        const char* atStart;
        // The request's error code; empty: it succeeds.
        const char* requestError;
        const char* afterwards;
    };
    // enabled stays enabled; required is granted by the request; refused makes the request fail
    // with vpn_setup and the state stays required.
    const Case cases[] = {
        {"enabled", "enabled", "", "enabled"},
        {"required", "required", "", "enabled"},
        {"refused", "required", "vpn_setup", "required"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.standing);
        platform::FakePlatformOptions options;
        options.wireGuardPermission = c.standing;
        const auto fake = platform::makeFakePlatform(options);
        TunnelFacilities facilities(*fake);
        auto tunnels = facilities.makeTunnels();
        Messenger messenger;
        MethodChannel vpn(messenger.app(), QStringLiteral("online.lumivane/vpn"));
        test::NoWindow window;
        test::NoSettings settings;
        AppleVPNBridgeOptions bridgeOptions;
        bridgeOptions.tunnels = std::move(tunnels.vless);
        bridgeOptions.wireguard = std::move(tunnels.wireguard);
        AppleVPNBridge bridge(messenger.host(), window, settings, std::move(bridgeOptions));

        EXPECT_EQ(await(vpn.invokeMethod("wireguardPermissionStatus", nullptr))["state"],
                  c.atStart);
        // An empty string marks a request expected to succeed.
        if (std::string(c.requestError).empty())
            EXPECT_EQ(await(vpn.invokeMethod("wireguardRequestPermission", nullptr)), Json());
        else
            EXPECT_EQ(test::failureOf<ChannelError>(
                          vpn.invokeMethod("wireguardRequestPermission", nullptr))
                          .code,
                      c.requestError);
        EXPECT_EQ(await(vpn.invokeMethod("wireguardPermissionStatus", nullptr))["state"],
                  c.afterwards);
    }
}

// Runs the permission request and records that it ended, whether it succeeded or failed. The flag
// is shared so the test can read it while the coroutine is suspended.
QCoro::Task<void> settleRequest(MethodChannel& channel, std::shared_ptr<bool> answered) {
    try {
        auto call = channel.invokeMethod("wireguardRequestPermission", nullptr);
        co_await std::move(call);
    } catch (...) {
    }
    *answered = true;
}

// "unanswered": the request keeps waiting for the system, and the status meanwhile still says
// the permission is missing.
TEST(FakeSetUpWireGuard, UnansweredRequestKeepsWaiting) {
    platform::FakePlatformOptions options;
    options.wireGuardPermission = "unanswered";
    const auto fake = platform::makeFakePlatform(options);
    TunnelFacilities facilities(*fake);
    auto tunnels = facilities.makeTunnels();
    Messenger messenger;
    MethodChannel vpn(messenger.app(), QStringLiteral("online.lumivane/vpn"));
    test::NoWindow window;
    test::NoSettings settings;
    AppleVPNBridgeOptions bridgeOptions;
    bridgeOptions.tunnels = std::move(tunnels.vless);
    bridgeOptions.wireguard = std::move(tunnels.wireguard);
    AppleVPNBridge bridge(messenger.host(), window, settings, std::move(bridgeOptions));

    const auto answered = std::make_shared<bool>(false);
    // The task is started but not awaited, so it stays pending while the test goes on.
    settleRequest(vpn, answered);
    EXPECT_EQ(await(vpn.invokeMethod("wireguardPermissionStatus", nullptr))["state"], "required");
    // Events are drained so that a request able to finish would have; the flag still false shows
    // it keeps waiting.
    test::drainEvents();
    EXPECT_FALSE(*answered);
}

} // namespace
} // namespace lumivane
