#pragma once

#include "host_facilities.h"

namespace lumivane {

// The main window among the application's top-level windows: the first ordinary window (not a
// popup, tool tip or the like), so the tray's menus are never taken for it.
class ApplicationWindow final : public WindowFacility {
public:
    void showMainWindow() override;
};

} // namespace lumivane
