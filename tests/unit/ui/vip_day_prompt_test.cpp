/*
 * Tests VipDayPrompt, which asks a service for an offer and shows it as a VipDayDialogModel on the
 * home screen, and tests the dialog model's plan buttons. The fixture gives the prompt, in order:
 * an enabled flag, a device, a load callback, a hide callback and an open callback, plus the life
 * cycle, a scripted clock and a host name. The load answers through a Completer, which can
 * complete at once, fail, or be held for the test to finish later. Hide and open fail when the
 * test asks. calls records every service call in order, and snacks records every snack text with
 * its duration. Tests move time with clock.advance, the foreground with lifecycle reports, and let
 * answers land with frame().
 */
#include "common/async.h"
#include "support/await.h"
#include "support/scripted_clock.h"
#include "ui/vip_day_prompt.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <stdexcept>
#include <string>
#include <vector>

namespace lumivane {
namespace {

using namespace std::chrono_literals;

const char* const dayAddress = "https://lumivane.online/?pay=VAD2000D";

Json vipDayOffer(bool eligible) {
    return Json{
        {"eligible", eligible},
        {"title", "VAD2000 на день или месяц"},
        {"current_tariff", {{"label", "S100 · 100 ГБ"}, {"code", "S100"}}},
        {"plans",
         Json::array(
             {{{"code", "VAD2000D"}, {"days", 1}, {"price_rub", 99}, {"payment_url", dayAddress}},
              {{"code", "VAD2000M"},
               {"days", 30},
               {"price_rub", 899},
               {"payment_url", "https://pay.example.org/?pay=VAD2000M"}}})},
        {"has_day_purchase", false}};
}

// Awaits the Completer, so the returned task finishes only when the answer is completed or failed;
// this lets a test hold an answer.
QCoro::Task<Json> vipDayAnswer(Completer<Json> answer) {
    co_return co_await answer;
}

// Throwing in a coroutine body makes the task fail when it is awaited, not when the callback is
// called.
QCoro::Task<void> vipDayOutcome(bool fails) {
    if (fails)
        throw std::runtime_error("refused");
    co_return;
}

// The prompt over a scripted clock and life cycle: the service's answers are given at once unless
// the test holds them, and every call is written down in order.
class VipDayPromptTest : public ::testing::Test {
protected:
    VipDayPromptTest()
        : prompt({[this] { return enabled; }, [this] { return device; },
                  [this] {
                      calls.push_back("load " + device);
                      Completer<Json> answer;
                      // A held answer stays open; the tests later complete a copy of held.
                      if (holdLoad)
                          held = answer;
                      else if (loadFails)
                          answer.fail(std::runtime_error("offline"));
                      else
                          answer.complete(offer);
                      return vipDayAnswer(answer);
                  },
                  [this] {
                      calls.push_back("hide");
                      return vipDayOutcome(hideFails);
                  },
                  [this](std::string address) {
                      calls.push_back("open " + address);
                      return vipDayOutcome(openFails);
                  },
                  lifecycle, clock, "lumivane.online"}) {
        QObject::connect(&prompt, &VipDayPrompt::snack, [this](const QString& text, int ms) {
            snacks.push_back(text.toStdString() + " / " + std::to_string(ms));
        });
    }

    // The next frame, and what the answers set going.
    void frame() {
        // Advancing by zero runs whatever is due now on the scripted clock, and draining events
        // lets finished answers reach the prompt.
        clock.advance(0ms);
        test::drainEvents();
    }
    void comeBack() {
        // Inactive and then resumed counts as a return to the foreground, which starts a new
        // period in which the prompt may ask again.
        lifecycle.report(QStringLiteral("inactive"));
        lifecycle.report(QStringLiteral("resumed"));
        frame();
    }
    int loads() const {
        return static_cast<int>(std::count_if(
            calls.begin(), calls.end(), [](const auto& c) { return c.rfind("load", 0) == 0; }));
    }

    bool enabled = true;
    std::string device = "device-1";
    Json offer = vipDayOffer(true);
    bool holdLoad = false;
    bool loadFails = false;
    bool hideFails = false;
    bool openFails = false;
    // Empty until a load is held.
    std::optional<Completer<Json>> held;
    std::vector<std::string> calls;
    std::vector<std::string> snacks;
    AppLifecycle lifecycle;
    test::ScriptedDelayClock clock;
    // Declared last, so every field that its callbacks and arguments use is built before it.
    VipDayPrompt prompt;
};

TEST_F(VipDayPromptTest, ACoveredHomeScreenPutsTheOfferOffUntilTheNextLookAfterItClears) {
    prompt.setHomeOnTop(false);
    frame();
    // Covered the whole time: three seconds pass and nothing is loaded.
    clock.advance(3000ms);
    EXPECT_EQ(loads(), 0);
    // The sheet closes a second after the last look: the look two seconds after that one finds
    // the home screen clear.
    prompt.setHomeOnTop(true);
    clock.advance(999ms);
    EXPECT_EQ(loads(), 0);
    EXPECT_EQ(prompt.dialog(), nullptr);
    // The last millisecond reaches the next look; frame() lets its answer open the dialog.
    clock.advance(1ms);
    frame();
    EXPECT_EQ(loads(), 1);
    ASSERT_NE(prompt.dialog(), nullptr);
    EXPECT_EQ(prompt.dialog()->title(), QStringLiteral("VAD2000 на день или месяц"));
}

TEST_F(VipDayPromptTest, NothingIsAskedInTheBackgroundOrWhileNotEnabledOrSignedOut) {
    struct Case {
        const char* what;
        std::string lifecycleState;
        bool enabled;
        std::string device;
    };
    const Case cases[] = {
        {"in the background", "paused", true, "device-1"},
        {"not enabled (a store build, an action running, ...)", "resumed", false, "device-1"},
        {"signed out", "resumed", true, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        calls.clear();
        enabled = c.enabled;
        device = c.device;
        lifecycle.report(QString::fromStdString(c.lifecycleState));
        // update() makes the prompt read the enabled flag and the device again.
        prompt.update();
        frame();
        // Ten seconds of looks, and still no load.
        clock.advance(10s);
        EXPECT_EQ(loads(), 0);
    }
    // Back in front, enabled and signed in: asked at the next frame.
    enabled = true;
    device = "device-1";
    prompt.update();
    lifecycle.report(QStringLiteral("resumed"));
    frame();
    // One load, at the first frame after all three conditions hold.
    EXPECT_EQ(loads(), 1);
    EXPECT_NE(prompt.dialog(), nullptr);
}

TEST_F(VipDayPromptTest, AskedOncePerForegroundPeriodWhateverTheAnswer) {
    struct Case {
        const char* what;
        Json offer;
        bool loadFails;
        bool dialog;
    };
    const Case cases[] = {
        {"eligible, left with the current tariff", vipDayOffer(true), false, true},
        {"not eligible", vipDayOffer(false), false, false},
        {"no eligibility given", Json{{"title", "x"}}, false, false},
        {"the request failed", Json(), true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        calls.clear();
        offer = c.offer;
        loadFails = c.loadFails;
        // Each case starts a new foreground period, so each may ask exactly once.
        comeBack();
        ASSERT_EQ(loads(), 1);
        ASSERT_EQ(prompt.dialog() != nullptr, c.dialog);
        // Closes the dialog keeping the current tariff.
        if (prompt.dialog())
            prompt.dialog()->continueCurrent();
        frame();
        EXPECT_EQ(prompt.dialog(), nullptr);
        // Neither later looks nor other changes ask again in this period.
        prompt.update();
        clock.advance(10s);
        frame();
        EXPECT_EQ(loads(), 1);
        EXPECT_FALSE(prompt.pending());
        // Leaving with the current tariff never calls hide.
        EXPECT_TRUE(std::find(calls.begin(), calls.end(), "hide") == calls.end());
    }
}

TEST_F(VipDayPromptTest, DontShowAgainIsRecordedBeforeThePaymentPageOpens) {
    frame();
    ASSERT_NE(prompt.dialog(), nullptr);
    prompt.dialog()->setDontShowAgain(true);
    prompt.dialog()->choosePlan(0);
    frame();
    // hide comes before open, and open runs only because hide succeeded. On success no snack is
    // shown.
    EXPECT_EQ(calls, (std::vector<std::string>{"load device-1", "hide",
                                               std::string("open ") + dayAddress}));
    EXPECT_EQ(prompt.dialog(), nullptr);
    EXPECT_TRUE(snacks.empty());
}

TEST_F(VipDayPromptTest, AFailedHideKeepsTheDialogOpenWithItsLine) {
    struct Case {
        const char* what;
        bool hideFails;
        std::string deviceMeanwhile;
        std::vector<std::string> calls;
    };
    const Case cases[] = {
        {"the service refused", true, "device-1", {"load device-1", "hide"}},
        {"another account signed in", false, "device-2", {"load device-1"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        device = "device-1";
        prompt.update();
        calls.clear();
        // The first return ends the previous case's payment page; the second is a new period.
        comeBack();
        comeBack();
        VipDayDialogModel* dialog = prompt.dialog();
        ASSERT_NE(dialog, nullptr);
        hideFails = c.hideFails;
        // Not yet noticed by the prompt: the hide itself checks the device.
        device = c.deviceMeanwhile;
        dialog->setDontShowAgain(true);
        dialog->choosePlan(0);
        frame();
        // With the device changed, hide is never called, yet the dialog shows the same error line.
        EXPECT_EQ(calls, c.calls);
        // The dialog stays open, and it is the same object, so the user can try again.
        ASSERT_EQ(prompt.dialog(), dialog);
        EXPECT_EQ(dialog->error(),
                  QStringLiteral("Не удалось сохранить настройку. Повторите попытку."));
        EXPECT_FALSE(dialog->busy());
        // Without the tick the plan opens, and the line goes.
        hideFails = false;
        device = "device-1";
        // Without the tick, hide is skipped and the plan opens directly.
        dialog->setDontShowAgain(false);
        dialog->choosePlan(0);
        frame();
        EXPECT_EQ(calls.back(), std::string("open ") + dayAddress);
        EXPECT_EQ(prompt.dialog(), nullptr);
    }
}

TEST_F(VipDayPromptTest, BackFromThePaymentPageBringsNoOfferUnlessItDidNotOpen) {
    struct Case {
        const char* what;
        bool openFails;
        int loadsOnReturn;
        std::vector<std::string> snacks;
    };
    const Case cases[] = {
        {"the browser took it", false, 1, {}},
        {"nothing opened it",
         true,
         2,
         {"Не удалось открыть оплату. Повторите попытку в разделе «Тарифы». / 4000"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        calls.clear();
        snacks.clear();
        openFails = c.openFails;
        comeBack();
        ASSERT_NE(prompt.dialog(), nullptr);
        prompt.dialog()->choosePlan(0);
        frame();
        EXPECT_EQ(snacks, c.snacks);
        // The browser in front, then the app again.
        comeBack();
        EXPECT_EQ(loads(), c.loadsOnReturn);
        if (prompt.dialog())
            prompt.dialog()->continueCurrent();
        frame();
        // The period after that asks again either way.
        calls.clear();
        comeBack();
        // The following period asks once whatever happened before, so the dialog below is there to
        // close.
        EXPECT_EQ(loads(), 1);
        prompt.dialog()->continueCurrent();
        frame();
    }
}

TEST_F(VipDayPromptTest, APlanWithoutAValidAddressCannotBeChosen) {
    frame();
    VipDayDialogModel* dialog = prompt.dialog();
    ASSERT_NE(dialog, nullptr);
    const QVariantList plans = dialog->plans();
    ASSERT_EQ(plans.size(), 2);
    EXPECT_TRUE(plans[0].toMap().value(QStringLiteral("enabled")).toBool());
    // Plan 1's address is on another host than the one given to the prompt, so it is disabled.
    EXPECT_FALSE(plans[1].toMap().value(QStringLiteral("enabled")).toBool());
    dialog->choosePlan(1);
    // Index 7 is out of range, so it is ignored like the disabled plan: no call, and the dialog
    // stays idle.
    dialog->choosePlan(7);
    frame();
    EXPECT_EQ(prompt.dialog(), dialog);
    EXPECT_FALSE(dialog->busy());
}

TEST_F(VipDayPromptTest, AnotherSignInClosesTheOfferAndAsksForTheNewAccount) {
    frame();
    ASSERT_NE(prompt.dialog(), nullptr);
    device = "device-2";
    prompt.update();
    // A new device closes the dialog at once, before any frame.
    EXPECT_EQ(prompt.dialog(), nullptr);
    frame();
    EXPECT_EQ(calls, (std::vector<std::string>{"load device-1", "load device-2"}));
    ASSERT_NE(prompt.dialog(), nullptr);
    // No payment page for the previous account's choice: the dialog closed without one.
    EXPECT_EQ(std::count_if(calls.begin(), calls.end(),
                            [](const auto& c) { return c.rfind("open", 0) == 0; }),
              0);
}

TEST_F(VipDayPromptTest, AnAnswerForThePreviousAccountIsDropped) {
    holdLoad = true;
    frame();
    ASSERT_TRUE(held);
    // The held answer for device-1, completed only after the sign-in changes.
    const Completer<Json> first = *held;
    device = "device-2";
    prompt.update();
    // The first answer arrives after the sign-in changed: no dialog from it, a new request.
    Completer<Json> answering = first;
    holdLoad = false;
    answering.complete(vipDayOffer(true));
    frame();
    // The old answer made no dialog; the dialog shown comes from device-2's load.
    EXPECT_EQ(calls, (std::vector<std::string>{"load device-1", "load device-2"}));
    EXPECT_NE(prompt.dialog(), nullptr);
}

TEST_F(VipDayPromptTest, AnAnswerArrivingUnderAnotherPageWaitsAndAsksAgain) {
    holdLoad = true;
    frame();
    ASSERT_TRUE(held);
    Completer<Json> answering = *held;
    prompt.setHomeOnTop(false);
    holdLoad = false;
    answering.complete(vipDayOffer(true));
    frame();
    EXPECT_EQ(prompt.dialog(), nullptr);
    // The answer arrived while the home screen was covered, so it waits as pending instead of
    // opening.
    EXPECT_TRUE(prompt.pending());
    prompt.setHomeOnTop(true);
    // The next look after the cover lifts loads again, giving two loads in all.
    clock.advance(2s);
    frame();
    EXPECT_EQ(loads(), 2);
    EXPECT_NE(prompt.dialog(), nullptr);
}

TEST_F(VipDayPromptTest, DisposalClosesTheOfferAndStopsLooking) {
    prompt.setHomeOnTop(false);
    frame();
    // A covered home screen leaves a look waiting on the clock.
    EXPECT_GT(clock.waiting(), 0u);
    prompt.dispose();
    // dispose cancels the waiting looks, so neither time nor a return to the foreground loads
    // anything.
    EXPECT_EQ(clock.waiting(), 0u);
    prompt.setHomeOnTop(true);
    comeBack();
    clock.advance(10s);
    EXPECT_EQ(loads(), 0);
}

TEST(VipDayDialogModel, PlanButtonsFollowTheOffersDayPurchase) {
    struct Case {
        const char* what;
        Json hasDayPurchase;
        QString dayButton;
    };
    const Case cases[] = {
        {"no day pass bought", false, QStringLiteral("VAD2000 на 1 день — 99 ₽")},
        {"a day pass bought", true, QStringLiteral("1 день — 99 ₽")},
        {"not a boolean", "yes", QStringLiteral("VAD2000 на 1 день — 99 ₽")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Json offer = vipDayOffer(true);
        // Only a boolean true drops the name from the day button; the string yes counts as false.
        offer["has_day_purchase"] = c.hasDayPurchase;
        // The callback returns a task that succeeds.
        VipDayDialogModel dialog(offer, "lumivane.online", [] { return vipDayOutcome(false); });
        const QVariantList plans = dialog.plans();
        ASSERT_EQ(plans.size(), 2);
        EXPECT_EQ(plans[0].toMap().value(QStringLiteral("button")).toString(), c.dayButton);
        // The plan line is the same in every case.
        EXPECT_EQ(plans[0].toMap().value(QStringLiteral("line")).toString(),
                  QStringLiteral("2000 ГБ VLESS на 24 часа"));
        EXPECT_EQ(dialog.currentTariff(),
                  QStringLiteral("Ваш текущий тариф: S100 · 100 ГБ. Его срок сохраняется."));
        EXPECT_EQ(dialog.continueLabel(), QStringLiteral("Продолжить с S100"));
    }
}

} // namespace
} // namespace lumivane
