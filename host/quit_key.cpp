#include "quit_key.h"

#include <QKeyEvent>
#include <QKeySequence>

namespace lumivane {
namespace {

bool isQuitKey(const QKeyEvent& key) {
    // The platform's own quit binding where it has one, and Ctrl+Q everywhere, as the tray
    // menu shows.
    return key.keyCombination() == QKeyCombination(Qt::ControlModifier, Qt::Key_Q) ||
           key.matches(QKeySequence::Quit);
}

} // namespace

QuitKey::QuitKey(std::function<void()> quit, QObject* parent)
    : QObject(parent), quit_(std::move(quit)) {}

bool QuitKey::eventFilter(QObject* watched, QEvent* event) {
    // The window sees its key presses before any of its items, so a focused text field cannot
    // swallow the key.
    if (event->type() != QEvent::KeyPress)
        return QObject::eventFilter(watched, event);
    const auto& key = static_cast<const QKeyEvent&>(*event);
    if (!isQuitKey(key))
        return QObject::eventFilter(watched, event);
    if (!key.isAutoRepeat())
        quit_();
    return true;
}

} // namespace lumivane
