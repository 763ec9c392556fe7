/*
 * Checks that CallArguments reads typed values out of a JSON map strictly. A key whose value has
 * any other JSON type reads as absent (std::nullopt) instead of being converted. A second argument
 * serves as the default whenever the value is absent. Any input that is not a JSON object behaves
 * as an empty map.
 */
#include "call_arguments.h"

#include <gtest/gtest.h>

#include <limits>

namespace lumivane {
namespace {

TEST(CallArguments, AValueOfAnotherTypeReadsAsAbsent) {
    const CallArguments arguments(Json{{"flag", true},
                                       {"name", "x"},
                                       {"port", 443},
                                       {"negative", -5},
                                       {"fraction", 443.0},
                                       {"huge", std::numeric_limits<std::uint64_t>::max()},
                                       {"largest", std::numeric_limits<std::int64_t>::max()},
                                       {"map", {{"a", 1}}},
                                       {"list", Json::array({1})},
                                       {"nothing", nullptr}});

    EXPECT_EQ(arguments.boolean("flag"), true);
    EXPECT_EQ(arguments.text("name"), "x");
    EXPECT_EQ(arguments.integer("port"), 443);
    EXPECT_EQ(arguments.integer("negative"), -5);
    // The largest signed 64-bit value still reads as an integer; "huge", the largest unsigned one,
    // is the case that reads as absent below.
    EXPECT_EQ(arguments.integer("largest"), std::numeric_limits<std::int64_t>::max());
    EXPECT_EQ(arguments.object("map"), (Json{{"a", 1}}));

    // Strings, numbers, null, missing keys and arrays all give nullopt from boolean(); no
    // truthiness conversion happens.
    for (const char* key : {"name", "port", "nothing", "missing", "list"})
        EXPECT_EQ(arguments.boolean(key), std::nullopt) << key;
    for (const char* key : {"flag", "port", "map", "nothing"})
        EXPECT_EQ(arguments.text(key), std::nullopt) << key;
    // A double is not a whole number even when its value is one; nor is one past 64 bits.
    for (const char* key : {"fraction", "huge", "name", "flag"})
        EXPECT_EQ(arguments.integer(key), std::nullopt) << key;
    for (const char* key : {"list", "name", "nothing"})
        EXPECT_EQ(arguments.object(key), std::nullopt) << key;

    // The default is returned when the stored value has the wrong type, not only when the key is
    // missing.
    EXPECT_TRUE(arguments.boolean("name", true));
    EXPECT_EQ(arguments.text("port", "fallback"), "fallback");
}

TEST(CallArguments, AnythingButAMapReadsAsAnEmptyMap) {
    // Null, an array holding a map with the key, a string and a number: none of them is searched
    // for "flag".
    for (const Json& raw : {Json(), Json::array({Json{{"flag", true}}}), Json("flag"), Json(1)}) {
        const CallArguments arguments(raw);
        EXPECT_EQ(arguments.map(), Json::object()) << raw.dump();
        EXPECT_EQ(arguments.boolean("flag"), std::nullopt) << raw.dump();
    }
}

} // namespace
} // namespace lumivane
