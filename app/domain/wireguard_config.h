#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace lumivane {

// A validated WireGuard configuration in its normalised form. Only this form is stored, cached
// and handed to the tunnel, so nothing outside the small accepted subset (no scripts, no search
// domains) can reach it.
class WireGuardConfig {
public:
    // Largest configuration accepted, in bytes of UTF-8. The normalised text obeys it as well.
    static constexpr std::size_t maxBytes = 65536;
    // Most peer sections a configuration may hold.
    static constexpr std::size_t maxPeers = 32;

    // Reads the text of a .conf file, given as bytes: UTF-8, also with a byte-order mark, or
    // UTF-16 with a byte-order mark (files saved by Windows tools); the size limit applies to
    // the text in UTF-8. Throws FormatError with a sentence for the user on any input it does
    // not accept, including bytes that are not UTF-8 and malformed UTF-16.
    static WireGuardConfig parse(std::string_view bytes);

    // The configuration rendered again: sections and keys in file order, no comments or blank
    // lines, "key = value" lines.
    const std::string& canonicalText() const { return canonicalText_; }
    // Names the configuration by its keys alone: the private key and the peers' public keys in
    // order. Two files that differ only in addresses, DNS, MTU or layout share it (43 characters).
    const std::string& identity() const { return identity_; }

    bool operator==(const WireGuardConfig& other) const = default;

private:
    WireGuardConfig(std::string canonicalText, std::string identity);

    [[noreturn]] static void _invalid(const std::string& message);
    static void _key(std::string_view value);
    static void _cidr(std::string_view value);

    std::string canonicalText_;
    std::string identity_;
};

} // namespace lumivane
