#pragma once

#include <QObject>

class QSocketNotifier;

namespace lumivane {

// Turns SIGTERM, SIGINT and SIGHUP into a signal on the main thread, so a quit from the session
// or a terminal runs the same quit sequence as the menu: tunnels first, then the process.
class TerminationSignals : public QObject {
    Q_OBJECT

public:
    explicit TerminationSignals(QObject* parent = nullptr);
    ~TerminationSignals() override;

Q_SIGNALS:
    void requested();

private:
    QSocketNotifier* notifier_ = nullptr;
};

} // namespace lumivane
