/*
 * Implements the status item as a desktop tray icon. Its context menu opens the window, runs the
 * VLESS or WireGuard tray command by tag, or quits, each through the application delegate. The two
 * tunnel entries start disabled, and setEntry later sets their title and state. A plain click on
 * the icon also opens the window.
 */
#include "tray_icon.h"

#include "app_delegate.h"

#include <QAction>
#include <QFont>
#include <QIcon>
#include <QMenu>
#include <QPainter>
#include <QPixmap>
#include <QSystemTrayIcon>

namespace lumivane {
namespace {

// The shield of the app's resources; where the icon cannot be drawn, the product's initials.
QIcon statusIcon() {
    QIcon icon(QStringLiteral(":/lumivane/host/resources/lumivane-shield.svg"));
    // A null 22-pixel pixmap means the SVG could not be loaded or drawn, so the initials are
    // painted instead.
    if (!icon.pixmap(22, 22).isNull())
        return icon;
    QPixmap mark(22, 22);
    mark.fill(Qt::transparent);
    QPainter painter(&mark);
    QFont font;
    font.setBold(true);
    font.setPixelSize(11);
    painter.setFont(font);
    painter.setPen(Qt::white);
    painter.drawText(mark.rect(), Qt::AlignCenter, QStringLiteral("LV"));
    return QIcon(mark);
}

} // namespace

TrayIcon::TrayIcon(AppDelegate& delegate)
    : menu_(std::make_unique<QMenu>()), icon_(new QSystemTrayIcon(this)) {
    QAction* open = menu_->addAction(QStringLiteral("Открыть Lumivane"));
    connect(open, &QAction::triggered, &delegate, [&delegate] { delegate.showWindow(); });
    menu_->addSeparator();
    for (const int tag : {vlessTag, wireGuardTag}) {
        QAction* entry = menu_->addAction(tag == vlessTag ? QStringLiteral("VLESS")
                                                          : QStringLiteral("WireGuard"));
        entry->setEnabled(false);
        connect(entry, &QAction::triggered, &delegate,
                [&delegate, tag] { delegate.runTrayCommand(tag); });
        // setEntry looks the action up here by tag; an unknown tag is ignored there.
        entries_[tag] = entry;
    }
    menu_->addSeparator();
    QAction* quit = menu_->addAction(QStringLiteral("Выйти из приложения"));
    quit->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q));
    connect(quit, &QAction::triggered, &delegate, [&delegate] { delegate.quitApplication(); });

    icon_->setIcon(statusIcon());
    icon_->setToolTip(QStringLiteral("Lumivane"));
    icon_->setContextMenu(menu_.get());
    // A click on the icon itself opens the window, as most desktop tray apps do.
    connect(icon_, &QSystemTrayIcon::activated, &delegate,
            [&delegate](QSystemTrayIcon::ActivationReason reason) {
                if (reason == QSystemTrayIcon::Trigger)
                    delegate.showWindow();
            });
}

TrayIcon::~TrayIcon() {
    // The menu is destroyed with menu_ after this body, but the icon lives on as a child until
    // QObject's destructor, so it is detached first and never points at a deleted menu.
    icon_->setContextMenu(nullptr);
}

void TrayIcon::setVisible(bool visible) {
    icon_->setVisible(visible);
}

void TrayIcon::setEntry(int tag, const QString& title, bool enabled) {
    const auto it = entries_.find(tag);
    if (it == entries_.end())
        return;
    it->second->setText(title);
    it->second->setEnabled(enabled);
}

void TrayIcon::setToolTip(const QString& text) {
    icon_->setToolTip(text);
}

bool TrayIcon::available() {
    return QSystemTrayIcon::isSystemTrayAvailable();
}

} // namespace lumivane
