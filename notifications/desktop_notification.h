#pragma once

#include "notification_service.h"

#include <QDBusConnection>

#include <functional>

namespace lumivane_notifications {

// Shows `content` through the desktop's org.freedesktop.Notifications service on `bus`, with its
// picture as the "image-path" hint when it has one. `done` runs once the service answered or the
// call failed.
void showOnDesktop(QDBusConnection bus, const NotificationContent& content,
                   std::function<void(bool shown)> done);

// The notification handed over by the app: {"title", "text" (or "body"), "data"}.
NotificationContent contentFromPayload(const QJsonObject& payload);

} // namespace lumivane_notifications
