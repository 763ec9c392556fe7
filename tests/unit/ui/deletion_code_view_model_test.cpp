/*
 * Drives DeletionCodeViewModel through a scripted request. The code setter keeps only digits, at
 * most six of them. A check sends only a full code to the request and turns an ApiError into the
 * dialog's error text. result resolves to the service's JSON, or to nothing if the dialog is
 * cancelled. A Completer lets the test hold a request open so the busy state can be observed.
 */
#include "common/errors.h"
#include "support/await.h"
#include "ui/deletion_code_view_model.h"

#include <gtest/gtest.h>

namespace lumivane {
namespace {

using test::await;

// Only six digits go to the service; a refusal keeps the dialog open with its reason, and it
// cannot be cancelled while a check runs.
TEST(DeletionCodeDialog, SixDigitsOnlyAndNoWayOutWhileChecking) {
    std::vector<std::string> sent;
    Completer<void> gate;
    bool refuse = true;
    // Each request records the code it received, waits on the shared gate, then throws a 400
    // ApiError or answers with a deadline, depending on refuse.
    DeletionCodeViewModel dialog(DeletionCodeRequest{[&](std::string code) -> QCoro::Task<Json> {
        sent.push_back(code);
        // Copies of the gate share its state, so completing the test's gate releases this wait,
        // and any later request passes straight through.
        Completer<void> answer = gate;
        co_await answer;
        if (refuse)
            throw ApiError("Код неверный", 400);
        co_return Json{{"deadline_at", "2026-05-01T23:30:00Z"}};
    }});

    // Letters are dropped, so "12a345" becomes five digits. That is too few to send, and the check
    // fails locally without a request.
    dialog.setCode(QStringLiteral("12a345"));
    EXPECT_EQ(dialog.code(), QStringLiteral("12345"));
    await(dialog.check());
    EXPECT_EQ(dialog.error(), QStringLiteral("Введите 6 цифр из письма"));
    EXPECT_TRUE(sent.empty());

    // Input past six digits is cut down to the first six.
    dialog.setCode(QStringLiteral("1234567"));
    EXPECT_EQ(dialog.code(), QStringLiteral("123456"));
    // submit starts a check without waiting for it, so the busy flag and the pending button label
    // can be seen.
    dialog.submit();
    EXPECT_TRUE(dialog.busy());
    EXPECT_EQ(dialog.confirmButton(), QStringLiteral("Подтверждаем…"));
    dialog.cancel(); // not while checking
    // Releasing the gate while refuse is set ends the check with the service's message as the
    // error. The dialog is still open, because the cancel above was ignored.
    gate.complete();
    test::drainEvents();
    EXPECT_FALSE(dialog.busy());
    EXPECT_EQ(dialog.error(), QStringLiteral("Код неверный"));

    refuse = false;
    // The second check succeeds and resolves result with the service's JSON. The list of sent
    // codes shows that both checks reached the request with the same six-digit code.
    await(dialog.check());
    const std::optional<Json> answer = await(dialog.result());
    ASSERT_TRUE(answer);
    EXPECT_EQ((*answer)["deadline_at"], "2026-05-01T23:30:00Z");
    EXPECT_EQ(sent, (std::vector<std::string>{"123456", "123456"}));
}

TEST(DeletionCodeDialog, CancelGivesNoAnswer) {
    DeletionCodeViewModel dialog(
        DeletionCodeRequest{[](std::string) -> QCoro::Task<Json> { co_return Json::object(); }});
    // Cancelling before any check has run resolves result to an empty optional.
    dialog.cancel();
    EXPECT_FALSE(await(dialog.result()));
}

} // namespace
} // namespace lumivane
