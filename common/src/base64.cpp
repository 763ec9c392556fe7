#include "common/base64.h"

#include <array>
#include <cstdint>

namespace lumivane::base64 {
namespace {

constexpr char standardChars[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr char urlSafeChars[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";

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
    while (pad < 2 && pad < text.size() && text[text.size() - 1 - pad] == '=')
        ++pad;
    if (pad > 0 && padding == Padding::None)
        return std::nullopt;
    const std::string_view body = text.substr(0, text.size() - pad);
    if (pad > 0 && text.size() % 4 != 0)
        return std::nullopt;
    if (pad == 0 && padding == Padding::Required && text.size() % 4 != 0)
        return std::nullopt;
    if (body.size() % 4 == 1)
        return std::nullopt;

    std::string out;
    out.reserve(body.size() * 3 / 4);
    std::uint32_t buffer = 0;
    int bits = 0;
    for (const char c : body) {
        const std::int8_t v = t[static_cast<std::uint8_t>(c)];
        if (v < 0)
            return std::nullopt;
        buffer = (buffer << 6) | static_cast<std::uint32_t>(v);
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            out += static_cast<char>((buffer >> bits) & 0xff);
        }
    }
    // Leftover bits must be zero, or two different texts would decode to the same bytes.
    if ((buffer & ((1u << bits) - 1)) != 0)
        return std::nullopt;
    return out;
}

} // namespace lumivane::base64
