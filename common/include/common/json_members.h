#pragma once

#include "common/json.h"

#include <optional>
#include <string>

namespace lumivane {

// One member of a JSON object read from outside, where a member of another type counts as
// absent (Json::value would throw for it, and operator[] asserts on a missing one).

// The text member `key` of `object`; none when `object` is no object or the member is missing
// or not text.
inline std::optional<std::string> jsonText(const Json& object, const char* key) {
    if (!object.is_object())
        return std::nullopt;
    const auto it = object.find(key);
    if (it == object.end() || !it->is_string())
        return std::nullopt;
    return it->get<std::string>();
}

// The member `key` of `object` is the boolean true.
inline bool jsonFlag(const Json& object, const char* key) {
    if (!object.is_object())
        return false;
    const auto it = object.find(key);
    return it != object.end() && it->is_boolean() && it->get<bool>();
}

} // namespace lumivane
