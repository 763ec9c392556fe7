/*
 * Reads a profile-title header: without the "base64:" prefix it is kept as it is when it is valid
 * UTF-8; with the prefix, the rest goes through base64::decode and then utf8::decode.
 */
#include "profile_title.h"

#include "common/base64.h"
#include "common/utf8.h"

#include <string_view>

namespace lumivane {

std::optional<std::string> decodedProfileTitle(const std::string& header) {
    static constexpr std::string_view prefix = "base64:";
    // rfind starting at position 0 can only match at the very start, so this is a prefix test.
    if (header.rfind(prefix, 0) != 0)
        return utf8::isValid(header) ? std::optional(header) : std::nullopt;
    const auto bytes = base64::decode(std::string_view(header).substr(prefix.size()),
                                      base64::Alphabet::Standard, base64::Padding::Optional);
    if (!bytes)
        return std::nullopt;
    return utf8::decode(*bytes);
}

} // namespace lumivane
