/*
 * Builds a NotificationContent from the payload object; a missing or non-string title or text
 * becomes an empty string, and a missing "data" becomes an empty object.
 */
#include "push_payload.h"

namespace lumivane_notifications {

NotificationContent contentFromPayload(const QJsonObject& payload) {
    NotificationContent content;
    content.title = payload.value(QStringLiteral("title")).toString();
    // A "text" key wins even when its value is not a string; "body" is read only when "text" is
    // absent.
    content.text = payload.contains(QStringLiteral("text"))
                       ? payload.value(QStringLiteral("text")).toString()
                       : payload.value(QStringLiteral("body")).toString();
    content.data = payload.value(QStringLiteral("data")).toObject();
    return content;
}

} // namespace lumivane_notifications
