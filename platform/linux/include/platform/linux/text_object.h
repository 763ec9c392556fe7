#pragma once

#include <QByteArray>
#include <QHash>
#include <QString>

#include <optional>

namespace lumivane::platform {

// A JSON object whose every value is text, as the file store saves its values, read quickly:
// the saved subscription list makes it a few megabytes, most of it escaped quotes, which
// QJsonDocument took a large share of the start to read. Any other text (malformed, invalid
// UTF-8, a value that is not text, not an object at all) gives nothing: the caller reads it
// its own way, so what this declines is read exactly as before.
std::optional<QHash<QString, QString>> readTextObject(const QByteArray& bytes);

} // namespace lumivane::platform
