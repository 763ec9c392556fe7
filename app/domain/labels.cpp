/*
 * Formats counts and byte sizes for display. Server counts take the Russian plural, and byte sizes
 * are scaled by 1024 up to ТБ, with their decimals written by fixedDecimal, which rounds the
 * printed decimal expansion by hand.
 */
#include "labels.h"

#include <array>
#include <cstdio>

namespace lumivane {

std::string serverCountLabel(std::int64_t count) {
    // Adding 100 before the second modulo keeps negatives in range: -1 gives 99, hence "серверов".
    const std::int64_t mod100 = ((count % 100) + 100) % 100;
    const std::int64_t mod10 = mod100 % 10;
    const char* word = "серверов";
    // 11 to 14 always take "серверов"; otherwise the last digit decides: 21 gives "сервер", 23
    // "сервера".
    if (mod100 < 11 || mod100 > 14) {
        if (mod10 == 1)
            word = "сервер";
        else if (mod10 >= 2 && mod10 <= 4)
            word = "сервера";
    }
    return std::to_string(count) + " " + word;
}

std::string fixedDecimal(double value, int digits) {
    // The exact decimal expansion of a double needs no more than a few dozen places here;
    // round it by hand, half away from zero.
    std::array<char, 512> buffer{};
    std::snprintf(buffer.data(), buffer.size(), "%.80f", value);
    std::string text(buffer.data());
    const bool negative = !text.empty() && text[0] == '-';
    if (negative)
        text.erase(0, 1);
    const auto point = text.find('.');
    std::string whole = text.substr(0, point);
    std::string fraction = text.substr(point + 1);
    std::string kept = whole + fraction.substr(0, static_cast<std::size_t>(digits));
    // The digit after the kept ones decides the rounding; 80 printed decimals leave it there for
    // any small digits.
    const char next = fraction[static_cast<std::size_t>(digits)];
    if (next >= '5') {
        int i = static_cast<int>(kept.size()) - 1;
        // Carries through nines: 9.96 with one digit keeps "99", rounds up to "100" and splits as
        // "10.0".
        while (i >= 0 && kept[static_cast<std::size_t>(i)] == '9') {
            kept[static_cast<std::size_t>(i)] = '0';
            --i;
        }
        if (i < 0)
            kept.insert(kept.begin(), '1');
        else
            ++kept[static_cast<std::size_t>(i)];
    }
    const std::size_t split = kept.size() - static_cast<std::size_t>(digits);
    std::string result;
    if (negative)
        result.push_back('-');
    result.append(kept, 0, split);
    if (digits > 0) {
        result.push_back('.');
        result.append(kept, split, std::string::npos);
    }
    return result;
}

std::string bytesLabel(std::optional<std::int64_t> bytes) {
    if (!bytes)
        return "Нет данных";
    if (*bytes < 1024)
        return std::to_string(*bytes) + " Б";
    static constexpr std::array<const char*, 4> units = {"КБ", "МБ", "ГБ", "ТБ"};
    double value = static_cast<double>(*bytes) / 1024;
    std::size_t unit = 0;
    // Stops at ТБ, so 2^50 bytes shows "1024 ТБ".
    while (value >= 1024 && unit + 1 < units.size()) {
        value /= 1024;
        ++unit;
    }
    // The decimals are chosen before rounding: 10239 bytes is 9.999 КБ and shows "10.0 КБ".
    return fixedDecimal(value, value < 10 ? 1 : 0) + " " + units[unit];
}

} // namespace lumivane
