#pragma once

#include "common/async.h"
#include "platform/secure_store.h"

#include <QHash>

#include <optional>

namespace lumivane::platform {

// The secure store where no Secret Service answers: one JSON object of text values in a file
// that only the user can read (mode 0600), replaced atomically on every change so a crash
// never leaves half a file. The file is read once, on first use or ahead of it by preload.
class FileSecureStore : public SecureStore {
public:
    explicit FileSecureStore(QString path);

    // Reads the file on a worker thread now: a list of thousands of servers takes a while to
    // parse, and this thread has a window to load meanwhile. Every operation until then waits
    // through the event loop and takes what was read; when it could not be read, the operations
    // waiting for it fail with that error and the next one reads the file again.
    void preload();

    QCoro::Task<std::optional<QString>> read(QString key) override;
    QCoro::Task<void> write(QString key, QString value) override;
    QCoro::Task<void> remove(QString key) override;

    // A file that does not read as a JSON object is kept, byte for byte, as a new
    // "<path>.damaged-<UTC time>" file (mode 0600; earlier copies stay), and the text values
    // complete before its first fault are kept in the store.
    std::optional<QString> damagedCopy() const override { return damagedCopy_; }

    const QString& path() const { return path_; }

    // The default place: the user's data folder for the application.
    static QString defaultPath();

private:
    // What the file holds, with the copy kept of a damaged one.
    struct Contents {
        QHash<QString, QString> values;
        std::optional<QString> damagedCopy;
    };
    static Contents readFile(const QString& path);
    static void save(const QString& path, const QHash<QString, QString>& values);
    QCoro::Task<void> load();

    QString path_;
    bool loaded_ = false;
    QHash<QString, QString> values_;
    std::optional<QString> damagedCopy_;
    std::optional<Completer<Contents>> preloading_;
};

} // namespace lumivane::platform
