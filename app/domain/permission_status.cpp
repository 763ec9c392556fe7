#include "domain/permission_status.h"

#include <optional>
#include <string>

namespace lumivane {
namespace {

std::optional<std::string> permissionText(const Json& reply, const char* key) {
    if (!reply.is_object())
        return std::nullopt;
    const auto it = reply.find(key);
    if (it == reply.end() || !it->is_string())
        return std::nullopt;
    return it->get<std::string>();
}

} // namespace

void readPermissionStatus(const Json& reply, PermissionView& view) {
    view.state = permissionText(reply, "state").value_or("unknown");
    // "checking" is the card's own state while it waits for this answer, in which its button
    // is off and pressing it does nothing: from the host it would hold the card there.
    if (view.state == "checking")
        view.state = "unknown";
    if (auto kind = permissionText(reply, "kind"))
        view.kind = std::move(*kind);
    if (auto label = permissionText(reply, "settingsLabel"))
        view.settingsLabel = std::move(*label);
}

} // namespace lumivane
