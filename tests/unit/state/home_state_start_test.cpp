/*
 * Tests how the home state starts up. It restores subscriptions, the server selection, the kill
 * switch and data consent from the secure store, then queries the host channel in a fixed order.
 * An unreadable or refused value is reported and costs only itself, and `persist` writes the state
 * back. Each test seeds `store` and the scripted host `vpn` before calling `start()`. Several
 * tests call `start()` more than once in one body, and each call reads the store as it stands at
 * that moment. The last tests drive creation by hand with `create().initState()` and hold host
 * replies to check pause and resume, `dispose` and deletion in the middle of start-up.
 */
#include "support/home_fixture.h"

#include <QDir>

#include <gtest/gtest.h>

namespace lumivane {
namespace {

using test::ScriptedHost;

// The exact error text expected whenever any saved value cannot be read or parsed. The
// damaged-file tests match it only as a prefix, because the copy's path is appended.
constexpr const char* savedMessage = "Не удалось прочитать сохранённые настройки";
// The error text expected when `configureProtection` fails. Start-up still makes every later host
// query.
constexpr const char* protectionMessage = "Не удалось применить настройки защиты VPN. Проверьте "
                                          "настройки Lumivane и повторите подключение.";

// Two subscriptions with 2 and 3 nodes. Every node name is unique within its subscription, so a
// saved selection can fall back to matching by name. For example, "E" is index 2 of s2.
const char* twoSubscriptions = R"([
  {"id":"s1","name":"Первая","url":null,"lumivane":false,
   "nodes":[{"uri":"vless://a","name":"A"},{"uri":"vless://b","name":"B"}],"usage":{},"accessState":null},
  {"id":"s2","name":"Вторая","url":"https://example.org/sub","lumivane":false,
   "nodes":[{"uri":"vless://c","name":"C"},{"uri":"vless://d","name":"D"},{"uri":"vless://e","name":"E"}],
   "usage":{},"accessState":null}
])";

// Fixture that adds `methodsSince`. It lets tests that start several times in one body check only
// the host calls made by the latest start.
class HomeStateStart : public test::HomeFixture {
protected:
    // The vpn-channel methods called since the call at `from`, in order.
    std::vector<std::string> methodsSince(std::size_t from) const {
        // When `from` is at or past the number of recorded calls, the loop never runs and the
        // result is empty.
        std::vector<std::string> methods;
        for (auto i = from; i < vpn.calls().size(); ++i)
            methods.push_back(vpn.calls()[i].method);
        return methods;
    }
};

// With an empty store, no error is shown and the host sees eight calls, with `wireguardStatus`
// asked twice. `configureProtection` is first and gets the default kill switch, false.
TEST_F(HomeStateStart, EmptyStoreStartsCleanAndStillConfiguresProtection) {
    const auto& home = start();
    EXPECT_TRUE(home.library().subscriptions().empty());
    EXPECT_EQ(home.library().current(), nullptr);
    EXPECT_FALSE(home.connection().killSwitch());
    EXPECT_FALSE(home.connection().dataConsent());
    EXPECT_TRUE(home.directDistribution());
    EXPECT_FALSE(home.messages().errorText());
    EXPECT_EQ(vpn.methods(),
              (std::vector<std::string>{"configureProtection", "isDirectDistribution",
                                        "wireguardStatus", "status", "isTv", "wireguardStatus",
                                        "distributionInfo", "wireguardPermissionStatus"}));
    // `front()` is the `configureProtection` call, so its argument is the kill switch as read from
    // the store.
    EXPECT_EQ(vpn.calls().front().arguments, (Json{{"killSwitch", false}}));
}

TEST_F(HomeStateStart, RestoresSubscriptionsAndTheSavedServer) {
    store.set("subscriptions", twoSubscriptions);
    store.set(
        "server-selection",
        R"({"subscriptionId":"s2","nodes":{"s1":{"uri":"vless://b","name":"B"},"s2":{"uri":"vless://x","name":"E"}}})");
    auto& home = start();
    ASSERT_EQ(home.library().subscriptions().size(), 2u);
    EXPECT_EQ(home.library().current()->id(), "s2");
    EXPECT_EQ(home.library().selectedNode(), 2); // found by its unique name "E"
    EXPECT_FALSE(home.messages().errorText());
    // Both remembered servers are kept, and saved again.
    test::await(home.persist());
    const Json saved = Json::parse(store.value("server-selection")->toStdString());
    // s1's remembered node is kept even though s1 is not the current subscription, so both entries
    // survive the round trip.
    EXPECT_EQ(saved["nodes"].size(), 2u);
}

// A selection that points nowhere is not an error. An unknown or non-string subscription id falls
// back to subscription 0. A known subscription with no usable node entry (no match, no entry, or
// null `nodes`) keeps the subscription and falls back to node 0.
TEST_F(HomeStateStart, SelectionThatNoLongerMatchesFallsBack) {
    struct Case {
        const char* name;
        const char* selection;
        int subscription;
        int node;
    };
    const Case cases[] = {
        {"unknown subscription id", R"({"subscriptionId":"gone","nodes":{}})", 0, 0},
        {"id of another type", R"({"subscriptionId":7,"nodes":{}})", 0, 0},
        {"server matching nothing",
         R"({"subscriptionId":"s2","nodes":{"s2":{"uri":"vless://zzz","name":"Z"}}})", 1, 0},
        {"no selection for the subscription",
         R"({"subscriptionId":"s2","nodes":{"s1":{"uri":"vless://b","name":"B"}}})", 1, 0},
        {"nodes null", R"({"subscriptionId":"s2","nodes":null})", 1, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        store.set("subscriptions", twoSubscriptions);
        store.set("server-selection", c.selection);
        const auto& home = start();
        EXPECT_EQ(home.library().selectedSubscription(), c.subscription);
        EXPECT_EQ(home.library().selectedNode(), c.node);
        EXPECT_FALSE(home.messages().errorText());
    }
}

TEST_F(HomeStateStart, ServerNameSharedByTwoServersIsNoMatch) {
    store.set("subscriptions", R"([{"id":"s","name":"n","nodes":[
        {"uri":"vless://1","name":"Same"},{"uri":"vless://2","name":"Other"},{"uri":"vless://3","name":"Same"}]}])");
    store.set("server-selection",
              R"({"subscriptionId":"s","nodes":{"s":{"uri":"vless://9","name":"Same"}}})");
    EXPECT_EQ(start().library().selectedNode(), 0);
}

// `hostQueries` is the full start-up call sequence. Damage to the saved values must not shorten or
// reorder it.
TEST_F(HomeStateStart, UnreadableSavedValuesAreReportedAndTheOthersStillRestored) {
    const auto hostQueries = std::vector<std::string>{
        "configureProtection", "isDirectDistribution", "wireguardStatus",          "status", "isTv",
        "wireguardStatus",     "distributionInfo",     "wireguardPermissionStatus"};
    struct Case {
        const char* name;
        const char* subscriptions;
        const char* selection;
        bool subscriptionsRestored;
    };
    // Any damage in the subscriptions value drops the whole list, including one bad entry beside a
    // sound one. Damage only in the selection keeps the list.
    const Case cases[] = {
        {"subscriptions not JSON", "[{", nullptr, false},
        {"subscriptions not a list", R"({"id":"s1"})", nullptr, false},
        {"one bad subscription", R"([{"id":"ok","name":"n","nodes":[]},{"id":1}])", nullptr, false},
        {"selection not JSON", twoSubscriptions, "{", true},
        {"selection a list", twoSubscriptions, "[]", true},
        {"selection nodes a list", twoSubscriptions, R"({"subscriptionId":"s1","nodes":[]})", true},
        {"selection with a bad node", twoSubscriptions,
         R"({"subscriptionId":"s1","nodes":{"s1":{"uri":5,"name":"A"}}})", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh store for each case, so writes and the log from the previous case's persist do
        // not leak into this one.
        store = platform::MemorySecureStore();
        store.set("subscriptions", c.subscriptions);
        if (c.selection)
            store.set("server-selection", c.selection);
        // The kill switch, consent and `isTv` are all set true so the test can see they still come
        // back despite the damaged value.
        store.set("kill", "true");
        store.set("vpn-data-consent", "v1");
        vpn.reply("isTv", true);
        // `vpn` keeps calls from earlier cases in the loop, so only calls after this index belong
        // to this start.
        const auto callsBefore = vpn.calls().size();
        auto& home = start();
        EXPECT_EQ(home.messages().errorText(), savedMessage);
        EXPECT_EQ(!home.library().subscriptions().empty(), c.subscriptionsRestored);
        // The other saved values and the host's answers do not depend on the damaged one.
        EXPECT_TRUE(home.connection().killSwitch());
        EXPECT_TRUE(home.connection().dataConsent());
        EXPECT_TRUE(home.isTv());
        ASSERT_EQ(methodsSince(callsBefore), hostQueries);
        // `configureProtection` receives the kill switch restored in this run, true, even though
        // another value was damaged.
        EXPECT_EQ(vpn.calls()[callsBefore].arguments, (Json{{"killSwitch", true}}));

        // An unreadable list is never written over in this run; a sound one is saved as usual.
        test::await(home.persist());
        // The unreadable text is left byte for byte as it was.
        if (!c.subscriptionsRestored) {
            EXPECT_EQ(store.value("subscriptions"), QString::fromUtf8(c.subscriptions));
        }
        // Both keys follow the same rule. When the list was unreadable, `persist` writes neither
        // the list nor the selection. When it was restored, both are written.
        EXPECT_EQ(store.log().contains("write subscriptions"), c.subscriptionsRestored);
        EXPECT_EQ(store.log().contains("write server-selection"), c.subscriptionsRestored);
    }
}

// A store that refuses one read (a locked keyring, say) costs only that value.
TEST_F(HomeStateStart, StoreThatRefusesAReadCostsOnlyThatValue) {
    // Each key is refused in turn. server-selection is never seeded, yet refusing its read still
    // reports `savedMessage`.
    for (const char* key : {"subscriptions", "server-selection", "kill", "vpn-data-consent"}) {
        SCOPED_TRACE(key);
        store = platform::MemorySecureStore();
        store.set("subscriptions", twoSubscriptions);
        store.set("kill", "true");
        store.set("vpn-data-consent", "v1");
        store.failReadsOf(key);
        const auto callsBefore = vpn.calls().size();
        const auto& home = start();
        EXPECT_EQ(home.messages().errorText(), savedMessage);
        EXPECT_EQ(home.library().subscriptions().size(),
                  key == std::string("subscriptions") ? 0u : 2u);
        EXPECT_EQ(home.connection().killSwitch(), key != std::string("kill"));
        EXPECT_EQ(home.connection().dataConsent(), key != std::string("vpn-data-consent"));
        // Protection is configured only with a setting that was read.
        auto expected = std::vector<std::string>{
            "isDirectDistribution", "wireguardStatus",          "status", "isTv", "wireguardStatus",
            "distributionInfo",     "wireguardPermissionStatus"};
        // `configureProtection` is skipped only when the kill switch itself could not be read. The
        // remaining seven queries always run in the same order.
        if (key != std::string("kill"))
            expected.insert(expected.begin(), "configureProtection");
        EXPECT_EQ(methodsSince(callsBefore), expected);
    }
}

TEST_F(HomeStateStart, ListUnreadableAtStartIsStillThereAfterARestart) {
    store.set("subscriptions", twoSubscriptions);
    store.set("server-selection", R"({"subscriptionId":"s2","nodes":{}})");
    // The saved list exists but cannot be read in this run, so the start shows an empty list.
    store.failReadsOf("subscriptions");
    auto& home = start();
    ASSERT_TRUE(home.library().subscriptions().empty());

    // What the person does in this run is not saved over the list, and the screen says so.
    test::await(home.add("vless://b831381d-6324-4d53-ad4f-8cda48b30811@x.example.org:443#X"));
    EXPECT_EQ(home.library().subscriptions().size(), 1u);
    EXPECT_EQ(home.messages().errorText(),
              "Не удалось прочитать сохранённые настройки. Изменения списка "
              "подписок не сохранятся до перезапуска.");
    test::await(home.setKillSwitch(true));
    // Only the kill switch write reaches the store. The in-memory list and selection are not
    // written over the saved ones.
    EXPECT_EQ(store.log(), QStringList{"write kill"});

    // The store can be read again at the next start.
    const auto kept = store.values();
    store = platform::MemorySecureStore();
    for (auto it = kept.begin(); it != kept.end(); ++it)
        store.set(it.key(), it.value());
    // The restart sees the original two subscriptions with s2 current, plus the kill switch
    // written during the previous run.
    const auto& restarted = start();
    ASSERT_EQ(restarted.library().subscriptions().size(), 2u);
    EXPECT_EQ(restarted.library().current()->id(), "s2");
    EXPECT_TRUE(restarted.connection().killSwitch());
    EXPECT_FALSE(restarted.messages().errorText());
}

// A saved list long enough to be read on a worker thread (hundreds of servers) comes back whole,
// and one damaged there is held as a short one is: reported, and not written over.
TEST_F(HomeStateStart, LongSavedListIsRestoredWholeOrHeldWhenDamaged) {
    // 1500 nodes, each with a long uri, make the dumped list exceed the size checked below.
    Json nodes = Json::array();
    for (int i = 0; i < 1500; ++i)
        nodes.push_back({{"uri", "vless://b831381d-6324-4d53-ad4f-8cda48b30811@s" +
                                     std::to_string(i) + ".example.org:443?security=tls#S"},
                         {"name", "Сервер " + std::to_string(i)}});
    const std::string whole = Json::array({{{"id", "long"},
                                            {"name", "Длинная"},
                                            {"url", nullptr},
                                            {"lumivane", false},
                                            {"nodes", nodes},
                                            {"usage", Json::object()},
                                            {"accessState", nullptr}}})
                                  .dump();
    // Guards the premise of the test: if the dump shrank below this size, the long-list path would
    // no longer be exercised.
    ASSERT_GT(whole.size(), 100'000u) << "the list is long enough for the worker thread";

    store.set("subscriptions", QString::fromStdString(whole));
    const auto& home = start();
    ASSERT_EQ(home.library().subscriptions().size(), 1u);
    const auto& restored = home.library().subscriptions().front().nodes();
    ASSERT_EQ(restored.size(), 1500u);
    EXPECT_EQ(restored.back().name(), "Сервер 1499");
    EXPECT_FALSE(home.messages().errorText());

    store = platform::MemorySecureStore();
    // Cutting the last character removes the array's closing bracket, so the text no longer
    // parses.
    store.set("subscriptions", QString::fromStdString(whole.substr(0, whole.size() - 1)));
    auto& damaged = start();
    EXPECT_TRUE(damaged.library().subscriptions().empty());
    EXPECT_EQ(damaged.messages().errorText(), savedMessage);
    // Even after an add in this run, the damaged long list is not written over.
    test::await(damaged.add("vless://b831381d-6324-4d53-ad4f-8cda48b30811@x.example.org:443#X"));
    EXPECT_FALSE(store.log().contains(QStringLiteral("write subscriptions")));
}

// A store that found its file damaged starts with what it could still read; the person is
// told, with where the damaged file's copy is.
TEST_F(HomeStateStart, DamagedStoreFileIsToldWithWhereItsCopyIs) {
    // The store reports where it kept a copy of the damaged file. The message must name that path.
    const std::string copy =
        "/home/u/.local/share/Lumivane/secure-store.json.damaged-20260101-1200";
    store.setDamagedCopy(QString::fromStdString(copy));
    store.set("subscriptions", twoSubscriptions);
    const auto& home = start();
    ASSERT_TRUE(home.messages().errorText());
    // `rfind(savedMessage, 0) == 0` checks that the error text begins with `savedMessage`.
    EXPECT_EQ(home.messages().errorText()->rfind(savedMessage, 0), 0u)
        << *home.messages().errorText();
    EXPECT_NE(home.messages().errorText()->find(copy), std::string::npos)
        << *home.messages().errorText();
    // What the store could still read is restored as usual.
    EXPECT_EQ(home.library().subscriptions().size(), 2u);
}

// A copy under the home folder is shown with `~` in place of the home path, preceded by a space.
// For example, `<home>/.local/store.json.damaged-1` is shown as ` ~/.local/store.json.damaged-1`.
TEST_F(HomeStateStart, DamagedStoreCopyInTheHomeFolderIsNamedFromTilde) {
    store.setDamagedCopy(QDir::homePath() + QStringLiteral("/.local/store.json.damaged-1"));
    const auto& home = start();
    ASSERT_TRUE(home.messages().errorText());
    EXPECT_NE(home.messages().errorText()->find(" ~/.local/store.json.damaged-1"),
              std::string::npos)
        << *home.messages().errorText();
}

// Only the exact strings "true" for the kill switch and "v1" for consent turn them on. Other case,
// a leading space, another version tag, "1" or an empty value all read as false, and none is
// reported as an error.
TEST_F(HomeStateStart, OnlyExactSettingValuesCount) {
    const std::tuple<const char*, const char*, bool, bool> cases[] = {
        {"true", "v1", true, true},      {"TRUE", "V1", false, false}, {"1", "v2", false, false},
        {" true", "true", false, false}, {"", "", false, false},
    };
    for (const auto& [kill, consent, killSwitch, dataConsent] : cases) {
        SCOPED_TRACE(std::string(kill) + " / " + consent);
        store.set("kill", kill);
        store.set("vpn-data-consent", consent);
        const auto& home = start();
        EXPECT_EQ(home.connection().killSwitch(), killSwitch);
        EXPECT_EQ(home.connection().dataConsent(), dataConsent);
        // The update check starts once the start-up is done, followed by the permission
        // reminder's check.
        ASSERT_GE(vpn.calls().size(), 2u);
        // The update check (`distributionInfo`) and then the permission check are the last two
        // calls of every start.
        EXPECT_EQ(vpn.calls()[vpn.calls().size() - 2].method, "distributionInfo");
        EXPECT_EQ(vpn.calls().back().method, "wireguardPermissionStatus");
        // Searching from the end finds this iteration's `configureProtection`, not one from an
        // earlier start in the loop.
        const auto protection =
            std::find_if(vpn.calls().rbegin(), vpn.calls().rend(),
                         [](const MethodCall& c) { return c.method == "configureProtection"; });
        EXPECT_EQ(protection->arguments, (Json{{"killSwitch", killSwitch}}));
    }
}

// The host rejects `configureProtection`. The error is reported, yet the call sequence is the same
// as on a clean start.
TEST_F(HomeStateStart, FailedProtectionIsReportedAndStartUpGoesOn) {
    vpn.fail("configureProtection", "lumivane", "нет профиля");
    const auto& home = start();
    EXPECT_EQ(home.messages().errorText(), protectionMessage);
    EXPECT_EQ(vpn.methods(),
              (std::vector<std::string>{"configureProtection", "isDirectDistribution",
                                        "wireguardStatus", "status", "isTv", "wireguardStatus",
                                        "distributionInfo", "wireguardPermissionStatus"}));
}

// The two host flags count only when the reply is JSON `true`. A null reply, a failure, a method
// the host does not implement, the string "true" and the number 1 all read as false, and none is
// reported.
TEST_F(HomeStateStart, HostFlagsReadAsFalseUnlessTheyAreTrue) {
    const std::vector<std::function<void(ScriptedHost&)>> scripts = {
        [](ScriptedHost& h) { h.reply("isDirectDistribution", nullptr), h.reply("isTv", nullptr); },
        [](ScriptedHost& h) { h.fail("isDirectDistribution", "x", "y"), h.fail("isTv", "x", "y"); },
        [](ScriptedHost& h) { h.notImplemented("isDirectDistribution"), h.notImplemented("isTv"); },
        [](ScriptedHost& h) { h.reply("isDirectDistribution", "true"), h.reply("isTv", 1); },
    };
    for (std::size_t i = 0; i < scripts.size(); ++i) {
        SCOPED_TRACE(i);
        // Each script replaces the replies for the same two methods, so only this iteration's
        // answers apply.
        scripts[i](vpn);
        const auto& home = start();
        EXPECT_FALSE(home.directDistribution());
        EXPECT_FALSE(home.isTv());
        EXPECT_FALSE(home.messages().errorText());
    }
    // The positive control: a real `true` does switch the flag on.
    vpn.reply("isDirectDistribution", true);
    vpn.reply("isTv", true);
    EXPECT_TRUE(start().isTv());
}

// An empty start persists "[]" and a null subscription id with no nodes. The subscriptions key is
// written before server-selection.
TEST_F(HomeStateStart, PersistWritesBothKeysInOrder) {
    auto& empty = start();
    test::await(empty.persist());
    EXPECT_EQ(store.value("subscriptions"), QStringLiteral("[]"));
    EXPECT_EQ(store.value("server-selection"),
              QStringLiteral(R"({"subscriptionId":null,"nodes":{}})"));
    EXPECT_EQ(store.log(), (QStringList{"write subscriptions", "write server-selection"}));

    store.set("subscriptions", twoSubscriptions);
    store.set(
        "server-selection",
        R"({"subscriptionId":"s2","nodes":{"gone":{"uri":"vless://q","name":"Q"},"s2":{"uri":"vless://d","name":"D"}}})");
    auto& home = start();
    test::await(home.persist());
    EXPECT_EQ(
        store.value("server-selection"),
        QStringLiteral(R"({"subscriptionId":"s2","nodes":{"s2":{"uri":"vless://d","name":"D"}}})"));
    const Json saved = Json::parse(store.value("subscriptions")->toStdString());
    ASSERT_EQ(saved.size(), 2u);
    // The saved second subscription parses back equal to the one in memory, so the write
    // round-trips.
    EXPECT_EQ(Subscription::fromJson(saved[1]), home.library().subscriptions()[1]);
}

TEST_F(HomeStateStart, FailedWriteFailsPersistButNotTheNextOne) {
    auto& home = start();
    // A refused write makes `persist` throw `SecureStoreError`. The store is then replaced, and
    // the next `persist` succeeds, showing the failure left no lasting state.
    store.failWritesOf("server-selection");
    EXPECT_THROW(test::await(home.persist()), platform::SecureStoreError);
    store = platform::MemorySecureStore();
    test::await(home.persist());
    EXPECT_EQ(store.value("server-selection"),
              QStringLiteral(R"({"subscriptionId":null,"nodes":{}})"));
}

TEST_F(HomeStateStart, ResumeBeforeLoadedPollsButStartUpStillFinishesOnce) {
    // A short poll interval: a poll the timer would make shows within the waits below.
    statusInterval = std::chrono::milliseconds(20);
    // Holding `isTv` stalls start-up just after its `status` query, so the state stays unloaded.
    vpn.hold("isTv");
    create().initState();
    ASSERT_TRUE(test::processUntil([&] { return vpn.count("isTv") == 1; }));
    EXPECT_FALSE(state->loaded());
    lifecycle.report(QStringLiteral("paused"));
    test::drainEvents();
    // Pausing adds no poll. The single `status` call is the one made during start-up.
    EXPECT_EQ(vpn.count("status"), 1);
    lifecycle.report(QStringLiteral("resumed"));
    // Resuming polls once at once, even though the state is not yet loaded.
    ASSERT_TRUE(test::processUntil([&] { return vpn.count("status") == 2; }));
    EXPECT_FALSE(state->loaded());
    // No timer polls before the state is loaded ...
    test::processUntil([] { return false; }, std::chrono::milliseconds(200));
    EXPECT_EQ(vpn.count("status"), 2);
    vpn.release("isTv");
    ASSERT_TRUE(test::processUntil([&] { return state->loaded(); }));
    // ... and once it is, the timer polls by itself.
    EXPECT_TRUE(test::processUntil([&] { return vpn.count("status") >= 4; }));
}

TEST_F(HomeStateStart, DisposedDuringStartUpNeverFinishes) {
    statusInterval = std::chrono::milliseconds(20);
    // Holding the first start-up call keeps the whole start-up waiting behind it.
    vpn.hold("configureProtection");
    create().initState();
    ASSERT_TRUE(test::processUntil([&] { return vpn.count("configureProtection") == 1; }));
    // Disposing while the reply is held means the released reply must not finish loading. No
    // `status` query or timer poll ever follows.
    state->dispose();
    vpn.release("configureProtection");
    test::drainEvents();
    EXPECT_FALSE(state->loaded());
    // No timer was started: nothing polls.
    test::processUntil([] { return false; }, std::chrono::milliseconds(200));
    EXPECT_EQ(vpn.count("status"), 0);
}

TEST_F(HomeStateStart, DeletedWhileAReplyIsOnItsWay) {
    // The state is deleted while the `status` reply is still held. Delivering that reply
    // afterwards must not continue start-up, so `isTv`, which follows `status`, is never asked.
    vpn.hold("status");
    create().initState();
    ASSERT_TRUE(test::processUntil([&] { return vpn.count("status") == 1; }));
    state.reset();
    vpn.release("status");
    test::drainEvents();
    EXPECT_EQ(vpn.count("isTv"), 0);
}

} // namespace
} // namespace lumivane
