/*
 * Checks readAccountAnswer, which turns a JSON account answer into an AccountAnswer holding a
 * Subscription and an optional email. The tests cover three kinds of input: a full answer, fields
 * of the wrong type or range, and shapes that are refused. Wrong-typed or out-of-range fields
 * become unknown values, not errors. Refused shapes throw FormatError with one fixed message. The
 * answer helper always supplies the two required keys, "access" and "servers", so each case
 * changes only what it tests.
 */
#include "common/errors.h"
#include "domain/account_answer.h"

#include <gtest/gtest.h>

namespace lumivane {
namespace {

// The default servers list holds one server with both uri and name, so cases about access need not
// restate a valid list.
Json answer(Json access,
            Json servers = Json::array({{{"uri", "vless://a@h:443"}, {"name", "A"}}})) {
    return Json{{"access", std::move(access)}, {"servers", std::move(servers)}};
}

TEST(AccountAnswer, WholeAnswerBecomesTheAccountSubscription) {
    // traffic_reset_at carries an offset: midnight on 10 March at +03:00 is 21:00 UTC on 9 March,
    // which is what the test expects for resets.
    Json me = answer(Json{{"state", "traffic_exhausted"},
                          {"upload_bytes", 10},
                          {"download_bytes", 20.9},
                          {"total_bytes", 30},
                          {"expires_at", "2026-04-01T00:00:00Z"},
                          {"updated_at", "2026-03-05T12:00:00.500Z"},
                          {"traffic_reset_at", "2026-03-10T00:00:00+03:00"},
                          {"capabilities", {{"wireguard_available", true}}}},
                     Json::array({{{"uri", "vless://a@h:443"}, {"name", "A"}},
                                  {{"uri", "vless://b@h:443"}, {"name", "Б"}}}));
    // The email sits at the top level of the answer, beside "access" and "servers", not inside
    // "access".
    me["email"] = "user@example.org";
    const AccountAnswer read = readAccountAnswer(me);
    const Subscription& account = read.subscription;
    // The id, name, missing url and lumivane flag come from none of the answer's fields.
    EXPECT_EQ(account.id(), "lumivane");
    EXPECT_EQ(account.name(), "Lumivane");
    EXPECT_FALSE(account.url());
    EXPECT_TRUE(account.lumivane());
    // Nodes keep the order of the servers list, and non-Latin names pass through unchanged.
    EXPECT_EQ(account.nodes(),
              (std::vector<Node>{Node("vless://a@h:443", "A"), Node("vless://b@h:443", "Б")}));
    EXPECT_EQ(account.accessState(), "traffic_exhausted");
    EXPECT_EQ(account.capabilities(), (Json{{"wireguard_available", true}}));
    const Usage& usage = account.usage();
    EXPECT_EQ(usage.upload(), 10);
    // 20.9 gives 20, not 21, so fractions are dropped rather than rounded.
    EXPECT_EQ(usage.download(), 20); // truncated
    EXPECT_EQ(usage.total(), 30);
    EXPECT_EQ(usage.expires(), QDateTime(QDate(2026, 4, 1), QTime(0, 0), Qt::UTC));
    // Fractional seconds survive: ".500" becomes 500 milliseconds.
    EXPECT_EQ(usage.updated(), QDateTime(QDate(2026, 3, 5), QTime(12, 0, 0, 500), Qt::UTC));
    EXPECT_EQ(usage.resets(), QDateTime(QDate(2026, 3, 9), QTime(21, 0), Qt::UTC));
    EXPECT_EQ(read.email, "user@example.org");
}

// Every figure here has the wrong type or cannot be read: upload as text, a download far beyond
// integer range, a null total, a date that is not a date, an update time as a number, a numeric
// state, and capabilities as an array. None of them refuses the answer.
TEST(AccountAnswer, AbsentOrUnreadableFiguresAreUnknown) {
    const AccountAnswer read = readAccountAnswer(answer(Json{{"upload_bytes", "10"},
                                                             {"download_bytes", 1e300},
                                                             {"total_bytes", nullptr},
                                                             {"expires_at", "never"},
                                                             {"updated_at", 5},
                                                             {"state", 3},
                                                             {"capabilities", Json::array()}}));
    const Usage& usage = read.subscription.usage();
    // A default Usage means every figure is unknown.
    EXPECT_EQ(usage, Usage());
    EXPECT_FALSE(read.subscription.accessState());
    // Capabilities that are not an object become an empty object, not an absent value.
    EXPECT_EQ(read.subscription.capabilities(), Json::object());
    // No top-level email gives an empty optional.
    EXPECT_FALSE(read.email);
}

TEST(AccountAnswer, UnusableAnswersAreRefusedWithAMessage) {
    // In order, the cases are: a top level that is not an object, no access, no servers, access
    // not an object, servers not an array, a server without a name, and a server given as bare
    // text.
    const Json cases[] = {
        Json::array(),
        Json{{"servers", Json::array()}},
        Json{{"access", Json::object()}},
        answer(Json::array()),
        answer(Json::object(), Json::object()),
        answer(Json::object(), Json::array({{{"uri", "vless://a@h:443"}}})),
        answer(Json::object(), Json::array({"vless://a@h:443"})),
    };
    for (const Json& me : cases) {
        SCOPED_TRACE(me.dump());
        try {
            readAccountAnswer(me);
            // Reaching this line means nothing was thrown, which fails the case.
            ADD_FAILURE() << "read";
        } catch (const FormatError& e) {
            // Every refusal shows the same user-facing text, whatever the shape at fault.
            EXPECT_STREQ(e.what(), "Не удалось получить ответ Lumivane. Повторите попытку.");
        }
    }
    // An empty servers list is not refused; it simply yields no nodes.
    EXPECT_TRUE(
        readAccountAnswer(answer(Json::object(), Json::array())).subscription.nodes().empty());
}

} // namespace
} // namespace lumivane
