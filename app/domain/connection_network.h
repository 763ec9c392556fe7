#pragma once

#include <optional>
#include <string>

namespace lumivane {

// The sentence for a network reason that the tunnel reports with its state; nothing for an
// unknown reason.
std::optional<std::string> connectionNetworkMessage(const std::string& reason);

} // namespace lumivane
