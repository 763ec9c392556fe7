/*
 * Parses IPv4 dotted quads and IPv6 text into a 16-byte array tagged with the family, and writes
 * addresses back as text. IPv4 parsing accepts exactly four decimal parts of one to three digits,
 * each at most 255 and without a leading zero. IPv6 parsing fills groups left to right, notes
 * where "::" stood and then moves the groups after it to the end; a trailing dotted quad fills the
 * last two groups. toString writes lower-case hex without leading zeros, the longest zero run as
 * "::", and the last 32 bits of an IPv4-mapped address as a quad.
 */
#include "common/ip_address.h"

#include "common/hex.h"

namespace lumivane {
namespace {

bool parseV4Bytes(std::string_view text, std::uint8_t* out) {
    std::size_t pos = 0;
    for (int part = 0; part < 4; ++part) {
        if (part > 0) {
            if (pos >= text.size() || text[pos] != '.')
                return false;
            ++pos;
        }
        const std::size_t start = pos;
        unsigned value = 0;
        // At most three digits are read per part, so "1234" stops after "123" and then fails at
        // the missing dot, and value cannot overflow.
        while (pos < text.size() && text[pos] >= '0' && text[pos] <= '9' && pos - start < 3) {
            value = value * 10 + static_cast<unsigned>(text[pos] - '0');
            ++pos;
        }
        const std::size_t digits = pos - start;
        // "01" and "00" are refused while a lone "0" is allowed; 256 is refused by the range
        // check.
        if (digits == 0 || value > 255 || (digits > 1 && text[start] == '0'))
            return false;
        out[part] = static_cast<std::uint8_t>(value);
    }
    return pos == text.size();
}

} // namespace

std::optional<IpAddress> IpAddress::parseV4(std::string_view text) {
    // An IPv4 address uses the first four bytes; the remaining twelve stay zero.
    std::array<std::uint8_t, 16> bytes{};
    if (!parseV4Bytes(text, bytes.data()))
        return std::nullopt;
    return IpAddress(Family::V4, bytes);
}

std::optional<IpAddress> IpAddress::parseV6(std::string_view text) {
    std::array<std::uint8_t, 16> bytes{};
    int groups = 0; // 16-bit groups written so far
    int gap = -1;   // group index where "::" stands
    std::size_t pos = 0;
    // A leading "::" puts the gap at group 0, and "::" alone is the all-zero address.
    if (text.substr(0, 2) == "::") {
        gap = 0;
        pos = 2;
        if (pos == text.size())
            return IpAddress(Family::V6, bytes);
    } else if (!text.empty() && text[0] == ':') {
        return std::nullopt;
    }
    while (true) {
        if (groups == 8)
            return std::nullopt;
        // A dotted quad may take the place of the last two groups.
        const std::size_t dot = text.find('.', pos);
        const std::size_t colon = text.find(':', pos);
        // A dot with no later colon means the rest is a dotted quad. It takes two group slots, so
        // at most six groups may come before it.
        if (dot != std::string_view::npos && colon == std::string_view::npos) {
            if (groups > 6 ||
                !parseV4Bytes(text.substr(pos), &bytes[static_cast<std::size_t>(groups) * 2]))
                return std::nullopt;
            groups += 2;
            pos = text.size();
            break;
        }
        const std::size_t start = pos;
        unsigned value = 0;
        // At most four hex digits are read per group; a fifth digit is left over and then fails
        // the ':' check.
        while (pos < text.size() && pos - start < 4 && hexDigitValue(text[pos]) >= 0) {
            value = value << 4 | static_cast<unsigned>(hexDigitValue(text[pos]));
            ++pos;
        }
        if (pos == start)
            return std::nullopt;
        bytes[static_cast<std::size_t>(groups) * 2] = static_cast<std::uint8_t>(value >> 8);
        bytes[static_cast<std::size_t>(groups) * 2 + 1] = static_cast<std::uint8_t>(value & 0xff);
        ++groups;
        if (pos == text.size())
            break;
        if (text[pos] != ':')
            return std::nullopt;
        ++pos;
        // A second ':' right after the first marks "::", and only one is allowed. When it ends the
        // text, the groups end there too.
        if (pos < text.size() && text[pos] == ':') {
            if (gap >= 0)
                return std::nullopt;
            gap = groups;
            ++pos;
            if (pos == text.size())
                break;
        } else if (pos == text.size()) {
            return std::nullopt; // a single trailing ":"
        }
    }
    // Without "::", all eight groups must be written.
    if (gap < 0) {
        if (groups != 8)
            return std::nullopt;
        return IpAddress(Family::V6, bytes);
    }
    // "::" stands for at least one zero group.
    if (groups > 7)
        return std::nullopt;
    // Groups before the gap keep their place and those after it move to the end. For "1::2", gap
    // is 1 and groups is 2, so head and tail are 2 bytes each: 1 lands in bytes 0-1 and 2 in bytes
    // 14-15.
    std::array<std::uint8_t, 16> expanded{};
    const std::size_t head = static_cast<std::size_t>(gap) * 2;
    const std::size_t tail = static_cast<std::size_t>(groups - gap) * 2;
    for (std::size_t i = 0; i < head; ++i)
        expanded[i] = bytes[i];
    for (std::size_t i = 0; i < tail; ++i)
        expanded[16 - tail + i] = bytes[head + i];
    return IpAddress(Family::V6, expanded);
}

std::optional<IpAddress> IpAddress::parse(std::string_view text) {
    if (text.find(':') != std::string_view::npos)
        return parseV6(text);
    return parseV4(text);
}

std::string_view IpAddress::bytes() const {
    return std::string_view(reinterpret_cast<const char*>(bytes_.data()),
                            family_ == Family::V4 ? 4 : 16);
}

std::string IpAddress::toString() const {
    const auto quad = [](const std::uint8_t* b) {
        return std::to_string(b[0]) + '.' + std::to_string(b[1]) + '.' + std::to_string(b[2]) +
               '.' + std::to_string(b[3]);
    };
    if (family_ == Family::V4)
        return quad(bytes_.data());

    unsigned groups[8];
    for (int i = 0; i < 8; ++i)
        groups[i] = static_cast<unsigned>(bytes_[static_cast<std::size_t>(i) * 2]) << 8 |
                    bytes_[static_cast<std::size_t>(i) * 2 + 1];
    // An IPv4-mapped address has 80 zero bits followed by 16 one bits; only its first six groups
    // are written in hex.
    const bool mapped = groups[0] == 0 && groups[1] == 0 && groups[2] == 0 && groups[3] == 0 &&
                        groups[4] == 0 && groups[5] == 0xffff;
    const int shown = mapped ? 6 : 8;

    // The longest run of at least two zero groups is shortened; the first one wins a tie.
    int bestStart = -1;
    // Starting bestLength at 1 means only a run of two or more zero groups can win, so a single
    // zero group is written as "0".
    int bestLength = 1;
    for (int i = 0; i < shown;) {
        if (groups[i] != 0) {
            ++i;
            continue;
        }
        int j = i;
        while (j < shown && groups[j] == 0)
            ++j;
        if (j - i > bestLength) {
            bestStart = i;
            bestLength = j - i;
        }
        i = j;
    }

    static constexpr char digits[] = "0123456789abcdef";
    std::string out;
    for (int i = 0; i < shown; ++i) {
        if (i == bestStart) {
            out += "::";
            i += bestLength - 1;
            continue;
        }
        // A separator is added only when the output does not already end in ':', so no extra colon
        // follows "::".
        if (!out.empty() && out.back() != ':')
            out += ':';
        bool started = false;
        for (int shift = 12; shift >= 0; shift -= 4) {
            const unsigned digit = groups[i] >> shift & 0xf;
            // Leading zero digits are skipped, but the last digit is always written, so a zero
            // group shows as "0".
            if (digit != 0 || started || shift == 0) {
                out += digits[digit];
                started = true;
            }
        }
    }
    if (mapped) {
        if (out.back() != ':')
            out += ':';
        out += quad(&bytes_[12]);
    }
    return out;
}

} // namespace lumivane
