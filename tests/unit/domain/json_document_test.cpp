#include "domain/json_document.h"

#include "common/json_reader.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

namespace lumivane {
namespace {

std::string nested(int levels) {
    return std::string(static_cast<std::size_t>(levels), '[') +
           std::string(static_cast<std::size_t>(levels), ']');
}

// The value with its types spelled out: dump() alone prints 1 for both 1 and 1u.
std::string typed(const Json& value) {
    std::string out;
    switch (value.type()) {
    case Json::value_t::number_unsigned:
        return "u" + value.dump();
    case Json::value_t::number_integer:
        return "i" + value.dump();
    case Json::value_t::number_float:
        return "f" + value.dump();
    case Json::value_t::object:
        out = "{";
        for (const auto& [key, member] : value.items())
            out += Json(key).dump() + ":" + typed(member) + ",";
        return out + "}";
    case Json::value_t::array:
        out = "[";
        for (const auto& element : value)
            out += typed(element) + ",";
        return out + "]";
    default:
        return value.dump();
    }
}

// Whatever either reader is given, the fast one gives what readJson gives, or refuses it too.
TEST(JsonDocument, ReadsEveryTextAsReadJsonDoes) {
    const std::string texts[] = {
        // The saved list's own shape, member order kept.
        R"([{"id":"p","name":"Провайдер","nodes":[{"uri":"vless://a@b:1#x","name":"x"}],)"
        R"("usage":{"upload":3400000000,"total":1e11},"lumivane":false,"accessState":null}])",
        // A repeated key keeps its first place and takes its last value.
        R"({"b":1,"a":2,"b":3})",
        // Numbers at the edges of the types: negative, unsigned past int64, float, -0.
        R"([-1, 18446744073709551615, 9223372036854775807, -9223372036854775808, 1.5, -0, -0.0])",
        // Past 64 bits: nlohmann reads a float, simdjson refuses.
        R"([18446744073709551616, -9223372036854775809])",
        // Escapes, surrogate pairs, Cyrillic and a NUL inside a string.
        R"(["\u0041\n\t\"\\\/", "\ud83c\uddf7\ud83c\uddfa", "Рига", "a\u0000b"])",
        // Deeper than simdjson is asked to read.
        nested(129),
        nested(500),
        "  \n 7 \t",
        R"("text")",
        "{}",
        "[]",
    };
    for (const auto& text : texts) {
        SCOPED_TRACE(text.substr(0, 80));
        EXPECT_EQ(typed(readJsonDocument(text)), typed(readJson(text)));
    }
}

TEST(JsonDocument, RefusesWhatReadJsonRefuses) {
    const std::string texts[] = {
        "",
        "[1,]",
        R"({"a":1)",
        "[1] [2]",
        "\xff\xfe[]",
        R"(["\ud800"])",
        R"(["a)"
        "\xc3\x28"
        R"("])",
        std::string("[1]\0[2]", 7),
    };
    for (const auto& text : texts) {
        SCOPED_TRACE(text);
        bool readJsonRefuses = false;
        try {
            readJson(text);
        } catch (const Json::parse_error&) {
            readJsonRefuses = true;
        }
        if (readJsonRefuses) {
            EXPECT_THROW(readJsonDocument(text), Json::parse_error);
        } else {
            EXPECT_EQ(typed(readJsonDocument(text)), typed(readJson(text)));
        }
    }
}

// A list read element by element gives the elements of the whole document, in order; any other
// top level, or a text simdjson does not take, hands over nothing and is left to the whole read.
TEST(JsonDocument, ListElementsAreTheWholeDocumentsElements) {
    struct Case {
        std::string text;
        bool elementWise;
    };
    const Case cases[] = {
        {R"([{"id":"p","name":"Провайдер","nodes":[{"uri":"vless://a@b:1#x","name":"x"}],)"
         R"("usage":{"upload":3400000000,"total":1e11},"lumivane":false,"accessState":null},)"
         R"({"id":"q","nodes":[]}])",
         true},
        // A repeated key inside an element, and containers inside containers.
        {R"([{"b":1,"a":[2,[3,{"c":4}]],"b":5},[],[[]],{}])", true},
        // Bare values as elements, with the number types kept.
        {R"([null, true, "s", -1, 18446744073709551615, 1.5, {"k":0}])", true},
        {"[]", true},
        {"  [ {\"a\" : 1} ]  ", true},
        // Not a list: nothing is handed over.
        {R"({"a":[1,2]})", false},
        {"7", false},
        {R"("text")", false},
        // What simdjson refuses, or might read otherwise, goes to the whole read.
        {"[1,]", false},
        {"[-0]", false},
        {nested(129), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text.substr(0, 80));
        std::vector<std::string> elements;
        const bool read = readJsonArrayElements(
            c.text, 0, [&elements](Json element) { elements.push_back(typed(element)); });
        EXPECT_EQ(read, c.elementWise);
        if (!read) {
            EXPECT_TRUE(elements.empty());
            continue;
        }
        std::vector<std::string> whole;
        for (const auto& element : readJsonDocument(c.text))
            whole.push_back(typed(element));
        EXPECT_EQ(elements, whole);
    }
}

// What the consumer throws ends the reading at that element.
TEST(JsonDocument, AnElementsConsumerThatThrowsEndsTheReading) {
    int seen = 0;
    EXPECT_THROW(readJsonArrayElements("[1,2,3]", 0,
                                       [&seen](const Json& element) {
                                           ++seen;
                                           if (element == 2)
                                               throw std::runtime_error("refused");
                                       }),
                 std::runtime_error);
    EXPECT_EQ(seen, 2);
}

} // namespace
} // namespace lumivane
