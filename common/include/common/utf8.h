#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace lumivane::utf8 {

// Strict UTF-8 (RFC 3629): no overlong forms, no surrogates, nothing above U+10FFFF.
bool isValid(std::string_view bytes);

// The bytes as text when they are strict UTF-8, else nothing.
std::optional<std::string> decode(std::string_view bytes);

// Number of Unicode scalar values in valid UTF-8 text.
std::size_t codePointCount(std::string_view text);

} // namespace lumivane::utf8
