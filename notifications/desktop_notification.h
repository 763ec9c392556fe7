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

} // namespace lumivane_notifications
