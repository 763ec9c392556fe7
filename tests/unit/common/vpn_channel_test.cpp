/*
 * Tests that StatusReport::fromJson reads a tunnel status map sent by a peer and tolerates wrong
 * types, missing fields and unknown states. They also check that toJson writes the report back
 * with the same text and key order, and that reading that output gives an equal report. A
 * parameterized table drives each map through every accessor. Separate tests fix the wire form of
 * reports built by reportOf and disconnectedWithError, the wantsConnection and reasonApplies
 * predicates, name lookup, and the enum names exposed through Qt's meta-object.
 */
#include "common/vpn_channel.h"

#include <QMetaEnum>

#include <gtest/gtest.h>

#include <cctype>
#include <optional>
#include <ostream>
#include <string>

namespace lumivane::vpn_channel {
namespace {

// One row of the table. map is JSON text, and reason and error are the values expected after
// reading. reportsError is listed apart from error because an error that is not text yields no
// error value yet still counts as reported.
struct ReportCase {
    const char* name;
    const char* map;
    TunnelState state;
    // The state's name as the app shows it.
    const char* stateText;
    std::optional<std::string> reason;
    std::optional<std::string> error;
    bool reportsError;
    bool recovering;
    bool runtimeFault;
    // What the report writes again; null: the map as it came.
    const char* written;
};

// Traced rules. "error":null reads as no error, while false or a map counts as one. recovering
// counts only when it is the boolean true, and runtimeFault only when errorKind is exactly the
// text "runtime". Fields the reader does not use, such as "generation" or "since", stay in the
// written map, which is why most rows expect the map unchanged.
const ReportCase reportCases[] = {
    // What healthy peers send: each comes back exactly as it went out.
    {"connected with the tunnel's counters",
     R"({"state":"connected","generation":3,"pathGeneration":"p7"})", TunnelState::Connected,
     "connected", std::nullopt, std::nullopt, false, false, false, nullptr},
    {"blocked with a network reason", R"({"state":"blocked","reason":"no_network"})",
     TunnelState::Blocked, "blocked", "no_network", std::nullopt, false, false, false, nullptr},
    {"down with the last error", R"({"state":"disconnected","error":"Сбой сети"})",
     TunnelState::Disconnected, "disconnected", std::nullopt, "Сбой сети", true, false, false,
     nullptr},
    {"down with a null error", R"({"state":"disconnected","error":null})",
     TunnelState::Disconnected, "disconnected", std::nullopt, std::nullopt, false, false, false,
     nullptr},
    {"every field",
     R"({"state":"reconnecting","reason":"tunnel_not_ready","error":"x","recovering":true,"errorKind":"runtime"})",
     TunnelState::Reconnecting, "reconnecting", "tunnel_not_ready", "x", true, true, true, nullptr},
    {"recovering said false", R"({"state":"blocked","recovering":false})", TunnelState::Blocked,
     "blocked", std::nullopt, std::nullopt, false, false, false, nullptr},
    {"connecting", R"({"state":"connecting"})", TunnelState::Connecting, "connecting", std::nullopt,
     std::nullopt, false, false, false, nullptr},
    {"disconnecting", R"({"state":"disconnecting"})", TunnelState::Disconnecting, "disconnecting",
     std::nullopt, std::nullopt, false, false, false, nullptr},
    {"unavailable", R"({"state":"unavailable"})", TunnelState::Unavailable, "unavailable",
     std::nullopt, std::nullopt, false, false, false, nullptr},
    // A state this side does not know keeps its name and counts as not running.
    {"state of a later extension", R"({"state":"paused","since":12})", TunnelState::Other, "paused",
     std::nullopt, std::nullopt, false, false, false, nullptr},
    {"names are case-sensitive", R"({"state":"Connected"})", TunnelState::Other, "Connected",
     std::nullopt, std::nullopt, false, false, false, nullptr},
    {"empty state name", R"({"state":""})", TunnelState::Other, "", std::nullopt, std::nullopt,
     false, false, false, nullptr},
    // Without a textual state the tunnel reads as down, and the state is written as such.
    {"no state", R"({"reason":"no_network"})", TunnelState::Disconnected, "disconnected",
     "no_network", std::nullopt, false, false, false,
     R"({"state":"disconnected","reason":"no_network"})"},
    {"numeric state", R"({"state":2,"error":"e"})", TunnelState::Disconnected, "disconnected",
     std::nullopt, "e", true, false, false, R"({"state":"disconnected","error":"e"})"},
    {"null state", R"({"state":null})", TunnelState::Disconnected, "disconnected", std::nullopt,
     std::nullopt, false, false, false, R"({"state":"disconnected"})"},
    {"not a map", R"(["state","connected"])", TunnelState::Disconnected, "disconnected",
     std::nullopt, std::nullopt, false, false, false, R"({"state":"disconnected"})"},
    {"bare text", R"("connected")", TunnelState::Disconnected, "disconnected", std::nullopt,
     std::nullopt, false, false, false, R"({"state":"disconnected"})"},
    // Fields of the wrong type are not used, yet stay in the map.
    {"empty reason", R"({"state":"blocked","reason":""})", TunnelState::Blocked, "blocked",
     std::nullopt, std::nullopt, false, false, false, nullptr},
    {"numeric reason", R"({"state":"blocked","reason":7})", TunnelState::Blocked, "blocked",
     std::nullopt, std::nullopt, false, false, false, nullptr},
    {"recovering as text", R"({"state":"blocked","error":"e","recovering":"yes"})",
     TunnelState::Blocked, "blocked", std::nullopt, "e", true, false, false, nullptr},
    {"error kind in a list", R"({"state":"blocked","errorKind":["runtime"]})", TunnelState::Blocked,
     "blocked", std::nullopt, std::nullopt, false, false, false, nullptr},
    {"error kind of another name", R"({"state":"blocked","errorKind":"config"})",
     TunnelState::Blocked, "blocked", std::nullopt, std::nullopt, false, false, false, nullptr},
    // An error that is not text has nothing to show but still says the tunnel failed.
    {"error as a map", R"({"state":"disconnected","error":{"code":1}})", TunnelState::Disconnected,
     "disconnected", std::nullopt, std::nullopt, true, false, false, nullptr},
    {"error as false", R"({"state":"disconnected","error":false})", TunnelState::Disconnected,
     "disconnected", std::nullopt, std::nullopt, true, false, false, nullptr},
};

// gtest finds this overload through the argument's namespace, so a failing row prints its JSON
// text instead of the struct's bytes.
void PrintTo(const ReportCase& c, std::ostream* out) {
    *out << c.map;
}

class StatusReportRead : public ::testing::TestWithParam<ReportCase> {};

TEST_P(StatusReportRead, ReadsEachFieldAndWritesTheMapAgain) {
    const ReportCase& c = GetParam();
    const Json map = Json::parse(c.map);
    // The report is built only from the parsed map. A value that is not an object, as in the list
    // and bare-text rows, still yields a report, which reads as disconnected.
    const StatusReport report = StatusReport::fromJson(map);

    EXPECT_EQ(report.state, c.state);
    EXPECT_EQ(report.stateText(), c.stateText);
    EXPECT_EQ(report.reason, c.reason);
    EXPECT_EQ(report.error, c.error);
    EXPECT_EQ(report.reportsError(), c.reportsError);
    EXPECT_EQ(report.isRecovering(), c.recovering);
    EXPECT_EQ(report.runtimeFault(), c.runtimeFault);

    const Json written = report.toJson();
    // Key order is part of the wire form: compare the text, not the values.
    EXPECT_EQ(written.dump(), c.written ? Json::parse(c.written).dump() : map.dump());
    // Reading the written map again must give an equal report, so toJson drops nothing fromJson
    // reads. In the "no state" row the rewrite places "state":"disconnected" first, and the reread
    // still finds the reason.
    EXPECT_EQ(StatusReport::fromJson(written), report);
}

INSTANTIATE_TEST_SUITE_P(Maps, StatusReportRead, ::testing::ValuesIn(reportCases),
                         [](const ::testing::TestParamInfo<ReportCase>& param) {
                             // gtest accepts only letters, digits and '_' in parameter names, so
                             // every other character is dropped. For example, "connected with the
                             // tunnel's counters" becomes "connectedwiththetunnelscounters". The
                             // names must stay distinct across rows, because gtest rejects
                             // duplicates.
                             std::string name;
                             for (const char* p = param.param.name; *p != '\0'; ++p)
                                 if (std::isalnum(static_cast<unsigned char>(*p)))
                                     name += *p;
                             return name;
                         });

TEST(StatusReport, HostShapesKeepTheirWireForm) {
    // The reason is written only when set, so only the reconnecting case gets a "reason" key. Its
    // value comes from tunnelNotReadyReason.
    StatusReport reconnecting = reportOf(TunnelState::Reconnecting);
    reconnecting.reason = tunnelNotReadyReason;
    const struct {
        StatusReport report;
        const char* wire;
    } cases[] = {
        {reportOf(TunnelState::Connecting), R"({"state":"connecting"})"},
        {disconnectedWithError(std::nullopt), R"({"state":"disconnected","error":null})"},
        {disconnectedWithError("Сбой"), R"({"state":"disconnected","error":"Сбой"})"},
        {reconnecting, R"({"state":"reconnecting","reason":"tunnel_not_ready"})"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.report.toJson().dump(), Json::parse(c.wire).dump()) << c.wire;
}

TEST(TunnelState, RunningStatesAndTheirReasons) {
    // wantsConnection holds for Connecting, Connected, Reconnecting and Blocked. reasonApplies
    // holds for the same states except Connected.
    const struct {
        TunnelState state;
        bool wantsConnection;
        bool reasonApplies;
    } cases[] = {
        {TunnelState::Disconnected, false, false}, {TunnelState::Connecting, true, true},
        {TunnelState::Connected, true, false},     {TunnelState::Reconnecting, true, true},
        {TunnelState::Blocked, true, true},        {TunnelState::Disconnecting, false, false},
        {TunnelState::Unavailable, false, false},  {TunnelState::Other, false, false},
    };
    for (const auto& c : cases) {
        // The enum's key name is used only to label failures.
        const auto name = QMetaEnum::fromType<TunnelState>().valueToKey(static_cast<int>(c.state));
        EXPECT_EQ(wantsConnection(c.state), c.wantsConnection) << name;
        EXPECT_EQ(reasonApplies(c.state), c.reasonApplies) << name;
        // Every state but Other is found again by its own name.
        if (c.state != TunnelState::Other) {
            EXPECT_EQ(tunnelStateNamed(stateName(c.state)), c.state) << name;
        }
    }
}

// QML sees the states by these names through the meta-object.
TEST(TunnelState, MetaEnumNamesEveryState) {
    const QMetaEnum meta = QMetaEnum::fromType<TunnelState>();
    EXPECT_STREQ(meta.name(), "TunnelState");
    EXPECT_STREQ(meta.valueToKey(static_cast<int>(TunnelState::Connected)), "Connected");
    EXPECT_EQ(meta.keyToValue("Other"), static_cast<int>(TunnelState::Other));
    // The count of 8 matches the eight states in the table above, so adding a state without
    // listing it there fails this test.
    EXPECT_EQ(meta.keyCount(), 8);
}

} // namespace
} // namespace lumivane::vpn_channel
