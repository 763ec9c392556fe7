/*
 * Finds the picture address in a push's data and decides whether a URL is one of the fixed picture
 * paths on the configured host. pictureAddressText prefers "fcm_options"."image" over
 * "gcm.n.image". allowedPictureAddress checks scheme, host, port, user, password, query and
 * fragment before it looks up the path.
 */
#include "picture_address.h"

#include <QSet>

namespace lumivane_notifications {
namespace {

const QSet<QString>& picturePaths() {
    // Built once, on first use.
    static const QSet<QString> paths = [] {
        QSet<QString> built;
        // For example, "expired" yields "/notification-assets/expired.png".
        for (const char* kind : {"traffic_exhausted", "expired", "inactive", "traffic_reset"})
            built.insert(QStringLiteral("/notification-assets/") + QLatin1String(kind) +
                         QStringLiteral(".png"));
        return built;
    }();
    return paths;
}

} // namespace

std::optional<QString> pictureAddressText(const QJsonObject& data) {
    const QJsonValue options = data.value(QStringLiteral("fcm_options"));
    // A non-string "image" falls through to "gcm.n.image".
    if (options.isObject()) {
        const QJsonValue image = options.toObject().value(QStringLiteral("image"));
        if (image.isString())
            return image.toString();
    }
    const QJsonValue image = data.value(QStringLiteral("gcm.n.image"));
    if (image.isString())
        return image.toString();
    return std::nullopt;
}

bool allowedPictureAddress(const QUrl& url, const PictureHost& host) {
    if (!url.isValid() || url.scheme() != QStringLiteral("https"))
        return false;
    if (url.host() != host.host || host.host.isEmpty())
        return false;
    // port(-1) gives -1 when the URL names no port; that is accepted.
    const int port = url.port(-1);
    if (port != -1 && port != host.port)
        return false;
    if (!url.userName().isEmpty() || !url.password().isEmpty() || url.hasQuery() ||
        url.hasFragment())
        return false;
    // The fully encoded path is compared, so percent-encoded variants of an allowed path do not
    // match.
    return picturePaths().contains(url.path(QUrl::FullyEncoded));
}

} // namespace lumivane_notifications
