#pragma once

#include "common/json.h"

#include <QUrl>

#include <optional>

namespace lumivane {

// The URL a direct request for `path` goes to below the API base `base`, or nothing when the
// path is not a text starting with "/", holds "..", "\", "?" or "#" (plainly or
// percent-encoded, since the server sees it decoded), or the result leaves the base's scheme,
// host and port or carries user-info.
std::optional<QUrl> directRequestUrl(const QUrl& base, const Json& path);

} // namespace lumivane
