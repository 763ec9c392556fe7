#pragma once

#include "node.h"

#include <vector>

namespace lumivane {

// Where a previously chosen server is in a new server list: the first server with the same
// outbound (its "tag" aside, key order aside), else the only server with the same name, else -1.
// A server whose outbound cannot be built (its link no longer reads) has no outbound to compare,
// so it is found by its name alone, and never matches another by outbound.
int refreshedNodeIndex(const Node& node, const std::vector<Node>& nodes);

} // namespace lumivane
