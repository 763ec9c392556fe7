#pragma once

#include <QString>
#include <QUrl>

#include <functional>

namespace lumivane {

// Hands a web address to the desktop's browser; false when nothing could take it (no browser,
// no opener on the machine).
using UrlOpener = std::function<bool(const QUrl&)>;

// The desktop's own opener.
UrlOpener desktopUrlOpener();

// The sentence the window shows when `url` could not be opened: the person can still copy it.
QString openFailedText(const QUrl& url);

} // namespace lumivane
