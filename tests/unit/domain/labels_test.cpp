/*
 * Checks two label helpers: the Russian plural form after a server count, and a byte count scaled
 * to units of 1024 with one decimal below ten of a unit.
 */
#include "domain/labels.h"

#include <gtest/gtest.h>

namespace lumivane {
namespace {

// The cases show the rule: a last digit of 1 takes "сервер" and 2 to 4 take "сервера", but 11 to
// 14 in the last two digits take "серверов". Negative counts are pinned as the function returns
// them.
TEST(ServerCountLabel, RussianPluralOfTheCount) {
    const std::pair<std::int64_t, const char*> cases[] = {
        {0, "0 серверов"},     {1, "1 сервер"},       {2, "2 сервера"},    {3, "3 сервера"},
        {4, "4 сервера"},      {5, "5 серверов"},     {11, "11 серверов"}, {12, "12 серверов"},
        {14, "14 серверов"},   {21, "21 сервер"},     {22, "22 сервера"},  {102, "102 сервера"},
        {111, "111 серверов"}, {112, "112 серверов"}, {121, "121 сервер"}, {-1, "-1 серверов"},
        {-99, "-99 сервер"},   {-12, "-12 серверов"},
    };
    for (const auto& [n, expected] : cases)
        EXPECT_EQ(serverCountLabel(n), expected) << n;
}

// Absent bytes read "Нет данных". 10239 bytes is 9.999 KB, so it keeps one decimal and rounds to
// "10.0 КБ". Likewise 1048575 bytes stays "1024 КБ" rather than moving up a unit. Terabytes are
// the largest unit, so 5 PB prints as "5120 ТБ".
TEST(BytesLabel, UnitsAndDecimals) {
    constexpr std::int64_t k = 1024;
    const std::pair<std::optional<std::int64_t>, const char*> cases[] = {
        {std::nullopt, "Нет данных"},
        {0, "0 Б"},
        {1023, "1023 Б"},
        {1024, "1.0 КБ"},
        {1536, "1.5 КБ"},
        {1280, "1.3 КБ"}, // 1.25: an exact tie rounds up, unlike printf
        {10 * k - 1, "10.0 КБ"},
        {10 * k, "10 КБ"},
        {k * k - 1, "1024 КБ"},
        {k * k, "1.0 МБ"},
        {5 * k * k * k, "5.0 ГБ"},
        {5 * k * k * k * k * k, "5120 ТБ"},
    };
    for (const auto& [bytes, expected] : cases)
        EXPECT_EQ(bytesLabel(bytes), expected) << (bytes ? *bytes : -1);
}

} // namespace
} // namespace lumivane
