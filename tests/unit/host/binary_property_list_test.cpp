#include "binary_property_list.h"

#include <gtest/gtest.h>

#include <string>

namespace lumivane {
namespace {

std::string bytes(std::initializer_list<int> values) {
    std::string out;
    for (int value : values)
        out.push_back(static_cast<char>(value));
    return out;
}

TEST(BinaryPropertyList, SmallDictionaryHasTheExactLayout) {
    // Dictionary, its key, its value; one-byte offsets and references; the 32-byte trailer.
    const std::string expected = std::string("bplist00") +
                                 bytes({0xd1, 0x01, 0x02, 0x51, 'a', 0x09}) +
                                 bytes({0x08, 0x0b, 0x0d}) + bytes({0, 0, 0, 0, 0, 0, 1, 1}) +
                                 bytes({0, 0, 0, 0, 0, 0, 0, 3}) + bytes({0, 0, 0, 0, 0, 0, 0, 0}) +
                                 bytes({0, 0, 0, 0, 0, 0, 0, 0x0e});
    EXPECT_EQ(encodeBinaryPropertyList(Json{{"a", true}}), expected);
}

TEST(BinaryPropertyList, ScalarsUseTheirMarkers) {
    struct Case {
        Json value;
        std::string object;
    };
    const Case cases[] = {
        {Json(false), bytes({0x08})},
        {Json(7), bytes({0x10, 0x07})},
        {Json(443), bytes({0x11, 0x01, 0xbb})},
        {Json(-1), bytes({0x13, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff})},
        {Json(1.5), bytes({0x23, 0x3f, 0xf8, 0, 0, 0, 0, 0, 0})},
        // Fifteen characters and more carry their length as an integer object.
        {Json(std::string(15, 'x')), bytes({0x5f, 0x10, 0x0f}) + std::string(15, 'x')},
        // Text beyond ASCII is written as UTF-16, counted in code units.
        {Json("я"), bytes({0x61, 0x04, 0x4f})},
        // A leading U+FEFF is a character of the text, not a mark to drop.
        {Json("\uFEFFx"), bytes({0x62, 0xfe, 0xff, 0x00, 'x'})},
    };
    for (const auto& c : cases) {
        const std::string encoded = encodeBinaryPropertyList(c.value);
        EXPECT_EQ(encoded.substr(8, c.object.size()), c.object) << c.value.dump();
        // Header, one object, one offset, trailer.
        EXPECT_EQ(encoded.size(), 8 + c.object.size() + 1 + 32) << c.value.dump();
    }
}

TEST(BinaryPropertyList, KeepsKeyOrderAndGivesTheSameBytesEveryTime) {
    const Json first = Json::parse(R"({"b": 1, "a": [2, "x"]})");
    const Json second = Json::parse(R"({"a": [2, "x"], "b": 1})");
    EXPECT_EQ(encodeBinaryPropertyList(first), encodeBinaryPropertyList(first));
    EXPECT_NE(encodeBinaryPropertyList(first), encodeBinaryPropertyList(second));
}

TEST(BinaryPropertyList, ManyObjectsWidenTheReferences) {
    Json list = Json::array();
    for (int i = 0; i < 300; ++i)
        list.push_back(i);
    const std::string encoded = encodeBinaryPropertyList(list);
    // The trailer's reference size.
    EXPECT_EQ(encoded[encoded.size() - 25], 2);
    // The array's length marker, then the first two-byte reference (object 1).
    EXPECT_EQ(encoded.substr(8, 6), bytes({0xaf, 0x11, 0x01, 0x2c, 0x00, 0x01}));
}

TEST(BinaryPropertyList, RefusesNulls) {
    EXPECT_THROW(encodeBinaryPropertyList(Json{{"a", nullptr}}), PropertyListError);
}

} // namespace
} // namespace lumivane
