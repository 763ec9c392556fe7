#pragma once

// What the WireGuard and the proxy steps share: the shape of a step's answer, the end of a
// child they started, and the capture's firewall table.

#include "common/json.h"
#include "system_commands.h"

#include <string>
#include <sys/types.h>

namespace lumivane::network {

// {"ok": true} with `fields` beside it.
Json done(Json fields = Json::object());
Json failed(const std::string& error);

// SIGTERM, and SIGKILL when it has not ended after a grace time; reaps it either way.
void endChild(pid_t child);

// Deletes the capture's nftables table.
Command deleteCaptureTable();

} // namespace lumivane::network
