// The web host's notification pictures, which push notifications name by address.
#include "answers.h"
#include "backend_standin.h"

#include <QFile>

#include <algorithm>
#include <array>

namespace lumivane::standin {

std::optional<ScriptedAnswer> BackendStandIn::notificationPicture(const std::string& path) const {
    // Outside the API base the path carries a "!" in front.
    const std::string prefix = "!/notification-assets/";
    if (pictureFolder_.isEmpty() || path.rfind(prefix, 0) != 0)
        return std::nullopt;
    const std::string name = path.substr(prefix.size());
    static const std::array<std::string, 4> kinds = {"traffic_exhausted.png", "expired.png",
                                                     "inactive.png", "traffic_reset.png"};
    if (std::find(kinds.begin(), kinds.end(), name) == kinds.end())
        return answers::error(404, "not_found");
    QFile file(pictureFolder_ + QLatin1Char('/') + QString::fromStdString(name));
    if (!file.open(QIODevice::ReadOnly))
        return answers::error(404, "not_found");
    ScriptedAnswer answer;
    answer.body = file.readAll().toStdString();
    answer.contentType = "image/png";
    return answer;
}

} // namespace lumivane::standin
