#pragma once

#include <QUrl>

#include <functional>

namespace lumivane {

// Hands a web address to the desktop's browser; false when nothing could take it (no browser,
// no opener on the machine).
using UrlOpener = std::function<bool(const QUrl&)>;

} // namespace lumivane
