/*
 * Parses bytes as a flat JSON object whose values are all strings and returns it as a QHash;
 * invalid JSON, a non-object or any non-string value gives nullopt.
 */
#include "platform/linux/text_object.h"

#include <simdjson.h>

namespace lumivane::platform {

std::optional<QHash<QString, QString>> readTextObject(const QByteArray& bytes) {
    // simdjson needs padding past the end of its input, so the bytes are copied into a padded
    // string.
    const simdjson::padded_string padded(bytes.constData(), static_cast<std::size_t>(bytes.size()));
    simdjson::dom::parser parser;
    simdjson::dom::object object;
    if (parser.parse(padded).get_object().get(object) != simdjson::SUCCESS)
        return std::nullopt;
    QHash<QString, QString> values;
    values.reserve(static_cast<qsizetype>(object.size()));
    for (const auto [key, value] : object) {
        std::string_view text;
        if (value.get_string().get(text) != simdjson::SUCCESS)
            return std::nullopt;
        // A key given twice keeps its last value, as in QJsonDocument's reading.
        values.insert(QString::fromUtf8(key.data(), static_cast<qsizetype>(key.size())),
                      QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())));
    }
    return values;
}

} // namespace lumivane::platform
