#include "extension_privilege.h"

#include "support/await.h"

#include <gtest/gtest.h>

#include <QStandardPaths>

#include <optional>

namespace lumivane {
namespace {

using namespace std::chrono_literals;

// The child process behind the privilege commands: only a clean end within the limit gives an
// answer.
TEST(ExtensionPrivilegeProcess, GivesTheOutputOnlyOfACleanEnd) {
    const QString echo = QStandardPaths::findExecutable(QStringLiteral("echo"));
    const QString sleep = QStandardPaths::findExecutable(QStringLiteral("sleep"));
    const QString failing = QStandardPaths::findExecutable(QStringLiteral("false"));
    ASSERT_FALSE(echo.isEmpty() || sleep.isEmpty() || failing.isEmpty());
    struct Case {
        const char* name;
        QString program;
        QString argument;
        std::optional<QByteArray> output;
    };
    const Case cases[] = {
        {"answers", echo, QStringLiteral(R"({"state": "enabled"})"),
         QByteArray("{\"state\": \"enabled\"}\n")},
        {"ends with a failure", failing, QStringLiteral("--permission-status"), std::nullopt},
        {"does not start", QStringLiteral("/nonexistent/lumivane-wireguard"),
         QStringLiteral("--permission-status"), std::nullopt},
        {"still running at the limit", sleep, QStringLiteral("30"), std::nullopt},
    };
    const auto run = ExtensionPrivilege::processRunner();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(test::await(run(c.program, c.argument, 300ms)), c.output);
    }
}

} // namespace
} // namespace lumivane
