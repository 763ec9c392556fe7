#pragma once

#include "direct_request.h"
#include "network_privileges.h"

#include <QLocalSocket>
#include <QObject>

#include <functional>
#include <optional>

namespace lumivane::extension {

// What the privileged tunnel extensions share at start: where their helper is, how they reach the
// service, the permission questions the host asks by command line, the host's socket and a clean
// end on SIGTERM or SIGINT.

// The helper installed with the extension, found from the extension's folder through
// `fromBundle` (the path is kept as laid out, not resolved through links: polkit's action names
// exactly this one).
network::HelperInstall bundledHelper(const char* fromBundle, const char* action);

// Whether this build lets the environment name the service: test builds only. An installed
// extension runs with privileges; whoever starts it must not choose the server it talks to or an
// authority it trusts.
bool environmentEndpointsAllowed();

// The build's API base and trusted authorities. Where this build allows it (see above),
// LUMIVANE_API_BASE_URL and LUMIVANE_EXTRA_AUTHORITY_FILE replace them (the demos and the
// namespace tests).
DirectRequestSettings requestSettings();
// The same, reading the environment only when `fromEnvironment`.
DirectRequestSettings requestSettings(bool fromEnvironment);

// "--permission-status" prints {"state": "enabled" | "required" | "unknown"}, and
// "--request-permission" starts the helper once and prints {"granted": boolean}; the exit code
// when the arguments were one of them, none otherwise.
std::optional<int> answerPermissionCommand(int argc, char** argv,
                                           const network::HelperInstall& helper);

// Adopts the host's end of the socket pair named by the environment; false (with a line on
// stderr naming `who`) when the extension was started without one.
bool adoptHostSocket(QLocalSocket& socket, const char* who);

// Calls `finish` once SIGTERM or SIGINT arrives, through the event loop of `context`.
void finishOnSignal(QObject* context, std::function<void()> finish);

} // namespace lumivane::extension
