#pragma once

#include "common/json.h"
#include "domain/permission_texts.h"

namespace lumivane {

// The host's answer to "permissionStatus" as the WireGuard permission card reads it: "state" as
// the host names it ("unknown" when it names none or names the card's own "checking", or the
// answer is no map), and "kind" and "settingsLabel" when they are text; otherwise the view keeps
// its own.
void readPermissionStatus(const Json& reply, PermissionView& view);

} // namespace lumivane
