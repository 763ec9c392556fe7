#include "common/message_codec.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

namespace codec = lumivane::message_codec;

// Any bytes either decode or are refused with a codec error. What decodes encodes again, and
// that encoding decodes to a value that encodes to the same bytes (bytes, not values, are
// compared: a NaN is never equal to itself).
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    lumivane::Json value;
    try {
        value = codec::decode(std::string_view(reinterpret_cast<const char*>(data), size));
    } catch (const lumivane::CodecError&) {
        return 0;
    }
    // Outside a try: whatever was decoded must cross the channel again.
    const codec::Bytes bytes = codec::encode(value);
    const lumivane::Json again = codec::decode(bytes);
    if (codec::encode(again) != bytes || again.dump() != value.dump())
        std::abort();
    return 0;
}
