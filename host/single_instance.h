#pragma once

#include <QObject>
#include <QString>
#include <QStringList>

#include <chrono>
#include <memory>

#include <sys/types.h>
#include <unistd.h>

class QLocalServer;
class QLockFile;

namespace lumivane {

// One running Lumivane per user. A lock file decides which start is the running instance; every
// other start hands its links (or just a wish to be seen) to it over a local socket beside the
// lock and ends. Both live in a folder only this user can enter, and each side of the socket
// checks that the other runs as this user, so links never reach a stranger.
class SingleInstance : public QObject {
    Q_OBJECT

public:
    enum class Role {
        // This process is the instance; later starts arrive as `activated`.
        Running,
        // The running instance took the links: this process has nothing more to do.
        HandedOver,
        // No private folder or no lock in it: the process runs without any hand-over.
        Alone,
        // Another process holds the lock but took no links in time.
        Unanswered,
    };

    // `folder` keeps the lock and the socket; empty when there is no folder to trust.
    explicit SingleInstance(QString folder, QObject* parent = nullptr);
    ~SingleInstance() override;

    // The runtime folder when it is private to this user, else `<tmp>/lumivane-<uid>`, made
    // private when missing; empty when neither can be trusted.
    static QString defaultFolder();
    static QString chooseFolder(const QString& runtimeFolder, const QString& tempFolder,
                                uid_t owner);

    // Takes the lock and listens, or hands `links` to the process holding it. A start at the same
    // moment as another may find the lock taken before the socket listens: it tries again until
    // `patience` runs out. Called once, before the event loop runs.
    Role start(const QStringList& links,
               std::chrono::milliseconds patience = std::chrono::seconds(10));

    QString socketPath() const;

    // Gives `links` to the instance listening at `socketPath` when it runs as `owner`; true when
    // it took them. Never waits: a local socket either accepts at once or is not there.
    static bool handOver(const QString& socketPath, const QStringList& links,
                         uid_t owner = ::geteuid());

Q_SIGNALS:
    // Another start asked to be seen, with the links it was given (possibly none).
    void activated(const QStringList& links);

private:
    void listen();

    QString folder_;
    std::unique_ptr<QLockFile> lock_;
    QLocalServer* server_ = nullptr;
};

} // namespace lumivane
