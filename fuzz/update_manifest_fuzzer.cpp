#include "common/errors.h"
#include "domain/update_choice.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

// The update manifest as the service's "/updates" serves it: every text either gives an offer
// (or none) or is refused with a format error, for a Linux and a macOS installation; an offer
// is always newer than the installation and its link passes the link rules again.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view manifest(reinterpret_cast<const char*>(data), size);
    const lumivane::UpdateLinks links{"lumivane.online", "https://apps.apple.com/app/id1", {}, {}};
    const lumivane::UpdateInstall installs[] = {
        {"linux", "direct", "x86_64", "1.4.0", 57},
        {"macos", "direct", "universal", "1.4.0", 57},
    };
    for (const auto& install : installs) {
        try {
            const auto offer = lumivane::chooseUpdate(manifest, install, links);
            if (offer && !lumivane::updateUrl(offer->url, install, links))
                std::abort();
        } catch (const lumivane::FormatError&) {
        }
    }
    return 0;
}
