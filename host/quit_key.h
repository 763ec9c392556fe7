#pragma once

#include <QObject>

#include <functional>

namespace lumivane {

// Ctrl+Q in the window it watches asks the application to quit, as the tray menu's quit entry
// does. A QShortcut cannot do this for a Qt Quick window in a widgets application: its context
// check only ever matches widget windows, so the key would never reach it.
class QuitKey : public QObject {
    Q_OBJECT

public:
    explicit QuitKey(std::function<void()> quit, QObject* parent = nullptr);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    std::function<void()> quit_;
};

} // namespace lumivane
