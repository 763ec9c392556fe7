/*
 * Opens the desktop's own network settings panel, where tunnels are approved on Linux. The
 * session's desktop list is matched, in order, against a fixed table of desktops and panel
 * programs. The first program the launcher manages to start ends the search.
 */
#include "desktop_extension_settings.h"

#include <QProcess>
#include <QProcessEnvironment>
#include <QStandardPaths>

#include <array>

namespace lumivane {
namespace {

// One row of the panel table: which desktop it serves and the program and argument that open its
// network panel.
struct SettingsPanel {
    const char* desktop; // as XDG_CURRENT_DESKTOP names it, compared without regard to case
    const char* program;
    const char* argument; // the panel to open
};

// The network panel of each desktop that has one in its own settings application.
constexpr std::array<SettingsPanel, 4> panels{{
    {"GNOME", "gnome-control-center", "network"},
    {"Budgie", "budgie-control-center", "network"},
    {"KDE", "systemsettings", "kcm_networkmanagement"},
    {"X-Cinnamon", "cinnamon-settings", "network"},
}};

} // namespace

DesktopExtensionSettings::DesktopExtensionSettings(QString currentDesktops, Launcher launch)
    : currentDesktops_(std::move(currentDesktops)), launch_(std::move(launch)) {}

DesktopExtensionSettings DesktopExtensionSettings::forThisSession() {
    return {QProcessEnvironment::systemEnvironment().value(QStringLiteral("XDG_CURRENT_DESKTOP")),
            [](const QString& program, const QStringList& arguments) {
                // A program that is not on PATH counts as not started, so the search moves on to
                // the next desktop.
                const QString path = QStandardPaths::findExecutable(program);
                return !path.isEmpty() && QProcess::startDetached(path, arguments);
            }};
}

// Example: "ubuntu:GNOME" splits into "ubuntu", which matches no row, then "GNOME", which launches
// gnome-control-center with "network". An empty or unset variable gives no desktops, hence false.
bool DesktopExtensionSettings::openApprovalSettings() {
    const QStringList desktops = currentDesktops_.split(QLatin1Char(':'), Qt::SkipEmptyParts);
    for (const QString& desktop : desktops) {
        for (const SettingsPanel& panel : panels) {
            if (desktop.compare(QLatin1String(panel.desktop), Qt::CaseInsensitive) != 0)
                continue;
            if (launch_(QString::fromUtf8(panel.program), {QString::fromUtf8(panel.argument)}))
                return true;
        }
    }
    return false;
}

} // namespace lumivane
