/*
 * Checks the encoding helpers against fixed inputs: random secrets and digests from the crypto
 * header, base64 encoding and strict decoding in two alphabets and three padding modes, and strict
 * UTF-8 validation with code point counting. The decoding and validation tests are tables that
 * print the failing input next to any mismatch.
 */
#include "common/base64.h"
#include "common/crypto.h"
#include "common/utf8.h"

#include <gtest/gtest.h>

#include <regex>
#include <set>

namespace lumivane {
namespace {

// A set catches any repeat among the twenty draws, since its size must stay at 20.
TEST(Crypto, RandomSecretIs43UrlSafeCharactersAndVaries) {
    std::set<std::string> seen;
    for (int i = 0; i < 20; ++i) {
        const auto secret = randomSecret();
        EXPECT_TRUE(std::regex_match(secret, std::regex("^[A-Za-z0-9_-]{43}$"))) << secret;
        seen.insert(secret);
    }
    EXPECT_EQ(seen.size(), 20u);
}

TEST(Crypto, DigestIsUnpaddedUrlSafeSha256OfUtf8) {
    // SHA-256("abc") = ba7816bf 8f01cfea 414140de 5dae2223 b00361a3 96177a9c b410ff61 f20015ad
    EXPECT_EQ(digest("abc"), "ungWv48Bz-pBQUDeXa4iI7ADYaOWF3qctBD_YfIAFa0");
    // SHA-256 always gives 32 bytes, which unpadded base64 writes as 43 characters, so empty input
    // has the same length; the last check shows that a trailing space changes the digest of
    // non-ASCII text.
    EXPECT_EQ(digest("").size(), 43u);
    EXPECT_NE(digest("ключ"), digest("ключ "));
}

TEST(Base64, EncodesBothAlphabetsWithAndWithoutPadding) {
    EXPECT_EQ(base64::encode(""), "");
    EXPECT_EQ(base64::encode("f"), "Zg==");
    EXPECT_EQ(base64::encode("fo"), "Zm8=");
    EXPECT_EQ(base64::encode("foo"), "Zm9v");
    // The encoding of these two bytes uses both characters on which the standard and URL-safe
    // alphabets differ, so the next line checks the swap and the dropped padding together.
    EXPECT_EQ(base64::encode("\xfb\xff"), "+/8=");
    EXPECT_EQ(base64::encode("\xfb\xff", base64::Alphabet::UrlSafe, base64::Padding::None), "-_8");
}

TEST(Base64, StrictDecoding) {
    using A = base64::Alphabet;
    using P = base64::Padding;
    struct Case {
        const char* text;
        A alphabet;
        P padding;
        std::optional<std::string> expected;
    };
    // Each row is one decode call, and nullopt means the text must be refused rather than read
    // loosely; an empty text decodes to an empty string even when padding is required.
    const Case cases[] = {
        {"Zm9v", A::Standard, P::Required, "foo"},
        {"Zg==", A::Standard, P::Required, "f"},
        {"Zg", A::Standard, P::Required, std::nullopt}, // padding missing
        {"Zg", A::Standard, P::Optional, "f"},
        {"Zg==", A::Standard, P::None, std::nullopt},     // padding not allowed
        {"Zh==", A::Standard, P::Required, std::nullopt}, // non-zero unused bits
        {"Z===", A::Standard, P::Required, std::nullopt},
        {"Zm9v\n", A::Standard, P::Required, std::nullopt}, // no whitespace
        {"Zg=v", A::Standard, P::Required, std::nullopt},   // "=" inside
        {"+/8=", A::Standard, P::Required, "\xfb\xff"},
        {"-_8=", A::Standard, P::Required, std::nullopt}, // wrong alphabet
        {"-_8", A::UrlSafe, P::Optional, "\xfb\xff"},
        {"Zm9vY", A::Standard, P::Optional, std::nullopt}, // impossible length
        {"", A::Standard, P::Required, ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(base64::decode(c.text, c.alphabet, c.padding), c.expected) << c.text;
}

TEST(Utf8, StrictValidation) {
    // The rejected rows cover values above the last code point, surrogates, overlong forms,
    // truncation, and stray continuation or invalid lead bytes.
    const std::pair<std::string, bool> cases[] = {
        {"", true},
        {"plain", true},
        {"Личная подписка", true},
        {"\xf0\x9f\x8c\x8d", true},  // U+1F30D
        {"\xf4\x8f\xbf\xbf", true},  // U+10FFFF
        {"\xf4\x90\x80\x80", false}, // above U+10FFFF
        {"\xed\xa0\x80", false},     // surrogate
        {"\xc0\xaf", false},         // overlong "/"
        {"\xe0\x80\xaf", false},     // overlong
        {"\xc3", false},             // cut short
        {"\x80", false},             // lone continuation
        {"\xff", false},
        {std::string("a\0b", 3), true}, // NUL is a character
    };
    for (const auto& [bytes, valid] : cases)
        EXPECT_EQ(utf8::isValid(bytes), valid) << testing::PrintToString(bytes);
    // Five code points: four Cyrillic letters of two bytes each and one emoji of four bytes, so
    // the count is of code points, not bytes.
    EXPECT_EQ(utf8::codePointCount("Ключ🌍"), 5u);
}

} // namespace
} // namespace lumivane
