#include "common/uri.h"
#include "domain/connect_link.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

namespace {

constexpr std::string_view host = "lumivane.example";

// The service's own subscription link for `id` as a connect link gives it.
std::string ownLink(const std::string& id) {
    return "https://" + std::string(host) + "/sub/" + id + "?format=json";
}

} // namespace

// A connect link of any text stands for nothing or for an own subscription link whose id is a
// lower-case UUID, and that link is recognised as the service's own with the same id; an own
// link's id is a lower-case UUID too.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    if (const auto link = lumivane::subscriptionFromConnectLink(text, host)) {
        const auto id = lumivane::ownSubscriptionId(*link, host);
        if (!id || !lumivane::isUuid(*id) || *link != ownLink(*id))
            std::abort();
    }
    if (const auto id = lumivane::ownSubscriptionId(text, host)) {
        if (!lumivane::isUuid(*id))
            std::abort();
        for (const char c : *id) {
            if (c >= 'A' && c <= 'Z')
                std::abort();
        }
    }
    return 0;
}
