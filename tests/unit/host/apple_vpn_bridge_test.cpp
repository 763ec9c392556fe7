#include "apple_vpn_bridge.h"
#include "common/errors.h"
#include "support/await.h"

#include <gtest/gtest.h>

namespace lumivane {
namespace {

using test::await;

TEST(AppleVPNBridge, AnswersHostFactsAndKnowsNothingElseYet) {
    Messenger messenger;
    AppleVPNBridge bridge(messenger.host());
    MethodChannel vpn(messenger.app(), QStringLiteral("online.lumivane/vpn"));

    EXPECT_EQ(await(vpn.invokeMethod("configureProtection", Json{{"killSwitch", true}})), Json());
    EXPECT_EQ(await(vpn.invokeMethod("isDirectDistribution")), Json(true));
    EXPECT_EQ(await(vpn.invokeMethod("isTv")), Json(false));
    EXPECT_EQ(await(vpn.invokeMethod("status")), (Json{{"state", "disconnected"}}));
    for (const char* method : {"connect", "controlRequest", "wireguardStatus", "Status", ""})
        EXPECT_THROW(await(vpn.invokeMethod(method)), NotImplementedError) << method;
}

} // namespace
} // namespace lumivane
