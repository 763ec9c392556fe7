/*
 * Tests HomeViewModel, the home screen's view over the shared application state built by
 * HomeFixture, and HomeListModel, the flat list of subscription cards, their server rows and empty
 * rows. Each test seeds the fixture's in-memory store and scripts replies from a fake VPN channel.
 * It then starts the state and builds the view with a fixed clock. Tunnel states reach the view
 * only through status polls, which report drives one at a time. Rows are found by key, in the
 * forms card-<id>, server-<id>-<index> and empty-<id>.
 */
#include "common/errors.h"
#include "domain/connection_network.h"
#include "support/home_fixture.h"
#include "ui/home_view_model.h"

#include <gtest/gtest.h>

namespace lumivane {
namespace {

using test::processUntil;

// One user id used by every generated link.
constexpr const char* uuid = "b831381d-6324-4d53-ad4f-8cda48b30811";
// A fixed clock. Saved usage times are set relative to it, so freshness checks give the same
// answer on every run.
const QDateTime now = QDateTime(QDate(2026, 3, 5), QTime(12, 0));

// A TLS link whose fragment and saved name are the given word, and whose host is built from that
// word.
Node node(const std::string& name) {
    return Node(std::string("vless://") + uuid + "@" + name + ".example.org:443?security=tls" +
                    "&type=tcp#" + name,
                name);
}

// Four subscriptions in saved form, in the order linked, pasted, the service's own (its flag set)
// and empty. The order matters, because tests select and remove by index.
std::string subscriptionsJson() {
    const Json list = Json::array({
        // A linked subscription with an allowance whose figures are 25 hours old.
        Subscription("linked", "Провайдер", "https://provider.example.org/sub", false,
                     {node("a"), node("b")},
                     Usage(100, 200, 1000, std::nullopt, now.addSecs(-25 * 3600)))
            .toJson(),
        // Pasted text with an unlimited allowance, updated recently.
        Subscription("pasted", "Вставленная", std::nullopt, false, {node("c")},
                     Usage(5, 5, 0, std::nullopt, now.addSecs(-60)))
            .toJson(),
        Subscription("lumivane", "Lumivane", std::nullopt, true, {node("l")}, Usage(), "active")
            .toJson(),
        Subscription("empty", "Пустая", std::nullopt, false, {}).toJson(),
    });
    return list.dump();
}

class HomeView : public test::HomeFixture {
protected:
    // With consent stored, connecting shows no disclosure first; the kill switch test clears it to
    // make one appear. Connect and both disconnect calls answer with null unless a test holds
    // them.
    HomeView() {
        store.set("subscriptions", QString::fromStdString(subscriptionsJson()));
        store.set("vpn-data-consent", "v1");
        vpn.reply("connect", nullptr);
        vpn.reply("disconnect", nullptr);
        vpn.reply("wireguardDisconnect", nullptr);
    }

    // start must run before the view is built, because the view reads the state. The URL is the
    // website the view opens, and the lambda is its clock.
    HomeViewModel& startView() {
        start();
        view = std::make_unique<HomeViewModel>(*state, QStringLiteral("https://example.org/"),
                                               nullptr, [] { return now; });
        return *view;
    }

    // Moves the mirrored tunnel state through one status poll.
    void report(const Json& status) {
        // Queues the status reply first, so the poll that follows reads it.
        vpn.reply("status", status);
        test::await(state->pollStatus());
    }

    // Finds a row by key among the current rows. It returns null when the key is absent, which
    // tests use to check that a card is gone.
    const HomeListRow* row(const QString& key) const {
        for (const auto& candidate : view->subscriptions()->rows())
            if (candidate.key == key)
                return &candidate;
        return nullptr;
    }

    // The keys of all rows, in display order.
    QStringList keys() const {
        QStringList result;
        for (const auto& candidate : view->subscriptions()->rows())
            result << candidate.key;
        return result;
    }

    std::unique_ptr<HomeViewModel> view;
};

TEST_F(HomeView, PanelAndPowerButtonFollowTheTunnel) {
    struct Case {
        Json status;
        const char* title;
        const char* label;
        bool connected;
        bool transitional;
        vpn_channel::TunnelState state;
    };
    using T = vpn_channel::TunnelState;
    // Each reported status maps to a panel title, a power label and two flags. The label offers to
    // switch on only when disconnected or disconnecting, and offers to switch off otherwise,
    // blocked included. The button stays enabled in every state.
    const Case cases[] = {
        {{{"state", "disconnected"}},
         "Не подключено",
         "Включить VLESS",
         false,
         false,
         T::Disconnected},
        {{{"state", "connecting"}}, "Подключаемся…", "Отключить VLESS", false, true, T::Connecting},
        {{{"state", "connected"}}, "Подключено", "Отключить VLESS", true, false, T::Connected},
        {{{"state", "disconnecting"}},
         "Отключаемся…",
         "Включить VLESS",
         false,
         true,
         T::Disconnecting},
        {{{"state", "blocked"}},
         "Трафик заблокирован",
         "Отключить VLESS",
         false,
         false,
         T::Blocked},
        // A network reason wins over the tunnel state, and its message replaces the name.
        {{{"state", "connecting"}, {"reason", "dns_failure"}},
         "Проверяем сеть…",
         "Отключить VLESS",
         false,
         true,
         T::Connecting},
    };
    // One view goes through all the cases in turn, so each case also tests the change from the
    // state before it.
    auto& model = startView();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.status.dump());
        report(c.status);
        EXPECT_EQ(model.panelTitle(), QString::fromUtf8(c.title));
        EXPECT_EQ(model.powerLabel(), QString::fromUtf8(c.label));
        EXPECT_EQ(model.powerConnected(), c.connected);
        EXPECT_EQ(model.powerTransitional(), c.transitional);
        EXPECT_TRUE(model.powerEnabled());
        // The screen reads the state as the channel's enum.
        EXPECT_EQ(model.property("tunnelState").value<vpn_channel::TunnelState>(), c.state);
    }
    // While a reason is reported, the subtitle shows the network message. Once connected, it goes
    // back to the subscription name.
    report({{"state", "connecting"}, {"reason", "dns_failure"}});
    const auto message = connectionNetworkMessage("dns_failure");
    ASSERT_TRUE(message);
    EXPECT_EQ(model.panelSubtitle(), QString::fromStdString(*message));
    report({{"state", "connected"}});
    EXPECT_EQ(model.panelSubtitle(), QString::fromUtf8("Провайдер"));
}

TEST_F(HomeView, PowerButtonAndRowsAreDisabledWhileAnActionRuns) {
    auto& model = startView();
    // Holding connect keeps the power action running, so the busy state can be inspected.
    vpn.hold("connect");
    model.togglePower();
    ASSERT_TRUE(processUntil([&] { return vpn.count("connect") == 1; }));
    EXPECT_TRUE(model.busy());
    EXPECT_FALSE(model.powerEnabled());
    EXPECT_FALSE(model.addEnabled());
    // While busy, server rows and card buttons are disabled together with the power and add
    // buttons.
    EXPECT_FALSE(row("server-linked-1")->values.value("enabled").toBool());
    EXPECT_FALSE(row("card-linked")->values.value("closeEnabled").toBool());
    EXPECT_FALSE(row("card-linked")->values.value("refreshEnabled").toBool());
    // A second press while busy starts nothing.
    model.togglePower();
    // The status queued here is the one the view polls after connect returns.
    vpn.reply("status", Json{{"state", "connected"}});
    vpn.release("connect");
    ASSERT_TRUE(processUntil([&] { return !model.busy(); }));
    // The press made while busy never reached the channel.
    EXPECT_EQ(vpn.count("connect"), 1);
    EXPECT_TRUE(model.powerEnabled());
}

TEST_F(HomeView, CardFiguresAndActions) {
    startView();
    struct Case {
        const char* key;
        const char* limit;
        bool hasProgress;
        bool infoWarns;
        bool refreshVisible;
        const char* closeTooltip;
    };
    // The linked card shows a 1000-byte limit and a progress bar, and it warns because its figures
    // are 25 hours old. A zero limit on the pasted card reads as not given. The service's card and
    // the empty card have no figures. Only the linked card and the service's card can be
    // refreshed, and the service's card is closed by signing out.
    const Case cases[] = {
        {"card-linked", "1000 Б", true, true, true, "Удалить подписку"},
        {"card-pasted", "Не указан", false, false, false, "Удалить подписку"},
        {"card-lumivane", "Нет данных", false, false, true, "Убрать подписку и выйти"},
        {"card-empty", "Нет данных", false, false, false, "Удалить подписку"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        const HomeListRow* card = row(QString::fromLatin1(c.key));
        ASSERT_NE(card, nullptr);
        const QVariantList figures = card->values.value("figures").toList();
        ASSERT_GE(figures.size(), 3);
        EXPECT_EQ(figures[1].toMap().value("label").toString(), QString::fromUtf8("Лимит"));
        EXPECT_EQ(figures[1].toMap().value("value").toString(), QString::fromUtf8(c.limit));
        EXPECT_EQ(card->values.value("progress").toDouble() >= 0, c.hasProgress);
        EXPECT_EQ(card->values.value("infoWarns").toBool(), c.infoWarns);
        EXPECT_EQ(card->values.value("refreshVisible").toBool(), c.refreshVisible);
        EXPECT_EQ(card->values.value("closeTooltip").toString(), QString::fromUtf8(c.closeTooltip));
    }
    // 0.3 matches (100 + 200) / 1000 from the linked card's usage.
    EXPECT_DOUBLE_EQ(row("card-linked")->values.value("progress").toDouble(), 0.3);
    // The info line joins the server count to the stale-data warning.
    EXPECT_EQ(row("card-linked")->values.value("infoLine").toString(),
              QString::fromUtf8("2 сервера · Данные устарели — обновите подписку"));
}

TEST_F(HomeView, CloseIsDisabledWhileAConnectionIsWanted) {
    // Removing a card moves the selection, while the old server would keep running.
    for (const char* wanted : {"connected", "connecting", "reconnecting", "blocked"}) {
        SCOPED_TRACE(wanted);
        // Each round restores the saved list and starts a new state and view from a disconnected
        // tunnel, so removal is first allowed.
        store.set("subscriptions", QString::fromStdString(subscriptionsJson()));
        vpn.reply("status", Json{{"state", "disconnected"}});
        auto& model = startView();
        EXPECT_TRUE(row("card-pasted")->values.value("closeEnabled").toBool());
        report({{"state", wanted}});
        // The running server belongs to the first card; the others cannot be removed either.
        for (const char* key : {"card-linked", "card-pasted", "card-empty"})
            EXPECT_FALSE(row(QString::fromLatin1(key))->values.value("closeEnabled").toBool())
                << key;
        // While locked, removal through the view does nothing.
        model.removeSubscription(1);
        test::drainEvents();
        // Nor through the state directly, as a link or the tray could.
        test::await(state->removeSubscription(0));
        // All four cards remain, and the first card stays current.
        EXPECT_EQ(state->library().subscriptions().size(), 4u);
        EXPECT_EQ(state->library().current()->id(), "linked");
        // The view is dropped before the next round's startView builds another one.
        view.reset();
    }
    // Disconnecting no longer wants a connection, so removal is allowed again.
    vpn.reply("status", Json{{"state", "disconnected"}});
    auto& model = startView();
    report({{"state", "disconnecting"}});
    EXPECT_TRUE(row("card-pasted")->values.value("closeEnabled").toBool());
    model.removeSubscription(1);
    // Removal runs asynchronously, so the test waits until the list has shrunk.
    ASSERT_TRUE(processUntil([&] { return state->library().subscriptions().size() == 3; }));
}

TEST_F(HomeView, ExpandingACardAddsItsServerRowsInPlace) {
    auto& model = startView();
    // Only the selected card starts expanded.
    EXPECT_EQ(keys(), (QStringList{"card-linked", "server-linked-0", "server-linked-1",
                                   "card-pasted", "card-lumivane", "card-empty"}));
    // The counters show that the list grows by inserts and is never reset as a whole.
    int resets = 0;
    int inserted = 0;
    QObject::connect(model.subscriptions(), &QAbstractItemModel::modelReset, [&] { ++resets; });
    QObject::connect(model.subscriptions(), &QAbstractItemModel::rowsInserted, [&] { ++inserted; });
    // Expanding the empty card adds one row after it that says it has no servers.
    model.toggleExpanded(3);
    EXPECT_EQ(keys().last(), "empty-empty");
    // Collapsing the first card removes its two server rows. Only one insert is counted across
    // both toggles, so no rows were rebuilt by removing and inserting.
    model.toggleExpanded(0);
    EXPECT_EQ(keys(), (QStringList{"card-linked", "card-pasted", "card-lumivane", "card-empty",
                                   "empty-empty"}));
    EXPECT_EQ(resets, 0);
    EXPECT_EQ(inserted, 1);
    // A collapsed card's tooltip offers to show its servers.
    EXPECT_FALSE(row("card-linked")->values.value("expanded").toBool());
    EXPECT_EQ(row("card-linked")->values.value("expandTooltip").toString(),
              QString::fromUtf8("Показать серверы"));
}

TEST_F(HomeView, SelectedServerIsCheckedAndRowsLockWhileConnecting) {
    auto& model = startView();
    // Selection is asynchronous, so the test waits for the library to record node 1 and for the
    // action to end.
    model.selectServer(0, 1);
    ASSERT_TRUE(processUntil([&] { return state->library().selectedNode() == 1; }));
    ASSERT_TRUE(processUntil([&] { return !model.busy(); }));
    EXPECT_TRUE(row("server-linked-1")->values.value("chosen").toBool());
    EXPECT_FALSE(row("server-linked-0")->values.value("chosen").toBool());
    EXPECT_TRUE(row("server-linked-0")->values.value("enabled").toBool());
    // While connecting, the server rows lock, so the later selection is dropped and node 1 stays
    // selected.
    report({{"state", "connecting"}});
    EXPECT_FALSE(row("server-linked-0")->values.value("enabled").toBool());
    model.selectServer(0, 0);
    test::drainEvents();
    EXPECT_EQ(state->library().selectedNode(), 1);
}

TEST_F(HomeView, BlankImportAddsNothingAndShowsNothing) {
    int downloads = 0;
    // A download that counts its calls and always fails. Blank input must never reach it.
    download = [&downloads](std::string, std::optional<Subscription>) -> QCoro::Task<Subscription> {
        ++downloads;
        throw NetworkError("unreachable");
    };
    auto& model = startView();
    // The list includes a no-break space and an ideographic space, so whitespace outside ASCII
    // also counts as blank.
    for (const char* text : {"", "   ", "\n\t ", "\u00A0\u3000"}) {
        model.addSubscription(QString::fromUtf8(text));
        test::drainEvents();
        EXPECT_FALSE(model.busy());
        EXPECT_TRUE(model.errorText().isEmpty()) << text;
    }
    EXPECT_EQ(state->library().subscriptions().size(), 4u);
    EXPECT_EQ(downloads, 0);
}

TEST_F(HomeView, PulledRefreshShowsProgressUntilItEndsAndDoesNotStackUp) {
    // The download waits on answer, so the refresh stays running until the test fails it.
    Completer<Subscription> answer;
    int downloads = 0;
    download = [&](std::string, std::optional<Subscription>) -> QCoro::Task<Subscription> {
        ++downloads;
        co_return co_await answer;
    };
    auto& model = startView();
    // A second pull while one is running starts no second download.
    model.refreshAll();
    model.refreshAll();
    EXPECT_TRUE(model.refreshing());
    ASSERT_TRUE(processUntil([&] { return downloads > 0; }));

    // A failed refresh still ends the refreshing state.
    answer.fail(NetworkError("unreachable"));
    EXPECT_TRUE(processUntil([&] { return !model.refreshing(); }));
    EXPECT_EQ(downloads, 1);
}

TEST_F(HomeView, RemovingACardSelectsTheFirstServerOfTheFirstCard) {
    auto& model = startView();
    // Selecting the pasted card's server means that removing that card has to move the selection.
    model.selectServer(1, 0);
    ASSERT_TRUE(processUntil(
        [&] { return state->library().selectedSubscription() == 1 && !model.busy(); }));
    model.removeSubscription(1);
    ASSERT_TRUE(processUntil([&] { return state->library().subscriptions().size() == 3; }));
    ASSERT_TRUE(processUntil([&] { return !model.busy(); }));
    // The selection falls back to node 0 of subscription 0.
    EXPECT_EQ(state->library().selectedSubscription(), 0);
    EXPECT_EQ(state->library().selectedNode(), 0);
    // The saved list loses the pasted card and keeps its order, so the service's card moves to
    // index 1.
    const Json saved = Json::parse(store.value("subscriptions").value_or(QString()).toStdString());
    ASSERT_EQ(saved.size(), 3u);
    EXPECT_EQ(saved[1]["id"], "lumivane");
    EXPECT_FALSE(row("card-pasted"));
    // The service's own card is left by signing out, not by this button.
    model.removeSubscription(1);
    // Index 1 is now the service's card, so removing it leaves the count unchanged.
    test::drainEvents();
    EXPECT_EQ(state->library().subscriptions().size(), 3u);
}

// The switch has its own rule instead of the one-action-at-a-time guard: a flip is refused only
// while a connection is wanted or being started, and always leaves a word or a changed switch.
TEST_F(HomeView, KillSwitchFlipsAreNeverDroppedWithoutAWord) {
    const std::string refused = "Отключитесь перед изменением защиты";
    // Without consent, the power button opens a disclosure, and held keeps it open so the power
    // action stays busy.
    store.set("vpn-data-consent", "");
    presenter.held = true;
    auto& model = startView();

    // Another action runs (the disclosure holds the power button's action open).
    model.togglePower();
    ASSERT_TRUE(processUntil([&] { return presenter.open.size() == 1; }));
    ASSERT_TRUE(model.busy());
    // The switch still flips during another action, and the setting is stored as text.
    model.setKillSwitch(true);
    EXPECT_TRUE(processUntil([&] { return model.killSwitch(); }));
    EXPECT_EQ(store.value("kill"), QStringLiteral("true"));
    // Declining the disclosure ends the power action.
    presenter.answer(false);
    ASSERT_TRUE(processUntil([&] { return !model.busy(); }));

    // The error line of another action stays.
    state->messages().clearError();
    // Text that is not a link fails with an error, which gives the next flip an error line it has
    // to leave alone.
    model.addSubscription(QStringLiteral("не ссылка"));
    ASSERT_TRUE(processUntil([&] { return !model.busy() && state->messages().errorText(); }));
    const auto otherError = state->messages().errorText();
    model.setKillSwitch(false);
    EXPECT_TRUE(processUntil([&] { return !model.killSwitch(); }));
    EXPECT_EQ(state->messages().errorText(), otherError);

    // A write the store refuses is told, and the switch keeps the stored setting.
    store.failWritesOf("kill");
    model.setKillSwitch(true);
    EXPECT_TRUE(processUntil([&] { return state->messages().errorText() != otherError; }));
    // A generic failure message replaces the other action's error.
    EXPECT_EQ(state->messages().errorText(), "Не удалось выполнить действие. Повторите попытку.");
    EXPECT_FALSE(model.killSwitch());

    // A connect on its way already carries the old setting: refused, with the reason.
    presenter.held = false;
    presenter.disclosureAnswer = true;
    vpn.hold("connect");
    model.togglePower();
    ASSERT_TRUE(processUntil([&] { return vpn.count("connect") == 1; }));
    ASSERT_EQ(state->connection().stateName(), "disconnected");
    // The flip is refused because connect has already started, even though the state reads
    // disconnected.
    model.setKillSwitch(true);
    EXPECT_TRUE(processUntil([&] { return state->messages().errorText() == refused; }));
    EXPECT_FALSE(model.killSwitch());
    vpn.reply("status", Json{{"state", "connecting"}});
    vpn.release("connect");
    ASSERT_TRUE(processUntil([&] { return !model.busy(); }));
    // After connect returns, the tunnel reports connecting, which also refuses the flip with the
    // same message.
    model.setKillSwitch(true);
    test::drainEvents();
    EXPECT_FALSE(model.killSwitch());
    EXPECT_EQ(state->messages().errorText(), refused);
}

TEST_F(HomeView, EmptyListAndFooter) {
    // An empty saved list shows the empty state with no rows, the kill switch off, and a prompt to
    // choose a subscription.
    store.set("subscriptions", "[]");
    auto& model = startView();
    EXPECT_TRUE(model.emptyVisible());
    EXPECT_EQ(model.subscriptions()->rowCount(), 0);
    EXPECT_EQ(model.footer(), QString::fromUtf8("Kill switch выключен"));
    EXPECT_EQ(model.panelSubtitle(), QString::fromUtf8("Выберите подписку и сервер"));
}

// What the screen says of the account: the sign-in card, the settings line and the access
// card, signed out with and without a saved account subscription and signed in.
TEST_F(HomeView, AccountTextsFollowTheSignInAndTheSavedAccount) {
    // The service's subscription, marked expired, with an expiry one day before now, and extra
    // JSON saying WireGuard is available.
    const Json expired = Subscription("lumivane", "Lumivane", std::nullopt, true, {node("l")},
                                      Usage(1, 1, 100, now.addDays(-1), now), "expired",
                                      Json{{"wireguard_available", true}})
                             .toJson();
    // A subscription of the person's own, with no account status.
    const Json own = Subscription("own", "Своя", std::nullopt, false, {node("o")}).toJson();
    struct Case {
        const char* what;
        Json list;
        bool signedIn;
        const char* cardTitle;
        const char* cardButton;
        const char* accountLine;
        const char* settingsButton;
        const char* accessMessage;
        bool useWireGuard;
    };
    // A null card text means the sign-in card is hidden and its texts are not checked. An access
    // message and the WireGuard choice appear only when signed in with the expired account.
    const Case cases[] = {
        {"saved account, signed out", Json::array({expired}), false, "Восстановите вход в Lumivane",
         "Восстановить вход", "Сохранённая подписка — требуется вход", "Восстановить вход по email",
         "", false},
        {"no account", Json::array({own}), false, "Подключитесь к Lumivane", "Получить доступ",
         "Без аккаунта Lumivane", "Получить доступ по email", "", false},
        {"signed in, expired with WireGuard left", Json::array({own, expired}), true, nullptr,
         nullptr, "Вход выполнен", nullptr,
         "Срок доступа VLESS истёк. WireGuard по-прежнему доступен без лимита трафика.", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case needs a fresh state and store. The view goes first, because it refers to the
        // state.
        view.reset();
        state.reset();
        store = platform::MemorySecureStore();
        store.set("vpn-data-consent", "v1");
        store.set("subscriptions", QString::fromStdString(c.list.dump()));
        if (c.signedIn)
            store.set(
                "session",
                QStringLiteral(R"({"access_token":"a","refresh_token":"r","device_id":"d"})"));
        auto& model = startView();
        EXPECT_EQ(model.signInVisible(), !c.signedIn);
        if (c.cardTitle) {
            EXPECT_EQ(model.signInTitle(), QString::fromUtf8(c.cardTitle));
            EXPECT_EQ(model.signInButton(), QString::fromUtf8(c.cardButton));
            EXPECT_EQ(model.settingsSignInButton(), QString::fromUtf8(c.settingsButton));
        }
        EXPECT_EQ(model.accountLine(), QString::fromUtf8(c.accountLine));
        EXPECT_EQ(model.accessMessage(), QString::fromUtf8(c.accessMessage));
        EXPECT_EQ(model.accessUseWireGuard(), c.useWireGuard);
        // useWireGuard switches to the WireGuard screen only when the access card offers it.
        model.useWireGuard();
        EXPECT_EQ(model.showWireGuard(), c.useWireGuard);
    }
}

// The rows and the access card read the clock whenever they are computed, so a counting
// clock shows whether anything was. A poll that reads what is already shown computes nothing
// and tells the panel nothing; a latency result rebuilds the rows but leaves the panel alone.
TEST_F(HomeView, PollsThatChangeNothingRebuildNoRows) {
    start();
    int clockReads = 0;
    // Rows and the access card read this clock whenever they are computed, so clockReads counts
    // recomputations.
    view = std::make_unique<HomeViewModel>(*state, QStringLiteral("https://example.org/"), nullptr,
                                           [&] {
                                               ++clockReads;
                                               return now;
                                           });
    int panelSignals = 0;
    QObject::connect(view.get(), &HomeViewModel::panelChanged, view.get(), [&] { ++panelSignals; });
    // Reads made while the view was being built form the baseline.
    const int first = clockReads;

    // The state is already disconnected, so these polls change nothing and compute nothing.
    for (int i = 0; i < 3; ++i)
        report(Json{{"state", "disconnected"}});
    EXPECT_EQ(clockReads, first);
    EXPECT_EQ(panelSignals, 0);

    // A change of state recomputes the view and signals the panel exactly once.
    report(Json{{"state", "connected"}});
    EXPECT_GT(clockReads, first);
    EXPECT_EQ(panelSignals, 1);
    const int connected = clockReads;
    // The same state a second time recomputes nothing.
    report(Json{{"state", "connected"}});
    EXPECT_EQ(clockReads, connected);
    EXPECT_EQ(panelSignals, 1);

    // A latency measurement rebuilds the rows to show its result but leaves the panel untouched.
    vpn.reply("measureLatency", Json{{"direct", false}});
    const Subscription linked = state->library().subscriptions().front();
    test::await(state->measureSubscription(linked));
    EXPECT_GT(clockReads, connected);
    EXPECT_EQ(panelSignals, 1);
}

// Every new message is announced, so the screen can bring it into view; redraws that change
// nothing the list shows at its top are not.
TEST_F(HomeView, NewMessagesAreAnnouncedEachTimeTheyAppear) {
    auto& model = startView();
    QStringList announced;
    // messageShown carries the text of each message as it appears.
    QObject::connect(&model, &HomeViewModel::messageShown,
                     [&announced](const QString& text) { announced << text; });
    // Waits until no action is running.
    const auto settled = [&] { return processUntil([&] { return !model.busy(); }); };
    // Connected, so every kill switch flip below is refused.
    report({{"state", "connected"}});

    struct Step {
        const char* what;
        std::function<void()> act;
        QStringList expected;
    };
    const QString refused = QString::fromUtf8("Отключитесь перед изменением защиты");
    const QString alreadyAdded = QString::fromUtf8("Подписка уже добавлена");
    const Step steps[] = {
        {"kill switch while connected", [&] { model.setKillSwitch(true); }, {refused}},
        // The same refusal again: the person pressed again and must see it again.
        {"the same refusal again", [&] { model.setKillSwitch(true); }, {refused}},
        {"a redraw that leaves the message", [&] { model.toggleExpanded(1); }, {}},
        {"the message dismissed", [&] { model.dismissError(); }, {}},
        {"a link already in the list",
         [&] { model.addSubscription(QStringLiteral("https://provider.example.org/sub")); },
         {alreadyAdded}},
    };
    // Each step starts with an empty record, so only that step's announcements count.
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        announced.clear();
        step.act();
        ASSERT_TRUE(settled());
        test::drainEvents();
        EXPECT_EQ(announced, step.expected);
    }
}

// Cards restored at start-up are not announced; a card added to the shown list is, with its row.
TEST_F(HomeView, OnlyCardsAddedToTheShownListAreAnnounced) {
    // create builds the state without loading it, so the view exists before the saved cards
    // arrive.
    create();
    HomeViewModel model(*state, QStringLiteral("https://example.org/"), nullptr,
                        [] { return now; });
    QList<int> added;
    QObject::connect(&model, &HomeViewModel::subscriptionAdded,
                     [&added](int row) { added << row; });
    // Loading the saved list adds cards, but none of them is announced.
    state->initState();
    ASSERT_TRUE(processUntil([&] { return state->loaded(); }));
    test::drainEvents();
    EXPECT_TRUE(added.isEmpty());

    // A link pasted as text becomes a fifth subscription.
    model.addSubscription(QString::fromUtf8("vless://") + QString::fromUtf8(uuid) +
                          QStringLiteral("@new.example.org:443?security=tls&type=tcp#new"));
    ASSERT_TRUE(processUntil(
        [&] { return state->library().subscriptions().size() == 5 && !model.busy(); }));
    test::drainEvents();
    // The announced row is that new card, at index 4 in the library.
    ASSERT_EQ(added.size(), 1);
    const auto& rows = model.subscriptions()->rows();
    ASSERT_LT(added[0], static_cast<int>(rows.size()));
    const HomeListRow& card = rows[static_cast<std::size_t>(added[0])];
    EXPECT_EQ(card.kind, HomeListRow::Kind::Card);
    EXPECT_EQ(card.subscription, 4);

    // Expanding and collapsing cards adds rows but no card.
    added.clear();
    model.toggleExpanded(2);
    model.toggleExpanded(3);
    test::drainEvents();
    EXPECT_TRUE(added.isEmpty());
}

// Without a browser the person is told, with the address to open by hand.
TEST_F(HomeView, AWebsiteThatCannotBeOpenedIsReported) {
    start();
    struct Case {
        bool opens;
        int reports;
    };
    for (const Case c : {Case{true, 0}, Case{false, 1}}) {
        SCOPED_TRACE(c.opens);
        QList<QUrl> asked;
        // The last argument opens a URL and reports whether that worked. Here it records the
        // request and returns the case's answer.
        HomeViewModel model(
            *state, QStringLiteral("https://example.org/"), nullptr, [] { return now; },
            [&asked, &c](const QUrl& url) {
                asked << url;
                return c.opens;
            });
        QStringList reports;
        QObject::connect(&model, &HomeViewModel::openFailed,
                         [&reports](const QString& text) { reports << text; });
        // The view asks to open the address it was built with. On failure it reports text that
        // includes that address, so it can be opened by hand.
        model.openWebsite();
        EXPECT_EQ(asked, QList<QUrl>{QUrl(QStringLiteral("https://example.org/"))});
        ASSERT_EQ(reports.size(), c.reports);
        if (c.reports > 0) {
            EXPECT_TRUE(reports[0].contains(QStringLiteral("https://example.org/")));
        }
    }
}

// The list keeps unchanged rows and replaces only what changed in between.
TEST(HomeListModelUpdate, KeepsRowsAroundTheChange) {
    struct Case {
        QStringList before;
        QStringList after;
    };
    // The cases cover an empty side, an insert and a removal in the middle, a swap, changes at
    // both ends, and a full replacement.
    const Case cases[] = {
        {{}, {"a", "b"}},
        {{"a", "b"}, {}},
        {{"a", "c"}, {"a", "b", "c"}},
        {{"a", "b", "c"}, {"a", "c"}},
        {{"a", "b"}, {"b", "a"}},
        {{"a", "a1", "b"}, {"a", "b", "b1"}},
        {{"x"}, {"y"}},
    };
    // Builds rows with the given keys, whose name value carries a version number. This lets the
    // test see that every row took the data of the second update.
    const auto rows = [](const QStringList& keys, int version) {
        std::vector<HomeListRow> result;
        for (const QString& key : keys)
            result.push_back({HomeListRow::Kind::Card, 0, -1, key,
                              QVariantMap{{QStringLiteral("name"), version}}});
        return result;
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(
            (c.before.join(',') + QStringLiteral(" -> ") + c.after.join(',')).toStdString());
        HomeListModel model;
        // Every row a view saw stays consistent with the signals: count as a view would.
        int seen = 0;
        QObject::connect(
            &model, &QAbstractItemModel::rowsInserted,
            [&](const QModelIndex&, int first, int last) { seen += last - first + 1; });
        QObject::connect(
            &model, &QAbstractItemModel::rowsRemoved,
            [&](const QModelIndex&, int first, int last) { seen -= last - first + 1; });
        model.update(rows(c.before, 1));
        // update takes a whole row list and works out the inserts and removals by key.
        model.update(rows(c.after, 2));
        ASSERT_EQ(model.rowCount(), c.after.size());
        EXPECT_EQ(seen, model.rowCount());
        for (int i = 0; i < c.after.size(); ++i) {
            const QModelIndex index = model.index(i);
            EXPECT_EQ(model.data(index, HomeListModel::KeyRole).toString(), c.after[i]);
            // Version 2 in every row shows that kept rows were refreshed, not just left in place.
            EXPECT_EQ(model.data(index, HomeListModel::NameRole).toInt(), 2);
        }
    }
}

// Each value of a row is a role of its own under the name QML binds; a value the row's kind does
// not carry is no value at all, not an empty one.
TEST(HomeListModelRoles, GiveEachValueUnderItsName) {
    HomeListModel model;
    // Three rows of different kinds, each carrying only some of the values.
    model.update({{HomeListRow::Kind::Card, 2, -1, QStringLiteral("card-a"),
                   QVariantMap{{QStringLiteral("name"), QStringLiteral("Провайдер")},
                               {QStringLiteral("expanded"), true},
                               {QStringLiteral("progress"), 0.25}}},
                  {HomeListRow::Kind::Server, 2, 4, QStringLiteral("server-a-4"),
                   QVariantMap{{QStringLiteral("name"), QStringLiteral("Рига")},
                               {QStringLiteral("enabled"), false},
                               {QStringLiteral("latencyText"), QStringLiteral("40 мс")}}},
                  {HomeListRow::Kind::NoServers, 3, -1, QStringLiteral("empty-b"),
                   QVariantMap{{QStringLiteral("text"), QStringLiteral("Нет серверов")}}}});
    const QHash<int, QByteArray> names = model.roleNames();
    // Looks a role up by its QML name. An unknown name fails the test and reads role -1.
    const auto value = [&](int row, const QByteArray& name) {
        const int role = names.key(name, -1);
        EXPECT_NE(role, -1) << name.toStdString();
        return model.data(model.index(row), role);
    };
    struct Case {
        int row;
        QByteArray role;
        QVariant expected;
    };
    // The kind is exposed as lower camel case text. subscription and node are numbers, with -1
    // meaning no node. Values the row lacks read as an invalid QVariant.
    const Case cases[] = {
        {0, "kind", QStringLiteral("card")},
        {0, "rowKey", QStringLiteral("card-a")},
        {0, "subscription", 2},
        {0, "node", -1},
        {0, "name", QStringLiteral("Провайдер")},
        {0, "expanded", true},
        {0, "progress", 0.25},
        {0, "chosen", QVariant()},
        {1, "kind", QStringLiteral("server")},
        {1, "node", 4},
        {1, "name", QStringLiteral("Рига")},
        // Read from "enabled": an item's own `enabled` would shadow a role of that name.
        {1, "serverEnabled", false},
        {1, "latencyText", QStringLiteral("40 мс")},
        {1, "expanded", QVariant()},
        {2, "kind", QStringLiteral("noServers")},
        {2, "text", QStringLiteral("Нет серверов")},
        {2, "name", QVariant()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.role.toStdString() + " of row " + std::to_string(c.row));
        EXPECT_EQ(value(c.row, c.role), c.expected);
    }
    // Neither the values map itself nor a role named enabled is exposed.
    EXPECT_FALSE(names.values().contains("values"));
    EXPECT_FALSE(names.values().contains("enabled"));
}

} // namespace
} // namespace lumivane
