/*
 * Checks ExtensionPrivilege in two ways. The first is the process runner it hands out, which
 * yields a child's standard output only when the child exits successfully within the time limit.
 * The second is the whole path on the Linux platform: a system extension bundle is found in an
 * install tree, its Info.json is read, and its executable is run with the privilege command flags.
 * Each case builds its own scratch files.
 */
#include "extension_privilege.h"

#include "platform/linux/linux_system_extensions.h"
#include "support/await.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <QTemporaryDir>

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
    // The cases need real echo, sleep and false programs on the PATH; without them the test stops
    // here instead of reporting mismatches.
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
    // The runner is taken once and reused. Each call takes a program, one argument and a time
    // limit, and resolves to the output or to nullopt.
    const auto run = ExtensionPrivilege::processRunner();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // 300 ms is far below the 30 s sleep, so that case can pass only if the runner gives up at
        // the limit. Echo's trailing newline stays in the expected output.
        EXPECT_EQ(test::await(run(c.program, c.argument, 300ms)), c.output);
    }
}

// On the Linux platform, from the bundle in the install tree to the extension's own answers:
// only a bundle that says it answers the commands is asked.
TEST(ExtensionPrivilegeProcess, AsksTheInstalledExtensionThatSaysItAnswers) {
    const QString identifier = QStringLiteral("online.lumivane.lumivane.wireguard.system");
    // The same bundle is built twice, differing only in the LumivanePrivilegeCommands flag, so any
    // difference in the answers comes from that flag.
    for (const bool says : {true, false}) {
        SCOPED_TRACE(says ? "says so" : "does not say so");
        QTemporaryDir root;
        const QString bundle = root.filePath(QStringLiteral("Contents/Library/SystemExtensions/") +
                                             identifier + QStringLiteral(".systemextension"));
        ASSERT_TRUE(QDir().mkpath(bundle));
        QFile info(bundle + QStringLiteral("/Info.json"));
        ASSERT_TRUE(info.open(QIODevice::WriteOnly));
        // The identifier inside the file agrees with the folder name, CFBundleExecutable names the
        // script written below, and the flag is spliced in as a bare JSON boolean.
        info.write(QStringLiteral(R"({"CFBundleIdentifier": "%1", "CFBundleVersion": "1",
            "CFBundleExecutable": "tunnel", "LumivanePrivilegeCommands": %2})")
                       .arg(identifier, says ? QStringLiteral("true") : QStringLiteral("false"))
                       .toUtf8());
        info.close();
        QFile program(bundle + QStringLiteral("/tunnel"));
        ASSERT_TRUE(program.open(QIODevice::WriteOnly));
        program.write("#!/bin/sh\n"
                      "case \"$1\" in\n"
                      "  --permission-status) echo '{\"state\": \"required\"}' ;;\n"
                      "  --request-permission) echo '{\"granted\": true}' ;;\n"
                      "  *) exit 2 ;;\n"
                      "esac\n");
        // Without the owner execute bit the script could not be started, and the says-so case
        // would fail like a missing program.
        program.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                               QFileDevice::ExeOwner);
        program.close();

        // The manager gets the scratch tree as its install root, with its state file beside it.
        platform::LinuxSystemExtensionManager manager(root.path(),
                                                      root.filePath(QStringLiteral("state.json")));
        const ExtensionPrivilege privilege(manager, identifier);
        const auto state = test::await(privilege.state());
        const auto granted = test::await(privilege.request());
        // When the bundle says so, the script's lines are read back: required from
        // --permission-status and granted true from --request-permission. Otherwise neither
        // command gives an answer.
        if (says) {
            EXPECT_EQ(state, QStringLiteral("required"));
            EXPECT_EQ(granted, true);
        } else {
            EXPECT_FALSE(state);
            EXPECT_FALSE(granted);
        }
    }
}

} // namespace
} // namespace lumivane
