/*
 * Tests how Node, Subscription and Usage are written to JSON and read back, and the Usage rules
 * built on their fields. toJson writes keys in a fixed order, and fromJson must return an equal
 * object. Node reads and most Subscription fields throw FormatError on any missing or mistyped
 * value, while a few Subscription fields fall back to defaults. Usage reads truncate or clamp
 * counters and parse dates leniently, dropping ones that do not parse. The last tests pin the
 * exact boundaries of exhausted, expiredAt and staleAt.
 */
#include "common/errors.h"
#include "domain/subscription.h"

#include <QTimeZone>

#include <gtest/gtest.h>

namespace lumivane {
namespace {

// Every refused Node read must carry this message.
const char* savedMessage = "Не удалось прочитать сохранённые настройки";

// ISODateWithMs keeps milliseconds, so the tests can compare times at millisecond precision.
QDateTime utc(const char* iso) {
    return QDateTime::fromString(QString::fromLatin1(iso), Qt::ISODateWithMs);
}

// With no stored outbound the "outbound" key is left out, and an explicit null reads back as no
// outbound.
TEST(NodeJson, KeyOrderAndOptionalOutbound) {
    const Node plain("vless://a@h:443", "Москва");
    EXPECT_EQ(plain.toJson().dump(), R"({"uri":"vless://a@h:443","name":"Москва"})");
    EXPECT_EQ(Node::fromJson(plain.toJson()), plain);
    EXPECT_FALSE(Node::fromJson(plain.toJson()).storedOutbound());

    const Node withOutbound("vless://b@h:443", "B", Json{{"protocol", "vless"}, {"tag", "x"}});
    EXPECT_EQ(withOutbound.toJson().dump(),
              R"({"uri":"vless://b@h:443","name":"B","outbound":{"protocol":"vless","tag":"x"}})");
    EXPECT_EQ(Node::fromJson(withOutbound.toJson()), withOutbound);
    EXPECT_FALSE(
        Node::fromJson(Json::parse(R"({"uri":"u","name":"n","outbound":null})")).storedOutbound());
}

// Each text lacks a required string, gives it the wrong type, has an outbound that is not an
// object, or is not an object at all. ADD_FAILURE marks any read that returns instead of throwing.
TEST(NodeJson, StrictReads) {
    const char* bad[] = {
        R"({"name":"n"})",
        R"({"uri":"u"})",
        R"({"uri":1,"name":"n"})",
        R"({"uri":"u","name":null})",
        R"({"uri":"u","name":"n","outbound":[]})",
        R"({"uri":"u","name":"n","outbound":"x"})",
        R"([])",
    };
    for (const char* text : bad) {
        try {
            Node::fromJson(Json::parse(text));
            ADD_FAILURE() << text;
        } catch (const FormatError& e) {
            EXPECT_STREQ(e.what(), savedMessage);
        }
    }
}

// The full form always writes "url" (null when absent) and all six usage keys, with expires
// written in UTC with milliseconds and "Z".
TEST(SubscriptionJson, FullFormInKeyOrder) {
    const Subscription s(
        "lumivane", "Lumivane", std::nullopt, true, {Node("vless://a@h:1", "A")},
        Usage(10, 20, 100, utc("2026-01-02T03:04:05.678Z"), std::nullopt, std::nullopt), "active",
        Json{{"wireguard", 2}});
    EXPECT_EQ(
        s.toJson().dump(),
        R"({"id":"lumivane","name":"Lumivane","url":null,"lumivane":true,)"
        R"("nodes":[{"uri":"vless://a@h:1","name":"A"}],)"
        R"("usage":{"upload":10,"download":20,"total":100,"expires":"2026-01-02T03:04:05.678Z",)"
        R"("updated":null,"resets":null},"accessState":"active","capabilities":{"wireguard":2}})");
    EXPECT_EQ(Subscription::fromJson(s.toJson()), s);
}

// A missing "lumivane" reads as false and missing usage as an empty Usage. Null or non-object
// capabilities become an empty object, which toJson then leaves out.
TEST(SubscriptionJson, LenientDefaults) {
    const auto read = Subscription::fromJson(Json::parse(
        R"({"id":"x","name":"Личная подписка","url":"https://e.example/s","nodes":[],"capabilities":null})"));
    EXPECT_FALSE(read.lumivane());
    EXPECT_EQ(read.url(), "https://e.example/s");
    EXPECT_EQ(read.usage(), Usage());
    EXPECT_TRUE(read.capabilities().is_object());
    EXPECT_TRUE(read.capabilities().empty());
    EXPECT_EQ(read.toJson().count("capabilities"), 0u);

    const auto nonObject = Subscription::fromJson(Json::parse(
        R"({"id":"x","name":"n","nodes":[],"lumivane":null,"usage":null,"capabilities":[1]})"));
    EXPECT_TRUE(nonObject.capabilities().empty());
    EXPECT_FALSE(nonObject.lumivane());
}

// Each text breaks one field (missing, wrong type, or a node missing its name), and that alone
// fails the whole read.
TEST(SubscriptionJson, OneBadFieldFailsTheRead) {
    const char* bad[] = {
        R"({"name":"n","nodes":[]})",
        R"({"id":1,"name":"n","nodes":[]})",
        R"({"id":"x","name":"n","url":5,"nodes":[]})",
        R"({"id":"x","name":"n","lumivane":"true","nodes":[]})",
        R"({"id":"x","name":"n"})",
        R"({"id":"x","name":"n","nodes":{}})",
        R"({"id":"x","name":"n","nodes":[{"uri":"u"}]})",
        R"({"id":"x","name":"n","nodes":[],"usage":[]})",
        R"({"id":"x","name":"n","nodes":[],"usage":{"upload":"1"}})",
        R"({"id":"x","name":"n","nodes":[],"usage":{"expires":5}})",
        R"({"id":"x","name":"n","nodes":[],"accessState":true})",
    };
    for (const char* text : bad)
        EXPECT_THROW(Subscription::fromJson(Json::parse(text)), FormatError) << text;
}

// 1.9 and -2.7 truncate toward zero to 1 and -2, and 1e30 clamps to the int64 maximum. The +03:00
// offset is converted to UTC 07:00, a space separator with "Z" is accepted, and "not a date" reads
// as absent.
TEST(UsageJson, CountersTruncateAndDatesParseLeniently) {
    const auto usage = Usage::fromJson(Json::parse(
        R"({"upload":1.9,"download":-2.7,"total":1e30,"expires":"2026-03-01T10:00:00+03:00",)"
        R"("updated":"not a date","resets":"2026-03-01 07:00:00Z"})"));
    EXPECT_EQ(usage.upload(), 1);
    EXPECT_EQ(usage.download(), -2);
    EXPECT_EQ(usage.total(), std::numeric_limits<std::int64_t>::max());
    ASSERT_TRUE(usage.expires());
    EXPECT_EQ(usage.expires()->timeSpec(), Qt::UTC);
    EXPECT_EQ(*usage.expires(), utc("2026-03-01T07:00:00Z"));
    EXPECT_FALSE(usage.updated());
    ASSERT_TRUE(usage.resets());
    EXPECT_EQ(*usage.resets(), utc("2026-03-01T07:00:00Z"));
}

// A UTC time is written with "Z" and three millisecond digits, while one with no offset stays
// local and is written without a zone. Both read back equal.
TEST(UsageJson, TimesKeepUtcOrLocalForm) {
    const auto usage = Usage::fromJson(
        Json::parse(R"({"expires":"2026-03-01T10:00:00.5Z","updated":"2026-03-01T10:00:00"})"));
    const Json back = usage.toJson();
    EXPECT_EQ(back["expires"], "2026-03-01T10:00:00.500Z");
    EXPECT_EQ(back["updated"], "2026-03-01T10:00:00.000");
    EXPECT_EQ(Usage::fromJson(back), usage);
    EXPECT_EQ(
        Usage().toJson().dump(),
        R"({"upload":null,"download":null,"total":null,"expires":null,"updated":null,"resets":null})");
}

// A total of 0 or below, or no total, never exhausts. A missing counter adds 0, but with both
// missing nothing counts as used. Once a positive total is reached the usage is exhausted, and max
// + max saturates rather than wrapping below 1.
TEST(UsageRules, Exhausted) {
    struct Case {
        std::optional<std::int64_t> upload, download, total;
        bool exhausted;
    };
    const Case cases[] = {
        {50, 60, 0, false}, // 0 is unlimited
        {60, std::nullopt, 100, false},
        {60, 40, 100, true},
        {std::nullopt, std::nullopt, 100, false}, // no counters: nothing known to be used
        {std::nullopt, 100, 100, true},
        {200, 0, std::nullopt, false},
        {200, 0, -5, false},
        {std::numeric_limits<std::int64_t>::max(), std::numeric_limits<std::int64_t>::max(), 1,
         true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Usage(c.upload, c.download, c.total).exhausted(), c.exhausted)
            << c.upload.value_or(-1) << " " << c.download.value_or(-1) << " "
            << c.total.value_or(-1);
}

// Expiry at exactly now counts as expired; 1 ms later it does not, and no expiry never expires. No
// update time is always stale, exactly 24 hours old is still fresh, and 1 ms older is stale.
TEST(UsageRules, ExpiryAndStalenessBoundaries) {
    const QDateTime now = utc("2026-06-01T12:00:00.000Z");
    EXPECT_TRUE(Usage({}, {}, {}, now).expiredAt(now));
    EXPECT_FALSE(Usage({}, {}, {}, now.addMSecs(1)).expiredAt(now));
    EXPECT_FALSE(Usage().expiredAt(now));

    EXPECT_TRUE(Usage().staleAt(now));
    EXPECT_FALSE(Usage({}, {}, {}, {}, now.addSecs(-24 * 3600)).staleAt(now));
    EXPECT_TRUE(Usage({}, {}, {}, {}, now.addSecs(-24 * 3600).addMSecs(-1)).staleAt(now));
}

} // namespace
} // namespace lumivane
