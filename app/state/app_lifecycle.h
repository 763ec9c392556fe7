#pragma once

#include <QObject>
#include <QString>

namespace lumivane {

// Life-cycle changes of the app ("resumed", "inactive", "paused", "hidden"), fed by the window
// system; the home state observes them.
class AppLifecycle : public QObject {
    Q_OBJECT

public:
    using QObject::QObject;

    void report(const QString& state) { Q_EMIT stateChanged(state); }

Q_SIGNALS:
    void stateChanged(const QString& state);
};

} // namespace lumivane
