#include "common/async.h"
#include "support/await.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QCoro/QCoroTimer>
#include <QTimer>

#include <memory>
#include <string>
#include <vector>

namespace lumivane {
namespace {

using namespace std::chrono_literals;
using test::await;

QCoro::Task<int> waitFor(Completer<int> completer) {
    co_return co_await completer;
}

TEST(Completer, ManyWaitersShareOneResultAndLaterResultsAreIgnored) {
    Completer<int> completer;
    std::vector<int> seen;
    for (int i = 0; i < 3; ++i)
        waitFor(completer).then([&](int v) { seen.push_back(v); });
    EXPECT_TRUE(seen.empty());
    EXPECT_TRUE(completer.complete(7));
    EXPECT_FALSE(completer.complete(8));
    EXPECT_FALSE(completer.fail(std::runtime_error("late")));
    EXPECT_EQ(seen, (std::vector<int>{7, 7, 7}));
    // A waiter that comes after the result gets it at once.
    EXPECT_EQ(await(waitFor(completer)), 7);
}

TEST(Completer, FailureReachesEveryWaiter) {
    Completer<int> completer;
    int failures = 0;
    for (int i = 0; i < 2; ++i)
        waitFor(completer).then([](int) {}, [&](const std::exception&) { ++failures; });
    completer.fail(TimeoutError());
    EXPECT_EQ(failures, 2);
    EXPECT_THROW(await(waitFor(completer)), TimeoutError);
}

QCoro::Task<std::string> slow(std::chrono::milliseconds delay, std::string value) {
    co_await QCoro::sleepFor(delay);
    co_return value;
}

QCoro::Task<int> flagWhenDone(std::chrono::milliseconds delay, bool& done) {
    co_await QCoro::sleepFor(delay);
    done = true;
    co_return 1;
}

TEST(WithTimeout, ValueInTimeOrTimeoutError) {
    EXPECT_EQ(await(withTimeout(slow(1ms, "fast"), 2s)), "fast");
    bool finished = false;
    EXPECT_THROW(await(withTimeout(flagWhenDone(100ms, finished), 10ms)), TimeoutError);
    EXPECT_FALSE(finished);
    // The task itself runs on to its end; its late result is dropped.
    EXPECT_TRUE(test::processUntil([&] { return finished; }));
}

// Counts the timers deleted from the event loop rather than at once.
class LateTimerDeletions : public QObject {
public:
    LateTimerDeletions() { QCoreApplication::instance()->installEventFilter(this); }
    ~LateTimerDeletions() override { QCoreApplication::instance()->removeEventFilter(this); }
    int count = 0;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::DeferredDelete && qobject_cast<QTimer*>(watched))
            ++count;
        return false;
    }
};

// Every host call runs under a time limit, several of them on each poll of an idle app. One
// answered in time drops its timer at once: deleting it from the event loop would take one more
// trip through it per call. A timer that fired is the one whose signal resumed the caller, and
// only that one waits for the event loop.
TEST(WithTimeout, AnAnswerInTimeDropsItsTimerAtOnce) {
    LateTimerDeletions deletions;
    EXPECT_EQ(await(withTimeout(slow(1ms, "fast"), 2s)), "fast");
    test::drainEvents();
    EXPECT_EQ(deletions.count, 0);

    bool finished = false;
    EXPECT_THROW(await(withTimeout(flagWhenDone(100ms, finished), 10ms)), TimeoutError);
    test::drainEvents();
    EXPECT_EQ(deletions.count, 1);
    EXPECT_TRUE(test::processUntil([&] { return finished; }));
}

QCoro::Task<int> takeBoxed(Completer<std::unique_ptr<int>> completer) {
    const std::unique_ptr<int> value = co_await completer.take();
    co_return *value;
}

QCoro::Task<std::unique_ptr<int>> boxedLater(int value) {
    co_await QCoro::sleepFor(1ms);
    co_return std::make_unique<int>(value);
}

// Results that cannot be copied at all stand for the large ones that must not be: they reach
// their one consumer by moves only.
TEST(Completer, TakenResultsAreMovedNotCopied) {
    Completer<std::unique_ptr<int>> completer;
    auto taken = takeBoxed(completer);
    completer.complete(std::make_unique<int>(5));
    EXPECT_EQ(await(std::move(taken)), 5);

    const std::unique_ptr<int> timed = await(withTimeout(boxedLater(6), 2s));
    ASSERT_TRUE(timed);
    EXPECT_EQ(*timed, 6);
}

TEST(WithTimeout, FailureOfTheTaskPassesThrough) {
    auto failing = []() -> QCoro::Task<int> {
        co_await QCoro::sleepFor(1ms);
        throw NetworkError("reset");
    };
    EXPECT_THROW(await(withTimeout(failing(), 2s)), NetworkError);
}

TEST(SerialChain, RunsInCallOrderAndAFailureDoesNotBlockTheNext) {
    SerialChain chain;
    std::vector<std::string> log;
    auto step = [&](std::string name, std::chrono::milliseconds delay, bool fail) {
        return chain.run([&log, name, delay, fail]() -> QCoro::Task<void> {
            log.push_back(name + " start");
            co_await QCoro::sleepFor(delay);
            log.push_back(name + " end");
            if (fail)
                throw std::runtime_error(name);
        });
    };
    bool firstFailed = false;
    bool thirdDone = false;
    step("a", 30ms, true).then([] {}, [&](const std::exception&) { firstFailed = true; });
    step("b", 1ms, false);
    step("c", 1ms, false).then([&] { thirdDone = true; });
    ASSERT_TRUE(test::processUntil([&] { return thirdDone; }));
    EXPECT_TRUE(firstFailed);
    EXPECT_EQ(log, (std::vector<std::string>{"a start", "a end", "b start", "b end", "c start",
                                             "c end"}));
}

} // namespace
} // namespace lumivane
