#pragma once

#include "state/url_opener.h"

#include <QString>
#include <QUrl>

namespace lumivane {

// The desktop's own opener.
UrlOpener desktopUrlOpener();

// The sentence the window shows when `url` could not be opened: the person can still copy it.
QString openFailedText(const QUrl& url);

} // namespace lumivane
