#include "platform/linux/file_secure_store.h"

#include "platform/linux/atomic_file.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStandardPaths>

namespace lumivane::platform {

FileSecureStore::FileSecureStore(QString path) : path_(std::move(path)) {}

QString FileSecureStore::defaultPath() {
    return QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) +
           QStringLiteral("/secure-store.json");
}

void FileSecureStore::load() {
    if (loaded_)
        return;
    QFile file(path_);
    if (!file.exists()) {
        loaded_ = true;
        return;
    }
    if (!file.open(QIODevice::ReadOnly))
        throw SecureStoreError("cannot read " + path_.toStdString() + ": " +
                               file.errorString().toStdString());
    QJsonParseError error{};
    const auto document = QJsonDocument::fromJson(file.readAll(), &error);
    if (error.error != QJsonParseError::NoError || !document.isObject()) {
        // Keep the damaged file for recovery by hand instead of overwriting it on the next
        // write; the store starts over empty.
        file.close();
        const QString aside = path_ + QStringLiteral(".damaged");
        QFile::remove(aside);
        QFile::rename(path_, aside);
        loaded_ = true;
        return;
    }
    const QJsonObject object = document.object();
    for (auto it = object.begin(); it != object.end(); ++it) {
        if (it.value().isString())
            values_.insert(it.key(), it.value().toString());
    }
    loaded_ = true;
}

void FileSecureStore::save(const QHash<QString, QString>& values) {
    QJsonObject object;
    for (auto it = values.begin(); it != values.end(); ++it)
        object.insert(it.key(), it.value());
    const QString dir = QFileInfo(path_).absolutePath();
    if (!QDir().mkpath(dir))
        throw SecureStoreError("cannot create " + dir.toStdString());
    QFile::setPermissions(dir,
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    const QByteArray bytes = QJsonDocument(object).toJson(QJsonDocument::Compact);
    writeFileAtomically(QFile::encodeName(path_).toStdString(),
                        std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size())),
                        0600);
}

QCoro::Task<std::optional<QString>> FileSecureStore::read(QString key) {
    load();
    const auto it = values_.constFind(key);
    if (it == values_.constEnd())
        co_return std::nullopt;
    co_return it.value();
}

QCoro::Task<void> FileSecureStore::write(QString key, QString value) {
    load();
    auto next = values_;
    next.insert(key, value);
    save(next); // only a saved change becomes visible to readers
    values_ = std::move(next);
    co_return;
}

QCoro::Task<void> FileSecureStore::remove(QString key) {
    load();
    if (!values_.contains(key))
        co_return;
    auto next = values_;
    next.remove(key);
    save(next);
    values_ = std::move(next);
}

} // namespace lumivane::platform
