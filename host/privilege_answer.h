#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

namespace lumivane {

// What a tunnel extension prints for its privilege commands, as the host reads it. None stands
// for a command that could not start, failed or did not end in time.

// "--permission-status": the "state" it names when that is "enabled" or "required", else
// "unknown" (also for output that is not a JSON map).
QString privilegeStateFromOutput(const std::optional<QByteArray>& output);

// "--request-permission": whether it printed {"granted": true}.
bool privilegeGrantedFromOutput(const std::optional<QByteArray>& output);

} // namespace lumivane
