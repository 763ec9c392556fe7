#include "common/json_reader.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

// The linear reader stands in for Json::parse everywhere, so the two must agree on every text:
// the same texts refused, and the same value, key order and repeated keys included.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const lumivane::Json ours = lumivane::readJsonOrDiscarded(text);
    const lumivane::Json theirs = lumivane::Json::parse(text, nullptr, false);
    if (ours.is_discarded() != theirs.is_discarded())
        std::abort();
    if (!ours.is_discarded() && ours.dump() != theirs.dump())
        std::abort();
    return 0;
}
