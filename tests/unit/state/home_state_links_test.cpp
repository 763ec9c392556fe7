/*
 * Tests how HomeState adds, selects, refreshes and imports subscriptions from links and pasted
 * text. HomeStateLinksTest replaces the download function with a FakeDownloads script that records
 * every requested URL. The script can hold downloads on a gate and throws ApiError for unscripted
 * URLs. save writes subscriptions and selection into the store before start() reads them.
 * HomeStateDownloadTest instead runs the real downloader against a local HTTPS server. Together
 * they cover duplicate links, kept selections, connect links, retries, concurrent refreshes and
 * how failures are logged.
 */
#include "common/async.h"
#include "common/errors.h"
#include "services/subscription_download.h"
#include "support/home_fixture.h"
#include "support/https_test_server.h"
#include "support/log_capture.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>

namespace lumivane {
namespace {

using test::await;
using test::drainEvents;
using test::processUntil;

const std::string uuid = "0f8fad5b-d9cb-469f-a165-70867728950e";
// The download URL the connect links for uuid resolve to, as the connect-link test expects.
const std::string ownLink = "https://lumivane.online/sub/" + uuid + "?format=json";
const std::string otherLink = "https://provider.example/sub";

Node server(const std::string& name) {
    return Node("vless://b831381d-6324-4d53-ad4f-8cda48b30811@" + name +
                    ".example:443?security=tls#" + name,
                name);
}

// A subscription with a URL, so it can be refreshed by download.
Subscription linked(const std::string& id, const std::string& name, const std::string& url,
                    std::vector<Node> nodes) {
    return Subscription(id, name, url, false, std::move(nodes));
}

// A download function that answers from a script, records its calls and can be held open.
struct FakeDownloads {
    using Result = std::function<Subscription(const std::optional<Subscription>&)>;
    // Keyed by the exact URL passed to the download.
    std::map<std::string, Result> script;
    // Every requested URL in order, including failed and gated ones.
    std::vector<std::string> calls;
    // When set, each download waits on it; reset lets later downloads answer at once.
    std::optional<Completer<>> gate;

    void serve(const std::string& url, std::vector<Node> nodes, std::string name = "Скачанная") {
        // A refresh keeps the previous subscription's id, so a refreshed card stays "s1". A new
        // one gets "new-" plus the URL.
        script[url] = [url, nodes, name](const std::optional<Subscription>& previous) {
            return Subscription(previous ? previous->id() : "new-" + url, name, url, false, nodes);
        };
    }
    // The status decides retrying: 503 is retried automatically, 404 is not.
    void fail(const std::string& url, int status) {
        script[url] = [status](const std::optional<Subscription>&) -> Subscription {
            throw ApiError("Не удалось загрузить подписку Lumivane. Повторите попытку.", status);
        };
    }
};

QCoro::Task<Subscription> fakeDownload(std::shared_ptr<FakeDownloads> fake, std::string url,
                                       std::optional<Subscription> previous) {
    // Recorded before the gate, so calls counts downloads still held open.
    fake->calls.push_back(url);
    if (fake->gate) {
        // The download waits on a copy held in the coroutine, not on the optional, which the test
        // may reset meanwhile.
        const Completer<> gate = *fake->gate;
        co_await gate;
    }
    const auto it = fake->script.find(url);
    // Unscripted URLs fail with 404, as the second connect link relies on.
    if (it == fake->script.end())
        throw ApiError("Не удалось загрузить подписку", 404);
    co_return it->second(previous);
}

class HomeStateLinksTest : public test::HomeFixture {
protected:
    HomeStateLinksTest() {
        // The lambda captures the shared_ptr, so the test edits the same script the downloads
        // read.
        download = [fake = fake](std::string url, std::optional<Subscription> previous) {
            return fakeDownload(fake, std::move(url), std::move(previous));
        };
    }

    // A null selection leaves "server-selection" unwritten.
    void save(const std::vector<Subscription>& list, const Json& selection = nullptr) {
        Json json = Json::array();
        for (const auto& s : list)
            json.push_back(s.toJson());
        store.set("subscriptions", QString::fromStdString(json.dump()));
        if (!selection.is_null())
            store.set("server-selection", QString::fromStdString(selection.dump()));
    }

    // Only sets the status reply; it takes effect when the state next starts or polls.
    void connected() { vpn.reply("status", Json{{"state", "connected"}}); }

    // Empty when nothing was saved yet.
    std::string savedText() {
        return store.value("subscriptions").value_or(QString()).toStdString();
    }

    std::shared_ptr<FakeDownloads> fake = std::make_shared<FakeDownloads>();
};

// Surrounding whitespace is trimmed from a pasted link. A single server URI becomes a personal
// subscription without a URL. Text that is neither throws FormatError, downloads nothing and keeps
// the list.
TEST_F(HomeStateLinksTest, AddsLinksAndPastedTextAndSelectsThem) {
    fake->serve(otherLink, {server("a"), server("b")});
    HomeState& home = start();

    await(home.add("  " + otherLink + "\n"));
    ASSERT_EQ(home.library().subscriptions().size(), 1u);
    EXPECT_EQ(home.library().subscriptions()[0].url(), otherLink);
    EXPECT_EQ(home.library().selectedSubscription(), 0);

    await(home.add(server("c").uri()));
    ASSERT_EQ(home.library().subscriptions().size(), 2u);
    EXPECT_EQ(home.library().subscriptions()[1].name(), "Личная подписка");
    EXPECT_FALSE(home.library().subscriptions()[1].url());
    EXPECT_EQ(home.library().selectedSubscription(), 1);
    EXPECT_NE(savedText().find("Личная подписка"), std::string::npos);

    // Bad text passes its message on and changes nothing.
    EXPECT_THROW(await(home.add("просто слова")), FormatError);
    EXPECT_EQ(home.library().subscriptions().size(), 2u);
    EXPECT_EQ(fake->calls.size(), 1u);
}

// While connected, adding an already saved link only shows a notice. Once disconnected it selects
// that subscription and the server remembered for it ("y", node 1), with no download.
TEST_F(HomeStateLinksTest, AddingASavedLinkSelectsItOnlyWhenNoConnectionIsWanted) {
    const auto first = linked("s1", "Первая", "https://one.example/s", {server("a")});
    const auto second = linked("s2", "Вторая", otherLink, {server("x"), server("y")});
    save({first, second},
         Json{{"subscriptionId", "s1"}, {"nodes", {{"s2", server("y").toJson()}}}});
    connected();
    HomeState& home = start();

    await(home.add(otherLink));
    EXPECT_EQ(home.library().selectedSubscription(), 0);
    EXPECT_EQ(home.messages().noticeText(), "Подписка уже добавлена");

    vpn.reply("status", Json{{"state", "disconnected"}});
    await(home.pollStatus());
    await(home.add(otherLink));
    EXPECT_EQ(home.library().selectedSubscription(), 1);
    EXPECT_EQ(home.library().selectedNode(), 1); // the remembered server
    EXPECT_EQ(home.library().subscriptions().size(), 2u);
    EXPECT_TRUE(fake->calls.empty());
}

TEST_F(HomeStateLinksTest, ReplacingKeepsTheChosenServerOrTellsItIsGone) {
    const auto before = linked("s1", "Первая", otherLink, {server("a"), server("b")});
    // Each case lists the refreshed server names, the expected selected node and the server the
    // saved selection must remember.
    struct Case {
        const char* what;
        bool connected;
        std::vector<Node> fresh;
        std::vector<std::string> names;
        int selected;
        const char* remembered;
        bool notice;
    };
    // "b" was selected. Moved, it stays selected at its new index. Gone while disconnected,
    // selection falls to "a". Gone while connected, "b" is kept at the end so the live server
    // stays selected.
    const Case cases[] = {
        {"moved", false, {server("c"), server("b")}, {"c", "b"}, 1, "b", false},
        {"gone, disconnected", false, {server("a"), server("c")}, {"a", "c"}, 0, "a", true},
        {"gone, connected", true, {server("a"), server("c")}, {"a", "c", "b"}, 2, "b", true},
    };
    for (const auto& c : cases) {
        save({before}, Json{{"subscriptionId", "s1"}, {"nodes", {{"s1", server("b").toJson()}}}});
        if (c.connected)
            connected();
        HomeState& home = start();
        ASSERT_EQ(home.library().selectedNode(), 1) << c.what;
        fake->serve(otherLink, c.fresh);
        await(home.refreshLinkedSubscription(home.library().subscriptions()[0], true));
        std::vector<std::string> names;
        for (const auto& node : home.library().subscriptions()[0].nodes())
            names.push_back(node.name());
        EXPECT_EQ(names, c.names) << c.what;
        EXPECT_EQ(home.library().selectedNode(), c.selected) << c.what;
        // The server remembered for the card is what the saved selection names.
        const Json selection = Json::parse(store.value("server-selection")->toStdString());
        EXPECT_EQ(selection["nodes"]["s1"]["name"], c.remembered) << c.what;
        EXPECT_EQ(home.messages().noticeText().has_value(), c.notice) << c.what;
        EXPECT_EQ(home.library().subscriptions()[0].id(), "s1");
        // Ends this case's HomeState and restores the disconnected status before the next case
        // starts.
        state.reset();
        drainEvents();
        vpn.reply("status", Json{{"state", "disconnected"}});
    }
}

// The gate keeps the first download pending. Meanwhile the deep-link and connect2 forms of one
// uuid make a single download, and an unrelated address none. Once imported, the same link only
// selects, while an unknown uuid fails with 404 and reports an error.
TEST_F(HomeStateLinksTest, ConnectLinksAreQueuedOnceAndImported) {
    fake->gate.emplace();
    fake->serve(ownLink, {server("own")});
    HomeState& home = start();

    links.add(QString::fromStdString("lumivane://connect/" + uuid));
    links.add(QString::fromStdString("https://lumivane.online/connect2/" + uuid));
    links.add(QStringLiteral("https://lumivane.online/elsewhere"));
    drainEvents();
    // Both forms of the same link are one download; the other address is no connect link.
    EXPECT_EQ(fake->calls, std::vector<std::string>{ownLink});
    EXPECT_TRUE(home.library().subscriptions().empty());

    fake->gate->complete();
    ASSERT_TRUE(processUntil([&] { return home.messages().noticeText().has_value(); }));
    drainEvents();
    EXPECT_EQ(fake->calls, std::vector<std::string>{ownLink});
    ASSERT_EQ(home.library().subscriptions().size(), 1u);
    EXPECT_EQ(home.messages().noticeText(),
              "Подписка Lumivane добавлена. Выберите сервер для подключения.");

    // The same link again is selected, not downloaded; a link that fails is reported.
    fake->gate.reset();
    links.add(QString::fromStdString("lumivane://connect/" + uuid));
    const std::string other = "0f8fad5b-d9cb-469f-a165-000000000000";
    links.add(QString::fromStdString("lumivane://connect/" + other));
    ASSERT_TRUE(processUntil([&] { return home.messages().errorText().has_value(); }));
    drainEvents();
    EXPECT_EQ(fake->calls.size(), 2u);
    EXPECT_EQ(home.library().subscriptions().size(), 1u);
    EXPECT_EQ(home.messages().errorText(),
              "Не удалось добавить подписку по ссылке. Проверьте интернет и "
              "откройте ссылку повторно.");
}

// With a 50 ms store latency, a link that arrives before loading finishes downloads nothing until
// the state has loaded.
TEST_F(HomeStateLinksTest, LinksWaitUntilLoaded) {
    fake->serve(ownLink, {server("own")});
    store.setLatency(std::chrono::milliseconds(50));
    HomeState& home = create();
    home.initState();
    links.add(QString::fromStdString("lumivane://connect/" + uuid));
    drainEvents();
    EXPECT_FALSE(home.loaded());
    EXPECT_TRUE(fake->calls.empty());
    ASSERT_TRUE(processUntil([&] { return home.library().subscriptions().size() == 1; }));
    // The slow store is still writing: let it finish inside this test.
    ASSERT_TRUE(processUntil([&] { return store.value("server-selection").has_value(); }));
    // Processes events for 200 ms more so store writes still running end before teardown.
    processUntil([] { return false; }, std::chrono::milliseconds(200));
}

// A 503 failure leaves the subscription and saved text unchanged and promises an automatic retry.
// The next retry tick downloads and clears the error, and a later tick downloads nothing. A 404
// failure is reported without a retry.
TEST_F(HomeStateLinksTest, FailedOwnRefreshIsRetriedOnlyWhenWorthIt) {
    const auto own = linked("s1", "Моя", ownLink, {server("a")});
    save({own});
    HomeState& home = start();
    const std::string savedBefore = savedText();

    fake->fail(ownLink, 503);
    await(home.refreshLinkedSubscription(home.library().subscriptions()[0], true));
    EXPECT_EQ(home.messages().errorText(),
              "Не удалось обновить Моя. Повторим автоматически. Сохранённые серверы доступны.");
    EXPECT_EQ(home.library().subscriptions()[0], own);
    EXPECT_EQ(savedText(), savedBefore);

    // The next minute tick succeeds and clears the message.
    fake->serve(ownLink, {server("a"), server("b")}, "Моя");
    await(home.retrySubscriptionRefreshes());
    EXPECT_EQ(home.library().subscriptions()[0].nodes().size(), 2u);
    EXPECT_FALSE(home.messages().errorText());
    // Done: the next tick downloads nothing.
    const auto afterRetry = fake->calls.size();
    await(home.retrySubscriptionRefreshes());
    EXPECT_EQ(fake->calls.size(), afterRetry);

    fake->fail(ownLink, 404);
    await(home.refreshLinkedSubscription(home.library().subscriptions()[0], true));
    EXPECT_EQ(home.messages().errorText(),
              "Не удалось обновить Моя. Сохранённые серверы доступны.");
    const auto calls = fake->calls.size();
    await(home.retrySubscriptionRefreshes());
    EXPECT_EQ(fake->calls.size(), calls);
}

// The middle subscription has no URL and is skipped. With the gate set, both linked downloads
// start at once, and a manual refresh of one already running adds no call. Afterwards none is left
// marked running.
TEST_F(HomeStateLinksTest, RefreshAllRunsLinkedRefreshesTogetherAndSkipsTheRest) {
    save({linked("s1", "Один", "https://one.example/s", {server("a")}),
          Subscription("p", "Личная подписка", std::nullopt, false, {server("p")}),
          linked("s2", "Два", "https://two.example/s", {server("b")})});
    fake->serve("https://one.example/s", {server("a1")});
    fake->serve("https://two.example/s", {server("b1")});
    fake->gate.emplace();
    HomeState& home = start();

    auto refreshing = home.refreshAll();
    drainEvents();
    // Both downloads are under way at once; a second refresh of the same one is not started.
    EXPECT_EQ(fake->calls.size(), 2u);
    await(home.refreshLinkedSubscription(home.library().subscriptions()[0]));
    EXPECT_EQ(fake->calls.size(), 2u);
    fake->gate->complete();
    await(std::move(refreshing));
    EXPECT_EQ(home.library().subscriptions()[0].nodes()[0].name(), "a1");
    EXPECT_EQ(home.library().subscriptions()[2].nodes()[0].name(), "b1");
    // None is left marked as running: a refresh now downloads again.
    await(home.refreshLinkedSubscription(home.library().subscriptions()[0]));
    EXPECT_EQ(fake->calls.size(), 3u);
}

// A download failure that quotes the address it failed on, as a transport message may, leaves
// one line in lumivane.api with the link masked, and no line anywhere holds the link or its id.
TEST_F(HomeStateLinksTest, FailedDownloadsLogALineWithoutTheLink) {
    const std::string newId = "7c9e6679-7425-40de-944b-e07fc1f90ae7";
    const std::string newLink = "https://lumivane.online/sub/" + newId + "?format=json";
    for (const auto& url : {ownLink, newLink}) {
        fake->script[url] = [url](const std::optional<Subscription>&) -> Subscription {
            throw NetworkError("Error transferring " + url + " - server replied: Bad Gateway");
        };
    }
    save({linked("s1", "Моя", ownLink, {server("a")})});
    HomeState& home = start();

    struct Case {
        const char* what;
        std::function<void()> run;
        QString line;
    };
    const Case cases[] = {
        {"manual refresh",
         [&] { await(home.refreshLinkedSubscription(home.library().subscriptions()[0], true)); },
         QStringLiteral("lumivane.api: refreshing a subscription failed: Error transferring "
                        "<link> - server replied: Bad Gateway")},
        {"connect link",
         [&] {
             links.add(QString::fromStdString("lumivane://connect/" + newId));
             ASSERT_TRUE(processUntil([&] {
                 return home.messages().errorText() &&
                        home.messages().errorText()->find("по ссылке") != std::string::npos;
             }));
             drainEvents();
         },
         QStringLiteral("lumivane.api: importing a connect link failed: Error transferring "
                        "<link> - server replied: Bad Gateway")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // A new capture per case, so lines from an earlier case do not count.
        const test::LogCapture capture;
        c.run();
        EXPECT_TRUE(capture.linesOf(QStringLiteral("lumivane.api")).contains(c.line))
            << capture.lines().join('\n').toStdString();
        for (const QString& line : capture.lines()) {
            for (const auto& id : {uuid, newId})
                EXPECT_FALSE(line.contains(QString::fromStdString(id))) << line.toStdString();
            EXPECT_FALSE(line.contains(QStringLiteral("lumivane.online/sub")))
                << line.toStdString();
        }
    }
    // The failed import adds nothing and the failed refresh keeps the saved subscription.
    EXPECT_EQ(home.library().subscriptions().size(), 1u);
}

// A response with the given body and optional headers for the HTTPS server.
test::ScriptedResponse page(const std::string& body,
                            std::vector<std::pair<QByteArray, QByteArray>> headers = {}) {
    test::ScriptedResponse response;
    response.body = QByteArray::fromStdString(body);
    response.headers = std::move(headers);
    return response;
}

// The home state with the real downloader against a local HTTPS server.
class HomeStateDownloadTest : public test::HomeFixture {
protected:
    // The destructor body runs before members are destroyed, so the home state ends while the
    // HTTPS server still exists.
    ~HomeStateDownloadTest() override { endHome(); }

    HomeStateDownloadTest() {
        DownloadSettings settings;
        settings.tls = https.clientTls();
        settings.proxy = QNetworkProxy(QNetworkProxy::NoProxy);
        // Trusts the test server's TLS and bypasses any proxy so requests reach the local server
        // directly.
        download = subscriptionDownloader(vpnChannel, settings);
    }
    test::HttpsTestServer https;
};

TEST_F(HomeStateDownloadTest, AddsAndRefreshesASubscriptionFromTheServer) {
    // The profile-title header supplies the subscription's name.
    https.on("/s", page(server("a").uri(), {{"profile-title", "Сервер теста"}}));
    HomeState& home = start();
    await(home.add(https.url("/s")));
    ASSERT_EQ(home.library().subscriptions().size(), 1u);
    EXPECT_EQ(home.library().subscriptions()[0].name(), "Сервер теста");

    // The refreshed response has no title header, yet the name is kept while the new server is
    // added and saved.
    https.on("/s", page(server("a").uri() + "\n" + server("b").uri()));
    await(home.refreshAll());
    EXPECT_EQ(home.library().subscriptions()[0].nodes().size(), 2u);
    EXPECT_EQ(home.library().subscriptions()[0].name(), "Сервер теста");
    EXPECT_NE(store.value("subscriptions").value_or(QString()).indexOf(QStringLiteral("b.example")),
              -1);
    EXPECT_FALSE(home.messages().errorText());
}

// With the control request answering 503, the connect link fails with the link error and adds
// nothing. Exactly one control request went out, for the uuid's subscription path.
TEST_F(HomeStateDownloadTest, ConnectLinkFailsCleanlyWhenTheServiceCannotBeReached) {
    vpn.reply("controlRequest", Json{{"status", 503}, {"body", "control_unavailable"}});
    HomeState& home = start();
    links.add(QString::fromStdString("lumivane://connect/" + uuid));
    ASSERT_TRUE(processUntil([&] { return home.messages().errorText().has_value(); }));
    EXPECT_EQ(home.messages().errorText(),
              "Не удалось добавить подписку по ссылке. Проверьте интернет и "
              "откройте ссылку повторно.");
    ASSERT_EQ(vpn.count("controlRequest"), 1);
    for (const auto& call : vpn.calls()) {
        if (call.method == "controlRequest") {
            EXPECT_EQ(call.arguments["path"], "/subscription/" + uuid);
        }
    }
    EXPECT_TRUE(home.library().subscriptions().empty());
}

} // namespace
} // namespace lumivane
