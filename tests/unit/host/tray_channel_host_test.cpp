/*
 * Checks TrayChannelHost on the tray method channel. An update carrying a map replaces the kept
 * menu state, while anything else leaves it. Unknown methods fail as not implemented, every
 * incoming call is logged, and sendCommand reaches the app side as a method call.
 */
#include "common/errors.h"
#include "support/await.h"
#include "tray_channel_host.h"

#include <gtest/gtest.h>

namespace lumivane {
namespace {

using test::await;

TEST(TrayChannelHost, KeepsTheLastMenuStateAndSendsCommands) {
    Messenger messenger;
    std::vector<std::string> log;
    TrayChannelHost host(messenger.host(), [&](const std::string& line) { log.push_back(line); });
    MethodChannel app(messenger.app(), QStringLiteral("online.lumivane/tray"));

    EXPECT_TRUE(host.state().is_null());
    const Json menu{{"vlessTitle", "Включить VLESS · A"}, {"vlessCommand", "startVless"}};
    EXPECT_EQ(await(app.invokeMethod("update", menu)), Json());
    EXPECT_EQ(host.state(), menu);
    // A non-map update does not fail, but the earlier menu stays.
    await(app.invokeMethod("update", "not a map"));
    EXPECT_EQ(host.state(), menu);
    EXPECT_THROW(await(app.invokeMethod("other")), NotImplementedError);
    EXPECT_EQ(log, (std::vector<std::string>{"tray: update", "tray: update", "tray: other"}));

    std::string received;
    app.setMethodCallHandler([&](const MethodCall& call, MethodResult result) {
        received = call.method;
        result.success(nullptr);
    });
    await(host.sendCommand("stopVless"));
    EXPECT_EQ(received, "stopVless");
}

} // namespace
} // namespace lumivane
