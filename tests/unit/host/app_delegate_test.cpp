/*
 * Drives AppDelegate's tray and quit handling through fakes. RecordedItem keeps what is done to
 * the status item, RecordedWindow counts window showings, and the fixture's Environment callbacks
 * count stops and terminations and collect alerts. The app end calls the delegate over the tray
 * method channel of a shared Messenger, and tray clicks come back to the app as method calls
 * gathered in appCalls. Quitting waits on the task of the fixture's Completer, so each test
 * chooses when and how the stop ends by completing or failing it.
 */
#include "app_delegate.h"
#include "backend_standin.h"
#include "common/async.h"
#include "common/errors.h"
#include "direct_request.h"
#include "support/await.h"

#include <gtest/gtest.h>

#include <map>

namespace lumivane {
namespace {

using test::await;
using test::processUntil;

// Keeps only the latest title and enabled flag for each menu tag, so a test reads an entry as it
// stands after several updates.
struct RecordedItem : StatusItem {
    void setVisible(bool v) override { visible = v; }
    void setEntry(int tag, const QString& title, bool enabled) override {
        entries[tag] = {title, enabled};
    }
    void setToolTip(const QString& text) override { toolTip = text; }

    bool visible = false;
    std::map<int, std::pair<QString, bool>> entries;
    QString toolTip;
};

struct RecordedWindow : WindowFacility {
    void showMainWindow() override { ++shown; }
    int shown = 0;
};

class AppDelegateTest : public ::testing::Test {
protected:
    // The app end records every method the delegate invokes on it and answers with null at once,
    // so a tray command never waits on the app.
    AppDelegateTest() {
        app.setMethodCallHandler([this](const MethodCall& call, MethodResult result) {
            appCalls.push_back(call.method);
            result.success(nullptr);
        });
    }

    // Each call builds a new delegate and replaces the previous one. makeStatusItem keeps a raw
    // pointer to the item it creates while the delegate owns it, so item is only usable while that
    // delegate lives. The last test passes trayAvailable false and expects no status item ever to
    // be made.
    AppDelegate& make(WindowFacility* window, bool trayAvailable = true) {
        AppDelegate::Environment environment;
        environment.trayAvailable = trayAvailable;
        environment.makeStatusItem = [this](AppDelegate&) {
            auto made = std::make_unique<RecordedItem>();
            item = made.get();
            return made;
        };
        environment.window = window;
        // Every stop hands out the task of the same Completer. After it has failed, a second quit
        // needs a new Completer to get a pending task.
        environment.stopForQuit = [this] {
            ++stops;
            return stop.task();
        };
        // onTerminate runs inside terminate, so a test can capture state at the exact moment the
        // app ends.
        environment.terminate = [this] {
            ++terminated;
            if (onTerminate)
                onTerminate();
        };
        environment.alert = [this](const QString& message, const QString& details,
                                   const QString& button) {
            alerts.push_back(message + " | " + details + " | " + button);
        };
        delegate = std::make_unique<AppDelegate>(std::move(environment));
        delegate->setUpTrayChannel(messenger.host());
        return *delegate;
    }

    Messenger messenger;
    MethodChannel app{messenger.app(), QStringLiteral("online.lumivane/tray")};
    std::vector<std::string> appCalls;
    RecordedItem* item = nullptr;
    RecordedWindow window;
    // Stays pending until a test completes or fails it, and that is what holds a quit open.
    Completer<> stop;
    int stops = 0;
    int terminated = 0;
    std::function<void()> onTerminate;
    std::vector<QString> alerts;
    std::unique_ptr<AppDelegate> delegate;
};

// The update map sets titles and commands. A null command disables the WireGuard entry, which
// keeps its fallback title. The tool tip shows a dash for the side without a profile.
TEST_F(AppDelegateTest, UpdateSetsTitlesCommandsAndToolTip) {
    auto& d = make(&window);
    await(app.invokeMethod("update", Json{{"vlessTitle", "Отключить VLESS · A"},
                                          {"vlessProfile", "A"},
                                          {"vlessCommand", "stopVless"},
                                          {"wireguardCommand", nullptr}}));
    ASSERT_NE(item, nullptr);
    EXPECT_TRUE(item->visible);
    EXPECT_EQ(item->entries[vlessTag], (std::pair<QString, bool>{"Отключить VLESS · A", true}));
    EXPECT_EQ(item->entries[wireGuardTag], (std::pair<QString, bool>{"wireguard", false}));
    EXPECT_EQ(item->toolTip, QStringLiteral("VLESS · A\nWireGuard · —"));

    d.runTrayCommand(vlessTag);
    d.runTrayCommand(wireGuardTag); // no command: nothing
    // Commands reach the app asynchronously, so the test waits for the first call, then drains
    // events to be sure the WireGuard click added none.
    ASSERT_TRUE(processUntil([&] { return !appCalls.empty(); }));
    test::drainEvents();
    EXPECT_EQ(appCalls, (std::vector<std::string>{"stopVless"}));
}

// After the second update the earlier command is gone and the non-string title falls back to the
// default. Each update therefore replaces the whole state instead of merging into it.
TEST_F(AppDelegateTest, MissingCommandDisablesTheItemAndItsClickDoesNothing) {
    auto& d = make(&window);
    await(app.invokeMethod("update", Json{{"vlessCommand", "startVless"}}));
    await(app.invokeMethod("update", Json{{"vlessTitle", 5}}));
    EXPECT_EQ(item->entries[vlessTag], (std::pair<QString, bool>{"vless", false}));
    d.runTrayCommand(vlessTag);
    test::drainEvents();
    EXPECT_TRUE(appCalls.empty());
}

// Arguments that are not a map are refused with invalid_tray_state and leave the previous entries
// untouched; any other method name is not implemented.
TEST_F(AppDelegateTest, BadArgumentsAndOtherMethods) {
    make(&window);
    await(app.invokeMethod("update", Json{{"vlessTitle", "Включить VLESS · A"}}));
    for (const Json& arguments : {Json::array({1}), Json("text"), Json()}) {
        try {
            await(app.invokeMethod("update", arguments));
            ADD_FAILURE() << arguments.dump();
        } catch (const ChannelError& e) {
            EXPECT_EQ(e.code, "invalid_tray_state");
        }
    }
    EXPECT_EQ(item->entries[vlessTag].first, QStringLiteral("Включить VLESS · A")); // unchanged
    EXPECT_THROW(await(app.invokeMethod("status")), NotImplementedError);
}

// With no window there is nothing to wait for: terminate runs inside quitApplication, while the
// stop is still pending.
TEST_F(AppDelegateTest, QuitWithoutAWindowEndsAtOnce) {
    auto& d = make(nullptr);
    d.quitApplication();
    EXPECT_EQ(terminated, 1);
}

// A request outlives the object that made it; one still on its way at quit is ended first, so
// that its network session is gone before the event loop is.
TEST_F(AppDelegateTest, QuitEndsTheRequestsStillOnTheirWayFirst) {
    using namespace std::chrono_literals;
    standin::BackendStandIn backend;
    ASSERT_TRUE(backend.start());
    backend.withholdAnswers("/me");
    DirectRequestSettings settings;
    settings.apiBase = backend.apiBase();
    settings.extraAuthorities = {backend.authority()};
    // Nothing but the quit ends it within the test.
    settings.idleLimit = 60s;
    settings.wholeLimit = 60s;
    std::optional<Json> answer;
    {
        // The DirectRequest object is destroyed at the end of this block while its request keeps
        // going, which is why inFlight still counts one afterwards.
        const DirectRequest direct(settings);
        direct.perform(Json{{"path", "/me"}, {"method", "GET"}},
                       [&answer](Json result) { answer = std::move(result); });
    }
    ASSERT_TRUE(processUntil([&] { return !backend.requests().empty(); }));
    ASSERT_EQ(DirectRequest::inFlight(), 1);

    std::optional<Json> answerAtEnd;
    int inFlightAtEnd = -1;
    // Captured inside terminate, these show what had happened before the app ended: the request
    // was answered with 503 control_unavailable and none was left in flight.
    onTerminate = [&] {
        answerAtEnd = answer;
        inFlightAtEnd = DirectRequest::inFlight();
    };
    // Runs twice. Without a window the quit terminates at once; with a window it terminates only
    // after the stop completes. The first pass ended the first request, so the window pass starts
    // a fresh one and waits until the backend has it.
    for (const bool withWindow : {false, true}) {
        SCOPED_TRACE(withWindow ? "after the tunnels stopped" : "without a window");
        if (withWindow) {
            answer.reset();
            answerAtEnd.reset();
            const DirectRequest direct(settings);
            direct.perform(Json{{"path", "/me"}, {"method", "GET"}},
                           [&answer](Json result) { answer = std::move(result); });
            const std::size_t before = backend.requests().size();
            ASSERT_TRUE(processUntil([&] { return backend.requests().size() > before; }));
        }
        terminated = 0;
        // make replaces the previous delegate, so each pass quits a new one.
        auto& d = make(withWindow ? &window : nullptr);
        d.quitApplication();
        stop.complete();
        ASSERT_TRUE(processUntil([&] { return terminated > 0; }));
        test::drainEvents();
        EXPECT_EQ(terminated, 1);
        EXPECT_EQ(answerAtEnd, DirectRequest::answer(503, "control_unavailable"));
        EXPECT_EQ(inFlightAtEnd, 0);
    }
}

// A second quitApplication during a running quit starts no second stop, and
// applicationShouldTerminate answers Later while the stop is pending.
TEST_F(AppDelegateTest, TwoQuickQuitsRunOneStop) {
    auto& d = make(&window);
    d.quitApplication();
    EXPECT_TRUE(d.quitting());
    EXPECT_EQ(d.applicationShouldTerminate(), AppDelegate::TerminateReply::Later);
    d.quitApplication();
    EXPECT_EQ(stops, 1);
    // While quitting, the menu does nothing.
    d.showWindow();
    EXPECT_EQ(window.shown, 0);
    stop.complete();
    ASSERT_TRUE(processUntil([&] { return terminated > 0; }));
    test::drainEvents();
    EXPECT_EQ(terminated, 1);
}

// A failed stop shows an alert built from a fixed title, the error's text and a button label. It
// clears quitting, shows the main window once and does not terminate, so a later quit can still
// finish.
TEST_F(AppDelegateTest, FailedStopKeepsTheAppShowsTheWindowAndAllowsAnotherQuit) {
    auto& d = make(&window);
    d.quitApplication();
    stop.fail(std::runtime_error("VPN ещё отключается. Повторите выход через несколько секунд."));
    ASSERT_TRUE(processUntil([&] { return !alerts.empty(); }));
    EXPECT_EQ(alerts.front(), QStringLiteral("Не удалось завершить VPN | VPN ещё отключается. "
                                             "Повторите выход через несколько секунд. | "
                                             "Вернуться в приложение"));
    EXPECT_FALSE(d.quitting());
    EXPECT_EQ(window.shown, 1);
    EXPECT_EQ(terminated, 0);

    // The old Completer has already failed, so a new one gives the second stop a pending task.
    stop = Completer<>();
    d.quitApplication();
    EXPECT_TRUE(d.quitting());
    stop.complete();
    ASSERT_TRUE(processUntil([&] { return terminated == 1; }));
}

// Showing the window, by hand or after a failed quit, must not bring up a tray icon that the
// start decided against.
TEST_F(AppDelegateTest, WithoutATrayNothingMakesAStatusItem) {
    // Both the explicit showWindow and the failed quit show the window, giving two showings.
    // Neither they nor ensureStatusItem makes a status item when the tray is unavailable.
    auto& d = make(&window, false);
    d.showWindow();
    d.ensureStatusItem();
    d.quitApplication();
    stop.fail(std::runtime_error("VPN ещё отключается."));
    ASSERT_TRUE(processUntil([&] { return !alerts.empty(); }));
    EXPECT_EQ(window.shown, 2);
    EXPECT_EQ(item, nullptr);
}

} // namespace
} // namespace lumivane
