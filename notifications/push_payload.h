#pragma once

#include <QJsonObject>
#include <QString>

#include <optional>

namespace lumivane_notifications {

// One push notification as the app's push path hands it over.
struct NotificationContent {
    QString title;
    QString text;
    QJsonObject data;
    // The saved picture, once one was added.
    std::optional<QString> picturePath;
};

// The notification handed over by the app: {"title", "text" (or "body"), "data"}.
NotificationContent contentFromPayload(const QJsonObject& payload);

} // namespace lumivane_notifications
