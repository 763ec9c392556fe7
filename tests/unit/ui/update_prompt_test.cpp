/*
 * Tests how UpdatePrompt, UpdatesViewModel and UpdateLinkDialog present an update that AppUpdates
 * finds. The fixture gives AppUpdates fixed sources: an installed 1.4.0 build 57, a manifest
 * offering 1.5.0 build 60 on the direct channel, nullopt from the third source, an in-memory store
 * and a clock read from now. The prompt watches those updates, counts openings through
 * recordOpening, asks settled whether the screen may show the offer and retries after 10 ms. Each
 * test runs a check, then lets queued work and retries finish with settle or processUntil.
 */
#include "platform/fake/memory_secure_store.h"
#include "support/await.h"
#include "ui/update_link_dialog.h"
#include "ui/update_prompt.h"
#include "ui/updates_view_model.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace lumivane {
namespace {

using test::await;
using test::processUntil;

const char* const promptManifest =
    R"({"schema":1,"releases":[{"platform":"linux","channel":"direct","architecture":"amd64",
        "version":"1.5.0","build":60,"url":"https://lumivane.online/downloads/linux/l.deb"}]})";

QCoro::Task<void> recordOpening(int* opened) {
    ++*opened;
    co_return;
}

// The prompt over a checker that always finds 1.5.0 (60), with a retry short enough to watch.
class UpdatePromptTest : public ::testing::Test {
protected:
    UpdatePromptTest()
        : updates(AppUpdatesSources{
              [] {
                  // Each source is a lambda that starts a new coroutine on every call, so each
                  // check gets a fresh task.
                  return []() -> QCoro::Task<UpdateInstall> {
                      co_return UpdateInstall{"linux", "direct", "x86_64", "1.4.0", 57};
                  }();
              },
              [] {
                  return []() -> QCoro::Task<std::string> {
                      std::string text = promptManifest;
                      co_return text;
                  }();
              },
              [] {
                  return []() -> QCoro::Task<std::optional<std::int64_t>> {
                      co_return std::nullopt;
                  }();
              },
              store,
              UpdateLinks{"lumivane.online", {}, {}, {}},
              [this] { return now; },
          }),
          prompt({updates, [this] { return recordOpening(&opened); }, [this] { return settled; },
                  lifecycle, std::chrono::milliseconds(10)}) {
        // Counts only changes to open, so presented is the number of times the dialog came up.
        QObject::connect(&prompt, &UpdatePrompt::openChanged, [this] {
            if (prompt.open())
                ++presented;
        });
    }

    // Lets the scheduled look and any retries run.
    void settle() {
        // Five rounds of draining events plus a 15 ms wait. Each wait is longer than the 10 ms
        // retry, so a retry can fire in every round.
        for (int i = 0; i < 5; ++i) {
            test::drainEvents();
            // The predicate never holds, so this only runs the loop for the full 15 ms.
            processUntil([] { return false; }, std::chrono::milliseconds(15));
        }
    }

    // The clock AppUpdates reads; a test moves it forward to get past the snooze.
    QDateTime now = QDateTime(QDate(2026, 12, 17), QTime(9, 0), Qt::UTC);
    platform::MemorySecureStore store;
    AppLifecycle lifecycle;
    // Members are built in declaration order: store and lifecycle come first because the
    // constructor passes them to updates and prompt, and prompt comes last because it takes
    // updates.
    AppUpdates updates;
    bool settled = true;
    int opened = 0;
    int presented = 0;
    UpdatePrompt prompt;
};

TEST_F(UpdatePromptTest, AnOfferWaitsForASettledScreenAndRetries) {
    // An unsettled screen holds back the offer that check finds.
    settled = false;
    await(updates.check());
    settle();
    EXPECT_EQ(presented, 0);
    // Nothing announces the connection settling here: the retry finds it.
    settled = true;
    // A retry sees settled turn true; no signal announces it.
    ASSERT_TRUE(processUntil([&] { return prompt.open(); }));
    EXPECT_EQ(presented, 1);
    EXPECT_EQ(prompt.text().toStdString(),
              "1.5.0 (60)\n\nУстановите новую версию поверх текущей. Ваши подписки сохранятся.");
    EXPECT_EQ(prompt.actionButton(), QStringLiteral("Скачать обновление"));
}

TEST_F(UpdatePromptTest, AnOfferFoundUnderAnotherPageShowsOnReturnOrInTheForeground) {
    prompt.setHomeOnTop(false);
    lifecycle.report(QStringLiteral("paused"));
    await(updates.check());
    settle();
    EXPECT_EQ(presented, 0);
    prompt.setHomeOnTop(true);
    settle();
    // Home on top is not enough while the app is paused; the resumed report brings the dialog up.
    EXPECT_EQ(presented, 0);
    lifecycle.report(QStringLiteral("resumed"));
    ASSERT_TRUE(processUntil([&] { return prompt.open(); }));
}

TEST_F(UpdatePromptTest, OncePerManualCheckAndAnyAnswerPutsTheOfferOff) {
    await(updates.check());
    ASSERT_TRUE(processUntil([&] { return prompt.open(); }));
    prompt.answer(false);
    settle();
    EXPECT_FALSE(prompt.open());
    EXPECT_FALSE(updates.offer());
    // Declining writes the dismissal as channel, version and build joined by colons: direct,
    // 1.5.0, 60.
    EXPECT_EQ(store.value(QStringLiteral("updates-dismissed")), QStringLiteral("direct:1.5.0:60"));
    EXPECT_EQ(opened, 0);

    // A manual check finds it again: presented once more, and opened this time.
    await(updates.check(true));
    ASSERT_TRUE(processUntil([&] { return prompt.open(); }));
    EXPECT_EQ(presented, 2);
    prompt.answer(true);
    settle();
    EXPECT_EQ(opened, 1);
    EXPECT_FALSE(updates.offer());

    // Once the snooze is over an automatic check finds the same offer with the same number of
    // manual checks: the banner shows it, the dialog does not come again.
    now = now.addSecs(25 * 3600);
    await(updates.check());
    ASSERT_TRUE(updates.offer());
    settle();
    // presented stays at 2, because no manual check has run since the last dialog.
    EXPECT_EQ(presented, 2);
    EXPECT_FALSE(prompt.open());
}

TEST_F(UpdatePromptTest, TheBannerAndTheControlsFollowTheChecker) {
    // A plain callback counts openings here, without a coroutine.
    UpdatesViewModel view(
        updates, [this] { ++opened; }, nullptr);
    EXPECT_FALSE(view.offerVisible());
    EXPECT_EQ(view.checkButton(), QStringLiteral("Проверить обновления"));
    view.check();
    processUntil([&] { return !updates.checking(); });
    EXPECT_TRUE(view.offerVisible());
    EXPECT_EQ(view.offerLabel(), QStringLiteral("1.5.0 (60)"));
    EXPECT_EQ(view.status(), QStringLiteral("Доступно обновление Lumivane"));
    view.open();
    EXPECT_EQ(opened, 1);
    // "Позже" in the banner hides it until a manual check.
    view.later();
    settle();
    EXPECT_FALSE(view.offerVisible());
    view.open();
    // With the banner hidden, open does nothing: the count stays at 1.
    EXPECT_EQ(opened, 1);
    // The licences page lists the shipped libraries.
    const QVariantList licenses = view.licenses();
    ASSERT_FALSE(licenses.isEmpty());
    EXPECT_EQ(licenses.first().toMap().value(QStringLiteral("name")).toString(),
              QStringLiteral("Lumivane"));
}

TEST(UpdateLinkDialogTest, CopyingKeepsItOpenAndClosingEndsTheWait) {
    std::vector<QString> copied;
    // The second argument receives the copied text in place of a clipboard.
    UpdateLinkDialog dialog(nullptr, [&copied](const QString& text) { copied.push_back(text); });
    bool closed = false;
    // The coroutine runs at once up to its await on show, so the dialog is already open when the
    // call returns.
    auto waiting = [](UpdateLinkDialog* d, bool* done) -> QCoro::Task<void> {
        auto showing = d->show(QStringLiteral("https://lumivane.online/downloads/linux/l.deb"));
        co_await std::move(showing);
        *done = true;
    }(&dialog, &closed);
    EXPECT_TRUE(dialog.open());
    dialog.copy();
    EXPECT_EQ(copied, std::vector<QString>{
                          QStringLiteral("https://lumivane.online/downloads/linux/l.deb")});
    EXPECT_TRUE(dialog.open());
    EXPECT_FALSE(closed);
    dialog.close();
    // close completes the show task, and the waiting coroutine sets closed before close returns.
    EXPECT_TRUE(closed);
    EXPECT_FALSE(dialog.open());
}

} // namespace
} // namespace lumivane
