/*
 * Trims Unicode whitespace from UTF-8 text without copying; every result is a view into the input.
 * decodeAt decodes one sequence and refuses truncated, overlong or surrogate forms and values past
 * U+10FFFF. It reports length 1 on failure, so trimming stops at any malformed byte. Leading
 * trimming walks forward, and trailing trimming steps back to the last sequence's lead byte.
 */
#include "whitespace.h"

#include <cstdint>

namespace lumivane {
namespace {

// Lies outside the Unicode range, so no decoded code point can equal it.
constexpr char32_t invalid = 0xffffffff;

// The code point whose UTF-8 starts at `text[pos]` and its length, or `invalid`.
char32_t decodeAt(std::string_view text, std::size_t pos, std::size_t& length) {
    const auto b = static_cast<std::uint8_t>(text[pos]);
    length = 1;
    if (b < 0x80)
        return b;
    char32_t cp;
    char32_t lower;
    if ((b & 0xe0) == 0xc0) {
        length = 2;
        cp = b & 0x1f;
        lower = 0x80;
    } else if ((b & 0xf0) == 0xe0) {
        length = 3;
        cp = b & 0x0f;
        lower = 0x800;
    } else if ((b & 0xf8) == 0xf0) {
        length = 4;
        cp = b & 0x07;
        lower = 0x10000;
    } else {
        length = 1;
        return invalid;
    }
    if (text.size() - pos < length) {
        length = 1;
        return invalid;
    }
    for (std::size_t i = 1; i < length; ++i) {
        const auto c = static_cast<std::uint8_t>(text[pos + i]);
        if ((c & 0xc0) != 0x80) {
            length = 1;
            return invalid;
        }
        cp = cp << 6 | (c & 0x3f);
    }
    // The lower bound refuses overlong forms: C0 80 decodes to 0, below 0x80.
    if (cp < lower || cp > 0x10ffff || (cp >= 0xd800 && cp <= 0xdfff)) {
        length = 1;
        return invalid;
    }
    return cp;
}

} // namespace

bool isWhitespace(char32_t c) {
    return (c >= 0x09 && c <= 0x0d) || c == 0x20 || c == 0x85 || c == 0xa0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200a) || c == 0x2028 || c == 0x2029 || c == 0x202f ||
           c == 0x205f || c == 0x3000;
}

std::string_view trimLeadingWhitespace(std::string_view text) {
    std::size_t pos = 0;
    while (pos < text.size()) {
        std::size_t length;
        const char32_t c = decodeAt(text, pos, length);
        if (c == invalid || !isWhitespace(c))
            break;
        pos += length;
    }
    return text.substr(pos);
}

std::string_view trimWhitespace(std::string_view text) {
    text = trimLeadingWhitespace(text);
    while (!text.empty()) {
        // Step back to the lead byte of the last sequence (at most three continuation bytes).
        std::size_t start = text.size() - 1;
        // A trailing no-break space, C2 A0, steps back from A0 to C2, decodes as U+00A0 with
        // length 2 and is removed. A sequence that does not end exactly at the text's end, such as
        // a stray continuation byte, stops trimming.
        while (start > 0 && text.size() - start < 4 &&
               (static_cast<std::uint8_t>(text[start]) & 0xc0) == 0x80)
            --start;
        std::size_t length;
        const char32_t c = decodeAt(text, start, length);
        if (c == invalid || start + length != text.size() || !isWhitespace(c))
            break;
        text.remove_suffix(length);
    }
    return text;
}

// Empty text, or text made only of whitespace, is blank.
bool isBlank(std::string_view text) {
    return trimLeadingWhitespace(text).empty();
}

} // namespace lumivane
