#pragma once

#include "common/json.h"

#include <cstddef>
#include <functional>
#include <string_view>

namespace lumivane {

// The whole of `text` as one JSON value, exactly as readJson gives it (the same values, the same
// member order, a repeated key keeping its first place and its last value), read by simdjson
// where it can: a saved list of a few megabytes takes a fraction of nlohmann's time. What
// simdjson refuses goes to readJson, which decides. Throws what readJson throws (Json::exception:
// a parse error, or out_of_range for a number too large for a double). `readableAfter`: how many
// bytes behind the text may be read, as readJsonEvents takes it; with enough, no copy is made.
Json readJsonDocument(std::string_view text, std::size_t readableAfter = 0);

// The elements of the array `text` holds, in order, each exactly as readJsonDocument gives it
// within the whole. `element` gets each in turn, and each is dropped before the next is built,
// so a long list never stands whole in memory beside what is made of it. Returns false, having
// handed over nothing, when the text's top level is not an array or simdjson does not take the
// text: readJsonDocument then decides. What `element` throws ends the reading.
bool readJsonArrayElements(std::string_view text, std::size_t readableAfter,
                           const std::function<void(Json)>& element);

} // namespace lumivane
