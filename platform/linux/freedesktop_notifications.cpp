/*
 * Shows desktop notifications over the session bus. requestAuthorization asks the bus daemon
 * whether the notification service has an owner. add sends Notify without waiting and passes the
 * id that the desktop returned last time for the same identifier, so the new notification replaces
 * the old one. Each reply handler holds the id map through a shared pointer and records the
 * returned id there.
 */
#include "platform/linux/freedesktop_notifications.h"

#include <QCoro/QCoroDBusPendingReply>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QStringList>
#include <QVariantMap>

namespace lumivane::platform {
namespace {
const QString service = QStringLiteral("org.freedesktop.Notifications");
const QString path = QStringLiteral("/org/freedesktop/Notifications");
const QString busService = QStringLiteral("org.freedesktop.DBus");
const QString busPath = QStringLiteral("/org/freedesktop/DBus");
const QString nameHasOwner = QStringLiteral("NameHasOwner");
// The bus answers at once when it answers at all; the UI thread never waits longer.
constexpr int busTimeoutMs = 2000;
} // namespace

FreedesktopNotifications::FreedesktopNotifications(QObject* parent)
    : QObject(parent), shown_(std::make_shared<std::map<std::string, unsigned int>>()) {}

QCoro::Task<bool> FreedesktopNotifications::requestAuthorization() {
    auto bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        co_return false;
    QDBusMessage ask =
        QDBusMessage::createMethodCall(busService, busPath, busService, nameHasOwner);
    ask << service;
    // Waits at most busTimeoutMs; a timeout or any other bus error counts as not granted.
    QDBusPendingReply<bool> reply = bus.asyncCall(ask, busTimeoutMs);
    co_await reply;
    co_return !reply.isError() && reply.value();
}

void FreedesktopNotifications::add(const std::string& identifier, const std::string& title,
                                   const std::string& body) {
    auto bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        return;
    const auto previous = shown_->find(identifier);
    // Zero asks for a new notification, while an identifier that was shown before reuses its id.
    const unsigned int replaces = previous == shown_->end() ? 0u : previous->second;
    QDBusMessage call =
        QDBusMessage::createMethodCall(service, path, service, QStringLiteral("Notify"));
    // Notify's arguments in order: application name, id to replace, no icon, summary, body, no
    // actions, no hints, and -1 for the server's default expiry.
    call << QStringLiteral("Lumivane") << replaces << QString() << QString::fromStdString(title)
         << QString::fromStdString(body) << QStringList() << QVariantMap() << -1;
    auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(call), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this,
            [shown = shown_, identifier](QDBusPendingCallWatcher* finished) {
                const QDBusPendingReply<unsigned int> reply = *finished;
                if (!reply.isError())
                    (*shown)[identifier] = reply.value();
                // The watcher has this object as its parent; deleteLater frees it once its reply
                // is handled.
                finished->deleteLater();
            });
}

} // namespace lumivane::platform
