#include "common/errors.h"
#include "domain/wireguard_config.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string_view>

// Any input either parses or is refused with a format error. What parses must parse again from
// its own rendering to the same text and identity, because only the rendering is ever stored.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    std::optional<lumivane::WireGuardConfig> config;
    try {
        config = lumivane::WireGuardConfig::parse(text);
    } catch (const lumivane::FormatError&) {
        return 0;
    }
    // Outside the try: a refusal here is a broken round trip, and must stop the fuzzer.
    const auto again = lumivane::WireGuardConfig::parse(config->canonicalText());
    if (!(again == *config) || config->identity().size() != 43)
        std::abort();
    return 0;
}
