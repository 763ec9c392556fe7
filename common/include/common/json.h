#pragma once

#include <nlohmann/json.hpp>

namespace lumivane {

// Key order is part of several persisted and wire forms, so every document keeps it.
using Json = nlohmann::ordered_json;

} // namespace lumivane
