/*
 * Checks connectionProbes, which pairs each server in an answer's "servers" list with its single
 * entry in "connection_diagnostics". It yields a status and check time keyed by server uri, judged
 * fresh against a given now. It also checks ConnectionProbe::message, which words a probe using
 * the local time. answer, check and probesOfOne build answers with one or many servers, and the
 * fixture sets a known time zone for the message tests.
 */
#include "domain/connection_probe.h"
#include "support/time_zone.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <ostream>

namespace lumivane {

// Lets gtest print a probe as its status and check time with milliseconds, or "<no time>" when
// there is none.
void PrintTo(const ConnectionProbe& probe, std::ostream* out) {
    *out << "{" << probe.status << ", "
         << (probe.probeTime ? probe.probeTime->toString(Qt::ISODateWithMs).toStdString()
                             : std::string("<no time>"))
         << "}";
}

namespace {

// A fixed now of 12:00 UTC makes the freshness limits exact to the millisecond.
const QDateTime now(QDate(2026, 6, 1), QTime(12, 0), Qt::UTC);
constexpr const char* noFreshProbe = "Свежего достоверного замера выбранного сервера пока нет.";

QDateTime utc(const char* iso) {
    return QDateTime::fromString(QString::fromLatin1(iso), Qt::ISODateWithMs);
}

Json answer(Json servers, Json diagnostics) {
    return {{"servers", std::move(servers)}, {"connection_diagnostics", std::move(diagnostics)}};
}

// A diagnostics entry names its server by server_id; that id is matched against each server's
// "id".
Json check(Json serverId, Json checkedAt, Json status) {
    return {{"server_id", std::move(serverId)},
            {"checked_at", std::move(checkedAt)},
            {"status", std::move(status)}};
}

// The probe of one server whose single entry has this time and status.
ConnectionProbes probesOfOne(Json checkedAt, Json status) {
    return connectionProbes(
        answer(Json::array({{{"id", 7}, {"uri", "vless://a"}}}),
               Json::array({check(7, std::move(checkedAt), std::move(status))})),
        now);
}

TEST(ConnectionProbes, FreshnessAndStatus) {
    struct Case {
        const char* name;
        Json checkedAt;
        Json status;
        ConnectionProbe expected;
    };
    // A time is fresh from 35 minutes before now to one minute after, both ends included: 11:25:00
    // is kept and 11:24:59.999 is not. A stale, future or unreadable time gives "unknown" with no
    // time. A fresh time with a status outside the known names keeps its time but becomes
    // "unknown". A time with an offset, such as 14:55+03:00, is compared as 11:55 UTC.
    const Case cases[] = {
        {"ten minutes old", "2026-06-01T11:50:00Z", "ok", {"ok", utc("2026-06-01T11:50:00Z")}},
        {"exactly 35 minutes old",
         "2026-06-01T11:25:00Z",
         "degraded",
         {"degraded", utc("2026-06-01T11:25:00Z")}},
        {"a millisecond past 35 minutes", "2026-06-01T11:24:59.999Z", "ok", {"unknown", {}}},
        {"36 minutes old", "2026-06-01T11:24:00Z", "ok", {"unknown", {}}},
        {"exactly a minute ahead",
         "2026-06-01T12:01:00Z",
         "probe_failed",
         {"probe_failed", utc("2026-06-01T12:01:00Z")}},
        {"61 seconds ahead", "2026-06-01T12:01:01Z", "ok", {"unknown", {}}},
        {"2 minutes ahead", "2026-06-01T12:02:00Z", "ok", {"unknown", {}}},
        {"offset read as the same instant",
         "2026-06-01T14:55:00+03:00",
         "ok",
         {"ok", utc("2026-06-01T11:55:00Z")}},
        {"unknown status keeps the fresh time",
         "2026-06-01T11:59:00Z",
         "broken",
         {"unknown", utc("2026-06-01T11:59:00Z")}},
        {"status names are exact",
         "2026-06-01T11:59:00Z",
         "OK",
         {"unknown", utc("2026-06-01T11:59:00Z")}},
        {"status not text", "2026-06-01T11:59:00Z", 1, {"unknown", utc("2026-06-01T11:59:00Z")}},
        {"time unreadable", "a minute ago", "ok", {"unknown", {}}},
        {"time as a number", 1780315140, "ok", {"unknown", {}}},
        {"time null", nullptr, "ok", {"unknown", {}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ConnectionProbes probes = probesOfOne(c.checkedAt, c.status);
        // A server with its one check always gets a probe, even when stale; only the status and
        // time change.
        ASSERT_EQ(probes.size(), 1u);
        EXPECT_EQ(probes.at("vless://a"), c.expected);
    }
}

TEST(ConnectionProbes, OneEntryPerServerOrNone) {
    // Some servers cannot be paired: one has a text id, one a numeric uri, one no id, and one is
    // not an object.
    const Json servers = Json::array({
        {{"id", 1}, {"uri", "vless://one"}},
        {{"id", 2}, {"uri", "vless://two"}},
        {{"id", "3"}, {"uri", "vless://three"}},
        {{"id", 4}, {"uri", 4}},
        {{"uri", "vless://no-id"}},
        {{"id", 5}, {"uri", "vless://five"}},
        "not a server",
    });
    const Json diagnostics = Json::array({
        check(1, "2026-06-01T11:50:00Z", "ok"),
        // Two checks of server 2, even agreeing ones: neither is trusted.
        check(2, "2026-06-01T11:50:00Z", "ok"),
        check(2, "2026-06-01T11:55:00Z", "ok"),
        // Ids are compared with their type: 3 is not "3".
        check(3, "2026-06-01T11:50:00Z", "ok"),
        check(4, "2026-06-01T11:50:00Z", "ok"),
        {{"checked_at", "2026-06-01T11:50:00Z"}, {"status", "ok"}},
        // A broken entry for server 5 costs only server 5 its measurement.
        check(5, 17, "ok"),
        "not an entry",
        nullptr,
    });
    // Only servers one and five get a probe. Server two has two checks, three's id differs in
    // type, four has no usable uri, and five's numeric time makes it unknown with no time. Entries
    // with no server_id, and entries that are not objects, are skipped.
    const ConnectionProbes expected = {
        {"vless://one", {"ok", utc("2026-06-01T11:50:00Z")}},
        {"vless://five", {"unknown", std::nullopt}},
    };
    EXPECT_EQ(connectionProbes(answer(servers, diagnostics), now), expected);
}

TEST(ConnectionProbes, EmptyWithoutBothLists) {
    const Json servers = Json::array({{{"id", 1}, {"uri", "vless://one"}}});
    const Json diagnostics = Json::array({check(1, "2026-06-01T11:50:00Z", "ok")});
    // Both lists must be arrays inside an object; with either one missing, not an array, or a top
    // level that is not an object, there are no probes.
    const Json answers[] = {
        Json::object(),
        Json{{"servers", servers}},
        Json{{"connection_diagnostics", diagnostics}},
        answer(servers, Json::object()),
        answer(servers, nullptr),
        answer(Json::object(), diagnostics),
        Json::array({servers, diagnostics}),
        nullptr,
    };
    for (const Json& me : answers) {
        SCOPED_TRACE(me.dump());
        EXPECT_TRUE(connectionProbes(me, now).empty());
    }
    // The same lists in one answer do give a probe.
    EXPECT_EQ(connectionProbes(answer(servers, diagnostics), now).size(), 1u);
}

// The message shows the local time; the machine's own zone is set aside for a known one.
class ConnectionProbeMessage : public testing::Test {
    // The POSIX zone string puts local time three hours east of UTC, so 06:07Z shows as 09:07.
    test::TimeZone zone_{"<+03>-3"};
};

TEST_F(ConnectionProbeMessage, ByStatusWithLocalTime) {
    const QDateTime morning = utc("2026-06-01T06:07:00Z");
    struct Case {
        ConnectionProbe probe;
        const char* expected;
    };
    // 21:30:59 UTC shows as 00:30 the next day, so seconds are dropped rather than rounded. A
    // missing time, "unknown" or any unrecognised status all give the no-fresh-probe text.
    const Case cases[] = {
        {{"ok", morning},
         "Независимая проверка выбранного сервера прошла в 09:07. Это не исключает ограничения "
         "вашей сети."},
        {{"degraded", utc("2026-06-01T21:30:59Z")},
         "Независимая проверка в 00:30 показала низкую скорость выбранного сервера. Попробуйте "
         "другой доступный сервер."},
        {{"probe_failed", morning},
         "Независимая проверка выбранного сервера в 09:07 не прошла. Это не связано с остатком "
         "трафика. Попробуйте другой доступный сервер."},
        {{"ok", std::nullopt}, noFreshProbe},
        {{"unknown", morning}, noFreshProbe},
        {{"unknown", std::nullopt}, noFreshProbe},
        {{"something new", morning}, noFreshProbe},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.expected);
        EXPECT_EQ(c.probe.message(), c.expected);
    }
}

TEST_F(ConnectionProbeMessage, StaleCheckSaysNothingFresh) {
    // 11:24 is 36 minutes before now, so the probe exists but has status unknown and no time.
    const ConnectionProbes probes = probesOfOne("2026-06-01T11:24:00Z", "ok");
    EXPECT_EQ(probes.at("vless://a").message(), noFreshProbe);
}

} // namespace
} // namespace lumivane
