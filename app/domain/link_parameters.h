#pragma once

#include "common/uri.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace lumivane {

// The query parameters of a "vless://" link as they count: decoded, in order, without those
// whose value is empty. Aggregators write "alpn=&fp=&security=&type=" for every parameter they
// leave unset, so an empty parameter means the same as one not written, and its default or the
// parameter it falls back to applies. Of repeated parameters the first that is given counts.
class LinkParameters {
public:
    explicit LinkParameters(std::vector<Uri::QueryItem> items);

    // The value, without copying it; null when not given.
    const std::string* find(std::string_view name) const;
    std::optional<std::string> value(std::string_view name) const;
    std::string valueOr(std::string_view name, std::string_view fallback) const;
    // The value moved out (and the parameter with it), for settings that can be kilobytes long.
    std::optional<std::string> take(std::string_view name);

private:
    std::vector<Uri::QueryItem> items_;
};

} // namespace lumivane
