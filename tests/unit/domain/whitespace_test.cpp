#include "domain/whitespace.h"

#include <gtest/gtest.h>

namespace lumivane {
namespace {

TEST(Whitespace, TrimsUnicodeSpacesAndLeavesMalformedBytes) {
    const std::pair<std::string_view, std::string_view> cases[] = {
        {" \t\r\n\v\fa b\n", "a b"},
        {"\xC2\xA0"
         "a"
         "\xE3\x80\x80",
         "a"}, // no-break and ideographic space
        {"\xE2\x80\xA8"
         "a"
         "\xC2\x85",
         "a"}, // line separator, next line
        {"\xEF\xBB\xBF"
         "a",
         "\xEF\xBB\xBF"
         "a"}, // a byte-order mark is no space
        {"\xE2\x80\x8B"
         "a",
         "\xE2\x80\x8B"
         "a"},                        // nor is a zero-width space
        {"a\xA0", "a\xA0"},           // a lone continuation byte stays
        {"a \xC2", "a \xC2"},         // so does a cut-off sequence
        {"\xC0\xA0 a", "\xC0\xA0 a"}, // an overlong space is no space
        {"\xE3\x80", "\xE3\x80"},
        {"", ""},
        {" \xC2\xA0 ", ""},
    };
    for (const auto& [text, trimmed] : cases)
        EXPECT_EQ(trimWhitespace(text), trimmed) << text;
    EXPECT_TRUE(isBlank("\xE2\x80\x83\t"));
    EXPECT_FALSE(isBlank(" x "));
}

} // namespace
} // namespace lumivane
