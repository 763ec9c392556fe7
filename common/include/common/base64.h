#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace lumivane::base64 {

enum class Alphabet { Standard, UrlSafe };
enum class Padding { Required, Optional, None };

std::string encode(std::string_view bytes, Alphabet alphabet = Alphabet::Standard,
                   Padding padding = Padding::Required);

// Strict RFC 4648 decoding: only the chosen alphabet, no whitespace, padding only at the end
// and as the `padding` rule says, and unused bits of the last character zero. Anything else
// gives nothing rather than a best guess.
std::optional<std::string> decode(std::string_view text, Alphabet alphabet = Alphabet::Standard,
                                  Padding padding = Padding::Required);

// URL-safe Base64 with every "=" removed: the form of identifiers, secrets and digests.
inline std::string encodeUrlNoPad(std::string_view bytes) {
    return encode(bytes, Alphabet::UrlSafe, Padding::None);
}

} // namespace lumivane::base64
