#include "domain/json_document.h"

#include "common/json_reader.h"

#include <gtest/gtest.h>

#include <string>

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

} // namespace
} // namespace lumivane
