/*
 * Tests the single-instance machinery. ensurePrivateFolder makes or accepts a folder only when it
 * is a real directory owned by the given user with mode 0700. SingleInstance::chooseFolder prefers
 * the runtime folder and falls back to a per-user folder in temp. Over a local socket, a second
 * start hands its links to the running one. The InstanceProcesses fixture runs a separate helper
 * program, so that racing starts, a crashed holder and a folder others can enter are tested as
 * real processes.
 */
#include "private_folder.h"
#include "single_instance.h"
#include "support/await.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QLocalServer>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <vector>

#include <sys/stat.h>

namespace lumivane {
namespace {

// lstat, not stat, so a symbolic link reports its own mode rather than its target's; 0 means
// nothing is there. Masking with 07777 keeps the permission, setuid, setgid and sticky bits and
// drops the file type.
mode_t modeOf(const QString& path) {
    struct stat status {};
    if (::lstat(QFile::encodeName(path).constData(), &status) != 0)
        return 0;
    return status.st_mode & 07777;
}

// mkdir's mode is reduced by the umask, so the chmod afterwards sets exactly the mode asked for,
// such as 0777 for the open-folder cases.
bool makeFolder(const QString& path, mode_t mode) {
    const QByteArray name = QFile::encodeName(path);
    return ::mkdir(name.constData(), mode) == 0 && ::chmod(name.constData(), mode) == 0;
}

TEST(PrivateFolder, OnlyAFolderOfThisUserWithMode0700IsTrusted) {
    struct Case {
        const char* name;
        // Makes what is at `path` before the check; `root` is an empty scratch folder.
        std::function<bool(const QString& root, const QString& path)> prepare;
        // The user the check demands; me + 1 makes a folder of this user look like someone else's.
        uid_t owner;
        bool trusted;
        // The mode found at `path` afterwards.
        mode_t modeAfter;
    };
    const uid_t me = ::geteuid();
    const auto nothing = [](const QString&, const QString&) { return true; };
    const auto folder = [](mode_t mode) {
        return [mode](const QString&, const QString& path) { return makeFolder(path, mode); };
    };
    // An untrusted folder is found afterwards with the mode it had; only a missing folder is
    // created, and it is created with 0700.
    const std::vector<Case> cases = {
        {"missing: made private", nothing, me, true, 0700},
        {"already private", folder(0700), me, true, 0700},
        {"others may enter: left alone", folder(0755), me, false, 0755},
        {"group may write", folder(0770), me, false, 0770},
        {"owned by someone else", folder(0700), me + 1, false, 0700},
        {"a link to a private folder",
         [](const QString& root, const QString& path) {
             // The link points at a genuine 0700 folder, so only refusing to follow links makes
             // this case untrusted; the 0777 found afterwards is the link's own mode under lstat.
             return makeFolder(root + QStringLiteral("/target"), 0700) &&
                    QFile::link(root + QStringLiteral("/target"), path);
         },
         me, false, 0777},
        {"a file",
         [](const QString&, const QString& path) {
             QFile file(path);
             // ReadOwner alone gives mode 0400, which the case then expects to find unchanged.
             return file.open(QIODevice::WriteOnly) && file.setPermissions(QFile::ReadOwner);
         },
         me, false, 0400},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir root;
        const QString path = root.path() + QStringLiteral("/instance");
        ASSERT_TRUE(c.prepare(root.path(), path));
        EXPECT_EQ(ensurePrivateFolder(path, c.owner), c.trusted);
        EXPECT_EQ(modeOf(path), c.modeAfter);
    }
    QTemporaryDir root;
    // A path whose parent does not exist, and an empty path, both yield false.
    EXPECT_FALSE(ensurePrivateFolder(root.path() + QStringLiteral("/no/parent"), me));
    EXPECT_FALSE(ensurePrivateFolder(QString(), me));
}

TEST(SingleInstance, TheFolderIsTheRuntimeFolderElseAPrivateOneInTemp) {
    QTemporaryDir root;
    const uid_t me = ::geteuid();
    const QString runtime = root.path() + QStringLiteral("/runtime");
    const QString temp = root.path() + QStringLiteral("/tmp");
    // The fallback is lumivane- plus the effective uid, placed directly in temp; for uid 1000 that
    // is temp/lumivane-1000.
    const QString fallback = temp + QStringLiteral("/lumivane-") + QString::number(me);
    ASSERT_TRUE(QDir().mkpath(temp));

    ASSERT_TRUE(makeFolder(runtime, 0700));
    EXPECT_EQ(SingleInstance::chooseFolder(runtime, temp, me).toStdString(), runtime.toStdString());
    // A trusted runtime folder means the temp fallback is never created.
    EXPECT_FALSE(QFile::exists(fallback));

    // No runtime folder, or one others can enter: the folder in temp, made only for this user.
    EXPECT_EQ(SingleInstance::chooseFolder(QString(), temp, me).toStdString(),
              fallback.toStdString());
    // chooseFolder made the fallback itself, with mode 0700.
    EXPECT_EQ(modeOf(fallback), 0700u);
    // Opening the runtime folder to others (0705) makes it untrusted, so the fallback made above
    // is chosen instead.
    ASSERT_TRUE(QFile::setPermissions(runtime, QFile::ReadOwner | QFile::WriteOwner |
                                                   QFile::ExeOwner | QFile::ReadOther |
                                                   QFile::ExeOther));
    EXPECT_EQ(SingleInstance::chooseFolder(runtime, temp, me).toStdString(),
              fallback.toStdString());

    // The temp folder made ready by somebody else: no folder at all.
    EXPECT_EQ(SingleInstance::chooseFolder(QString(), temp, me + 1).toStdString(), "");
    // Execute for others alone (0701) is enough for the existing fallback to be refused rather
    // than repaired.
    ASSERT_TRUE(QFile::setPermissions(fallback, QFile::ReadOwner | QFile::WriteOwner |
                                                    QFile::ExeOwner | QFile::ExeOther));
    EXPECT_EQ(SingleInstance::chooseFolder(QString(), temp, me).toStdString(), "");
}

TEST(SingleInstance, SecondStartHandsItsLinksToTheRunningOne) {
    QTemporaryDir dir;
    // The socket lives inside the instance's folder.
    SingleInstance running(dir.path());
    // Before start nobody listens, so a hand-over reports false.
    EXPECT_FALSE(SingleInstance::handOver(running.socketPath(), {QStringLiteral("lumivane://x")}));
    ASSERT_EQ(running.start({}), SingleInstance::Role::Running);
    std::vector<QStringList> received;
    QObject::connect(&running, &SingleInstance::activated,
                     [&](const QStringList& links) { received.push_back(links); });

    const QString link = QStringLiteral("lumivane://connect/7d9a0f0e-4c1b-4c8e-9c55-0a1b2c3d4e5f");
    SingleInstance second(dir.path());
    // The second start finds the socket answered and passes its link over instead of running.
    EXPECT_EQ(second.start({link}), SingleInstance::Role::HandedOver);
    // An empty hand-over still counts as delivered and arrives as an empty list.
    EXPECT_TRUE(SingleInstance::handOver(running.socketPath(), {}));
    // Delivery is asynchronous: events are processed until both activations have arrived, in the
    // order sent.
    ASSERT_TRUE(test::processUntil([&] { return received.size() == 2; }));
    EXPECT_EQ(received[0], QStringList{link});
    EXPECT_TRUE(received[1].isEmpty()); // only "show the window"
}

TEST(SingleInstance, LinksGoOnlyToAnInstanceOfThisUser) {
    QTemporaryDir dir;
    SingleInstance running(dir.path());
    ASSERT_EQ(running.start({}), SingleInstance::Role::Running);
    int received = 0;
    QObject::connect(&running, &SingleInstance::activated, [&] { ++received; });

    // The listener runs as this user, so it is a stranger to anybody else.
    EXPECT_FALSE(SingleInstance::handOver(running.socketPath(), {QStringLiteral("lumivane://x")},
                                          ::geteuid() + 1));
    // Pending events are processed so that a link which slipped through would have arrived before
    // the count is checked.
    test::drainEvents();
    EXPECT_EQ(received, 0);
}

TEST(SingleInstance, WithoutAFolderThereIsNoHandOver) {
    // With an empty folder there is nowhere to put a socket, so the start runs alone and keeps its
    // links.
    SingleInstance instance{QString()};
    EXPECT_EQ(instance.start({QStringLiteral("lumivane://x")}), SingleInstance::Role::Alone);
}

// Starts of the app reduced to their single-instance decision, as real processes.
class InstanceProcesses : public ::testing::Test {
protected:
    // Starts a helper that decides its role at `startAt` with RUNTIME and TEMP folders as given;
    // a running one ends after `expected` hand-overs.
    QProcess& launch(const QString& runtime, const QString& temp, qint64 startAt, int expected,
                     const QStringList& links) {
        // The vector owns each QProcess through a unique_ptr, so the returned reference stays
        // valid as more processes are launched.
        auto& process = *processes_.emplace_back(std::make_unique<QProcess>());
        // The helper's stderr goes straight to the test's output, leaving stdout to the lines the
        // tests parse.
        process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process.start(
            QString::fromUtf8(LUMIVANE_INSTANCE_HELPER),
            QStringList{runtime, temp, QString::number(startAt), QString::number(expected)} +
                links);
        return process;
    }

    // The lines a helper printed, once it ended by itself.
    static QStringList linesOf(QProcess& process) {
        // A helper still running after 30 s is reported as a single marker line that no
        // expectation matches.
        if (!process.waitForFinished(30000))
            return {QStringLiteral("(still running)")};
        return QString::fromUtf8(process.readAllStandardOutput())
            .split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    }

    static std::string textOf(QProcess& process) {
        return linesOf(process).join(QLatin1Char('|')).toStdString();
    }

    static bool saysRunning(QProcess& process) {
        // Reads only the first line, so a running helper can be checked while it keeps going.
        if (!process.waitForReadyRead(30000))
            return false;
        return process.readLine().trimmed() == "running";
    }

    QTemporaryDir root_;

private:
    // Killed, if still running, when the test ends.
    std::vector<std::unique_ptr<QProcess>> processes_;
};

TEST_F(InstanceProcesses, StartsAtTheSameMomentLeaveOneThatGetsTheOthersLinks) {
    const QString runtime = root_.path() + QStringLiteral("/runtime");
    ASSERT_TRUE(makeFolder(runtime, 0700));
    const QStringList links = {QStringLiteral("lumivane://connect/a"),
                               QStringLiteral("lumivane://connect/b"),
                               QStringLiteral("lumivane://connect/c")};
    // Every start waits for the same moment, so they meet inside the decision.
    const qint64 startAt = QDateTime::currentMSecsSinceEpoch() + 700;
    // Each helper gets one link and, if it ends up running, waits for the other two hand-overs
    // before exiting.
    std::vector<QProcess*> starts;
    for (const QString& link : links)
        starts.push_back(&launch(runtime, QString(), startAt, int(links.size()) - 1, {link}));

    QStringList running;
    QStringList handedOver;
    QStringList received;
    // The start that printed running is the winner. Its further lines read "links <link>", and
    // everything from the second word on is kept.
    for (std::size_t i = 0; i < starts.size(); ++i) {
        const QStringList lines = linesOf(*starts[i]);
        SCOPED_TRACE(lines.join(QLatin1Char('|')).toStdString());
        ASSERT_FALSE(lines.isEmpty());
        if (lines.front() == QStringLiteral("running")) {
            running.append(links[int(i)]);
            for (const QString& line : lines.mid(1))
                received.append(line.section(QLatin1Char(' '), 1));
            // Exit code 0 from the running helper means it received all the hand-overs it waited
            // for.
            EXPECT_EQ(starts[i]->exitCode(), 0); // it got all it expected
        } else {
            EXPECT_EQ(lines.join(QLatin1Char('|')).toStdString(), "handed-over");
            handedOver.append(links[int(i)]);
        }
    }
    // Exactly one of the three simultaneous starts may run, and it must have received exactly the
    // others' links. Both lists are joined in sorted order: if b ran, handedOver is "a c" and the
    // sorted received list must also be "a c".
    ASSERT_EQ(running.size(), 1);
    received.sort();
    EXPECT_EQ(received.join(QLatin1Char(' ')).toStdString(),
              handedOver.join(QLatin1Char(' ')).toStdString());
}

TEST_F(InstanceProcesses, AStartAfterACrashRunsAndLaterStartsReachIt) {
    const QString runtime = root_.path() + QStringLiteral("/runtime");
    ASSERT_TRUE(makeFolder(runtime, 0700));
    // A start time of 0 starts at once; expecting one hand-over keeps this helper alive so it can
    // be killed while holding the folder.
    QProcess& crashed = launch(runtime, QString(), 0, 1, {});
    ASSERT_TRUE(saysRunning(crashed));
    crashed.kill(); // lock file and socket stay behind
    ASSERT_TRUE(crashed.waitForFinished(30000));
    // The stale socket file is what the next start has to cope with.
    ASSERT_TRUE(QFile::exists(runtime + QStringLiteral("/lumivane.socket")));

    // Despite the leftover lock and socket, the next start becomes the running one.
    QProcess& next = launch(runtime, QString(), 0, 1, {});
    ASSERT_TRUE(saysRunning(next));
    QProcess& later = launch(runtime, QString(), 0, 0, {QStringLiteral("lumivane://connect/d")});
    EXPECT_EQ(textOf(later), "handed-over");
    // next was launched expecting one hand-over, so it exits after printing the link it got.
    EXPECT_EQ(textOf(next), "links lumivane://connect/d");
}

TEST_F(InstanceProcesses, AFolderOthersCanEnterGetsNoLinks) {
    // Somebody made the folder in temp first, open to others, and listens in it.
    const QString temp = root_.path();
    // The same name chooseFolder would use for this user in temp, made first with mode 0777.
    const QString folder = temp + QStringLiteral("/lumivane-") + QString::number(::geteuid());
    ASSERT_TRUE(makeFolder(folder, 0777));
    QLocalServer stranger;
    ASSERT_TRUE(stranger.listen(folder + QStringLiteral("/lumivane.socket")));

    // The empty runtime folder forces the temp fallback, which is refused, so the helper runs
    // alone.
    QProcess& start = launch(QString(), temp, 0, 0, {QStringLiteral("lumivane://connect/e")});
    EXPECT_EQ(textOf(start), "alone");
    test::drainEvents();
    // The stranger's socket never got a connection, so the link did not reach it.
    EXPECT_FALSE(stranger.hasPendingConnections());
}

} // namespace
} // namespace lumivane
