/*
 * Brings the first ordinary top-level window forward: clears minimized, shows, raises and asks to
 * activate it, stopping there; does nothing when none exists.
 */
#include "application_window.h"

#include <QGuiApplication>
#include <QWindow>

namespace lumivane {

void ApplicationWindow::showMainWindow() {
    const auto windows = QGuiApplication::topLevelWindows();
    for (QWindow* window : windows) {
        if (window->type() != Qt::Window)
            continue;
        window->setWindowStates(window->windowStates() & ~Qt::WindowMinimized);
        window->show();
        window->raise();
        window->requestActivate();
        return;
    }
}

} // namespace lumivane
