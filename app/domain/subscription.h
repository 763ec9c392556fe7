#pragma once

#include "common/json.h"
#include "node.h"
#include "usage.h"

#include <optional>
#include <string>
#include <vector>

namespace lumivane {

// A named list of servers with its source and traffic usage. A value: code that changes a
// subscription builds a new one and puts it in the place of the old.
class Subscription {
public:
    Subscription(std::string id, std::string name, std::optional<std::string> url, bool lumivane,
                 std::vector<Node> nodes, Usage usage = {},
                 std::optional<std::string> accessState = std::nullopt,
                 Json capabilities = Json::object());

    const std::string& id() const { return id_; }
    const std::string& name() const { return name_; }
    // Where it was downloaded from; nothing for pasted text and the service's own subscription.
    const std::optional<std::string>& url() const { return url_; }
    // True only for the service's own account subscription.
    bool lumivane() const { return lumivane_; }
    const std::vector<Node>& nodes() const { return nodes_; }
    const Usage& usage() const { return usage_; }
    // The account's access state for the service's own subscription ("active" grants access).
    const std::optional<std::string>& accessState() const { return accessState_; }
    // A user's own subscription always may be used; the service's only while its access is
    // active.
    bool hasAccess() const { return !lumivane_ || accessState_ == "active"; }
    const Json& capabilities() const { return capabilities_; }

    Json toJson() const;
    // Throws FormatError on any field of the wrong type.
    static Subscription fromJson(const Json& json);

    bool operator==(const Subscription& other) const;

private:
    std::string id_;
    std::string name_;
    std::optional<std::string> url_;
    bool lumivane_;
    std::vector<Node> nodes_;
    Usage usage_;
    std::optional<std::string> accessState_;
    Json capabilities_;
};

} // namespace lumivane
