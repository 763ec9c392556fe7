#include "privilege_answer.h"

#include <gtest/gtest.h>

#include <optional>

namespace lumivane {
namespace {

// What an extension prints for its privilege commands: only the states it may name and a
// granted true count; anything else, however it is built, is no answer.
TEST(PrivilegeAnswer, ReadsOnlyWhatTheCommandsPrint) {
    // A value a million levels deep: copied as it was read, it exhausted the stack.
    const QByteArray deep = QByteArray(1'000'000, '[') + QByteArray(1'000'000, ']');
    struct Case {
        const char* what;
        std::optional<QByteArray> output;
        QString state;
        bool granted;
    };
    const Case cases[] = {
        {"enabled", QByteArray("{\"state\": \"enabled\"}\n"), QStringLiteral("enabled"), false},
        {"granted", QByteArray("{\"granted\": true}\n"), QStringLiteral("unknown"), true},
        {"both", QByteArray(R"({"state":"required","granted":true})"), QStringLiteral("required"),
         true},
        {"no output", std::nullopt, QStringLiteral("unknown"), false},
        {"a state it may not name", QByteArray(R"({"state":"refused","granted":1})"),
         QStringLiteral("unknown"), false},
        {"not a map", QByteArray(R"(["enabled"])"), QStringLiteral("unknown"), false},
        {"two answers", QByteArray("{\"state\":\"enabled\"}\n{\"granted\":true}\n"),
         QStringLiteral("unknown"), false},
        {"a deep state", "{\"state\":" + deep + "}", QStringLiteral("unknown"), false},
        {"a deep neighbour", "{\"granted\":true,\"state\":\"enabled\",\"more\":" + deep + "}",
         QStringLiteral("unknown"), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(privilegeStateFromOutput(c.output), c.state);
        EXPECT_EQ(privilegeGrantedFromOutput(c.output), c.granted);
    }
}

} // namespace
} // namespace lumivane
