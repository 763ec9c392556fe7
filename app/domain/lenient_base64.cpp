#include "lenient_base64.h"

#include "whitespace.h"

#include <array>
#include <cstdint>
#include <cstring>

namespace lumivane {
namespace {

// Values 0-63 are Base64 digits of either alphabet; the rest say how the byte is treated.
enum LenientBase64Byte : std::uint8_t {
    lenientSpace = 64,
    lenientPad = 65,
    lenientNonAscii = 66,
    lenientInvalid = 67,
};

constexpr std::array<std::uint8_t, 256> makeLenientBase64Table() {
    std::array<std::uint8_t, 256> t{};
    for (auto& v : t)
        v = lenientInvalid;
    constexpr std::string_view digits =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    for (std::size_t i = 0; i < digits.size(); ++i)
        t[static_cast<unsigned char>(digits[i])] = static_cast<std::uint8_t>(i);
    t['+'] = t['-'] = 62;
    t['/'] = t['_'] = 63;
    for (const char c : std::string_view(" \t\n\v\f\r"))
        t[static_cast<unsigned char>(c)] = lenientSpace;
    t['='] = lenientPad;
    for (std::size_t c = 0x80; c < 256; ++c)
        t[c] = lenientNonAscii;
    return t;
}

constexpr auto lenientBase64Table = makeLenientBase64Table();

// The position after the Unicode whitespace that starts at `i`, or `i` when there is none.
std::size_t skipUnicodeSpace(std::string_view text, std::size_t i) {
    return text.size() - trimLeadingWhitespace(text.substr(i)).size();
}

} // namespace

std::optional<std::string> decodeLenientBase64(std::string_view text) {
    const auto& t = lenientBase64Table;
    const auto* p = reinterpret_cast<const unsigned char*>(text.data());
    const std::size_t n = text.size();
    std::string out(n / 4 * 3 + 8, '\0');
    char* o = out.data();
    std::uint32_t group = 0; // digits of the group not yet written, 6 bits each
    int digits = 0;          // how many
    std::size_t i = 0;
    while (i < n) {
        // Whole groups of four digits go in one step; lines are long and breaks rare.
        if (digits == 0) {
            // Eight digits give six bytes, written as one eight-byte store into the room the
            // buffer keeps behind its end.
            for (; i + 8 <= n; i += 8) {
                const std::uint64_t a = t[p[i]], b = t[p[i + 1]], c = t[p[i + 2]], d = t[p[i + 3]],
                                    e = t[p[i + 4]], f = t[p[i + 5]], g = t[p[i + 6]],
                                    h = t[p[i + 7]];
                if ((a | b | c | d | e | f | g | h) >= 64)
                    break;
                const std::uint64_t v =
                    a << 42 | b << 36 | c << 30 | d << 24 | e << 18 | f << 12 | g << 6 | h;
                const std::uint64_t bytes = __builtin_bswap64(v << 16);
                std::memcpy(o, &bytes, 8);
                o += 6;
            }
            for (; i + 4 <= n; i += 4) {
                const std::uint32_t a = t[p[i]], b = t[p[i + 1]], c = t[p[i + 2]], d = t[p[i + 3]];
                if ((a | b | c | d) >= 64)
                    break;
                const std::uint32_t v = a << 18 | b << 12 | c << 6 | d;
                *o++ = static_cast<char>(v >> 16);
                *o++ = static_cast<char>(v >> 8 & 0xff);
                *o++ = static_cast<char>(v & 0xff);
            }
            if (i == n)
                break;
        }
        const std::uint8_t v = t[p[i]];
        if (v < 64) {
            group = group << 6 | v;
            if (++digits == 4) {
                *o++ = static_cast<char>(group >> 16);
                *o++ = static_cast<char>(group >> 8 & 0xff);
                *o++ = static_cast<char>(group & 0xff);
                group = 0;
                digits = 0;
            }
            ++i;
        } else if (v == lenientSpace) {
            ++i;
        } else if (v == lenientNonAscii) {
            // Only whitespace may be non-ASCII here; anything else is not Base64 anyway.
            const std::size_t next = skipUnicodeSpace(text, i);
            if (next == i)
                return std::nullopt;
            i = next;
        } else if (v == lenientPad) {
            break;
        } else {
            return std::nullopt;
        }
    }

    // Padding: only "=" and whitespace to the end, and no more "=" than the last group lacks.
    int pads = 0;
    while (i < n) {
        const std::uint8_t v = t[p[i]];
        if (v == lenientPad) {
            ++pads;
            ++i;
        } else if (v == lenientSpace) {
            ++i;
        } else if (v == lenientNonAscii && skipUnicodeSpace(text, i) != i) {
            i = skipUnicodeSpace(text, i);
        } else {
            return std::nullopt;
        }
    }
    if (digits == 1 || pads > (4 - digits) % 4)
        return std::nullopt;
    // Leftover bits must be zero, or two different texts would decode to the same bytes.
    if (digits == 2) {
        if ((group & 0x0f) != 0)
            return std::nullopt;
        *o++ = static_cast<char>(group >> 4);
    } else if (digits == 3) {
        if ((group & 0x03) != 0)
            return std::nullopt;
        *o++ = static_cast<char>(group >> 10);
        *o++ = static_cast<char>(group >> 2 & 0xff);
    }
    out.resize(static_cast<std::size_t>(o - out.data()));
    return out;
}

} // namespace lumivane
