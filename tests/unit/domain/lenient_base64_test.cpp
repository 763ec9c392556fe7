#include "domain/lenient_base64.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace lumivane {
namespace {

// Breaks and spaces may fall anywhere, padding included; each of the two alphabets' extra
// characters is read the same; padding is optional but never more than the text lacks; any
// other character, and a last group that cannot stand for whole bytes, refuse the text.
TEST(LenientBase64, CleansAndDecodesInOnePass) {
    const std::pair<std::string, std::optional<std::string>> cases[] = {
        {"", ""},
        {"QUJD", "ABC"},
        {"QUJDRA", "ABCD"},
        {"QUJDRA=", "ABCD"},
        {"QUJDRA==", "ABCD"},
        {"QUJDREU", "ABCDE"},
        {"QUJDREU=", "ABCDE"},
        {"Q\r\nU \tJ\vD\fR A\n=\r\n=\n", "ABCD"},
        {"QU\xC2\xA0JD\xE2\x80\x83", "ABC"}, // no-break and em spaces
        {"-_+/", "\xfb\xff\xbf"},
        {"+-/_", "\xfb\xef\xff"},
        {"QUJDRA===", std::nullopt},
        {"QUJDREU==", std::nullopt},
        {"QUJD=", std::nullopt},
        {"=", std::nullopt},
        {"QUJDR", std::nullopt},   // five characters cannot stand for whole bytes
        {"QUJDRB", std::nullopt},  // leftover bits set
        {"QUJDREV", std::nullopt}, // leftover bits set
        {"QQ==QUJD", std::nullopt},
        {"QQ=x", std::nullopt},
        {"QU*D", std::nullopt},
        {"QUJ\xC2", std::nullopt},      // a broken UTF-8 sequence is not whitespace
        {"QUJD\xC3\xA9", std::nullopt}, // nor is a letter
        {"QQ=\xC2", std::nullopt},
    };
    for (const auto& [text, bytes] : cases)
        EXPECT_EQ(decodeLenientBase64(text), bytes) << text;
}

} // namespace
} // namespace lumivane
