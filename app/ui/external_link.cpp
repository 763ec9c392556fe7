/*
 * Opens addresses with the desktop's default handler and words the fallback line that shows the
 * address.
 */
#include "ui/external_link.h"

#include <QDesktopServices>

namespace lumivane {

UrlOpener desktopUrlOpener() {
    return [](const QUrl& url) { return QDesktopServices::openUrl(url); };
}

QString openFailedText(const QUrl& url) {
    return QStringLiteral("Не удалось открыть браузер. Откройте адрес вручную: ") + url.toString();
}

} // namespace lumivane
