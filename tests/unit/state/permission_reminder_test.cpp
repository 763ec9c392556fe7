/*
 * Tests when the permission reminder is shown and what its dialog does.
 * showPermissionReminderWhenDue reads the permission status through the host and asks the
 * presenter for a reminder only when the state is required and the screen is still up. The inputs
 * bundle a new NativeVpn, the lifecycle, the presenter, a screen-up probe and short card limits.
 * The dialog test holds the reminder open through the presenter's hook and drives its card through
 * asking, the settings and a resume, then checks that the view model goes inert once the dialog
 * closes. The last test runs the same decision from the home state's start.
 */
#include "state/permission_reminder.h"

#include "support/home_fixture.h"
#include "ui/permission_card_view_model.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace lumivane {
namespace {

using namespace std::chrono_literals;

class PermissionReminderTest : public test::HomeFixture {
protected:
    // These tests script the request and settings calls the same way; only the status reply
    // varies.
    PermissionReminderTest() {
        vpn.reply("wireguardRequestPermission", nullptr);
        vpn.reply("macosPermissionSettings", true);
    }

    // Each call builds a new NativeVpn, and the probe reads screenUp through this, so a case can
    // change it during the call.
    PermissionReminderInputs inputs() {
        return {NativeVpn(vpnChannel, vpnLimits), lifecycle, presenter, [this] { return screenUp; },
                PermissionCardLimits{200ms, 200ms}};
    }

    bool screenUp = true;
};

TEST_F(PermissionReminderTest, ShownOnlyWhenTheSystemSaysTheApprovalIsMissing) {
    const Json required{{"state", "required"}, {"kind", "extension"}};
    struct Case {
        const char* name;
        std::function<void(test::ScriptedHost&)> host;
        // The home screen went away while the status was being read.
        bool screenGoes;
        bool shown;
    };
    // Only a map whose state is required, read while the screen stays up, gives a reminder; any
    // other reply, a host error or a missing method gives none.
    const Case cases[] = {
        {"required", [&](auto& h) { h.reply("wireguardPermissionStatus", required); }, false, true},
        {"enabled",
         [](auto& h) {
             h.reply("wireguardPermissionStatus", Json{{"state", "enabled"}});
         },
         false, false},
        {"unknown",
         [](auto& h) {
             h.reply("wireguardPermissionStatus", Json{{"state", "unknown"}});
         },
         false, false},
        {"no state at all",
         [](auto& h) {
             h.reply("wireguardPermissionStatus", Json{{"kind", "extension"}});
         },
         false, false},
        {"not a map", [](auto& h) { h.reply("wireguardPermissionStatus", "required"); }, false,
         false},
        {"host error", [](auto& h) { h.fail("wireguardPermissionStatus", "failed", "boom"); },
         false, false},
        {"host without the method", [](auto& h) { h.notImplemented("wireguardPermissionStatus"); },
         false, false},
        {"required, but the screen is gone",
         [&](auto& h) { h.reply("wireguardPermissionStatus", required); }, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.host(vpn);
        // Reset for each case because the previous case's hook may have left it false.
        screenUp = true;
        presenter.permissionReminders = 0;
        // The hook fires when the status is read, so screenGoes takes the screen away during the
        // read rather than before it.
        vpn.onCall("wireguardPermissionStatus", [&] { screenUp = !c.screenGoes; });
        test::await(showPermissionReminderWhenDue(inputs()));
        EXPECT_EQ(presenter.permissionReminders, c.shown ? 1 : 0);
    }
}

TEST_F(PermissionReminderTest, HostThatNeverAnswersGivesNoReminder) {
    // A held status never answers; the reminder still finishes without showing anything.
    vpn.hold("wireguardPermissionStatus");
    test::await(showPermissionReminderWhenDue(inputs()));
    EXPECT_EQ(presenter.permissionReminders, 0);
    vpn.release("wireguardPermissionStatus");
}

// The dialog's card asks the system at once, opens the settings when asking did not help, and
// turns ready once the person comes back after allowing it there.
TEST_F(PermissionReminderTest, DialogAsksAtOnceThenFollowsTheReturnFromTheSettings) {
    vpn.reply("wireguardPermissionStatus",
              Json{{"state", "required"}, {"kind", "extension"}, {"settingsLabel", "Сеть"}});
    PermissionCard* shownCard = nullptr;
    std::unique_ptr<PermissionCardViewModel> dialog;
    Completer<void> closeDialog;
    // The hook keeps the dialog open by awaiting a copy of closeDialog, so the reminder stays
    // pending until the test completes it.
    presenter.whilePermissionReminderOpen = [&](PermissionCard& card) -> QCoro::Task<void> {
        shownCard = &card;
        dialog = std::make_unique<PermissionCardViewModel>(card);
        Completer<void> closing = closeDialog;
        co_await closing;
    };
    std::string buttonWhileAsking;
    // Captures the dialog's button label while the request is in flight.
    vpn.onCall("wireguardRequestPermission", [&] {
        if (dialog)
            buttonWhileAsking = dialog->buttonLabel().toStdString();
    });

    bool finished = false;
    // An immediately invoked coroutine runs the reminder in the background and sets finished when
    // it ends, so the test can drive the dialog meanwhile.
    [](PermissionReminderInputs in, bool& done) -> QCoro::Task<void> {
        auto reminder = showPermissionReminderWhenDue(std::move(in));
        co_await std::move(reminder);
        done = true;
    }(inputs(), finished);

    // Settings mode comes only after the request left the permission required and the settings
    // were opened.
    ASSERT_TRUE(test::processUntil([&] { return shownCard && shownCard->view().settingsMode; }));
    EXPECT_EQ(buttonWhileAsking, "Ожидаем систему…");
    EXPECT_EQ(vpn.count("macosPermissionSettings"), 1);
    EXPECT_EQ(dialog->buttonLabel(), "Открыть настройки системы");
    EXPECT_EQ(dialog->dialogTitle(), "Разрешите WireGuard");
    EXPECT_EQ(dialog->dialogButton(), "Позже");
    EXPECT_EQ(
        dialog->guidance(),
        "Разрешите Lumivane в разделе «Сеть». Система может запросить пароль администратора.");

    // Back from the settings with the extension allowed.
    vpn.reply("wireguardPermissionStatus", Json{{"state", "enabled"}, {"kind", "extension"}});
    // The resume makes the card check again, and this time it reads enabled.
    lifecycle.report(QStringLiteral("resumed"));
    ASSERT_TRUE(test::processUntil([&] { return shownCard->enabled(); }));
    EXPECT_EQ(dialog->dialogTitle(), "WireGuard готов");
    EXPECT_EQ(dialog->dialogButton(), "Готово");
    EXPECT_FALSE(dialog->buttonVisible());

    closeDialog.complete();
    ASSERT_TRUE(test::processUntil([&] { return finished; }));
    // The card is gone with the dialog: the view model reads as empty and its button does
    // nothing.
    EXPECT_FALSE(dialog->enabled());
    // After the dialog closes, pressing, checking and resuming must not read the status again.
    const int statusReads = vpn.count("wireguardPermissionStatus");
    dialog->press();
    dialog->check();
    lifecycle.report(QStringLiteral("resumed"));
    test::drainEvents();
    EXPECT_EQ(vpn.count("wireguardPermissionStatus"), statusReads);
}

// At start, once the saved settings are in: the reminder for a missing approval, nothing when
// it is given.
TEST_F(PermissionReminderTest, HomeStartShowsItWhenDue) {
    // Starts the home state once per outcome, and endHome tears it down before the next round.
    for (const bool missing : {true, false}) {
        SCOPED_TRACE(missing ? "missing" : "given");
        vpn.reply("wireguardPermissionStatus",
                  Json{{"state", missing ? "required" : "enabled"}, {"kind", "extension"}});
        presenter.permissionReminders = 0;
        const int reads = vpn.count("wireguardPermissionStatus");
        start();
        // Waits for the start's own status read, counted from before this round, then lets the
        // reminder decision settle.
        ASSERT_TRUE(
            test::processUntil([&] { return vpn.count("wireguardPermissionStatus") > reads; }));
        test::drainEvents();
        EXPECT_EQ(presenter.permissionReminders, missing ? 1 : 0);
        endHome();
    }
}

} // namespace
} // namespace lumivane
