/*
 * Backs the dialog that lists the account's signed-in devices and signs others out. rows turns the
 * JSON device list into QML maps, and revoke starts signOut for one id. Each id being signed out
 * is tracked in revoking_ so its row can show progress. A successful sign-out drops that device
 * from the local list; a failed one sets error_. closed_ completes on close or destruction, and
 * callers wait on it through closed().
 */
#include "ui/devices_view_model.h"

#include "common/log.h"
#include "domain/account_texts.h"

#include <QPointer>
#include <QVariantMap>

namespace lumivane {
namespace {

QString deviceIdOfEntry(const Json& device) {
    // An entry without a string "id" gets an empty id rather than failing.
    const auto it = device.find("id");
    return it != device.end() && it->is_string() ? QString::fromStdString(it->get<std::string>())
                                                 : QString();
}

} // namespace

DevicesViewModel::DevicesViewModel(DevicesRequest request, QObject* parent)
    : QObject(parent), devices_(std::move(request.devices)), revoke_(std::move(request.revoke)) {}

DevicesViewModel::~DevicesViewModel() {
    closed_.complete();
}

QVariantList DevicesViewModel::rows() const {
    QVariantList rows;
    for (const Json& device : devices_) {
        const QString id = deviceIdOfEntry(device);
        // Only a literal JSON true marks the current device; a missing or non-boolean "current"
        // counts as another device.
        const bool current = device.value("current", Json(false)) == Json(true);
        const auto name = device.find("name");
        const QString title = name != device.end() && name->is_string()
                                  ? QString::fromStdString(name->get<std::string>())
                                  : QStringLiteral("Lumivane");
        const QString subtitle =
            current
                ? QStringLiteral("Это устройство")
                : QStringLiteral("Вход: ") +
                      QString::fromStdString(deviceSignInLabel(device.value("created_at", Json())));
        rows.append(QVariantMap{{QStringLiteral("id"), id},
                                {QStringLiteral("key"), QStringLiteral("device-") + id},
                                {QStringLiteral("title"), title},
                                {QStringLiteral("subtitle"), subtitle},
                                {QStringLiteral("current"), current},
                                {QStringLiteral("revoking"), revoking_.contains(id)}});
    }
    return rows;
}

void DevicesViewModel::revoke(const QString& id) {
    signOut(id);
}

QCoro::Task<void> DevicesViewModel::signOut(QString id) {
    // Only the same id is blocked while it runs, so sign-outs of different devices can overlap;
    // nothing starts once the dialog is closed.
    if (revoking_.contains(id) || closed_.isCompleted())
        co_return;
    QPointer<DevicesViewModel> self(this);
    revoking_.insert(id);
    error_.clear();
    Q_EMIT changed();
    bool done = false;
    try {
        auto ending = revoke_(id.toStdString());
        co_await std::move(ending);
        done = true;
    } catch (...) {
        logSwallowed(logApi(), "signing out another device", std::current_exception());
    }
    // The await may outlive the dialog; once self is null the outcome is dropped without touching
    // members.
    if (!self)
        co_return;
    if (done) {
        // On success the list is filtered here instead of being fetched again; every entry with
        // that id goes.
        Json kept = Json::array();
        for (const Json& device : devices_)
            if (deviceIdOfEntry(device) != id)
                kept.push_back(device);
        devices_ = std::move(kept);
    } else {
        error_ = QStringLiteral("Не удалось выполнить выход. Повторите попытку.");
    }
    revoking_.remove(id);
    Q_EMIT changed();
}

void DevicesViewModel::close() {
    closed_.complete();
}

QCoro::Task<void> DevicesViewModel::closed() {
    // The completer is copied into the coroutine frame so the wait does not depend on the member
    // afterwards.
    Completer<void> closed = closed_;
    co_await closed;
}

} // namespace lumivane
