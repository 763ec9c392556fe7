/*
 * Gives typed, read-only lookups into a call's argument map: each getter returns none when the key
 * is absent or holds another type, and arguments that are not a map are replaced by an empty one,
 * so every lookup on them returns none.
 */
#include "call_arguments.h"

#include <limits>

namespace lumivane {

CallArguments::CallArguments(const Json& arguments)
    : map_(arguments.is_object() ? arguments : Json::object()) {}

const Json* CallArguments::find(std::string_view key) const {
    // Copies the key into a std::string for the lookup; the returned pointer stays valid as long
    // as this object.
    const auto it = map_.find(std::string(key));
    return it == map_.end() ? nullptr : &*it;
}

std::optional<bool> CallArguments::boolean(std::string_view key) const {
    const Json* value = find(key);
    if (value == nullptr || !value->is_boolean())
        return std::nullopt;
    return value->get<bool>();
}

std::optional<std::string> CallArguments::text(std::string_view key) const {
    const Json* value = find(key);
    if (value == nullptr || !value->is_string())
        return std::nullopt;
    return value->get<std::string>();
}

std::optional<std::int64_t> CallArguments::integer(std::string_view key) const {
    const Json* value = find(key);
    if (value == nullptr)
        return std::nullopt;
    // Unsigned numbers above the int64 maximum give none rather than wrapping; floating-point
    // numbers never count as integers.
    if (value->is_number_unsigned()) {
        const auto number = value->get<std::uint64_t>();
        if (number > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
            return std::nullopt;
        return static_cast<std::int64_t>(number);
    }
    if (value->is_number_integer())
        return value->get<std::int64_t>();
    return std::nullopt;
}

std::optional<Json> CallArguments::object(std::string_view key) const {
    const Json* value = find(key);
    if (value == nullptr || !value->is_object())
        return std::nullopt;
    return *value;
}

} // namespace lumivane
