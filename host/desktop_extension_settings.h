#pragma once

#include "host_facilities.h"

#include <QString>
#include <QStringList>

#include <functional>

namespace lumivane {

// On Linux the tunnels are allowed where the desktop manages VPN connections: its network
// settings panel. Desktops are recognised from the session's XDG_CURRENT_DESKTOP list, in its
// order; a desktop whose panel is not installed gives way to the next one listed.
class DesktopExtensionSettings final : public ExtensionSettings {
public:
    // Starts `program` detached with `arguments`; whether it started.
    using Launcher = std::function<bool(const QString& program, const QStringList& arguments)>;

    // `currentDesktops` is the value of XDG_CURRENT_DESKTOP (colon-separated names).
    DesktopExtensionSettings(QString currentDesktops, Launcher launch);

    // The session's desktop, launching installed programs from PATH.
    static DesktopExtensionSettings forThisSession();

    bool openApprovalSettings() override;

private:
    QString currentDesktops_;
    Launcher launch_;
};

} // namespace lumivane
