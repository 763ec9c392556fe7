/*
 * Tests the connection-help flow of HomeState. The flow first stops on an outside-network reason,
 * a signed-out user, an account still being read or inactive access. Otherwise it asks the
 * presenter for the network type and shows a dialog built from the account's servers, checks and
 * capabilities, then acts on the answer. The HomeHelp fixture sets up servers "a" and "m" with one
 * fresh "ok" check of "a". startOnAccount waits for the account read and selects the account's
 * first server. Each test sets presenter answers and hooks, then reads back what the presenter and
 * the backend recorded.
 */
#include "common/build_settings.h"
#include "support/home_account_fixture.h"

#include <gtest/gtest.h>

#include <QDateTime>

#include <algorithm>

namespace lumivane {
namespace {

using namespace std::chrono_literals;
using test::await;
using test::email;
using test::processUntil;

// Both URIs differ only in host and fragment, so a connect call's arguments tell the servers apart
// by host, as the connect test does with "m.example.org".
constexpr const char* plainUri =
    "vless://b831381d-6324-4d53-ad4f-8cda48b30811@a.example.org:443?security=tls&type=tcp#A";
constexpr const char* mobileUri =
    "vless://b831381d-6324-4d53-ad4f-8cda48b30811@m.example.org:443?security=tls&type=tcp#M";
// Opening of the dialog text whenever no check counts as a fresh, reliable reading of the chosen
// server.
constexpr const char* noFreshCheck = "Свежего достоверного замера выбранного сервера пока нет.";
// Lead sentence that follows the opening, after a blank line, once the account's access has been
// confirmed.
constexpr const char* lead = "Доступ к аккаунту проверен: тариф действует, трафик есть.";

// Builds one entry of the backend's server list in the shape the account returns: id, uri and
// display name.
Json server(const char* id, const char* uri, const char* name) {
    return Json{{"id", id}, {"uri", uri}, {"name", name}};
}

// "A" and the server made for Megafon / Yota networks.
Json plainAndMobile() {
    // Order matters: "a" is node 0 and "m" is node 1, which the connect test expects as the
    // selected node afterwards.
    return Json::array({server("a", plainUri, "A"), server("m", mobileUri, "БС Мегафон Yota")});
}

// Builds a diagnostics entry stamped secondsAgo before now. The 300 s default counts as fresh in
// these tests, while 36 * 60 = 2160 s does not.
Json check(const char* serverId, const char* status, qint64 secondsAgo = 300) {
    // Taken from the current UTC clock so the entry's age is relative to when the test runs.
    const QDateTime at = QDateTime::currentDateTimeUtc().addSecs(-secondsAgo);
    return Json{{"server_id", serverId},
                {"checked_at", at.toString(Qt::ISODate).toStdString()},
                {"status", status}};
}

// Signed in to the service on the stand-in, its servers and checks as each test sets them.
class HomeHelp : public test::HomeAccount {
protected:
    // Connect replies succeed with a null payload. Every test starts from the two servers and one
    // fresh "ok" check of server "a".
    HomeHelp() {
        vpn.reply("connect", nullptr);
        backend.setServers(email, plainAndMobile());
        backend.setDiagnostics(email, Json::array({check("a", "ok")}));
    }

    // Started, with the account's first server chosen.
    HomeState& startOnAccount() {
        HomeState& home = startSignedIn();
        // A saved account subscription shows before the first reading of the account ends.
        EXPECT_TRUE(processUntil([&] { return !home.account().refreshing(); }, 10s));
        // value_or(0) keeps the test running to report the failed EXPECT instead of dereferencing
        // an empty optional.
        const auto index = home.library().accountIndex();
        EXPECT_TRUE(index);
        // Node 0 is server "a", the one the default check covers.
        home.library().select(static_cast<int>(index.value_or(0)), 0);
        return home;
    }

    // Awaiting pollStatus ensures HomeState has taken in the new status before the help flow reads
    // it.
    void reportStatus(HomeState& home, Json status) {
        vpn.reply("status", std::move(status));
        await(home.pollStatus());
    }
};

// Only a network that fails outside the tunnel stops the flow at "Проверьте внешнюю сеть"; the
// tunnel's own trouble goes on to the account.
TEST_F(HomeHelp, OutsideNetworkReasonsOnlyExplainTheNetwork) {
    // outside is true when the reason should end the flow at the outside-network notice, before
    // any question or account read.
    struct Case {
        const char* reason;
        bool outside;
    };
    const Case cases[] = {{"no_network", true},         {"network_suspended", true},
                          {"network_unverified", true}, {"dns_failure", true},
                          {"tunnel_not_ready", false},  {"vpn_unreachable", false}};
    HomeState& home = startOnAccount();
    // A network answer is set so the non-outside reasons get past the question and reach the
    // account read.
    presenter.networkAnswer = HelpNetwork::WifiOrUnknown;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.reason);
        // One HomeState serves every case, so the recorded notices, question count and backend
        // requests are cleared before each one.
        presenter.outsideNetworkShown.clear();
        presenter.networkQuestions = 0;
        backend.clearRequests();
        reportStatus(home, Json{{"state", "reconnecting"}, {"reason", c.reason}});
        await(home.connectionHelp(), 10s);
        EXPECT_EQ(presenter.outsideNetworkShown.size(), c.outside ? 1u : 0u);
        EXPECT_EQ(presenter.networkQuestions, c.outside ? 0 : 1);
        // A "/me" request shows the flow went on to read the account; outside-network reasons must
        // never get that far.
        EXPECT_EQ(backend.count("/me"), c.outside ? 0 : 1);
    }
    // Outside the loop, so the notice's exact wording is checked once.
    reportStatus(home, Json{{"state", "reconnecting"}, {"reason", "no_network"}});
    presenter.outsideNetworkShown.clear();
    await(home.connectionHelp(), 10s);
    ASSERT_EQ(presenter.outsideNetworkShown.size(), 1u);
    EXPECT_EQ(presenter.outsideNetworkShown[0],
              "Нет внешнего интернета. Подключимся автоматически, когда сеть появится.");
}

// Even when the platform reports a TV, a signed-out user gets the normal email sign-in (tvMode
// false) and no network question.
TEST_F(HomeHelp, SignedOutUserIsLedToTheEmailSignInEvenOnATv) {
    vpn.reply("isTv", true);
    HomeState& home = start();
    await(home.connectionHelp(), 10s);
    EXPECT_EQ(presenter.loginsShown, 1);
    ASSERT_TRUE(presenter.lastLogin);
    EXPECT_FALSE(presenter.lastLogin->tvMode);
    EXPECT_EQ(presenter.networkQuestions, 0);
}

// Answers to "/me" are withheld so the account read stays running while help is asked. They are
// released at the end, and the read is awaited so it does not outlive the test.
TEST_F(HomeHelp, HelpWhileTheAccountIsBeingReadAsksToTryAgain) {
    HomeState& home = startOnAccount();
    backend.withholdAnswers("/me");
    auto running = home.refreshAccount();
    ASSERT_TRUE(processUntil([&] { return home.account().refreshing(); }));
    await(home.connectionHelp(), 10s);
    EXPECT_EQ(home.messages().errorText(), "Проверяем доступ. Повторите через несколько секунд.");
    EXPECT_EQ(presenter.networkQuestions, 0);
    backend.withholdAnswers("/me", false);
    await(std::move(running), 10s);
}

// With expired access the flow stops before the network question and shows no dialog.
TEST_F(HomeHelp, WithoutActiveAccessNothingIsAsked) {
    backend.setAccess(email, test::access("expired"));
    HomeState& home = startOnAccount();
    await(home.connectionHelp(), 10s);
    EXPECT_EQ(presenter.networkQuestions, 0);
    EXPECT_TRUE(presenter.helpShown.empty());
}

// What the help dialog says and offers, from the account's servers, checks and capabilities.
TEST_F(HomeHelp, DialogSaysWhatTheChecksAndTheAccountAllow) {
    struct Case {
        const char* name;
        HelpNetwork network;
        Json servers;
        Json diagnostics;
        Json capabilities;
        // When false, the other subscription is selected: 1 - accountIndex gives 1 when the
        // account sits at 0, and 0 when it sits at 1.
        bool accountChosen;
        // The dialog's text starts with this and ends with `ending`.
        std::string opening;
        std::string ending;
        // Empty when the dialog offers no connect button.
        std::optional<std::string> connectLabel;
        bool offerPlans;
    };
    // Ending of the cases where the dialog only gives general advice and points to support.
    const std::string supportLine =
        std::string("в поддержку: ") + build_settings::supportEmail + ".";
    // The first four cases vary the check and the chosen subscription; the two checks of one
    // server with different statuses cancel out. The last three vary the answer and bs_full: null
    // ends with the support line, false offers plans instead.
    const Case cases[] = {
        {"fresh check, the recommended server is there", HelpNetwork::MegafonYota, plainAndMobile(),
         Json::array({check("a", "ok")}), Json::object(), true,
         "Независимая проверка выбранного сервера прошла в ",
         "Этот сервер уже доступен в вашем аккаунте.", "Подключить БС Мегафон Yota", false},
        {"two checks of one server are no check", HelpNetwork::MegafonYota, plainAndMobile(),
         Json::array({check("a", "ok"), check("a", "degraded")}), Json::object(), true,
         std::string(noFreshCheck) + "\n\n" + lead, "Этот сервер уже доступен в вашем аккаунте.",
         "Подключить БС Мегафон Yota", false},
        {"a check 36 minutes old", HelpNetwork::MegafonYota, plainAndMobile(),
         Json::array({check("a", "ok", 36 * 60)}), Json::object(), true,
         std::string(noFreshCheck) + "\n\n", "Этот сервер уже доступен в вашем аккаунте.",
         "Подключить БС Мегафон Yota", false},
        {"another subscription chosen: no check", HelpNetwork::MegafonYota, plainAndMobile(),
         Json::array({check("a", "ok")}), Json::object(), false, lead,
         "Этот сервер уже доступен в вашем аккаунте.", "Подключить БС Мегафон Yota", false},
        {"other operator, capability absent: temporarily missing", HelpNetwork::OtherMobile,
         plainAndMobile(), Json::array(), Json{{"bs_full", nullptr}}, true, noFreshCheck,
         supportLine, std::nullopt, false},
        {"other operator, not in the tariff", HelpNetwork::OtherMobile, plainAndMobile(),
         Json::array(), Json{{"bs_full", false}}, true, noFreshCheck,
         "не гарантирует устранение любого сбоя сети.", std::nullopt, true},
        {"Wi-Fi: only general advice", HelpNetwork::WifiOrUnknown, plainAndMobile(), Json::array(),
         Json::object(), true, noFreshCheck, supportLine, std::nullopt, false},
    };
    HomeState& home = startOnAccount();
    // Read once, since each case selects by this index.
    const int accountIndex = static_cast<int>(home.library().accountIndex().value_or(0));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        backend.setServers(email, c.servers);
        backend.setDiagnostics(email, c.diagnostics);
        backend.patchAccess(email, Json{{"capabilities", c.capabilities}});
        // Node 0 is selected in whichever subscription the case chooses.
        home.library().select(c.accountChosen ? accountIndex : 1 - accountIndex, 0);
        presenter.networkAnswer = c.network;
        presenter.helpShown.clear();
        await(home.connectionHelp(), 10s);
        ASSERT_EQ(presenter.helpShown.size(), 1u);
        const ConnectionHelpDialog& dialog = presenter.helpShown[0];
        // rfind with position 0 only matches at the start, so this is a starts-with test.
        EXPECT_EQ(dialog.text.rfind(c.opening, 0), 0u) << dialog.text;
        // Guards the substr below: if the text were shorter, size() - ending.size() would wrap
        // around and substr would throw.
        ASSERT_GE(dialog.text.size(), c.ending.size());
        EXPECT_EQ(dialog.text.substr(dialog.text.size() - c.ending.size()), c.ending)
            << dialog.text;
        EXPECT_EQ(dialog.connectLabel, c.connectLabel);
        EXPECT_EQ(dialog.offerPlans, c.offerPlans);
        // The restore of the capabilities for the next case.
        backend.patchAccess(email, Json{{"capabilities", {{"bs_full", true}}}});
    }
}

// "Подключить": while connected to another server of the service the switch itself connects, so
// exactly one "connect" goes out; while disconnected the recommended server is chosen and
// connected.
TEST_F(HomeHelp, ConnectReachesTheRecommendedServerWithOneConnect) {
    // Each pass builds a fresh HomeState, since state.reset() drops the previous one before
    // startOnAccount.
    for (const bool connected : {true, false}) {
        SCOPED_TRACE(connected ? "connected" : "disconnected");
        state.reset();
        HomeState& home = startOnAccount();
        reportStatus(home, Json{{"state", connected ? "connected" : "disconnected"}});
        // Counted from here so only the connect caused by the help answer is measured.
        const int before = vpn.count("connect");
        presenter.networkAnswer = HelpNetwork::MegafonYota;
        presenter.helpAnswer = ConnectionHelpAnswer::Connect;
        await(home.connectionHelp(), 10s);
        ASSERT_EQ(vpn.count("connect"), before + 1);
        const auto& calls = vpn.calls();
        // Searches from the end for the latest connect call, the one the help flow made.
        const auto last = std::find_if(calls.rbegin(), calls.rend(),
                                       [](const auto& call) { return call.method == "connect"; });
        ASSERT_NE(last, calls.rend());
        EXPECT_NE(last->arguments.dump().find("m.example.org"), std::string::npos);
        EXPECT_EQ(home.library().selectedNode(), 1);
        EXPECT_FALSE(home.messages().errorText());
    }
}

// While the dialog is open the answer's server disappears. Choosing Connect must then send nothing
// and ask to check again.
TEST_F(HomeHelp, ConnectToAServerThatLeftTheListSaysTheListChanged) {
    HomeState& home = startOnAccount();
    presenter.networkAnswer = HelpNetwork::MegafonYota;
    presenter.helpAnswer = ConnectionHelpAnswer::Connect;
    // While the dialog is open the service drops the server and the account is read again.
    presenter.whileHelpOpen = [&]() -> QCoro::Task<void> {
        backend.setServers(email, Json::array({server("a", plainUri, "A")}));
        auto reading = home.refreshAccount();
        co_await std::move(reading);
    };
    const int before = vpn.count("connect");
    await(home.connectionHelp(), 10s);
    EXPECT_EQ(vpn.count("connect"), before);
    EXPECT_EQ(home.messages().errorText(),
              "Список серверов обновился. Проверьте подключение ещё раз.");
}

} // namespace
} // namespace lumivane
