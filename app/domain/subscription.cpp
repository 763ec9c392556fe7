/*
 * Saves a Subscription to JSON, restores it and compares it. toJson writes every field, with null
 * for an absent url or access state, and writes capabilities only when they are not empty.
 * fromJson reads the fields back strictly through two helpers that throw the saved-form error on a
 * wrong type. It hands each node and the usage to Node::fromJson and Usage::fromJson. Capabilities
 * are the one lenient field: the constructor and fromJson both turn a non-object into an empty
 * object.
 */
#include "subscription.h"

#include "saved_form.h"

namespace lumivane {
namespace {

// An absent, null or non-string member all throw.
std::string requiredString(const Json& json, const char* key) {
    const auto it = json.find(key);
    if (it == json.end() || !it->is_string())
        throw savedFormError();
    return it->get<std::string>();
}

// Absent and null both read as nothing, and any other non-string throws. Since toJson writes null
// for nothing, both saved forms read back the same way.
std::optional<std::string> optionalString(const Json& json, const char* key) {
    const auto it = json.find(key);
    if (it == json.end() || it->is_null())
        return std::nullopt;
    if (!it->is_string())
        throw savedFormError();
    return it->get<std::string>();
}

} // namespace

Subscription::Subscription(std::string id, std::string name, std::optional<std::string> url,
                           bool lumivane, std::vector<Node> nodes, Usage usage,
                           std::optional<std::string> accessState, Json capabilities)
    : id_(std::move(id)), name_(std::move(name)), url_(std::move(url)), lumivane_(lumivane),
      nodes_(std::move(nodes)), usage_(std::move(usage)), accessState_(std::move(accessState)),
      capabilities_(capabilities.is_object() ? std::move(capabilities) : Json::object()) {}

Json Subscription::toJson() const {
    Json json = Json::object();
    json["id"] = id_;
    json["name"] = name_;
    json["url"] = url_ ? Json(*url_) : Json(nullptr);
    json["lumivane"] = lumivane_;
    Json nodes = Json::array();
    for (const auto& node : nodes_)
        nodes.push_back(node.toJson());
    json["nodes"] = std::move(nodes);
    json["usage"] = usage_.toJson();
    json["accessState"] = accessState_ ? Json(*accessState_) : Json(nullptr);
    // Leaving out empty capabilities loses nothing, because fromJson reads a missing member as an
    // empty object.
    if (!capabilities_.empty())
        json["capabilities"] = capabilities_;
    return json;
}

Subscription Subscription::fromJson(const Json& json) {
    // Checked first, because find is only used on an object.
    if (!json.is_object())
        throw savedFormError();
    std::string id = requiredString(json, "id");
    std::string name = requiredString(json, "name");
    std::optional<std::string> url = optionalString(json, "url");

    bool lumivane = false;
    // Absent or null means a user's own subscription. Any other non-boolean throws.
    if (const auto it = json.find("lumivane"); it != json.end() && !it->is_null()) {
        if (!it->is_boolean())
            throw savedFormError();
        lumivane = it->get<bool>();
    }

    const auto nodesJson = json.find("nodes");
    // The node list is required, but an empty array passes here.
    if (nodesJson == json.end() || !nodesJson->is_array())
        throw savedFormError();
    std::vector<Node> nodes;
    nodes.reserve(nodesJson->size());
    for (const auto& node : *nodesJson)
        nodes.push_back(Node::fromJson(node));

    const auto usageJson = json.find("usage");
    // Only an absent "usage" gives the default. A present one, even null, is passed to
    // Usage::fromJson.
    Usage usage = usageJson == json.end() ? Usage() : Usage::fromJson(*usageJson);

    std::optional<std::string> accessState = optionalString(json, "accessState");

    Json capabilities = Json::object();
    // Unlike the other fields, a mistyped "capabilities" is dropped rather than thrown.
    if (const auto it = json.find("capabilities"); it != json.end() && it->is_object())
        capabilities = *it;

    return Subscription(std::move(id), std::move(name), std::move(url), lumivane, std::move(nodes),
                        std::move(usage), std::move(accessState), std::move(capabilities));
}

// Compares every field. The capabilities comparison is a deep JSON equality.
bool Subscription::operator==(const Subscription& other) const {
    return id_ == other.id_ && name_ == other.name_ && url_ == other.url_ &&
           lumivane_ == other.lumivane_ && nodes_ == other.nodes_ && usage_ == other.usage_ &&
           accessState_ == other.accessState_ && capabilities_ == other.capabilities_;
}

} // namespace lumivane
