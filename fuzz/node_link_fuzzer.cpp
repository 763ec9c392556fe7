#include "common/errors.h"
#include "common/uri.h"
#include "domain/node.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string_view>

// One link: refused with a format error or accepted as a node whose outbound can be built, and
// whose link parses to the same node again.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    // The URI parser alone: whatever it accepts it can write back and read again unchanged.
    if (const auto uri = lumivane::Uri::tryParse(text)) {
        const auto again = lumivane::Uri::parse(uri->toString());
        if (again.toString() != uri->toString() || again.host() != uri->host() ||
            again.queryItems() != uri->queryItems() || again.fragment() != uri->fragment())
            std::abort();
    }
    std::optional<lumivane::Node> node;
    try {
        node = lumivane::Node::parse(text);
    } catch (const lumivane::FormatError&) {
        return 0;
    }
    if (!(lumivane::Node::parse(node->uri()) == *node))
        std::abort();
    // Outside a try: a link that parses always yields an outbound.
    (void)node->outbound().dump();
    try {
        (void)node->encryptedOutbound();
    } catch (const lumivane::FormatError&) {
    }
    return 0;
}
