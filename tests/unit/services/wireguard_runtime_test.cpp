#include "support/wireguard_fixture.h"

namespace lumivane {
namespace {

using namespace std::chrono_literals;
using test::await;
using test::processUntil;

class WireGuardRuntimeTest : public test::WireGuardFixture {};

QCoro::Task<void> nothingMore() {
    co_return;
}

std::string failureText(QCoro::Task<void> task) {
    try {
        await(std::move(task));
    } catch (const std::exception& e) {
        return e.what();
    }
    return "(no failure)";
}

TEST_F(WireGuardRuntimeTest, NewerConnectSupersedesAnOlderOneAndAStaleEpochFailsAtOnce) {
    auto& wg = makeRuntime();
    EXPECT_EQ(failureText(wg.connect(configuration(), false, nullptr, wg.actionEpoch() - 1,
                                     "local:x", false)),
              "Подключение отменено.");
    EXPECT_EQ(vpn.count("wireguardDisconnect"), 0); // nothing was stopped

    vpn.hold("status"); // the first connect waits on the VLESS state
    std::string first;
    bool secondDone = false;
    connectLocal().then([] {}, [&](const std::exception& e) { first = e.what(); });
    connectLocal().then([&] { secondDone = true; });
    ASSERT_TRUE(processUntil([&] { return vpn.count("status") == 1; }));
    EXPECT_TRUE(wg.busy());
    vpn.release("status");
    ASSERT_TRUE(processUntil([&] { return secondDone && !first.empty(); }));
    EXPECT_EQ(first, "Подключение отменено.");
    EXPECT_EQ(vpn.count("wireguardConnect"), 1);
    EXPECT_EQ(wg.activeProfileId(), "local:" + configuration().identity());
    EXPECT_EQ(stored("wireguard-origin-v1")->value("origin", ""), "local");
}

TEST_F(WireGuardRuntimeTest, VlessConnectStopsWireGuardFirst) {
    auto& wg = makeRuntime();
    await(connectLocal());
    std::vector<std::string> seen;
    await(wg.connectXray([&]() -> QCoro::Task<void> {
        seen = vpn.methods();
        co_return;
    }));
    ASSERT_FALSE(seen.empty());
    EXPECT_EQ(seen.back(), "wireguardDisconnect");
    EXPECT_FALSE(wg.holdsConnection());
    EXPECT_FALSE(store.value("wireguard-origin-v1"));
}

TEST_F(WireGuardRuntimeTest, VlessThatWillNotGoDownFailsTheConnectAndLeavesNothingStarted) {
    vpn.reply("status", Json{{"state", "connected"}});
    auto& wg = makeRuntime();
    EXPECT_EQ(failureText(connectLocal()), "Предыдущее подключение ещё отключается.");
    EXPECT_EQ(vpn.count("disconnect"), 1);
    EXPECT_EQ(vpn.count("wireguardConnect"), 0);
    EXPECT_FALSE(wg.holdsConnection());
}

// Every host call of a transition has a time limit: a host that never answers a stop must not
// keep the queue, and with it the VLESS button and the tray, blocked for good.
TEST_F(WireGuardRuntimeTest, UnansweredHostCallsEndTheirTransition) {
    struct Case {
        const char* name;
        const char* held;
        std::function<QCoro::Task<void>()> action;
    };
    const Case cases[] = {
        {"stop", "wireguardDisconnect", [&] { return runtime->stop(api.get()); }},
        {"VLESS connect", "wireguardDisconnect",
         [&] { return runtime->connectXray([] { return nothingMore(); }); }},
        {"WireGuard connect", "wireguardConnect", [&] { return connectLocal(); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        makeRuntime();
        vpn.hold(c.held);
        bool failed = false;
        c.action().then([] {}, [&](const std::exception&) { failed = true; });
        ASSERT_TRUE(processUntil([&] { return failed; }, 4s));
        EXPECT_FALSE(runtime->busy());
        vpn.release(c.held);
        processUntil([&] { return !runtime->busy(); });
    }
}

TEST_F(WireGuardRuntimeTest, StatusWithoutAnAnswerIsDisconnected) {
    auto& wg = makeRuntime();
    vpn.reply("wireguardStatus", nullptr);
    EXPECT_EQ(await(wg.status()), (Json{{"state", "disconnected"}}));
    vpn.reply("wireguardStatus", Json{{"state", "blocked"}, {"error", "x"}});
    EXPECT_EQ(await(wg.status())["state"], "blocked");
}

TEST_F(WireGuardRuntimeTest, UpkeepRunsOnceIn15SecondsAndAtOnceAfterRestore) {
    signIn();
    auto& wg = makeRuntime();
    await(connectAccount("7"));
    ASSERT_TRUE(settled());
    const int before = vpn.count("wireguardBindingStatus");
    await(wg.maintain(api.get()));
    await(wg.maintain(api.get()));
    EXPECT_EQ(vpn.count("wireguardBindingStatus"), before + 1);
    clock += 15s;
    await(wg.maintain(api.get()));
    EXPECT_EQ(vpn.count("wireguardBindingStatus"), before + 2);
    // The host's copy carries the current token.
    const auto& last = vpn.calls().back();
    ASSERT_EQ(last.method, "wireguardBinding");
    EXPECT_EQ(last.arguments["token"], (*api->session())["access_token"]);
    EXPECT_EQ(last.arguments["slot"], "7");
    await(wg.restore());
    await(wg.maintain(api.get()));
    EXPECT_EQ(vpn.count("wireguardBindingStatus"), before + 3);
}

// The home screen's poll asks for upkeep every few seconds for as long as the app runs. Only
// an account tunnel has any: otherwise no transition starts, so `busy` (which disables the VLESS
// button and the tray's commands, and redraws whatever shows them) never flickers at idle.
TEST_F(WireGuardRuntimeTest, UpkeepWithoutAnAccountTunnelLeavesBusyAlone) {
    struct Case {
        const char* name;
        bool local;
    };
    signIn();
    for (const Case c : {Case{"no tunnel", false}, Case{"a hand-added tunnel", true}}) {
        SCOPED_TRACE(c.name);
        auto& wg = makeRuntime();
        if (c.local)
            await(connectLocal());
        ASSERT_TRUE(settled());
        int changes = 0;
        QObject::connect(&wg, &WireGuardRuntime::changed, [&] { ++changes; });
        const int before = vpn.count("wireguardBindingStatus");
        for (int i = 0; i < 3; ++i) {
            clock += 15s;
            await(wg.maintain(api.get()));
        }
        EXPECT_EQ(changes, 0);
        EXPECT_EQ(vpn.count("wireguardBindingStatus"), before);
        runtime.reset();
    }
}

// A receipt marked "stopped" (the host stopped the tunnel at quit and sent its own release):
// the next upkeep after a restart stops the app's side, releases again and cleans every record.
TEST_F(WireGuardRuntimeTest, RestoreAfterAStoppedReceiptCleansTheRecords) {
    signIn();
    makeRuntime();
    await(connectAccount("7"));
    ASSERT_TRUE(settled());
    ASSERT_TRUE(stored(bindingKey));
    vpn.reply("wireguardBindingStatus", Json{{"stopped", true}});
    runtime.reset();

    auto& wg = makeRuntime();
    EXPECT_TRUE(wg.accountOrigin());
    await(wg.maintain(api.get()));
    ASSERT_TRUE(settled());
    EXPECT_FALSE(store.value("wireguard-origin-v1"));
    EXPECT_FALSE(store.value(bindingKey));
    EXPECT_FALSE(store.value(claimKey));
    EXPECT_FALSE(backend.wireGuardHolder(email, "7"));
    EXPECT_EQ(vpn.calls().back().arguments, (Json{{"clear", true}}));
}

// On Linux the tunnel ends with the host process: an account tunnel found down by two upkeeps
// 15 seconds apart, with nothing else going on, is stopped and its slot released.
TEST_F(WireGuardRuntimeTest, AccountTunnelThatWentDownByItselfReleasesItsSlot) {
    signIn();
    auto& wg = makeRuntime();
    await(connectAccount("7"));
    ASSERT_TRUE(settled());
    ASSERT_EQ(backend.wireGuardHolder(email, "7"), deviceId());
    vpn.reply("wireguardStatus", Json{{"state", "disconnected"}});
    clock += 15s;
    await(wg.maintain(api.get()));
    EXPECT_TRUE(wg.holdsConnection()); // one reading may be a tunnel still starting
    clock += 15s;
    await(wg.maintain(api.get()));
    ASSERT_TRUE(settled());
    EXPECT_FALSE(wg.holdsConnection());
    EXPECT_FALSE(backend.wireGuardHolder(email, "7"));
    EXPECT_FALSE(store.value(bindingKey));
}

TEST_F(WireGuardRuntimeTest, TunnelUpAgainBetweenUpkeepsIsLeftRunning) {
    signIn();
    auto& wg = makeRuntime();
    await(connectAccount("7"));
    ASSERT_TRUE(settled());
    vpn.reply("wireguardStatus", Json{{"state", "disconnected"}});
    clock += 15s;
    await(wg.maintain(api.get()));
    vpn.reply("wireguardStatus", Json{{"state", "connected"}});
    clock += 15s;
    await(wg.maintain(api.get()));
    vpn.reply("wireguardStatus", Json{{"state", "disconnected"}});
    clock += 15s;
    await(wg.maintain(api.get()));
    EXPECT_TRUE(wg.holdsConnection());
    EXPECT_EQ(backend.wireGuardHolder(email, "7"), deviceId());
}

// Each stored record is read on its own: a damaged binding or claim becomes a binding that asks
// the service what this device holds and releases it, and is written back readable.
TEST_F(WireGuardRuntimeTest, DamagedRecordsBecomeABindingToDiscoverAndRelease) {
    for (const char* damaged : {bindingKey, claimKey}) {
        SCOPED_TRACE(damaged);
        store = platform::MemorySecureStore();
        signIn();
        backend.holdWireGuardSlot(email, "7", deviceId());
        store.set(QString::fromLatin1(damaged), QStringLiteral("{\"owner\": "));
        store.set(QStringLiteral("wireguard-origin-v1"), QStringLiteral("{\"origin\":\"local\"}"));
        auto& wg = makeRuntime();
        EXPECT_EQ(wg.activeProfileId(), std::nullopt);
        EXPECT_TRUE(wg.holdsConnection()); // the good record was still read
        ASSERT_TRUE(wg.binding());
        EXPECT_EQ(wg.binding()->value("discover", false), true);
        await(wg.maintain(api.get()));
        ASSERT_TRUE(settled());
        EXPECT_FALSE(backend.wireGuardHolder(email, "7"));
        EXPECT_FALSE(store.value(claimKey));
        EXPECT_FALSE(store.value(bindingKey));
        EXPECT_TRUE(store.log().contains(QStringLiteral("write wireguard-bindings-v2")));
        runtime.reset();
    }
}

} // namespace
} // namespace lumivane
