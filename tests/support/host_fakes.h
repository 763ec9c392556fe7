#pragma once

#include "host_facilities.h"

namespace lumivane::test {

// A host without a main window.
class NoWindow final : public WindowFacility {
public:
    void showMainWindow() override {}
};

// A desktop without settings for approving the tunnel extensions.
class NoSettings final : public ExtensionSettings {
public:
    bool openApprovalSettings() override { return false; }
};

} // namespace lumivane::test
