/*
 * Encodes bytes as base64 text and decodes it back, using the standard alphabet or the one with
 * "-" and "_", with padding handled according to the Padding argument. Decoding looks each
 * character up in one of two 256-entry reverse tables built at compile time. It refuses text whose
 * length, padding or leftover bits do not match what encoding produces, so two different texts
 * never decode to the same bytes.
 */
#include "common/base64.h"

#include <array>
#include <cstdint>

namespace lumivane::base64 {
namespace {

constexpr char standardChars[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr char urlSafeChars[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";

// Every byte outside the alphabet maps to -1, so decode can reject it with a single sign test on
// the OR of the values it looked up.
constexpr std::array<std::int8_t, 256> table(const char* chars) {
    std::array<std::int8_t, 256> t{};
    for (auto& v : t)
        v = -1;
    for (int i = 0; i < 64; ++i)
        t[static_cast<std::uint8_t>(chars[i])] = static_cast<std::int8_t>(i);
    return t;
}

constexpr auto standardTable = table(standardChars);
constexpr auto urlSafeTable = table(urlSafeChars);

} // namespace

std::string encode(std::string_view bytes, Alphabet alphabet, Padding padding) {
    const char* chars = alphabet == Alphabet::Standard ? standardChars : urlSafeChars;
    std::string out;
    // Four characters for each started group of three bytes: 5 bytes reserve (5 + 2) / 3 * 4 = 8.
    out.reserve((bytes.size() + 2) / 3 * 4);
    std::size_t i = 0;
    for (; i + 3 <= bytes.size(); i += 3) {
        const std::uint32_t n = static_cast<std::uint8_t>(bytes[i]) << 16 |
                                static_cast<std::uint8_t>(bytes[i + 1]) << 8 |
                                static_cast<std::uint8_t>(bytes[i + 2]);
        out += chars[n >> 18 & 63];
        out += chars[n >> 12 & 63];
        out += chars[n >> 6 & 63];
        out += chars[n & 63];
    }
    // One leftover byte gives two characters plus "==" when padding is required, and two leftover
    // bytes give three characters plus "=".
    const std::size_t rest = bytes.size() - i;
    if (rest > 0) {
        std::uint32_t n = static_cast<std::uint8_t>(bytes[i]) << 16;
        if (rest == 2)
            n |= static_cast<std::uint8_t>(bytes[i + 1]) << 8;
        out += chars[n >> 18 & 63];
        out += chars[n >> 12 & 63];
        if (rest == 2)
            out += chars[n >> 6 & 63];
        if (padding == Padding::Required)
            out.append(rest == 1 ? 2 : 1, '=');
    }
    return out;
}

std::optional<std::string> decode(std::string_view text, Alphabet alphabet, Padding padding) {
    const auto& t = alphabet == Alphabet::Standard ? standardTable : urlSafeTable;
    std::size_t pad = 0;
    // At most two trailing "=" are counted as padding; a third one stays in the body and fails the
    // table lookup.
    while (pad < 2 && pad < text.size() && text[text.size() - 1 - pad] == '=')
        ++pad;
    if (pad > 0 && padding == Padding::None)
        return std::nullopt;
    const std::string_view body = text.substr(0, text.size() - pad);
    // Padded text must consist of whole groups of four characters.
    if (pad > 0 && text.size() % 4 != 0)
        return std::nullopt;
    if (pad == 0 && padding == Padding::Required && text.size() % 4 != 0)
        return std::nullopt;
    // A single character in the last group carries only 6 bits, which is less than one byte, so
    // encoding never produces it.
    if (body.size() % 4 == 1)
        return std::nullopt;

    // Four characters at a time into a buffer of the final size: subscriptions of 2 MiB pass
    // through here.
    const auto* p = reinterpret_cast<const unsigned char*>(body.data());
    const std::size_t n = body.size();
    const std::size_t rest = n % 4;
    // Each full group yields 3 bytes, and a tail of 2 or 3 characters yields 1 or 2 bytes. For
    // example, a 10-character body gives 2 * 3 + 1 = 7 bytes.
    std::string out(n / 4 * 3 + (rest == 0 ? 0 : rest - 1), '\0');
    char* o = out.data();
    std::size_t i = 0;
    for (; i + 4 <= n; i += 4) {
        const int a = t[p[i]], b = t[p[i + 1]], c = t[p[i + 2]], d = t[p[i + 3]];
        // The OR of the four values is negative exactly when at least one of them is -1.
        if ((a | b | c | d) < 0)
            return std::nullopt;
        const auto v = static_cast<std::uint32_t>(a << 18 | b << 12 | c << 6 | d);
        *o++ = static_cast<char>(v >> 16);
        *o++ = static_cast<char>(v >> 8 & 0xff);
        *o++ = static_cast<char>(v & 0xff);
    }
    if (rest >= 2) {
        const int a = t[p[i]], b = t[p[i + 1]];
        const int c = rest == 3 ? t[p[i + 2]] : 0;
        if ((a | b | c) < 0)
            return std::nullopt;
        // Leftover bits must be zero, or two different texts would decode to the same bytes.
        if (rest == 2 ? (b & 0x0f) != 0 : (c & 0x03) != 0)
            return std::nullopt;
        *o++ = static_cast<char>(a << 2 | b >> 4);
        if (rest == 3)
            *o++ = static_cast<char>((b & 0x0f) << 4 | c >> 2);
    }
    return out;
}

} // namespace lumivane::base64
