#pragma once

#include "platform/system_extensions.h"

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QString>

#include <chrono>
#include <functional>
#include <optional>

namespace lumivane {

// How long the extension may take to answer.
struct ExtensionPrivilegeLimits {
    std::chrono::milliseconds status{std::chrono::seconds(5)};
    // The person may be typing a password meanwhile.
    std::chrono::milliseconds request{std::chrono::minutes(2)};
};

// The privilege a tunnel extension needs beyond its activation, as the extension itself tells
// it. On Linux the WireGuard extension takes its network steps through a helper that polkit
// lets run: "--permission-status" prints {"state": "enabled" | "required" | "unknown"} and
// "--request-permission" starts the helper once, so polkit asks for a password if it must, and
// prints {"granted": boolean}. Only bundles whose information file says they answer these are
// asked; the others (the stand-ins, the fakes) need nothing beyond their activation.
class ExtensionPrivilege {
public:
    // Runs `program` with one argument and gives its standard output, or none when it could not
    // start, did not end with status 0 or was still running after `limit`.
    using Runner = std::function<QCoro::Task<std::optional<QByteArray>>(
        QString program, QString argument, std::chrono::milliseconds limit)>;

    using Limits = ExtensionPrivilegeLimits;

    // `manager` must outlive this object.
    ExtensionPrivilege(const platform::SystemExtensionManager& manager, QString identifier,
                       Runner runner = processRunner(), Limits limits = {});

    // None when the bundle needs nothing beyond its activation; else "enabled", "required" or
    // "unknown" (also for an answer that cannot be read).
    QCoro::Task<std::optional<QString>> state() const;
    // None when there is nothing to ask for; else whether it was granted.
    QCoro::Task<std::optional<bool>> request() const;

    // Runs the program as a child process.
    static Runner processRunner();

private:
    std::optional<QString> commandsProgram() const;

    const platform::SystemExtensionManager& manager_;
    QString identifier_;
    Runner runner_;
    Limits limits_;
};

} // namespace lumivane
