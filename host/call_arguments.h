#pragma once

#include "common/json.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace lumivane {

// The arguments of a channel call, read as a map from text to value. A call without arguments,
// or with anything that is not a map, reads as an empty map; a key holding a value of another
// type than the one asked for reads as absent, so its default applies.
class CallArguments {
public:
    explicit CallArguments(const Json& arguments);

    // Always a map.
    const Json& map() const { return map_; }

    std::optional<bool> boolean(std::string_view key) const;
    std::optional<std::string> text(std::string_view key) const;
    // A whole number that fits 64 bits; a double, even 443.0, is not one.
    std::optional<std::int64_t> integer(std::string_view key) const;
    std::optional<Json> object(std::string_view key) const;

    bool boolean(std::string_view key, bool fallback) const {
        return boolean(key).value_or(fallback);
    }
    std::string text(std::string_view key, std::string fallback) const {
        return text(key).value_or(std::move(fallback));
    }

private:
    const Json* find(std::string_view key) const;

    Json map_;
};

} // namespace lumivane
