#include "domain/permission_status.h"

#include "common/json_members.h"

#include <optional>
#include <string>

namespace lumivane {

void readPermissionStatus(const Json& reply, PermissionView& view) {
    view.state = jsonText(reply, "state").value_or("unknown");
    // "checking" is the card's own state while it waits for this answer, in which its button
    // is off and pressing it does nothing: from the host it would hold the card there.
    if (view.state == "checking")
        view.state = "unknown";
    if (auto kind = jsonText(reply, "kind"))
        view.kind = std::move(*kind);
    if (auto label = jsonText(reply, "settingsLabel"))
        view.settingsLabel = std::move(*label);
}

} // namespace lumivane
