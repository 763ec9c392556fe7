/*
 * Tests ServerLatency against a probe the fixture answers by hand. Every probe call is stored with
 * a Completer whose task the measurement awaits, so each test decides when and how the host
 * replies. measure() starts a measurement through track(), which sets a shared flag when that
 * caller is released. The default limits give a 2 s bound per measurement and 4 at once. Cases
 * cover queueing order, deduplication by saved form, reply parsing, timeouts, retain, dispose and
 * listener calls.
 */
#include "common/errors.h"
#include "services/server_latency.h"
#include "support/await.h"

#include <gtest/gtest.h>

#include <deque>
#include <memory>
#include <string>
#include <vector>

namespace lumivane {
namespace {

using namespace std::chrono_literals;
using test::await;

// Distinct hosts give distinct links and names, hence distinct servers. The port defaults to 443.
Node server(const std::string& host, int port = 443) {
    return Node("vless://b831381d-6324-4d53-ad4f-8cda48b30811@" + host + ":" +
                    std::to_string(port) + "?security=tls&type=tcp#" + host,
                host);
}

// Completes a task's waiters on a flag, so tests can see when each caller was let go.
QCoro::Task<void> track(QCoro::Task<void> task, std::shared_ptr<bool> done) {
    // Sets the flag only once the awaited task has finished. The flag is shared so it outlives
    // this coroutine.
    co_await std::move(task);
    *done = true;
}

// A host whose "measureLatency" replies the test gives by hand.
class ServerLatencyTest : public ::testing::Test {
protected:
    // The arguments one probe call received and the reply the test completes for it.
    struct Call {
        Json arguments;
        Completer<Json> reply;
    };

    // Replies the test left unanswered would keep their waiting attempts alive forever.
    ~ServerLatencyTest() override {
        // Destroys ServerLatency first, then answers every recorded call as not direct so no
        // waiting coroutine is left suspended.
        latency.reset();
        for (Call& call : calls)
            call.reply.complete(Json{{"direct", false}});
    }

    ServerLatency::Probe probe() {
        // Records the call and hands back the task of its reply.
        return [this](Json arguments) {
            calls.push_back(Call{arguments, {}});
            return calls.back().reply.task();
        };
    }

    std::shared_ptr<bool> measure(const Node& node) {
        auto done = std::make_shared<bool>(false);
        track(latency->measure(node), done);
        return done;
    }

    // Finds the first call sent for host, and throws if there is none.
    Call& callFor(const std::string& host) {
        for (Call& call : calls)
            if (call.arguments["host"] == host)
                return call;
        throw std::runtime_error("no call for " + host);
    }

    // A deque: replies resume measurements that add calls while a test holds one.
    std::deque<Call> calls;
    // By default each measurement gets up to 2 s and at most four run at once.
    std::unique_ptr<ServerLatency> latency =
        std::make_unique<ServerLatency>(probe(), ServerLatencyLimits{2s, 4});
};

// Six servers with room for four: two wait in a queue, and a queued server still counts as being
// measured.
TEST_F(ServerLatencyTest, RunsAtMostFourInArrivalOrder) {
    std::vector<std::shared_ptr<bool>> done;
    for (const char* host : {"a", "b", "c", "d", "e", "f"})
        done.push_back(measure(server(host)));

    ASSERT_EQ(calls.size(), 4U);
    EXPECT_EQ(latency->running(), 4);
    EXPECT_TRUE(latency->measuring(server("f")));
    EXPECT_EQ(calls[0].arguments, (Json{{"host", "a"}, {"port", 443}}));

    // Ending b lets the next one in arrival order, e, start at once, so four still run. Only b's
    // caller is released.
    callFor("b").reply.complete(Json{{"direct", false}});
    ASSERT_EQ(calls.size(), 5U);
    EXPECT_EQ(calls[4].arguments["host"], "e");
    EXPECT_TRUE(*done[1]);
    EXPECT_FALSE(*done[0]);
    EXPECT_EQ(latency->running(), 4);
}

// A second request for a server already being measured shares its one probe call and result.
TEST_F(ServerLatencyTest, SameServerTwiceIsMeasuredOnce) {
    const auto first = measure(server("a"));
    const auto second = measure(server("a"));
    ASSERT_EQ(calls.size(), 1U);

    calls[0].reply.complete(Json{{"direct", true}, {"milliseconds", 12}});

    EXPECT_TRUE(*first);
    EXPECT_TRUE(*second);
    EXPECT_EQ(latency->result(server("a")), LatencyResult{12});
    EXPECT_FALSE(latency->measuring(server("a")));
}

// The link, the name and the stored outbound together tell servers apart, wherever one text
// ends and the next begins.
TEST_F(ServerLatencyTest, ServersDifferingAnywhereInTheirSavedFormAreMeasuredApart) {
    const std::string uri =
        "vless://b831381d-6324-4d53-ad4f-8cda48b30811@a:443?security=tls&type=tcp#";
    const Json outbound = Node(uri + "a", "b").outbound();
    // The second and third nodes match the first in concatenated text, with the split placed
    // elsewhere. The fourth adds an outbound, and only the last repeats the first exactly, giving
    // four calls.
    const Node nodes[] = {Node(uri + "a", "b"), Node(uri + "ab", ""), Node(uri, "ab"),
                          Node(uri + "a", "b", outbound), Node(uri + "a", "b")};
    for (const auto& node : nodes)
        measure(node);
    EXPECT_EQ(calls.size(), 4U);
}

// Only a direct flag set to true together with a non-negative integer time yields a time. Every
// other shape gives a result without one.
TEST_F(ServerLatencyTest, RepliesBecomeResults) {
    const struct {
        const char* what;
        Json reply;
        std::optional<std::int64_t> milliseconds;
    } cases[] = {
        {"direct time", Json{{"direct", true}, {"milliseconds", 35}}, 35},
        {"zero", Json{{"direct", true}, {"milliseconds", 0}}, 0},
        {"not direct", Json{{"direct", false}}, std::nullopt},
        {"not direct with a time", Json{{"direct", false}, {"milliseconds", 5}}, std::nullopt},
        {"negative", Json{{"direct", true}, {"milliseconds", -1}}, std::nullopt},
        {"fractional", Json{{"direct", true}, {"milliseconds", 1.5}}, std::nullopt},
        {"no time", Json{{"direct", true}}, std::nullopt},
        {"direct as text", Json{{"direct", "true"}, {"milliseconds", 5}}, std::nullopt},
        {"not a map", Json::array({true, 5}), std::nullopt},
        {"null", Json(), std::nullopt},
    };
    // Gives each case its own host so none is merged with an earlier measurement.
    int index = 0;
    for (const auto& c : cases) {
        const Node node = server("case" + std::to_string(index++));
        measure(node);
        calls.back().reply.complete(c.reply);
        EXPECT_EQ(latency->result(node), LatencyResult{c.milliseconds}) << c.what;
    }
}

// A failed probe still ends the measurement and releases its caller, with a result that has no
// time.
TEST_F(ServerLatencyTest, ErrorReplyGivesNoDirectTime) {
    const auto done = measure(server("a"));
    calls[0].reply.fail(ChannelError("lumivane", "broken"));
    EXPECT_TRUE(*done);
    EXPECT_EQ(latency->result(server("a")), LatencyResult{});
}

// With a 100 ms bound the measurement ends on its own. The reply arriving later does not replace
// the empty result.
TEST_F(ServerLatencyTest, SlowHostRunsIntoTheBoundAndItsLateReplyIsIgnored) {
    latency = std::make_unique<ServerLatency>(probe(), ServerLatencyLimits{100ms, 4});
    const auto done = measure(server("a"));
    ASSERT_TRUE(test::processUntil([&] { return *done; }, 2s));
    EXPECT_EQ(latency->result(server("a")), LatencyResult{});

    calls[0].reply.complete(Json{{"direct", true}, {"milliseconds", 5000}});
    EXPECT_EQ(latency->result(server("a")), LatencyResult{});
}

// Nodes lacking a usable address or port, or with a link that cannot be read, finish at once with
// an empty result and no probe call.
TEST_F(ServerLatencyTest, ServerWithoutAddressNeverReachesTheHost) {
    const Json noVnext{{"protocol", "vless"}, {"settings", Json::object()}};
    const Json zeroPort{
        {"protocol", "vless"},
        {"settings", {{"vnext", Json::array({Json{{"address", "a.example"}, {"port", 0}}})}}}};
    const Json emptyAddress{
        {"protocol", "vless"},
        {"settings", {{"vnext", Json::array({Json{{"address", ""}, {"port", 443}}})}}}};
    for (const Node& node :
         {Node("vless://x", "no vnext", noVnext), Node("vless://x", "zero port", zeroPort),
          Node("vless://x", "empty address", emptyAddress),
          Node("vless://unreadable", "unreadable link")}) {
        const auto done = measure(node);
        EXPECT_TRUE(*done) << node.name();
        EXPECT_EQ(latency->result(node), LatencyResult{}) << node.name();
    }
    EXPECT_TRUE(calls.empty());
}

TEST_F(ServerLatencyTest, RetainDropsOldResultsStopsAndSkipsOthers) {
    // One measurement at a time, so "running" is in progress and "queued" waits when retain is
    // called.
    latency = std::make_unique<ServerLatency>(probe(), ServerLatencyLimits{2s, 1});
    measure(server("kept"));
    calls[0].reply.complete(Json{{"direct", true}, {"milliseconds", 7}});
    measure(server("old"));
    measure(server("running"));
    const auto queued = measure(server("queued"));
    ASSERT_EQ(calls.size(), 2U);
    // Answering "old" starts "running", the third call, and leaves "queued" waiting.
    calls[1].reply.complete(Json{{"direct", true}, {"milliseconds", 9}});
    ASSERT_EQ(calls.size(), 3U);

    // The saved list keeps what its subscriptions hold, across all of them.
    latency->retain(
        std::vector<Subscription>{Subscription("a", "A", std::nullopt, false, {server("kept")}),
                                  Subscription("b", "B", std::nullopt, false, {server("fresh")})});

    EXPECT_EQ(latency->result(server("kept")), LatencyResult{7});
    // No entry at all (nullopt), unlike an empty result, means the server was dropped.
    EXPECT_EQ(latency->result(server("old")), std::nullopt);
    // The running one was stopped without a result, the queued one skipped without asking.
    EXPECT_EQ(latency->result(server("running")), std::nullopt);
    EXPECT_TRUE(*queued);
    EXPECT_EQ(calls.size(), 3U);
    EXPECT_EQ(latency->running(), 0);

    // A server that was saved again is measured as usual.
    measure(server("fresh"));
    ASSERT_EQ(calls.size(), 4U);
    calls[3].reply.complete(Json{{"direct", true}, {"milliseconds", 3}});
    EXPECT_EQ(latency->result(server("fresh")), LatencyResult{3});

    // A list changed again drops what left it.
    latency->retain(
        std::vector<Subscription>{Subscription("b", "B", std::nullopt, false, {server("fresh")})});
    EXPECT_EQ(latency->result(server("fresh")), LatencyResult{3});
    EXPECT_EQ(latency->result(server("kept")), std::nullopt);
}

// Five servers: four running and one queued. Dispose releases all five callers without notifying
// the listener.
TEST_F(ServerLatencyTest, DisposeCompletesEveryWaiter) {
    int told = 0;
    latency->setListener([&] { ++told; });
    std::vector<std::shared_ptr<bool>> done;
    for (const char* host : {"a", "b", "c", "d", "e"})
        done.push_back(measure(server(host)));
    const int toldBefore = told;

    latency->dispose();

    for (const auto& flag : done)
        EXPECT_TRUE(*flag);
    EXPECT_EQ(told, toldBefore);
    EXPECT_EQ(latency->running(), 0);
    EXPECT_FALSE(latency->measuring(server("e")));
    // Late replies and new requests change nothing.
    calls[0].reply.complete(Json{{"direct", true}, {"milliseconds", 1}});
    EXPECT_EQ(latency->result(server("a")), std::nullopt);
    EXPECT_TRUE(*measure(server("f")));
    EXPECT_EQ(calls.size(), 4U);
}

// The listener is told when a new server is queued, not for a duplicate request, and again when it
// ends.
TEST_F(ServerLatencyTest, ListenerHearsQueueingAndEachEnd) {
    int told = 0;
    latency->setListener([&] { ++told; });
    measure(server("a"));
    EXPECT_EQ(told, 1);
    measure(server("a"));
    EXPECT_EQ(told, 1);
    calls[0].reply.complete(Json{{"direct", false}});
    EXPECT_EQ(told, 2);
}

// The repeated "a" is measured once. measureAll ends only after both distinct servers have
// replied.
TEST_F(ServerLatencyTest, MeasureAllWaitsForEveryDistinctServer) {
    const auto finished = std::make_shared<bool>(false);
    track(latency->measureAll({server("a"), server("b"), server("a")}), finished);
    ASSERT_EQ(calls.size(), 2U);
    calls[0].reply.complete(Json{{"direct", false}});
    EXPECT_FALSE(*finished);
    calls[1].reply.complete(Json{{"direct", true}, {"milliseconds", 4}});
    EXPECT_TRUE(*finished);
}

} // namespace
} // namespace lumivane
