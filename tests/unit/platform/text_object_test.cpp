#include "platform/linux/text_object.h"

#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

#include <map>
#include <string>

namespace lumivane::platform {
namespace {

using Values = std::map<QString, QString>;

Values sorted(const QHash<QString, QString>& values) {
    return Values(values.keyValueBegin(), values.keyValueEnd());
}

// What QJsonDocument reads from a text of text values, which the quick reader must match.
Values qtReading(const QByteArray& bytes) {
    const QJsonObject object = QJsonDocument::fromJson(bytes).object();
    Values values;
    for (auto it = object.begin(); it != object.end(); ++it)
        values[it.key()] = it.value().toString();
    return values;
}

TEST(TextObject, ReadsTextValuesAsQtDoes) {
    const QByteArray texts[] = {
        R"({})",
        R"({"subscriptions":"[{\"id\":\"p\",\"name\":\"Провайдер\"}]","vpn-data-consent":"v1"})",
        // Escapes in keys and values, a surrogate pair, an escaped NUL, spaces between tokens.
        R"( { "a\tb" : "\u0041\n\"\\\/" , "флаг" : "\ud83c\uddf7\ud83c\uddfa", "n": "a\u0000b" } )",
        // A key given twice keeps its last value.
        R"({"k":"first","other":"x","k":"last"})",
    };
    for (const auto& text : texts) {
        SCOPED_TRACE(text.toStdString());
        const auto values = readTextObject(text);
        ASSERT_TRUE(values);
        EXPECT_EQ(sorted(*values), qtReading(text));
    }
}

// What is not an object of text values is left to the caller's own reading.
TEST(TextObject, DeclinesAnyOtherText) {
    const QByteArray texts[] = {
        "",
        "[]",
        R"("text")",
        R"({"a":"b")",
        R"({"a":"b"} {})",
        R"({"a":"b",})",
        R"({"a":1})",
        R"({"a":"b","c":{"d":"e"}})",
        R"({"a":null})",
        "{\"a\":\"\xc3\x28\"}",
        R"({"a":"\ud800"})",
    };
    for (const auto& text : texts) {
        SCOPED_TRACE(text.toStdString());
        EXPECT_FALSE(readTextObject(text));
    }
}

} // namespace
} // namespace lumivane::platform
