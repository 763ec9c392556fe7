#pragma once

#include "status_item.h"

#include <QObject>

#include <map>
#include <memory>

class QAction;
class QMenu;
class QSystemTrayIcon;

namespace lumivane {

class AppDelegate;

// The status item as a desktop tray icon (StatusNotifierItem or XEmbed, whatever the desktop
// offers) with the status menu.
class TrayIcon final : public QObject, public StatusItem {
    Q_OBJECT

public:
    explicit TrayIcon(AppDelegate& delegate);
    ~TrayIcon() override;

    void setVisible(bool visible) override;
    void setEntry(int tag, const QString& title, bool enabled) override;
    void setToolTip(const QString& text) override;

    // Whether the desktop shows tray icons at all.
    static bool available();

private:
    std::unique_ptr<QMenu> menu_;
    QSystemTrayIcon* icon_;
    std::map<int, QAction*> entries_;
};

} // namespace lumivane
