#include "state/wireguard_page.h"

#include "support/home_fixture.h"
#include "support/wireguard_fixture.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace lumivane {
namespace {

// A configuration whose private key is made of `fill`: each fill gives another identity.
std::string wgPageConf(char fill, const char* address = "10.0.0.2/32") {
    return "[Interface]\nPrivateKey = " + std::string(42, fill) + "A=\nAddress = " + address +
           "\n\n[Peer]\nPublicKey = xTIBA5rboUvnH4htodjb6e697QjLERt1NAB4mZqp8Dg=\n"
           "AllowedIPs = 0.0.0.0/0\nEndpoint = 127.0.0.1:51820\n";
}

// The tab's state over the runtime, the client and the backend stand-in of the WireGuard
// fixture; the page's clock is the fixture's.
class WireGuardPageTest : public test::WireGuardFixture {
protected:
    static standin::ScriptedAnswer preparingAnswer() {
        standin::ScriptedAnswer answer;
        answer.body = R"({"state":"preparing","profiles":[]})";
        return answer;
    }

    ~WireGuardPageTest() override {
        if (page) {
            test::processUntil([&] {
                return !page->actionRunning() && !page->refreshing() && !page->prefetching();
            });
            page.reset();
        }
    }

    WireGuardPage& open() {
        if (!runtime)
            makeRuntime();
        page = std::make_unique<WireGuardPage>(WireGuardPage::Parts{*runtime,
                                                                    *api,
                                                                    store,
                                                                    [] { return false; },
                                                                    [] { return false; },
                                                                    [this] { return clock; },
                                                                    {},
                                                                    refreshAll});
        page->start();
        settle();
        return *page;
    }

    // Lets the start, refreshes and polls under way finish.
    void settle() {
        test::processUntil(
            [&] { return !page->actionRunning() && !page->refreshing() && !page->prefetching(); });
        test::drainEvents();
    }

    void run(QCoro::Task<void> action) {
        test::await(std::move(action));
        settle();
    }

    std::string file(const QString& name, const std::string& content) {
        const QString path = dir.filePath(name);
        QFile out(path);
        EXPECT_TRUE(out.open(QIODevice::WriteOnly));
        out.write(content.data(), static_cast<qint64>(content.size()));
        return path.toStdString();
    }

    int listRequests() const {
        const auto paths = requestedPaths();
        return static_cast<int>(std::count(paths.begin(), paths.end(), "/wireguard"));
    }

    QTemporaryDir dir;
    // The home screen's refresh of everything, which a pull runs first.
    std::function<QCoro::Task<void>()> refreshAll;
    std::unique_ptr<WireGuardPage> page;
};

TEST_F(WireGuardPageTest, SameConfigurationTwiceIsRefusedAlsoUnderAnotherName) {
    auto& tab = open();
    run(tab.importFile(QString::fromStdString(file("office.conf", wgPageConf('B')))));
    EXPECT_EQ(tab.actionError(), std::nullopt);
    // The same keys with other addresses and another file name are still the same profile.
    run(tab.importFile(QString::fromStdString(file("home.conf", wgPageConf('B', "10.9.0.2/32")))));
    EXPECT_EQ(tab.actionError(), "Эта конфигурация уже добавлена.");
    run(tab.importText(wgPageConf('C')));
    EXPECT_EQ(tab.actionError(), std::nullopt);

    ASSERT_EQ(tab.localProfiles().size(), 2u);
    EXPECT_EQ(tab.localProfiles()[0]["name"], "office");
    EXPECT_EQ(tab.localProfiles()[1]["name"], "Мой WireGuard");
    // Kept in the secure store, and read back by the next page.
    const auto saved = stored("wireguard-local-v1");
    ASSERT_TRUE(saved);
    EXPECT_EQ(saved->size(), 2u);
    page.reset();
    EXPECT_EQ(open().localProfiles().size(), 2u);
}

TEST_F(WireGuardPageTest, OnlyASmallRegularFileIsRead) {
    auto& tab = open();
    const QString fifo = dir.filePath(QStringLiteral("pipe.conf"));
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    const std::string tooLarge = wgPageConf('B') + "#" + std::string(65536, 'x') + "\n";
    const std::pair<QString, const char*> cases[] = {
        // A pipe with no writer and a device that never ends both report a size of 0.
        {fifo, "Не удалось прочитать файл."},
        {QStringLiteral("/dev/zero"), "Не удалось прочитать файл."},
        {dir.path(), "Не удалось прочитать файл."},
        {dir.filePath(QStringLiteral("missing.conf")), "Не удалось прочитать файл."},
        {QString::fromStdString(file("large.conf", tooLarge)), "Файл слишком большой."},
    };
    for (const auto& [path, message] : cases) {
        run(tab.importFile(path));
        EXPECT_EQ(tab.actionError(), message) << path.toStdString();
    }
    EXPECT_TRUE(tab.localProfiles().empty());
}

// The page polls every few seconds for as long as the app runs: a poll that reads what is
// already shown does not redraw the tab.
TEST_F(WireGuardPageTest, APollThatReadsNothingNewDoesNotRedraw) {
    signIn();
    auto& tab = open();
    int redraws = 0;
    QObject::connect(&tab, &WireGuardPage::changed, [&] { ++redraws; });
    for (int i = 0; i < 3; ++i) {
        clock += std::chrono::seconds(3);
        run(tab.poll());
    }
    EXPECT_EQ(redraws, 0);
}

TEST_F(WireGuardPageTest, PreparingListIsFetchedAgainAtGrowingIntervalsUpToAMinute) {
    signIn();
    // The start's list and seven more; then the stand-in's own answer, "ready".
    backend.answerNext("/wireguard", preparingAnswer(), 8);
    auto& tab = open();
    ASSERT_TRUE(tab.preparing());
    std::vector<int> gaps;
    int seen = listRequests();
    int since = 0;
    for (int second = 1; second <= 240 && gaps.size() < 7; ++second) {
        clock += std::chrono::seconds(1);
        ++since;
        run(tab.poll());
        if (listRequests() > seen) {
            seen = listRequests();
            gaps.push_back(since);
            since = 0;
        }
    }
    EXPECT_EQ(gaps, (std::vector<int>{3, 6, 12, 24, 48, 60, 60}));

    // Ready: the delay starts over.
    run(tab.refresh(false, true));
    EXPECT_FALSE(tab.preparing());
    EXPECT_EQ(tab.refreshDelay(), std::chrono::seconds(3));
}

TEST_F(WireGuardPageTest, PullRefreshesEverythingThenTheListWithTheBackOffStartedOver) {
    signIn();
    backend.answerNext("/wireguard", preparingAnswer(), 5);
    // The list requests seen when the refresh of everything ran; it fails the second time.
    std::vector<int> seenByEverything;
    refreshAll = [this, &seenByEverything]() -> QCoro::Task<void> {
        seenByEverything.push_back(listRequests());
        if (seenByEverything.size() == 2)
            throw ApiError("Нет сети", 0);
        co_return;
    };
    auto& tab = open();
    clock += std::chrono::seconds(3);
    run(tab.poll());
    ASSERT_EQ(listRequests(), 2);
    // Two answers "preparing": the next automatic refresh would wait 12 seconds.
    ASSERT_EQ(tab.refreshDelay(), std::chrono::seconds(12));

    run(tab.pullRefresh());
    EXPECT_EQ(seenByEverything, std::vector<int>{2});
    EXPECT_EQ(listRequests(), 3);
    EXPECT_EQ(tab.refreshDelay(), std::chrono::seconds(6));

    // A failed refresh of everything is said elsewhere; the list still refreshes.
    run(tab.pullRefresh());
    EXPECT_EQ(seenByEverything, (std::vector<int>{2, 3}));
    EXPECT_EQ(listRequests(), 4);
    EXPECT_EQ(tab.listError(), std::nullopt);

    // The tab went away meanwhile: its list is left alone.
    refreshAll = [this]() -> QCoro::Task<void> {
        page->stop();
        co_return;
    };
    page.reset();
    auto& again = open();
    const int before = listRequests();
    run(again.pullRefresh());
    EXPECT_EQ(listRequests(), before);
}

TEST_F(WireGuardPageTest, SwitchingProfilesWhileConnectedReconnectsAndWhileDownOnlySelects) {
    auto& tab = open();
    run(tab.importText(wgPageConf('B')));
    run(tab.importText(wgPageConf('C')));
    const std::string first = WireGuardPage::localPageId(tab.localProfiles()[0]);
    const std::string second = WireGuardPage::localPageId(tab.localProfiles()[1]);

    vpn.reply("wireguardStatus", Json{{"state", "disconnected"}});
    run(tab.select(first));
    EXPECT_EQ(tab.selectedId(), first);
    EXPECT_EQ(vpn.count("wireguardConnect"), 0);
    EXPECT_EQ(tab.selectedProfileName(), "Мой WireGuard");
    EXPECT_TRUE(tab.canConnectSelected());

    vpn.onCall("wireguardConnect", [this] {
        vpn.reply("wireguardStatus", Json{{"state", "connected"}});
    });
    run(tab.setTunnelEnabled(true));
    EXPECT_EQ(vpn.count("wireguardConnect"), 1);
    EXPECT_EQ(tab.activeId(), first);

    const auto before = vpn.methods().size();
    run(tab.select(second));
    // Stopped first, then started with the newly selected profile.
    const auto methods = vpn.methods();
    const std::vector<std::string> after(methods.begin() + static_cast<long>(before),
                                         methods.end());
    const auto stopped = std::find(after.begin(), after.end(), "wireguardDisconnect");
    EXPECT_NE(std::find(stopped, after.end(), "wireguardConnect"), after.end());
    ASSERT_EQ(vpn.count("wireguardConnect"), 2);
    EXPECT_EQ(tab.activeId(), second);
    EXPECT_EQ(tab.selectedId(), second);
    EXPECT_EQ(store.value(QStringLiteral("wireguard-selected-v1")), QString::fromStdString(second));
    EXPECT_EQ(tab.actionError(), std::nullopt);
}

TEST_F(WireGuardPageTest, TheConnectedLocalProfileStaysAndTheSelectedOneGoesWithItsSelection) {
    auto& tab = open();
    run(tab.importText(wgPageConf('B')));
    run(tab.importText(wgPageConf('C')));
    const std::string first = WireGuardPage::localPageId(tab.localProfiles()[0]);
    const std::string second = WireGuardPage::localPageId(tab.localProfiles()[1]);
    vpn.reply("wireguardStatus", Json{{"state", "disconnected"}});
    run(tab.select(first));
    vpn.onCall("wireguardConnect", [this] {
        vpn.reply("wireguardStatus", Json{{"state", "connected"}});
    });
    run(tab.setTunnelEnabled(true));
    ASSERT_TRUE(tab.active());

    run(tab.remove(first));
    EXPECT_EQ(tab.localProfiles().size(), 2u);
    EXPECT_EQ(tab.selectedId(), first);

    run(tab.setTunnelEnabled(false));
    vpn.reply("wireguardStatus", Json{{"state", "disconnected"}});
    run(tab.poll());
    run(tab.select(second));
    run(tab.remove(second));
    ASSERT_EQ(tab.localProfiles().size(), 1u);
    EXPECT_FALSE(tab.selectedId());
    EXPECT_FALSE(store.value(QStringLiteral("wireguard-selected-v1")));
    EXPECT_EQ(stored("wireguard-local-v1")->size(), 1u);
}

TEST_F(WireGuardPageTest, ASlotHeldByAnotherDeviceIsReleasedByItsVersion) {
    signIn();
    backend.holdWireGuardSlot(email, "7", "other-device");
    auto& tab = open();
    ASSERT_EQ(tab.accountProfiles().size(), 2u);
    const Json& held = tab.accountProfiles()[0];
    EXPECT_EQ(held["ownership"]["state"], "busy");
    EXPECT_FALSE(WireGuardPage::available(held, false));

    run(tab.select("account:7"));
    EXPECT_FALSE(tab.canConnectSelected());

    run(tab.release("account:7"));
    EXPECT_EQ(tab.actionError(), std::nullopt);
    // A slow release goes on in the background (and shows as pending); the list follows it.
    ASSERT_TRUE(settled());
    run(tab.refresh(false, true));
    EXPECT_FALSE(backend.wireGuardHolder(email, "7"));
    EXPECT_EQ(tab.accountProfiles()[0]["ownership"]["state"], "free");
    EXPECT_TRUE(tab.canConnectSelected());

    // Without an ownership version there is nothing to release with.
    run(tab.release("account:7"));
    EXPECT_EQ(tab.actionError(), "Обновите список конфигов и повторите действие.");
}

TEST_F(WireGuardPageTest, SigningOutEmptiesTheAccountList) {
    signIn();
    vpn.reply("wireguardStatus", Json{{"state", "disconnected"}});
    auto& tab = open();
    ASSERT_FALSE(tab.accountProfiles().empty());
    run(tab.select("account:8"));
    EXPECT_TRUE(tab.canConnectSelected());
    test::await(api->clear());
    tab.accountChanged();
    settle();
    EXPECT_TRUE(tab.accountProfiles().empty());
    EXPECT_FALSE(tab.canConnectSelected());
}

// The tray's WireGuard entry follows the tab's selection and starts and stops through it.
class WireGuardTray : public test::HomeFixture {};

TEST_F(WireGuardTray, CommandsStartAndStopTheSelectedProfile) {
    vpn.reply("wireguardStatus", Json{{"state", "disconnected"}});
    vpn.reply("wireguardConnect", nullptr);
    vpn.reply("wireguardDisconnect", nullptr);
    auto& home = start();
    auto& tab = home.wireGuardPage();
    ASSERT_TRUE(tab.shown());
    EXPECT_EQ(home.tray().state()["wireguardCommand"], nullptr);

    test::await(tab.importText(wgPageConf('B')));
    test::await(tab.select(WireGuardPage::localPageId(tab.localProfiles()[0])));
    test::drainEvents();
    EXPECT_EQ(home.tray().state()["wireguardTitle"], "Включить WireGuard · Мой WireGuard");
    EXPECT_EQ(home.tray().state()["wireguardCommand"], "startWireGuard");

    vpn.onCall("wireguardConnect", [this] {
        vpn.reply("wireguardStatus", Json{{"state", "connected"}});
    });
    test::await(tray.channel().invokeMethod("startWireGuard"));
    test::processUntil([&] { return !home.wireGuard().busy(); });
    EXPECT_EQ(vpn.count("wireguardConnect"), 1);
    test::await(home.pollWireGuardStatus());
    EXPECT_EQ(home.tray().state()["wireguardCommand"], "stopWireGuard");

    vpn.onCall("wireguardDisconnect", [this] {
        vpn.reply("wireguardStatus", Json{{"state", "disconnected"}});
    });
    const int stops = vpn.count("wireguardDisconnect");
    test::await(tray.channel().invokeMethod("stopWireGuard"));
    test::processUntil([&] { return !home.wireGuard().busy(); });
    EXPECT_GT(vpn.count("wireguardDisconnect"), stops);
    EXPECT_FALSE(home.wireGuardPage().active());
}

// The page has no timer of its own: the home screen's status poll reads the WireGuard status
// once for itself and the page, so an idle app wakes once per poll, not once per poll and page.
TEST_F(WireGuardTray, TheStatusPollReadsTheTunnelOnceForTheHomeScreenAndThePage) {
    vpn.reply("wireguardStatus", Json{{"state", "disconnected"}});
    auto& home = start();
    auto& tab = home.wireGuardPage();
    ASSERT_TRUE(tab.shown());
    test::drainEvents();
    int redraws = 0;
    QObject::connect(&tab, &WireGuardPage::changed, [&] { ++redraws; });

    const int reads = vpn.count("wireguardStatus");
    vpn.reply("wireguardStatus", Json{{"state", "connected"}});
    test::await(home.pollStatus());
    test::drainEvents();
    EXPECT_EQ(vpn.count("wireguardStatus"), reads + 1);
    EXPECT_TRUE(tab.active());
    EXPECT_EQ(tab.tunnelStatus()["state"], "connected");
    EXPECT_EQ(redraws, 1);

    // The same reading again changes nothing on the page.
    test::await(home.pollStatus());
    test::drainEvents();
    EXPECT_EQ(vpn.count("wireguardStatus"), reads + 2);
    EXPECT_EQ(redraws, 1);

    // A failed read leaves the last status shown.
    vpn.fail("wireguardStatus", "gone", "host gone");
    test::await(home.pollStatus());
    test::drainEvents();
    EXPECT_TRUE(tab.active());
    EXPECT_EQ(redraws, 1);
}

} // namespace
} // namespace lumivane
