#include "common/json_reader.h"

#include <gtest/gtest.h>

#include <iterator>
#include <string>

namespace lumivane {
namespace {

// An object of `count` members "k0": 0, "k1": 1, ...; `extra` goes in after the member whose
// number is `at`.
std::string wideObject(int count, int at = -1, const std::string& extra = "") {
    std::string text = "{";
    for (int i = 0; i < count; ++i) {
        text += (i ? "," : "") + ("\"k" + std::to_string(i) + "\":" + std::to_string(i));
        if (i == at)
            text += "," + extra;
    }
    return text + "}";
}

// The reader takes the place of Json::parse, so Json::parse is what it must agree with, member
// order included: a key given twice keeps its first place and takes its last value. Objects
// of few members and of many are joined differently, so both sizes are here.
TEST(JsonReader, AgreesWithJsonParseOnDuplicateKeysAndOrder) {
    const std::pair<std::string, std::string> cases[] = {
        {R"({"a":1,"b":2,"a":3})", R"({"a":3,"b":2})"},
        {R"({"b":1,"a":2,"b":3,"b":4,"c":5})", R"({"b":4,"a":2,"c":5})"},
        {R"({"a":{"x":1},"a":[2]})", R"({"a":[2]})"},
        {R"({"a":[1],"a":{"x":{"y":1,"y":2}}})", R"({"a":{"x":{"y":2}}})"},
        {R"([{"a":1,"a":null},{"a":2}])", R"([{"a":null},{"a":2}])"},
        {R"({"":1,"":2})", R"({"":2})"},
        {R"({"z":1,"y":2,"x":3})", R"({"z":1,"y":2,"x":3})"},
        {"{}", "{}"},
        {"[]", "[]"},
        {R"("text")", R"("text")"},
        {"-1.5e3", "-1500.0"},
        {"18446744073709551615", "18446744073709551615"},
        {"[[],{},[{}],null,true,false,-7]", "[[],{},[{}],null,true,false,-7]"},
        {R"({"\u0061":1,"a":2})", R"({"a":2})"},
    };
    for (const auto& [text, expected] : cases) {
        EXPECT_EQ(readJson(text).dump(), expected) << text;
        EXPECT_EQ(readJson(text).dump(), Json::parse(text).dump()) << text;
    }

    const std::string wide[] = {
        wideObject(40, 30, R"("k3":"again")"),
        wideObject(40, 0, R"("k39":"early","k39":"twice")"),
        wideObject(40, 39, R"("k0":{"inner":1},"k0":[],"k0":{"last":true})"),
        wideObject(17, 16, R"("k16":1)"),
        "[" + wideObject(20) + "," + wideObject(300, 150, R"("k7":{"a":1,"a":2})") + "]",
    };
    for (const auto& text : wide)
        EXPECT_EQ(readJson(text).dump(), Json::parse(text).dump()) << text;
    const Json merged = readJson(wideObject(40, 30, R"("k3":"again")"));
    EXPECT_EQ(merged.size(), 40u);
    EXPECT_EQ(std::next(merged.begin(), 3).key(), "k3");
    EXPECT_EQ(merged["k3"], "again");
}

TEST(JsonReader, ReadsAWideObjectWhole) {
    constexpr int count = 20000;
    const Json object = readJson(wideObject(count));
    ASSERT_EQ(object.size(), static_cast<std::size_t>(count));
    int expected = 0;
    for (const auto& [key, value] : object.items()) {
        EXPECT_EQ(key, "k" + std::to_string(expected));
        EXPECT_EQ(value, expected);
        ++expected;
    }
}

TEST(JsonReader, MalformedTextThrowsOrReadsAsDiscarded) {
    const char* cases[] = {"",      "{",   R"({"a":1,})",     R"({"a" 1})", "[1,2",
                           "{} {}", "nul", R"({"a":1,"a":})", "\"\xff\""};
    for (const char* text : cases) {
        EXPECT_THROW(readJson(text), Json::parse_error) << text;
        EXPECT_TRUE(readJsonOrDiscarded(text).is_discarded()) << text;
    }
    EXPECT_EQ(readJsonOrDiscarded(R"({"a":[1]})").dump(), R"({"a":[1]})");
}

} // namespace
} // namespace lumivane
