/*
 * Tests DevicesViewModel, which turns a JSON list of devices into display rows and signs devices
 * out through a DevicesRequest callback. The fixture's callback records each id, waits on a shared
 * Completer, and then fails if asked to. This lets a test hold a sign-out open and finish it with
 * either success or failure. Sign-in times are formatted in a fixed zone that is set for the
 * fixture's lifetime.
 */
#include "common/errors.h"
#include "support/await.h"
#include "support/time_zone.h"
#include "ui/devices_view_model.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>

namespace lumivane {
namespace {

using test::await;

// The dialog over a scripted sign-out whose answers the test gives one at a time.
class DevicesDialog : public ::testing::Test {
protected:
    // Sign-in times read in a known zone, whatever the machine's.
    test::TimeZone zone{"UTC-3"};

    // Replaces the dialog on each call. The callback captures this, and the fixture owns the
    // dialog, so the dialog never outlives the fields the callback uses.
    DevicesViewModel& open(Json devices) {
        dialog = std::make_unique<DevicesViewModel>(
            DevicesRequest{std::move(devices), [this](std::string id) -> QCoro::Task<void> {
                               asked.push_back(id);
                               // A copy of gate is awaited. Assigning a new Completer to gate
                               // therefore affects only sign-outs that start afterwards.
                               Completer<void> answer = gate;
                               co_await answer;
                               if (fail)
                                   throw ApiError("нет связи", 0);
                           }});
        return *dialog;
    }

    // Reads row i of the current rows as a map of its values.
    QVariantMap row(int i) const { return dialog->rows().at(i).toMap(); }

    std::unique_ptr<DevicesViewModel> dialog;
    std::vector<std::string> asked;
    Completer<void> gate;
    bool fail = false;
};

TEST_F(DevicesDialog, RowsNameEachDeviceAndWhenItSignedIn) {
    // Row keys take the form device-<id>. A missing name falls back to the application name. The
    // current device gets a fixed subtitle instead of a time. A created_at of 0 is shown as 03:00
    // in the test zone. A non-numeric created_at reads as an unknown date.
    auto& model = open(Json::array({
        {{"id", "a"}, {"name", "Ноутбук"}, {"current", true}, {"created_at", 0}},
        {{"id", "b"}, {"created_at", 0}},
        {{"id", "c"}, {"name", "Телефон"}, {"created_at", "вчера"}},
    }));
    ASSERT_EQ(model.rows().size(), 3);
    EXPECT_EQ(row(0)["key"], "device-a");
    EXPECT_EQ(row(0)["title"], "Ноутбук");
    EXPECT_EQ(row(0)["subtitle"], "Это устройство");
    EXPECT_EQ(row(1)["title"], "Lumivane");
    EXPECT_EQ(row(1)["subtitle"], "Вход: 01.01.1970, 03:00");
    EXPECT_EQ(row(2)["subtitle"], "Вход: дата неизвестна");
}

TEST_F(DevicesDialog, TwoPressesSignOutOnceAndAFailureIsSaidInTheDialog) {
    auto& model = open(Json::array({{{"id", "a"}, {"current", true}}, {{"id", "b"}}}));
    // A second press while the first sign-out is pending is ignored, so asked holds b only once
    // and the row is flagged as revoking.
    model.revoke(QStringLiteral("b"));
    model.revoke(QStringLiteral("b"));
    EXPECT_EQ(asked, std::vector<std::string>{"b"});
    EXPECT_TRUE(row(1)["revoking"].toBool());

    // The failure is shown as a generic message rather than the ApiError text. The row stays in
    // the list with its revoking flag cleared.
    fail = true;
    gate.complete();
    test::drainEvents();
    EXPECT_EQ(model.error(), QStringLiteral("Не удалось выполнить выход. Повторите попытку."));
    EXPECT_EQ(model.rows().size(), 2);
    EXPECT_FALSE(row(1)["revoking"].toBool());

    fail = false;
    // A new gate, completed in advance, lets the next sign-out finish at once. Success clears the
    // error and removes the row.
    gate = Completer<void>();
    gate.complete();
    await(model.signOut(QStringLiteral("b")));
    EXPECT_TRUE(model.error().isEmpty());
    ASSERT_EQ(model.rows().size(), 1);
    EXPECT_EQ(row(0)["id"], "a");
}

} // namespace
} // namespace lumivane
