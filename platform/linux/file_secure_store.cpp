#include "platform/linux/file_secure_store.h"

#include "common/json.h"
#include "common/log.h"
#include "common/worker_thread.h"
#include "platform/linux/atomic_file.h"
#include "platform/linux/text_object.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStandardPaths>

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace lumivane::platform {
namespace {

// The "key": "text" pairs of the top-level object that are complete before the first fault of
// a damaged document. Nothing after the fault is trusted; values that are not text are skipped,
// as in a sound file.
class ReadablePairs : public nlohmann::json_sax<Json> {
public:
    QHash<QString, QString> pairs;

    bool null() override { return value(); }
    bool boolean(bool) override { return value(); }
    bool number_integer(number_integer_t) override { return value(); }
    bool number_unsigned(number_unsigned_t) override { return value(); }
    bool number_float(number_float_t, const string_t&) override { return value(); }
    bool binary(binary_t&) override { return value(); }
    bool string(string_t& text) override {
        if (depth_ == 1 && key_)
            pairs.insert(*key_, QString::fromStdString(text));
        return value();
    }
    bool key(string_t& name) override {
        if (depth_ == 1)
            key_ = QString::fromStdString(name);
        return true;
    }
    bool start_object(std::size_t) override { return open(); }
    bool end_object() override { return close(); }
    bool start_array(std::size_t) override {
        // A top-level list is no store at all.
        return depth_ > 0 && open();
    }
    bool end_array() override { return close(); }
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override {
        return false;
    }

private:
    bool value() {
        key_.reset();
        return depth_ > 0;
    }
    bool open() {
        ++depth_;
        return true;
    }
    bool close() {
        --depth_;
        if (depth_ == 1)
            key_.reset();
        return true;
    }

    int depth_ = 0;
    std::optional<QString> key_;
};

QHash<QString, QString> readablePairs(const QByteArray& bytes) {
    ReadablePairs reader;
    Json::sax_parse(bytes.begin(), bytes.end(), &reader);
    return reader.pairs;
}

// Writes `bytes` to a new file beside `path`, named after the time, mode 0600; an existing file
// is never replaced. Returns the new file's path.
QString keepCopy(const QString& path, const QByteArray& bytes) {
    const QString stem =
        path + QStringLiteral(".damaged-") +
        QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyyMMdd-HHmmss"));
    for (int attempt = 1;; ++attempt) {
        const QString name =
            attempt == 1 ? stem : stem + QLatin1Char('-') + QString::number(attempt);
        const QByteArray encoded = QFile::encodeName(name);
        const int fd =
            ::open(encoded.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
        if (fd < 0 && errno == EEXIST && attempt < 1000)
            continue;
        if (fd < 0)
            throw SecureStoreError("cannot keep a copy of the damaged " + path.toStdString() +
                                   ": " + std::strerror(errno));
        bool written = ::fchmod(fd, 0600) == 0;
        for (qsizetype done = 0; written && done < bytes.size();) {
            const ssize_t n = ::write(fd, bytes.constData() + done,
                                      static_cast<std::size_t>(bytes.size() - done));
            if (n < 0 && errno == EINTR)
                continue;
            written = n > 0;
            done += n > 0 ? n : 0;
        }
        written = written && ::fsync(fd) == 0;
        const int saved = errno;
        written = ::close(fd) == 0 && written;
        if (!written) {
            ::unlink(encoded.constData());
            throw SecureStoreError("cannot keep a copy of the damaged " + path.toStdString() +
                                   ": " + std::strerror(saved));
        }
        return name;
    }
}

} // namespace

FileSecureStore::FileSecureStore(QString path) : path_(std::move(path)) {}

QString FileSecureStore::defaultPath() {
    return QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) +
           QStringLiteral("/secure-store.json");
}

void FileSecureStore::preload() {
    if (!loaded_ && !preloading_)
        preloading_ = onWorkerThread([path = path_] { return readFile(path); });
}

// Touches nothing but the file, so it may run on a worker thread.
FileSecureStore::Contents FileSecureStore::readFile(const QString& path) {
    Contents contents;
    QFile file(path);
    if (!file.exists())
        return contents;
    if (!file.open(QIODevice::ReadOnly))
        throw SecureStoreError("cannot read " + path.toStdString() + ": " +
                               file.errorString().toStdString());
    const QByteArray bytes = file.readAll();
    file.close();
    if (auto values = readTextObject(bytes)) {
        contents.values = std::move(*values);
        return contents;
    }
    QJsonParseError error{};
    const auto document = QJsonDocument::fromJson(bytes, &error);
    if (error.error == QJsonParseError::NoError && document.isObject()) {
        const QJsonObject object = document.object();
        for (auto it = object.begin(); it != object.end(); ++it) {
            if (it.value().isString())
                contents.values.insert(it.key(), it.value().toString());
        }
        return contents;
    }
    // Damaged. A copy of every byte comes first: without one nothing may replace the file, so
    // a failure here fails this operation and leaves the file as it is. Then what still reads
    // is kept and written back, so it survives even if nothing else is saved in this run.
    contents.damagedCopy = keepCopy(path, bytes);
    contents.values = readablePairs(bytes);
    try {
        save(path, contents.values);
    } catch (const SecureStoreError&) {
        // The damaged file stays; the next write saves the readable values with its own.
        logSwallowed(logStore(), "writing back the readable values", std::current_exception());
    }
    return contents;
}

QCoro::Task<void> FileSecureStore::load() {
    if (loaded_)
        co_return;
    Contents contents;
    if (preloading_) {
        const Completer<Contents> reading = *preloading_;
        try {
            contents = co_await reading;
        } catch (...) {
            if (preloading_ && preloading_->sameAs(reading))
                preloading_.reset();
            throw;
        }
        preloading_.reset();
        // Another operation waiting for the same reading took it first.
        if (loaded_)
            co_return;
    } else {
        contents = readFile(path_);
    }
    values_ = std::move(contents.values);
    if (contents.damagedCopy)
        damagedCopy_ = contents.damagedCopy;
    loaded_ = true;
}

void FileSecureStore::save(const QString& path, const QHash<QString, QString>& values) {
    QJsonObject object;
    for (auto it = values.begin(); it != values.end(); ++it)
        object.insert(it.key(), it.value());
    const QString dir = QFileInfo(path).absolutePath();
    if (!QDir().mkpath(dir))
        throw SecureStoreError("cannot create " + dir.toStdString());
    QFile::setPermissions(dir,
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    const QByteArray bytes = QJsonDocument(object).toJson(QJsonDocument::Compact);
    writeFileAtomically(QFile::encodeName(path).toStdString(),
                        std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size())),
                        0600);
}

QCoro::Task<std::optional<QString>> FileSecureStore::read(QString key) {
    co_await load();
    const auto it = values_.constFind(key);
    if (it == values_.constEnd())
        co_return std::nullopt;
    co_return it.value();
}

QCoro::Task<void> FileSecureStore::write(QString key, QString value) {
    co_await load();
    auto next = values_;
    next.insert(key, value);
    save(path_, next); // only a saved change becomes visible to readers
    values_ = std::move(next);
    co_return;
}

QCoro::Task<void> FileSecureStore::remove(QString key) {
    co_await load();
    if (!values_.contains(key))
        co_return;
    auto next = values_;
    next.remove(key);
    save(path_, next);
    values_ = std::move(next);
}

} // namespace lumivane::platform
