#include "common/base64.h"
#include "common/utf8.h"
#include "domain/profile_title.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

// A "profile-title" header of any bytes names a subscription with UTF-8 text or with nothing;
// plain text names it as it is, and the Base64 form of a text gives that text back.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string header(reinterpret_cast<const char*>(data), size);
    const auto title = lumivane::decodedProfileTitle(header);
    if (title && !lumivane::utf8::isValid(*title))
        std::abort();
    if (!header.starts_with("base64:") && lumivane::utf8::isValid(header) && title != header)
        std::abort();
    if (lumivane::utf8::isValid(header)) {
        const auto encoded =
            lumivane::decodedProfileTitle("base64:" + lumivane::base64::encode(header));
        if (encoded != header)
            std::abort();
    }
    return 0;
}
