#include "direct_request_path.h"

#include <QUrl>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

// A direct request's path of any text goes nowhere or to a URL below the API base: same scheme,
// host and port, no user-info, query or fragment, a path under the base's path that holds no
// ".." segment, decoded or not.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const QUrl base(QStringLiteral("https://api.lumivane.example/api/client/v1"));
    const std::string path(reinterpret_cast<const char*>(data), size);
    const auto url = lumivane::directRequestUrl(base, lumivane::Json(path));
    if (!url)
        return 0;
    const QString decoded = url->path(QUrl::FullyDecoded);
    const QString encoded = url->path(QUrl::FullyEncoded);
    if (url->scheme() != base.scheme() || url->host() != base.host() ||
        url->port() != base.port() || !url->userInfo().isEmpty() || url->hasQuery() ||
        url->hasFragment() || !encoded.startsWith(base.path() + QLatin1Char('/')) ||
        !decoded.startsWith(base.path() + QLatin1Char('/')))
        std::abort();
    for (const QString& form : {decoded, encoded}) {
        for (const auto& segment : form.split(QLatin1Char('/'))) {
            if (segment == QLatin1String(".."))
                std::abort();
        }
    }
    return 0;
}
