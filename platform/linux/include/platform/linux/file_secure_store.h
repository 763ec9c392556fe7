#pragma once

#include "platform/secure_store.h"

#include <QHash>

namespace lumivane::platform {

// The secure store where no Secret Service answers: one JSON object of text values in a file
// that only the user can read (mode 0600), replaced atomically on every change so a crash
// never leaves half a file. The file is read once, on first use.
class FileSecureStore : public SecureStore {
public:
    explicit FileSecureStore(QString path);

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
    void load();
    void save(const QHash<QString, QString>& values);

    QString path_;
    bool loaded_ = false;
    QHash<QString, QString> values_;
    std::optional<QString> damagedCopy_;
};

} // namespace lumivane::platform
