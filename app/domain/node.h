#pragma once

#include "common/json.h"

#include <optional>
#include <string>
#include <string_view>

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

    // One "vless://" link: a node with the trimmed link and its name, no stored outbound. A
    // link whose query or fragment has characters that should have been escaped (a raw name)
    // is kept escaped. Throws FormatError.
    static Node parse(std::string_view link);

    // The Xray outbound of this server: a copy of the stored one, else built from the link.
    // The caller owns the result. Throws FormatError when the link cannot be read.
    Json outbound() const;
    // The outbound validated and normalised for the tunnel; refuses servers whose traffic
    // would not be encrypted. Throws FormatError.
    Json encryptedOutbound() const;

    bool operator==(const Node& other) const = default;

private:
    std::string uri_;
    std::string name_;
    std::optional<Json> storedOutbound_;
};

} // namespace lumivane
