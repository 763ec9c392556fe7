/*
 * Tests the per-server latency board of HomeState. The fixture saves one subscription "s1" with
 * servers a.example and b.example and makes measureLatency answer a direct 0 ms. Holding and
 * releasing the calls lets tests see the board while measurements run. The tests cover the card
 * button, selecting a server, pruning on save and dispose.
 */
#include "support/home_fixture.h"

#include <string>

namespace lumivane {
namespace {

using test::await;
using test::processUntil;

// Host and name are the same, so a node rebuilt with the same host is the same board key as the
// saved one.
Node server(const std::string& host) {
    return Node("vless://b831381d-6324-4d53-ad4f-8cda48b30811@" + host +
                    ":443?security=tls&type=tcp#" + host,
                host);
}

class HomeLatency : public test::HomeFixture {
protected:
    HomeLatency() {
        const Json list = Json::array({Subscription("s1", "Первая", std::nullopt, false,
                                                    {server("a.example"), server("b.example")})
                                           .toJson()});
        store.set("subscriptions", QString::fromStdString(list.dump()));
        // 0 ms is the value the card label shows as "<1 мс".
        vpn.reply("measureLatency", Json{{"direct", true}, {"milliseconds", 0}});
    }
};

TEST_F(HomeLatency, CardButtonMeasuresEveryServerAndShowsTheResults) {
    auto& home = start();
    const Subscription subscription = home.library().subscriptions().front();
    // Held replies stay pending until released, so the measuring flags can be checked in between.
    vpn.hold("measureLatency");
    int redraws = 0;
    QObject::connect(&home.latency(), &LatencyBoard::changed, &home, [&] { ++redraws; });

    auto measuring = home.measureSubscription(subscription);
    // Two calls, one per server of the subscription.
    ASSERT_TRUE(processUntil([&] { return vpn.count("measureLatency") == 2; }));
    EXPECT_TRUE(home.latency().measuring(subscription));
    EXPECT_TRUE(home.latency().state(server("a.example")).measuring);
    // A second press while measuring asks nothing more.
    await(home.measureSubscription(subscription));
    EXPECT_EQ(vpn.count("measureLatency"), 2);

    vpn.release("measureLatency");
    await(std::move(measuring));

    EXPECT_FALSE(home.latency().measuring(subscription));
    const LatencyState shown = home.latency().state(server("b.example"));
    EXPECT_FALSE(shown.measuring);
    ASSERT_TRUE(shown.result.has_value());
    // result is an optional of optional: the outer is set when the measurement finished, the inner
    // holds 0 ms here.
    EXPECT_EQ(*shown.result, std::optional<std::int64_t>(0));
    EXPECT_EQ(latencyLabel(shown)->text, "<1 мс");
    // Counts changed signals over the whole run: the test requires at least three redraws.
    EXPECT_GE(redraws, 3);
    // Host and port come from the node's URI; b.example is the last one measured.
    EXPECT_EQ(vpn.calls().back().arguments, (Json{{"host", "b.example"}, {"port", 443}}));
}

TEST_F(HomeLatency, ChoosingAServerMeasuresIt) {
    auto& home = start();
    // An indirect answer without milliseconds still gives a result, which the label shows as "—".
    vpn.reply("measureLatency", Json{{"direct", false}});
    await(home.selectServer(0, 1));
    ASSERT_TRUE(
        processUntil([&] { return home.latency().state(server("b.example")).result.has_value(); }));
    EXPECT_EQ(latencyLabel(home.latency().state(server("b.example")))->text, "—");
    EXPECT_EQ(vpn.count("measureLatency"), 1);
}

// After replacing a.example with c.example, persist drops a.example's result, keeps b.example's
// and measures nothing new.
TEST_F(HomeLatency, SavingDropsResultsOfServersNoLongerSaved) {
    auto& home = start();
    await(home.measureSubscription(home.library().subscriptions().front()));
    ASSERT_TRUE(home.latency().state(server("a.example")).result);

    home.replaceSubscription(0, Subscription("s1", "Первая", std::nullopt, false,
                                             {server("c.example"), server("b.example")}));
    await(home.persist());
    EXPECT_FALSE(home.latency().state(server("a.example")).result);
    EXPECT_TRUE(home.latency().state(server("b.example")).result);
    EXPECT_FALSE(home.latency().state(server("c.example")).result);
}

// Dispose while replies are held must still finish the waiting button and clear the measuring
// flag. The held replies are released afterwards.
TEST_F(HomeLatency, DisposeLetsAWaitingButtonFinish) {
    auto& home = start();
    vpn.hold("measureLatency");
    auto measuring = home.measureSubscription(home.library().subscriptions().front());
    ASSERT_TRUE(processUntil([&] { return vpn.count("measureLatency") == 2; }));

    home.dispose();

    await(std::move(measuring));
    EXPECT_FALSE(home.latency().state(server("a.example")).measuring);
    vpn.release("measureLatency");
}

} // namespace
} // namespace lumivane
