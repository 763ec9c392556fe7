#include "refreshed_node_index.h"

#include "common/errors.h"

#include <nlohmann/json.hpp>

#include <optional>
#include <string>

namespace lumivane {
namespace {

// The outbound without "tag" as JSON text with every object's keys sorted, so that two
// outbounds that differ only in key order or tag compare equal.
std::optional<std::string> outboundKey(const Node& node) {
    Json outbound;
    try {
        outbound = node.outbound();
    } catch (const FormatError&) {
        return std::nullopt;
    }
    if (outbound.is_object())
        outbound.erase("tag");
    // nlohmann::json keeps object keys sorted, which is exactly the canonical form.
    return nlohmann::json::parse(outbound.dump()).dump();
}

} // namespace

int refreshedNodeIndex(const Node& node, const std::vector<Node>& nodes) {
    if (const auto key = outboundKey(node)) {
        for (std::size_t i = 0; i < nodes.size(); ++i) {
            if (outboundKey(nodes[i]) == key)
                return static_cast<int>(i);
        }
    }
    int found = -1;
    for (std::size_t i = 0; i < nodes.size(); ++i) {
        if (nodes[i].name() != node.name())
            continue;
        if (found >= 0)
            return -1;
        found = static_cast<int>(i);
    }
    return found;
}

} // namespace lumivane
