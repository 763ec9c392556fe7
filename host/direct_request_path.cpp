/*
 * Builds a direct request URL by appending a checked path to the API base and refuses paths that
 * could escape the base.
 */
#include "direct_request_path.h"

#include <QString>

namespace lumivane {
namespace {

bool hasForbiddenPart(const QString& path) {
    return path.contains(QStringLiteral("..")) || path.contains(QLatin1Char('\\')) ||
           path.contains(QLatin1Char('?')) || path.contains(QLatin1Char('#'));
}

} // namespace

std::optional<QUrl> directRequestUrl(const QUrl& base, const Json& path) {
    if (!path.is_string())
        return std::nullopt;
    const QString text = QString::fromStdString(path.get<std::string>());
    // Checking the percent-decoded text too catches a path such as "/a%2E%2E/b", which decodes to
    // "/a../b".
    if (!text.startsWith(QLatin1Char('/')) || hasForbiddenPart(text) ||
        hasForbiddenPart(QUrl::fromPercentEncoding(text.toUtf8())))
        return std::nullopt;
    QString baseText = base.toString(QUrl::FullyEncoded);
    while (baseText.endsWith(QLatin1Char('/')))
        baseText.chop(1);
    // StrictMode together with the scheme, host, port and user-info comparison refuses any path
    // that parsing would turn into another authority.
    const QUrl url(baseText + text, QUrl::StrictMode);
    if (!url.isValid() || url.scheme() != base.scheme() || url.host() != base.host() ||
        url.port() != base.port() || !url.userInfo().isEmpty())
        return std::nullopt;
    return url;
}

} // namespace lumivane
