#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace lumivane {

// A literal IPv4 or IPv6 address. Parsing is strict: the text must be exactly the address,
// with nothing around it (no brackets, no zone, no port, no whitespace).
class IpAddress {
public:
    enum class Family { V4, V6 };

    // Dotted-quad IPv4 with four decimal parts 0 to 255 and no leading zeros ("01" is refused,
    // because some resolvers read it as octal), or IPv6 as RFC 4291 writes it, "::" at most once
    // and optionally ending in a dotted-quad IPv4.
    static std::optional<IpAddress> parse(std::string_view text);
    static std::optional<IpAddress> parseV4(std::string_view text);
    static std::optional<IpAddress> parseV6(std::string_view text);

    Family family() const { return family_; }
    // Network byte order; 4 bytes for IPv4, 16 for IPv6.
    std::string_view bytes() const;

    // IPv4 as a dotted quad, IPv6 in the canonical form of RFC 5952 (lower case, longest run of
    // zero groups shortened, IPv4-mapped addresses with a dotted quad).
    std::string toString() const;

    bool operator==(const IpAddress& other) const = default;

private:
    IpAddress(Family family, const std::array<std::uint8_t, 16>& bytes)
        : family_(family), bytes_(bytes) {}

    Family family_;
    std::array<std::uint8_t, 16> bytes_;
};

} // namespace lumivane
