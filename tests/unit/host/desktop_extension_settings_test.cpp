/*
 * Checks how DesktopExtensionSettings opens network settings from a colon-separated desktop list.
 * It tries the settings program of each desktop it knows, in list order, with that program's
 * network-panel argument, through an injected launcher. It stops at the first launch that succeeds
 * and reports whether any did.
 */
#include "desktop_extension_settings.h"

#include <gtest/gtest.h>

#include <set>

namespace lumivane {
namespace {

TEST(DesktopExtensionSettings, OpensTheNetworkPanelOfTheFirstListedDesktopThatHasOne) {
    struct Case {
        const char* desktops;
        std::set<QString> installed;
        QStringList expectedAttempts; // "program argument", in order
        bool expected;
    };
    const QString gnome = QStringLiteral("gnome-control-center");
    const QString budgie = QStringLiteral("budgie-control-center");
    const QString kde = QStringLiteral("systemsettings");
    const QString cinnamon = QStringLiteral("cinnamon-settings");
    // Desktop names match regardless of case, unknown entries such as a leading vendor prefix are
    // skipped without a launch, and an empty or all-empty list tries nothing.
    const std::vector<Case> cases{
        {"GNOME", {gnome}, {"gnome-control-center network"}, true},
        {"ubuntu:GNOME", {gnome}, {"gnome-control-center network"}, true},
        {"KDE", {kde}, {"systemsettings kcm_networkmanagement"}, true},
        {"kde", {kde}, {"systemsettings kcm_networkmanagement"}, true},
        {"X-Cinnamon", {cinnamon}, {"cinnamon-settings network"}, true},
        // A listed desktop whose panel is missing gives way to the next one.
        {"Budgie:GNOME",
         {gnome},
         {"budgie-control-center network", "gnome-control-center network"},
         true},
        {"Budgie:GNOME", {budgie, gnome}, {"budgie-control-center network"}, true},
        {"GNOME", {}, {"gnome-control-center network"}, false},
        {"XFCE", {gnome, kde}, {}, false},
        {"", {gnome}, {}, false},
        {"::", {gnome}, {}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.desktops);
        QStringList attempts;
        DesktopExtensionSettings settings(
            QString::fromUtf8(c.desktops),
            [&](const QString& program, const QStringList& arguments) {
                // Each attempt is recorded as one space-joined string and succeeds only for
                // programs in the case's installed set, so the expected list shows both the order
                // and where the search stopped.
                attempts << (QStringList{program} + arguments).join(QLatin1Char(' '));
                return c.installed.contains(program);
            });
        // With no installed program, the single attempt fails and the result is false.
        EXPECT_EQ(settings.openApprovalSettings(), c.expected);
        EXPECT_EQ(attempts, c.expectedAttempts);
    }
}

} // namespace
} // namespace lumivane
