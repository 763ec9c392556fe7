#pragma once

#include <QString>

namespace lumivane {

// The tags of the two tunnel entries of the status menu.
inline constexpr int vlessTag = 1;
inline constexpr int wireGuardTag = 2;

// The menu-bar item and its menu, as the application delegate drives it. The desktop's tray
// icon implements it; tests record what it was told.
class StatusItem {
public:
    virtual ~StatusItem() = default;

    virtual void setVisible(bool visible) = 0;
    // Title and enabled state of the entry with `tag` (vlessTag or wireGuardTag).
    virtual void setEntry(int tag, const QString& title, bool enabled) = 0;
    virtual void setToolTip(const QString& text) = 0;
};

} // namespace lumivane
