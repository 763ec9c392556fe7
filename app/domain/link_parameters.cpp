/*
 * Holds a link's query items after dropping those with empty values, and looks names up by a
 * linear search from the front, so the first remaining item with a name is the one that counts;
 * take also removes the item it returns.
 */
#include "link_parameters.h"

#include <algorithm>

namespace lumivane {
namespace {

auto findItem(auto& items, std::string_view name) {
    return std::find_if(items.begin(), items.end(),
                        [name](const Uri::QueryItem& item) { return item.first == name; });
}

} // namespace

LinkParameters::LinkParameters(std::vector<Uri::QueryItem> items) : items_(std::move(items)) {
    // Dropping empty values here lets a later given duplicate count: for "fp=&fp=chrome" every
    // lookup of "fp" gives "chrome".
    std::erase_if(items_, [](const Uri::QueryItem& item) { return item.second.empty(); });
}

const std::string* LinkParameters::find(std::string_view name) const {
    const auto found = findItem(items_, name);
    return found == items_.end() ? nullptr : &found->second;
}

std::optional<std::string> LinkParameters::value(std::string_view name) const {
    const auto* found = find(name);
    return found ? std::optional<std::string>(*found) : std::nullopt;
}

std::string LinkParameters::valueOr(std::string_view name, std::string_view fallback) const {
    const auto* found = find(name);
    return found ? *found : std::string(fallback);
}

std::optional<std::string> LinkParameters::take(std::string_view name) {
    const auto found = findItem(items_, name);
    if (found == items_.end())
        return std::nullopt;
    auto value = std::move(found->second);
    // Only this one item goes, so a later item with the same name is what the next lookup finds.
    items_.erase(found);
    return value;
}

} // namespace lumivane
