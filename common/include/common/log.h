#pragma once

#include <QLoggingCategory>
#include <QString>

#include <exception>

namespace lumivane {

// One category per area. Debug lines are off unless `--verbose` or QT_LOGGING_RULES turns them
// on ("lumivane.*.debug=true"); a swallowed failure leaves one debug line in its area.
Q_DECLARE_LOGGING_CATEGORY(logTunnel)  // "lumivane.tunnel": tunnels, protection, quitting
Q_DECLARE_LOGGING_CATEGORY(logChannel) // "lumivane.channel": calls between app and host
Q_DECLARE_LOGGING_CATEGORY(logApi)     // "lumivane.api": backend calls, subscription downloads
Q_DECLARE_LOGGING_CATEGORY(logStore)   // "lumivane.store": the secure store
Q_DECLARE_LOGGING_CATEGORY(logUi)      // "lumivane.ui": windows, tray, screens

// Turns on the debug lines of every lumivane.* category (QT_LOGGING_RULES still wins).
void enableVerboseLogging();

// A failure's text fit for a log line: the what() of a std::exception (else "unknown
// failure") with every link, identifier and token-like run replaced, since a transport or
// host message may quote the address it failed on.
QString loggedFailure(const std::exception_ptr& failure);

// The one line a caught failure that goes no further leaves: "<action> failed: <failure>" at
// debug level in `category`, the failure masked as loggedFailure masks it. `action` is a fixed
// description of the work, never data.
void logSwallowed(const QLoggingCategory& category, const char* action,
                  const std::exception_ptr& failure);

// The masking loggedFailure applies: "<link>" for anything from "scheme://" to the next space,
// "<id>" for a UUID, "<secret>" for a run of 20 or more letters, digits and token punctuation that
// holds a digit.
QString maskedForLog(const QString& text);

} // namespace lumivane
