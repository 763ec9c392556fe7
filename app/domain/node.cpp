/*
 * Converts a node to and from its saved JSON form; fromJson checks the type of each member before
 * reading it and throws what savedFormError gives on any mismatch.
 */
#include "node.h"

#include "saved_form.h"

namespace lumivane {

Node::Node(std::string uri, std::string name, std::optional<Json> storedOutbound)
    : uri_(std::move(uri)), name_(std::move(name)), storedOutbound_(std::move(storedOutbound)) {}

Json Node::toJson() const {
    Json json = Json::object();
    json["uri"] = uri_;
    json["name"] = name_;
    if (storedOutbound_)
        json["outbound"] = *storedOutbound_;
    return json;
}

Node Node::fromJson(const Json& json) {
    if (!json.is_object())
        throw savedFormError();
    const auto uri = json.find("uri");
    const auto name = json.find("name");
    if (uri == json.end() || !uri->is_string() || name == json.end() || !name->is_string())
        throw savedFormError();
    std::optional<Json> outbound;
    const auto stored = json.find("outbound");
    // A null "outbound" is read like a missing one, so such a node loads with no stored outbound;
    // toJson writes the member only when one is held.
    if (stored != json.end() && !stored->is_null()) {
        if (!stored->is_object())
            throw savedFormError();
        outbound = *stored;
    }
    return Node(uri->get<std::string>(), name->get<std::string>(), std::move(outbound));
}

} // namespace lumivane
