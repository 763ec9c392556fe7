/*
 * Checks message_codec, which turns Json values into bytes and back. Round trips must keep the
 * value, its Json type, member order and NaN. Values with no encoding, such as binary data,
 * invalid UTF-8, unsigned numbers above the signed range and nesting past maxDepth, must make
 * encode throw CodecError. Malformed, truncated, duplicate-keyed or over-deep byte sequences must
 * make decode throw CodecError rather than crash. Helpers build messages either by hand or through
 * encode.
 */
#include "common/message_codec.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace lumivane {
namespace {

using message_codec::Bytes;
using message_codec::decode;
using message_codec::encode;

TEST(MessageCodec, RoundTripsEveryKindOfValue) {
    // The two int64 limits test both ends of the signed integer form, and -0.0 and infinity must
    // come back as doubles with those exact values.
    const Json cases[] = {
        nullptr,
        true,
        false,
        0,
        -1,
        std::numeric_limits<std::int64_t>::min(),
        std::numeric_limits<std::int64_t>::max(),
        0.5,
        -0.0,
        1e300,
        std::numeric_limits<double>::infinity(),
        "",
        "Подключено ✓ 🌍",
        std::string(253, 'a'),    // largest one-byte size
        std::string(254, 'b'),    // first two-byte size
        std::string(70'000, 'c'), // four-byte size
        Json::array(),
        Json::object(),
        Json::array({1, "two", nullptr, Json::array({3.5}), Json{{"k", false}}}),
        Json{{"state", "connected"}, {"reason", nullptr}, {"nested", {{"z", 1}, {"a", 2}}}},
    };
    for (const auto& value : cases) {
        const Json back = decode(encode(value));
        EXPECT_EQ(back, value) << value.dump();
        // Equality alone would pass an integer that came back as an equal double, so the Json type
        // is compared as well.
        EXPECT_EQ(back.type(), value.type()) << value.dump();
    }
}

TEST(MessageCodec, KeepsKeyOrderAndNaN) {
    const Json ordered{{"vlessTitle", 1}, {"vlessProfile", 2}, {"a", 3}};
    EXPECT_EQ(decode(encode(ordered)).dump(), ordered.dump());
    // NaN compares unequal to itself, so it is checked with isnan instead of EXPECT_EQ.
    EXPECT_TRUE(std::isnan(decode(encode(std::nan(""))).get<double>()));
}

TEST(MessageCodec, UnsignedWithinRangeBecomesSignedInteger) {
    const Json small = std::uint64_t{42};
    EXPECT_EQ(decode(encode(small)), Json(42));
    // Only unsigned values that fit a signed 64-bit integer can be written; the largest uint64
    // cannot.
    EXPECT_THROW(encode(Json(std::numeric_limits<std::uint64_t>::max())), CodecError);
}

TEST(MessageCodec, RefusesValuesThatCannotCross) {
    EXPECT_THROW(encode(Json::binary({1, 2, 3})), CodecError);
    EXPECT_THROW(encode(Json(std::string("\xff\xfe"))), CodecError);
    Json badKey = Json::object();
    // The key bytes are not valid UTF-8, so object keys are checked as strictly as string values.
    badKey[std::string("\xc0\x80")] = 1;
    EXPECT_THROW(encode(badKey), CodecError);
}

Bytes bytes(std::initializer_list<int> values) {
    Bytes out;
    for (int v : values)
        out.push_back(static_cast<std::uint8_t>(v));
    return out;
}

TEST(MessageCodec, MalformedBytesGiveAnErrorNotACrash) {
    // Each row is a short hand-built message paired with the flaw it carries; every one must throw
    // CodecError, including a size that needs more memory than exists and bytes left over after a
    // complete value.
    const std::pair<const char*, Bytes> cases[] = {
        {"empty", {}},
        {"unknown type", bytes({99})},
        {"integer cut short", bytes({3, 1, 2})},
        {"double cut short", bytes({4, 0, 0, 0})},
        {"string longer than message", bytes({5, 10, 'a'})},
        {"two-byte size cut short", bytes({5, 254, 1})},
        {"four-byte size beyond memory", bytes({6, 255, 0xff, 0xff, 0xff, 0xff})},
        {"list count beyond message", bytes({6, 200, 0})},
        {"map count beyond message", bytes({7, 100, 5, 1, 'k', 0})},
        {"map key not a string", bytes({7, 1, 3, 1, 0, 0, 0, 0, 0, 0, 0, 0})},
        {"duplicate map key", bytes({7, 2, 5, 1, 'k', 0, 5, 1, 'k', 1})},
        {"trailing bytes", bytes({0, 0})},
        {"invalid UTF-8", bytes({5, 2, 0xc3, 0x28})},
        {"overlong UTF-8", bytes({5, 2, 0xc0, 0xaf})},
    };
    for (const auto& [name, input] : cases)
        EXPECT_THROW(decode(input), CodecError) << name;
}

// A map of null values under `keys`, as the codec writes it.
Bytes mapOf(const std::vector<std::string>& keys) {
    // get_ref exposes the underlying member list, so keys are appended directly and the object's
    // own duplicate handling is bypassed.
    Json map = Json::object();
    auto& members = map.get_ref<Json::object_t&>();
    for (const auto& key : keys) // appended as they are, repeats included
        members.emplace_back(key, nullptr);
    return encode(map);
}

std::vector<std::string> numberedKeys(int count) {
    std::vector<std::string> keys;
    for (int i = 0; i < count; ++i)
        keys.push_back("key" + std::to_string(i));
    return keys;
}

// Few keys are compared one by one and many through a set, so a repeat is looked for on both
// sides of that change, and keys that differ only in length or in their last byte are not
// repeats.
TEST(MessageCodec, DuplicateMapKeysAreRefusedInMapsOfAnySize) {
    // Copies key number `repeated` into position `at`, giving count + 1 keys with exactly one
    // repeat.
    const auto withRepeat = [](int count, int repeated, int at) {
        auto keys = numberedKeys(count);
        keys.insert(keys.begin() + at, keys[static_cast<std::size_t>(repeated)]);
        return keys;
    };
    // The eight- and nine-key rows stay among small maps, and the 3000-key rows are far into large
    // ones, with the repeat placed early and late; the last row repeats the empty key across
    // eleven keys.
    const std::pair<const char*, std::vector<std::string>> refused[] = {
        {"second of two", {std::string("k"), std::string("k")}},
        {"ninth repeats the first", withRepeat(8, 0, 8)},
        {"tenth repeats the eighth", withRepeat(9, 7, 9)},
        {"late repeat in a wide map", withRepeat(3000, 1500, 2999)},
        {"early repeat in a wide map", withRepeat(3000, 0, 1)},
        {"empty key twice", {"", "a", "b", "c", "d", "e", "f", "g", "h", "i", ""}},
    };
    for (const auto& [name, keys] : refused)
        EXPECT_THROW(decode(mapOf(keys)), CodecError) << name;

    auto distinct = numberedKeys(3000);
    // Each added key differs from a numbered key or another added key only by length, case, a
    // trailing NUL or a trailing space, so all must be kept as distinct.
    distinct.insert(distinct.end(), {"", "key", std::string("key0\0", 5), "Key1", "key1 "});
    const Json map = decode(mapOf(distinct));
    ASSERT_EQ(map.size(), distinct.size());
    std::size_t i = 0;
    // Decoded members must come back in the order they were written.
    for (const auto& [key, value] : map.items())
        EXPECT_EQ(key, distinct[i++]);
}

TEST(MessageCodec, DeepNestingIsRefusedBothWays) {
    // Each pushed pair opens one more one-element list, 50 000 deep, and one final byte closes it;
    // the decoder must refuse this by depth.
    Bytes deep; // a list of one list of one list ...
    for (int i = 0; i < 50'000; ++i) {
        deep.push_back(6);
        deep.push_back(1);
    }
    deep.push_back(0);
    EXPECT_THROW(decode(deep), CodecError);

    Json nested = nullptr;
    // maxDepth + 5 wrappings goes past the limit, so encode must refuse as well.
    for (int i = 0; i < message_codec::maxDepth + 5; ++i)
        nested = Json::array({nested});
    EXPECT_THROW(encode(nested), CodecError);
}

TEST(MessageCodec, EveryTruncationOfAValidMessageFails) {
    const Bytes full =
        encode(Json{{"outbound", {{"port", 443}, {"tags", {"a", "b"}}}}, {"k", 1.5}});
    // Every proper prefix, from empty to one byte short, must fail, so the decoder must check each
    // size and count against the bytes left.
    for (std::size_t n = 0; n < full.size(); ++n)
        EXPECT_THROW(decode(Bytes(full.begin(), full.begin() + static_cast<long>(n))), CodecError)
            << n;
}

} // namespace
} // namespace lumivane
