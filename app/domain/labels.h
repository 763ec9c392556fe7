#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace lumivane {

// "1 сервер", "3 сервера", "5 серверов", with the Russian plural of the count.
std::string serverCountLabel(std::int64_t count);

// A byte count for people: "1023 Б", "1.5 КБ", "10 КБ", up to ТБ; unknown gives "Нет данных".
std::string bytesLabel(std::optional<std::int64_t> bytes);

// `value` with `digits` decimals, a point as separator, an exact tie rounded up. printf rounds
// ties to even, which would show 1.25 КБ as "1.2 КБ".
std::string fixedDecimal(double value, int digits);

} // namespace lumivane
