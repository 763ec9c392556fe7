/*
 * Turns the bytes of a file into UTF-8 text by its byte-order mark. A UTF-8 mark is only cut off;
 * UTF-16 in either byte order is decoded strictly into the caller's `storage`, and anything
 * without a mark passes through untouched. A returned view may point into `storage`, so it is
 * valid only while that string lives and is not changed.
 */
#include "text_file.h"

#include <cstdint>

namespace lumivane {
namespace {

constexpr std::string_view utf8Mark = "\xEF\xBB\xBF";
constexpr std::string_view utf16LittleEndianMark = "\xFF\xFE";
constexpr std::string_view utf16BigEndianMark = "\xFE\xFF";

// U+044F gives 0xD1 0x8F: 0xC0 | 0x11 and 0x80 | 0x0F.
void appendUtf8(std::string& out, char32_t c) {
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

// Strict UTF-16: every surrogate is one half of a pair. Qt's decoder passes unpaired halves
// through and holds back one at the end, so it cannot tell a broken file from a whole one.
bool decodeUtf16(std::string_view bytes, bool littleEndian, std::string& out) {
    if (bytes.size() % 2 != 0)
        return false;
    const auto unitAt = [&](std::size_t i) {
        const auto first = static_cast<std::uint8_t>(bytes[i]);
        const auto second = static_cast<std::uint8_t>(bytes[i + 1]);
        // Little-endian puts the low byte first, so FF FE-order bytes 41 00 read as 0x0041.
        return static_cast<char16_t>(littleEndian ? first | second << 8 : first << 8 | second);
    };
    out.clear();
    // A unit yields at most three UTF-8 bytes, and a four-byte pair yields four, so this reserve
    // always suffices.
    out.reserve(bytes.size() / 2 * 3);
    for (std::size_t i = 0; i < bytes.size(); i += 2) {
        const char16_t unit = unitAt(i);
        if (unit >= 0xDC00 && unit <= 0xDFFF)
            return false;
        if (unit < 0xD800 || unit > 0xDBFF) {
            appendUtf8(out, unit);
            continue;
        }
        // D83D followed by DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
        i += 2;
        if (i >= bytes.size())
            return false;
        const char16_t low = unitAt(i);
        if (low < 0xDC00 || low > 0xDFFF)
            return false;
        appendUtf8(out, 0x10000 + ((char32_t{unit} - 0xD800) << 10) + (low - 0xDC00));
    }
    return true;
}

} // namespace

std::optional<std::string_view> textOfFile(std::string_view bytes, std::string& storage) {
    if (bytes.starts_with(utf8Mark))
        return bytes.substr(utf8Mark.size());
    const bool littleEndian = bytes.starts_with(utf16LittleEndianMark);
    if (!littleEndian && !bytes.starts_with(utf16BigEndianMark))
        return bytes;
    // On failure `storage` may keep part of the decoded text; nothing is returned for it.
    if (!decodeUtf16(bytes.substr(2), littleEndian, storage))
        return std::nullopt;
    return std::string_view(storage);
}

} // namespace lumivane
