#pragma once

#include <string>

namespace lumivane {

// What the WireGuard permission card and its reminder dialog say. The texts are written in the
// words of the system they were made for; callers put them through platformWords.
struct PermissionView {
    // "enabled", "required", "checking" or anything the host may send.
    std::string state = "checking";
    // "extension" or "configuration".
    std::string kind = "extension";
    std::string settingsLabel = "Сетевые расширения";
    bool requesting = false;
    bool settingsMode = false;
};

std::string permissionTitle(const PermissionView& view);
std::string permissionStatusLine(const PermissionView& view);
// The line under the status: the ready line when enabled, else the instruction.
std::string permissionGuidance(const PermissionView& view);
std::string permissionButtonLabel(const PermissionView& view);
bool permissionButtonEnabled(const PermissionView& view);
std::string permissionDialogTitle(bool ready);
std::string permissionDialogButton(bool ready);

} // namespace lumivane
