/*
 * Tests the permission card over a scripted host. A request that leaves the state required
 * switches the card to settings mode and opens the system settings, and a later check picks up the
 * approval. Host failures, settings that do not open and an unanswered status each end up as the
 * card's message or its status line.
 */
#include "state/permission_card.h"

#include "support/home_fixture.h"

#include <gtest/gtest.h>

namespace lumivane {
namespace {

class PermissionCardTest : public test::HomeFixture {
protected:
    // Built on the fixture's channel; both limits are kept at 200 ms so the waits in these tests
    // end quickly.
    PermissionCard card{
        NativeVpn(vpnChannel, vpnLimits),
        PermissionCardLimits{std::chrono::milliseconds(200), std::chrono::milliseconds(200)}};
};

TEST_F(PermissionCardTest, RequestThatDoesNotHelpOpensTheSettings) {
    vpn.reply("wireguardPermissionStatus",
              Json{{"state", "required"}, {"kind", "extension"}, {"settingsLabel", "Расширения"}});
    vpn.reply("wireguardRequestPermission", nullptr);
    vpn.reply("macosPermissionSettings", true);
    bool sawWaiting = false;
    // The hook runs while the request call is in progress, so it captures the button label shown
    // during the wait.
    vpn.onCall("wireguardRequestPermission",
               [&] { sawWaiting = permissionButtonLabel(card.view()) == "Ожидаем macOS…"; });
    test::await(card.start(true));
    EXPECT_TRUE(sawWaiting);
    EXPECT_TRUE(card.view().settingsMode);
    EXPECT_EQ(card.view().settingsLabel, "Расширения");
    EXPECT_EQ(vpn.count("macosPermissionSettings"), 1);
    EXPECT_EQ(permissionButtonLabel(card.view()), "Открыть настройки macOS");
    // Falling back to the settings leaves no message, since it is not an error.
    EXPECT_FALSE(card.message());

    // Approved in the settings: the next check says so.
    vpn.reply("wireguardPermissionStatus", Json{{"state", "enabled"}, {"kind", "extension"}});
    test::await(card.check());
    EXPECT_TRUE(card.enabled());
}

TEST_F(PermissionCardTest, FailuresBecomeTheCardsLines) {
    vpn.reply("wireguardPermissionStatus", Json{{"state", "required"}});
    // The host's error text becomes the card's message unchanged.
    vpn.fail("wireguardRequestPermission", "activation", "Система не разрешила расширение.");
    vpn.reply("macosPermissionSettings", true);
    test::await(card.request());
    EXPECT_EQ(card.message(), "Система не разрешила расширение.");
    // Settings that do not open point to the instruction instead.
    vpn.reply("macosPermissionSettings", false);
    test::await(card.press());
    EXPECT_EQ(card.message(), "Откройте Системные настройки по инструкции выше.");

    // A host that never answers the status: unknown, no reminder.
    vpn.hold("wireguardPermissionStatus");
    // The check returns even though the status call is held, and it leaves the state unknown.
    test::await(card.check());
    EXPECT_EQ(card.view().state, "unknown");
    EXPECT_EQ(permissionStatusLine(card.view()), "Не удалось проверить разрешение");
    // Lets the held call finish before the fixture is torn down.
    vpn.release("wireguardPermissionStatus");
}

} // namespace
} // namespace lumivane
