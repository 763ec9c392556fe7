#pragma once

#include "common/json.h"

#include <cstddef>
#include <string_view>

namespace lumivane {

// The whole of `text` as one JSON value, exactly as readJson gives it (the same values, the same
// member order, a repeated key keeping its first place and its last value), read by simdjson
// where it can: a saved list of a few megabytes takes a fraction of nlohmann's time. What
// simdjson refuses goes to readJson, which decides. Throws what readJson throws (Json::exception:
// a parse error, or out_of_range for a number too large for a double). `readableAfter`: how many
// bytes behind the text may be read, as readJsonEvents takes it; with enough, no copy is made.
Json readJsonDocument(std::string_view text, std::size_t readableAfter = 0);

} // namespace lumivane
