#pragma once

#include <QObject>
#include <QString>
#include <QStringList>

class QLocalServer;

namespace lumivane {

// One running Lumivane per user. A second start hands its links (or just a wish to be seen) to
// the running instance over a local socket that only this user can reach, and ends.
class SingleInstance : public QObject {
    Q_OBJECT

public:
    explicit SingleInstance(QString socketPath, QObject* parent = nullptr);

    // The socket in the user's runtime folder.
    static QString defaultPath();

    // Gives `links` to the instance listening at `socketPath`; true when one took them. Never
    // waits: a local socket either accepts at once or is not there.
    static bool handOver(const QString& socketPath, const QStringList& links);

    // Becomes the running instance; false when the socket cannot be made.
    bool listen();

Q_SIGNALS:
    // Another start asked to be seen, with the links it was given (possibly none).
    void activated(const QStringList& links);

private:
    QString socketPath_;
    QLocalServer* server_ = nullptr;
};

} // namespace lumivane
