/*
 * Drives AppUpdates through scripted sources: an installation, a manifest that can be held,
 * missing or present, a store build, a memory store, and a clock the test sets. Each test checks
 * how many manifest requests a run of automatic and manual checks makes, what status and offer
 * follow, and what is kept in the store for the next checker.
 */
#include "common/async.h"
#include "common/errors.h"
#include "platform/fake/memory_secure_store.h"
#include "services/app_updates.h"
#include "support/await.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>

namespace lumivane {
namespace {

using test::await;

const char* const offerManifest =
    R"({"schema":1,"releases":[{"platform":"linux","channel":"direct","architecture":"amd64",
        "version":"1.5.0","build":60,"url":"https://lumivane.online/downloads/linux/lumivane.deb"}]})";
const char* const emptyManifest = R"({"schema":1,"releases":[]})";
const char* const failedSentence =
    "Не удалось проверить обновления. Проверьте интернет и повторите попытку.";

// Sets the flag only when the manual check's task ends, so a test can tell whether dispose
// finished it.
QCoro::Task<void> checkAndMark(AppUpdates* updates, bool* finished) {
    auto checking = updates->check(true);
    co_await std::move(checking);
    *finished = true;
}

// A checker over a scripted installation, manifest and store build, with a clock the test moves.
class AppUpdatesTest : public ::testing::Test {
protected:
    std::unique_ptr<AppUpdates> make() {
        AppUpdatesSources sources{
            [this]() -> QCoro::Task<UpdateInstall> {
                ++installReads;
                // A copy: the task takes what it returns.
                UpdateInstall current = install;
                co_return current;
            },
            [this]() -> QCoro::Task<std::string> {
                ++manifestRequests;
                // A held manifest waits on the completer until the test completes it, or for good;
                // this stages a slow check or one that is disposed.
                if (heldManifest) {
                    const Completer<std::string> held = *heldManifest;
                    co_return co_await held;
                }
                // With no manifest, the request fails as an unavailable service with code 503.
                if (!manifest)
                    throw ApiError("Служба обновлений недоступна", 503);
                std::string text = *manifest;
                co_return text;
            },
            [this]() -> QCoro::Task<std::optional<std::int64_t>> {
                std::optional<std::int64_t> build = storeBuild;
                co_return build;
            },
            store,
            UpdateLinks{"lumivane.online", {}, {}, "https://play.example/lumivane"},
            [this] { return now; },
        };
        // The time limit is read in make(), so a test must set manifestLimit before calling it.
        sources.manifestLimit = manifestLimit;
        return std::make_unique<AppUpdates>(std::move(sources));
    }

    // The installed version is 1.4.0, build 57, on the direct channel, below the release 1.5.0,
    // build 60, in offerManifest.
    UpdateInstall install{"linux", "direct", "x86_64", "1.4.0", 57};
    std::optional<std::string> manifest = offerManifest;
    std::optional<Completer<std::string>> heldManifest;
    std::optional<std::int64_t> storeBuild;
    std::chrono::milliseconds manifestLimit = std::chrono::seconds(20);
    platform::MemorySecureStore store;
    // The clock is fixed, and moving now between checks is how the tests let time pass.
    QDateTime now = QDateTime(QDate(2026, 12, 17), QTime(9, 0), Qt::UTC);
    int installReads = 0;
    int manifestRequests = 0;
};

// The first check succeeds at 09:00, and a check one second before 15:00 is skipped. At 15:00 the
// request fails, and from then a retry waits 15 minutes. A manual check ignores the wait.
TEST_F(AppUpdatesTest, AutomaticChecksAskAgainSixHoursAfterASuccessAndFifteenMinutesAfterAFailure) {
    auto updates = make();
    await(updates->check());
    await(updates->check());
    now = now.addSecs(6 * 3600 - 1);
    await(updates->check());
    EXPECT_EQ(manifestRequests, 1);
    // The last success is stored in UTC with milliseconds.
    EXPECT_EQ(store.value(QStringLiteral("updates-last-success")),
              QStringLiteral("2026-12-17T09:00:00.000Z"));
    now = now.addSecs(1);
    manifest.reset();
    await(updates->check());
    EXPECT_EQ(manifestRequests, 2);
    // The failure keeps the offer and says nothing of itself on an automatic check.
    ASSERT_TRUE(updates->offer());
    EXPECT_FALSE(updates->status());
    now = now.addSecs(15 * 60 - 1);
    await(updates->check());
    EXPECT_EQ(manifestRequests, 2);
    now = now.addSecs(1);
    await(updates->check());
    EXPECT_EQ(manifestRequests, 3);
    // A manual check always asks.
    await(updates->check(true));
    EXPECT_EQ(manifestRequests, 4);
}

TEST_F(AppUpdatesTest, StatusSaysWhatAManualCheckFound) {
    struct Case {
        const char* name;
        std::optional<std::string> manifest;
        std::optional<std::string> status;
        bool offer;
    };
    const Case cases[] = {
        {"offer", std::string(offerManifest), std::string("Доступно обновление Lumivane"), true},
        {"nothing newer", std::string(emptyManifest),
         std::string("Обновлений для вашего канала пока нет."), false},
        {"unavailable", std::nullopt, std::string(failedSentence), false},
        {"broken", std::string("{\"schema\":1"), std::string(failedSentence), false},
    };
    // Each case gets a new checker, so no earlier result carries over.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        manifest = c.manifest;
        auto updates = make();
        await(updates->check(true));
        EXPECT_EQ(updates->status(), c.status);
        EXPECT_EQ(updates->offer().has_value(), c.offer);
        EXPECT_FALSE(updates->checking());
    }
}

TEST_F(AppUpdatesTest, SnoozeHidesTheOfferFromAutomaticChecksForADayButNotFromAManualOne) {
    auto updates = make();
    await(updates->check());
    ASSERT_TRUE(updates->offer());
    // Another offer's identity changes nothing.
    await(updates->snooze(std::string("direct:9.9.9:1")));
    ASSERT_TRUE(updates->offer());
    await(updates->snooze());
    EXPECT_FALSE(updates->offer());
    EXPECT_EQ(store.value(QStringLiteral("updates-dismissed")), QStringLiteral("direct:1.5.0:60"));
    // The snooze lasts 24 hours, from 09:00 to 09:00 the next day.
    EXPECT_EQ(store.value(QStringLiteral("updates-snooze-until")),
              QStringLiteral("2026-12-18T09:00:00.000Z"));

    now = now.addSecs(7 * 3600);
    await(updates->check());
    // Seven hours is past the six-hour wait, so the automatic check does request the manifest, yet
    // the snoozed offer stays hidden and no status is given.
    EXPECT_EQ(manifestRequests, 2);
    EXPECT_FALSE(updates->offer());
    EXPECT_FALSE(updates->status());

    await(updates->check(true));
    ASSERT_TRUE(updates->offer());
    EXPECT_EQ(updates->manualChecks(), 1);

    // A new checker (the next start) reads the snooze from the store, until it ends.
    auto next = make();
    await(next->check());
    EXPECT_FALSE(next->offer());
    // One second past the stored end, the snooze no longer applies.
    now = QDateTime(QDate(2026, 12, 18), QTime(9, 0, 1), Qt::UTC);
    auto later = make();
    await(later->check());
    EXPECT_TRUE(later->offer());
}

TEST_F(AppUpdatesTest, ADevelopmentBuildIsNeverCheckedAndSaysSo) {
    install.channel = "development";
    auto updates = make();
    await(updates->check(true));
    EXPECT_EQ(manifestRequests, 0);
    EXPECT_EQ(updates->status(),
              std::optional<std::string>("Обновления доступны в установленных выпускных сборках."));
    // No next check is scheduled, and no success is stored.
    EXPECT_FALSE(updates->nextCheck());
    EXPECT_FALSE(store.value(QStringLiteral("updates-last-success")));
}

TEST_F(AppUpdatesTest, AStoreBuildAboveTheInstalledOneIsOfferedThroughTheStorePage) {
    install.channel = "play";
    manifest.reset();
    struct Case {
        std::optional<std::int64_t> storeBuild;
        bool offered;
    };
    // The manifest is missing on the play channel. Store build 60 is above the installed 57 and is
    // offered at the store link from UpdateLinks. A store build of 57 only equals the installed
    // one, so there is no offer, but the check does not fail either. With no store build, the
    // check fails.
    for (const Case& c : {Case{60, true}, Case{57, false}, Case{std::nullopt, false}}) {
        SCOPED_TRACE(c.storeBuild ? *c.storeBuild : -1);
        storeBuild = c.storeBuild;
        auto updates = make();
        await(updates->check(true));
        ASSERT_EQ(updates->offer().has_value(), c.offered);
        if (c.offered) {
            EXPECT_EQ(updates->offer()->label(), "Сборка 60");
            EXPECT_EQ(updates->offer()->url, "https://play.example/lumivane");
        }
        // Without a store build the missing manifest is a failed check.
        EXPECT_EQ(updates->status() == std::optional<std::string>(failedSentence),
                  !c.storeBuild.has_value());
    }
}

TEST_F(AppUpdatesTest, AManifestThatNeverComesFailsTheCheckAtItsTimeLimit) {
    manifestLimit = std::chrono::milliseconds(20);
    // The manifest is held and never completed, so only the 20 ms limit can end the check.
    heldManifest.emplace();
    auto updates = make();
    await(updates->check(true));
    EXPECT_EQ(updates->status(), std::optional<std::string>(failedSentence));
    EXPECT_FALSE(updates->checking());
}

TEST_F(AppUpdatesTest, DisposeEndsARunningCheckAndAnnouncesNothingMore) {
    heldManifest.emplace();
    auto updates = make();
    int changes = 0;
    QObject::connect(updates.get(), &AppUpdates::changed, [&changes] { ++changes; });
    bool finished = false;
    auto running = checkAndMark(updates.get(), &finished);
    ASSERT_TRUE(updates->checking());
    const int before = changes;
    updates->dispose();
    // dispose finishes the running check at once, before any manifest comes, and emits no changed.
    EXPECT_TRUE(finished);
    EXPECT_FALSE(updates->checking());
    EXPECT_EQ(changes, before);
    // The manifest arriving late changes nothing.
    heldManifest->complete(std::string(offerManifest));
    test::drainEvents();
    EXPECT_FALSE(updates->offer());
    EXPECT_FALSE(store.value(QStringLiteral("updates-last-success")));
    // Nor does any later call.
    await(updates->check(true));
    // The later manual check makes no new request; the count stays at the one request made before
    // dispose.
    EXPECT_EQ(manifestRequests, 1);
}

} // namespace
} // namespace lumivane
