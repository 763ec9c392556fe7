/*
 * Sends one asynchronous Notify call to the desktop notification service on the given bus, then
 * reports through `done` whether the service answered without an error.
 */
#include "desktop_notification.h"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QStringList>
#include <QVariantMap>

namespace lumivane_notifications {

void showOnDesktop(QDBusConnection bus, const NotificationContent& content,
                   std::function<void(bool shown)> done) {
    const QString service = QStringLiteral("org.freedesktop.Notifications");
    QDBusMessage call =
        QDBusMessage::createMethodCall(service, QStringLiteral("/org/freedesktop/Notifications"),
                                       service, QStringLiteral("Notify"));
    QVariantMap hints;
    if (content.picturePath)
        hints.insert(QStringLiteral("image-path"), *content.picturePath);
    // These are Notify's arguments in order: application name, replaces-id 0 (a new notification),
    // icon, summary, body, no actions, hints, and an expire timeout of -1, which leaves the
    // timeout to the server.
    call << QStringLiteral("Lumivane") << 0u << QStringLiteral("lumivane") << content.title
         << content.text << QStringList() << hints << -1;
    auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(call));
    // The watcher is the lambda's context and deletes itself with deleteLater, so `done` runs at
    // most once for this call.
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, watcher,
                     [done = std::move(done)](QDBusPendingCallWatcher* finished) {
                         const bool shown = !finished->isError();
                         finished->deleteLater();
                         if (done)
                             done(shown);
                     });
}

} // namespace lumivane_notifications
