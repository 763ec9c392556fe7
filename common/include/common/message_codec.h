#pragma once

#include "common/json.h"

#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace lumivane {

// Malformed bytes, or a value that cannot cross a channel (binary data, an integer beyond
// 64 bits, text that is not UTF-8).
class CodecError : public std::runtime_error {
public:
    explicit CodecError(const std::string& what) : std::runtime_error("message codec: " + what) {}
};

// The standard message codec of both channels: null, booleans, 64-bit integers, doubles,
// strings, lists and string-keyed maps. Every value is a type byte followed by its payload;
// sizes use one byte below 254, else a marker byte and 2 or 4 bytes, all little-endian.
namespace message_codec {

using Bytes = std::vector<std::uint8_t>;

// Deeper nesting than this is refused on both sides, so a hostile message cannot exhaust
// the stack of the decoder.
inline constexpr int maxDepth = 256;

Bytes encode(const Json& value);
Json decode(std::string_view bytes);
Json decode(const Bytes& bytes);

} // namespace message_codec
} // namespace lumivane
