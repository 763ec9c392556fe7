#include "common/errors.h"
#include "domain/refreshed_node_index.h"
#include "domain/subscription_parser.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>
#include <vector>

// Any input either parses or is refused with a format error. What parses must be usable
// everywhere a subscription goes next: saved as JSON, turned into outbounds, found again.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    std::vector<lumivane::Node> nodes;
    try {
        nodes = lumivane::parseSubscription(text);
    } catch (const lumivane::FormatError&) {
        return 0;
    }
    if (nodes.empty() || nodes.size() > lumivane::maxSubscriptionServers)
        std::abort();
    for (std::size_t i = 0; i < nodes.size(); ++i) {
        const auto& node = nodes[i];
        // Saving must not throw, and what is saved must read back as the same node.
        if (!(lumivane::Node::fromJson(lumivane::Json::parse(node.toJson().dump())) == node))
            std::abort();
        // A link node's link is a valid link by itself; a JSON node's link reads as a URI.
        if (!node.storedOutbound() && !(lumivane::Node::parse(node.uri()) == node))
            std::abort();
        try {
            (void)node.encryptedOutbound().dump();
        } catch (const lumivane::FormatError&) {
        }
        const int index = lumivane::refreshedNodeIndex(node, nodes);
        if (index < 0 || static_cast<std::size_t>(index) > i)
            std::abort();
    }
    return 0;
}
