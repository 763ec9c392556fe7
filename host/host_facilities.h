#pragma once

namespace lumivane {

// The application's main window, as the vpn channel's "showWindow" needs it.
class WindowFacility {
public:
    virtual ~WindowFacility() = default;

    // Makes the application visible and active and brings the main window to the front,
    // restoring it when minimised. Does nothing when there is no main window.
    virtual void showMainWindow() = 0;
};

// The place in the desktop's settings where the user allows the tunnel extensions.
class ExtensionSettings {
public:
    virtual ~ExtensionSettings() = default;

    // Whether that place was opened; false where the desktop has none.
    virtual bool openApprovalSettings() = 0;
};

} // namespace lumivane
