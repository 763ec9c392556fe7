#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace lumivane {

// Base64 as subscriptions are commonly served: wrapped in lines (any Unicode whitespace between
// characters), URL-safe or standard or both, with or without padding. Otherwise as strict as
// base64::decode: padding only at the end and no more than the text lacks, no leftover bits.
// Nothing when the text is not such Base64. Clean-up and decoding are one pass over the text,
// with no cleaned copy of it.
std::optional<std::string> decodeLenientBase64(std::string_view text);

} // namespace lumivane
