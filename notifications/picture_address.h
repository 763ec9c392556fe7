#pragma once

#include <QJsonObject>
#include <QString>
#include <QUrl>

#include <optional>

namespace lumivane_notifications {

// Where notification pictures may come from: the service's web host over HTTPS on the standard
// port (tests move the port).
struct PictureHost {
    QString host;
    int port = 443;
};

// The picture address a push's data names: "fcm_options"."image", else "gcm.n.image".
std::optional<QString> pictureAddressText(const QJsonObject& data);

// Whether `url` is one of the service's four notification pictures: "https", exactly the web
// host, no port but the allowed one, no user, password, query or fragment, and the path
// "/notification-assets/<kind>.png" for one of the four kinds.
bool allowedPictureAddress(const QUrl& url, const PictureHost& host);

} // namespace lumivane_notifications
