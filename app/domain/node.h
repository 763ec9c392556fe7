#pragma once

#include "common/json.h"

#include <optional>
#include <string>

namespace lumivane {

// One VLESS server: its "vless://" link, display name and, for servers that came from Xray
// JSON, the outbound object they were given as.
class Node {
public:
    Node(std::string uri, std::string name, std::optional<Json> storedOutbound = std::nullopt);

    const std::string& uri() const { return uri_; }
    const std::string& name() const { return name_; }
    const std::optional<Json>& storedOutbound() const { return storedOutbound_; }

    // {"uri", "name"} and "outbound" only when there is a stored outbound.
    Json toJson() const;
    // Throws FormatError when "uri" or "name" is not a string or "outbound" is not an object.
    static Node fromJson(const Json& json);

    bool operator==(const Node& other) const = default;

private:
    std::string uri_;
    std::string name_;
    std::optional<Json> storedOutbound_;
};

} // namespace lumivane
