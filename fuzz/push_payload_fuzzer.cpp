#include "picture_address.h"
#include "push_payload.h"

#include <QByteArray>
#include <QJsonDocument>
#include <QUrl>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

// A push notification's payload as lumivane-notifications reads it: any text either is refused
// or gives a notification, and a picture address is accepted only when it is one of the web
// host's four pictures over HTTPS on the standard port, which its written-out form is again.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace lumivane_notifications;
    const QByteArray text(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    const QJsonDocument document = QJsonDocument::fromJson(text);
    if (!document.isObject())
        return 0;
    const NotificationContent content = contentFromPayload(document.object());
    const auto address = pictureAddressText(content.data);
    if (!address)
        return 0;
    const PictureHost host{QStringLiteral("lumivane.online"), 443};
    const QUrl url(*address, QUrl::StrictMode);
    if (!allowedPictureAddress(url, host))
        return 0;
    if (url.scheme() != QStringLiteral("https") || url.host() != host.host ||
        (url.port() != -1 && url.port() != 443) || url.hasQuery() || url.hasFragment() ||
        !url.userInfo().isEmpty() ||
        !url.path().startsWith(QStringLiteral("/notification-assets/")))
        std::abort();
    // What is downloaded is the address written out; it must pass the same rules.
    const QUrl written(url.toString(QUrl::FullyEncoded), QUrl::StrictMode);
    if (!allowedPictureAddress(written, host))
        std::abort();
    return 0;
}
