#include "domain/json_document.h"
#include "platform/linux/text_object.h"

#include "common/json_reader.h"

#include <QJsonDocument>
#include <QJsonObject>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

// The saved list and the file store are read with simdjson where it can, and the old readers
// where it declines; either way the reading must be the old one's. The list reader against the
// linear nlohmann reader (same texts refused, same value, key order and repeated keys), and
// the store's object of texts, whenever it accepts, against QJsonDocument's reading. The list
// read element by element, whenever it accepts, against the linear reader's elements.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);

    const lumivane::Json expected = lumivane::readJsonOrDiscarded(text);
    bool refused = false;
    lumivane::Json read;
    try {
        read = lumivane::readJsonDocument(text);
    } catch (const lumivane::Json::exception&) {
        refused = true;
    }
    if (refused != expected.is_discarded())
        std::abort();
    if (!refused && read.dump() != expected.dump())
        std::abort();

    // Read element by element: what it accepts is a list, and its elements are the list's.
    std::vector<std::string> elements;
    const bool listed = lumivane::readJsonArrayElements(
        text, 0, [&elements](lumivane::Json element) { elements.push_back(element.dump()); });
    if ((listed && !expected.is_array()) || (!listed && !elements.empty()))
        std::abort();
    if (listed) {
        if (elements.size() != expected.size())
            std::abort();
        for (std::size_t i = 0; i < elements.size(); ++i)
            if (elements[i] != expected[i].dump())
                std::abort();
    }

    const QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    if (const auto values = lumivane::platform::readTextObject(bytes)) {
        QJsonParseError error{};
        const QJsonDocument document = QJsonDocument::fromJson(bytes, &error);
        if (error.error != QJsonParseError::NoError || !document.isObject())
            std::abort();
        const QJsonObject object = document.object();
        if (object.size() != values->size())
            std::abort();
        for (auto it = object.begin(); it != object.end(); ++it)
            if (!it.value().isString() || values->value(it.key()) != it.value().toString() ||
                !values->contains(it.key()))
                std::abort();
    }
    return 0;
}
