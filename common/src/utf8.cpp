/*
 * Checks that a byte string is well-formed UTF-8 by reading each lead byte for a sequence length
 * of one to four, checking the continuation bytes and rebuilding the code point to reject overlong
 * forms, values above 0x10FFFF and surrogates. decode copies the input into a string only when
 * that check passes, and codePointCount counts lead bytes without validating anything.
 */
#include "common/utf8.h"

#include <cstdint>

namespace lumivane::utf8 {

bool isValid(std::string_view bytes) {
    const auto* p = reinterpret_cast<const std::uint8_t*>(bytes.data());
    const auto* end = p + bytes.size();
    while (p < end) {
        const std::uint8_t b = *p;
        if (b < 0x80) {
            ++p;
            continue;
        }
        int length;
        std::uint32_t lower; // smallest code point this length may carry
        std::uint32_t cp;
        if ((b & 0xe0) == 0xc0) {
            length = 2;
            lower = 0x80;
            cp = b & 0x1f;
        } else if ((b & 0xf0) == 0xe0) {
            length = 3;
            lower = 0x800;
            cp = b & 0x0f;
        } else if ((b & 0xf8) == 0xf0) {
            length = 4;
            lower = 0x10000;
            cp = b & 0x07;
        } else {
            // Stray continuation bytes (0x80 to 0xBF) and 0xF8 to 0xFF end up here.
            return false;
        }
        if (end - p < length)
            return false;
        for (int i = 1; i < length; ++i) {
            if ((p[i] & 0xc0) != 0x80)
                return false;
            cp = (cp << 6) | (p[i] & 0x3f);
        }
        // C0 80 rebuilds to 0, below 0x80, so the overlong form is rejected; ED A0 80 rebuilds to
        // 0xD800, a surrogate.
        if (cp < lower || cp > 0x10ffff || (cp >= 0xd800 && cp <= 0xdfff))
            return false;
        p += length;
    }
    return true;
}

std::optional<std::string> decode(std::string_view bytes) {
    if (!isValid(bytes))
        return std::nullopt;
    return std::string(bytes);
}

std::size_t codePointCount(std::string_view text) {
    std::size_t n = 0;
    for (const char c : text) {
        // Counts every byte that is not 10xxxxxx, so C3 A9 counts as 1; on invalid input the count
        // is of lead bytes, not code points.
        if ((static_cast<std::uint8_t>(c) & 0xc0) != 0x80)
            ++n;
    }
    return n;
}

} // namespace lumivane::utf8
