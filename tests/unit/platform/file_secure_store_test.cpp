/*
 * Exercises FileSecureStore, a store of text values by key kept in one JSON file, and
 * writeFileAtomically, which it saves through. Each test builds files in a QTemporaryDir and
 * drives the store's asynchronous read, write and remove calls through test::await. It then checks
 * the bytes and permission bits on disk, often by opening a second store on the same path, as the
 * next run would. The damage tests feed broken files and expect back the part that still reads,
 * plus a private byte-exact copy named by damagedCopy. The last test forks a writer and kills it
 * mid-save to show that the file on disk is always one whole version.
 */
#include "platform/linux/atomic_file.h"
#include "platform/linux/file_secure_store.h"
#include "support/await.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <csignal>
#include <map>
#include <string>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace lumivane::platform {
namespace {

using test::await;

// Keeps the setuid, setgid and sticky bits along with the permissions, so 0600 compares exactly; a
// failed stat gives 0, which matches no expected mode.
mode_t modeOf(const QString& path) {
    struct stat info {};
    if (::stat(QFile::encodeName(path).constData(), &info) != 0)
        return 0;
    return info.st_mode & 07777;
}

// Gives an empty string when the file cannot be opened, which equals neither of the 1 MiB contents
// it is compared with.
std::string readAll(const std::string& path) {
    QFile file(QString::fromStdString(path));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.readAll().toStdString();
}

TEST(FileSecureStore, KeepsValuesAcrossInstancesInAPrivateFile) {
    QTemporaryDir dir;
    // The nested folder does not exist yet, so the store has to create its parent folders itself.
    const QString path = dir.path() + QStringLiteral("/nested/secure-store.json");
    const mode_t oldMask = ::umask(0); // the file must be private whatever the umask
    {
        FileSecureStore store(path);
        // A fresh store over a missing file reads every key as absent rather than failing.
        EXPECT_EQ(await(store.read(QStringLiteral("kill"))), std::nullopt);
        await(store.write(QStringLiteral("kill"), QStringLiteral("true")));
        // The non-ASCII character checks that text comes back unchanged after a save and a reload.
        await(store.write(QStringLiteral("subscriptions"), QStringLiteral("[{\"id\":\"ж\"}]")));
        await(store.write(QStringLiteral("session"), QStringLiteral("x")));
        await(store.remove(QStringLiteral("session")));
        // Removing a key that was never written completes without an error.
        await(store.remove(QStringLiteral("never-written")));
    }
    ::umask(oldMask);
    // The store was destroyed at the end of the inner block, so all its file work happened under
    // umask 0; 0600 here can only come from the store setting the mode itself.
    EXPECT_EQ(modeOf(path), 0600u);
    FileSecureStore reopened(path);
    EXPECT_EQ(await(reopened.read(QStringLiteral("kill"))), QStringLiteral("true"));
    EXPECT_EQ(await(reopened.read(QStringLiteral("subscriptions"))),
              QStringLiteral("[{\"id\":\"ж\"}]"));
    // A removed key is still absent after reopening, so remove is saved to the file and not only
    // dropped from memory.
    EXPECT_EQ(await(reopened.read(QStringLiteral("session"))), std::nullopt);
    // No temporary file is left beside it.
    EXPECT_EQ(QDir(dir.path() + QStringLiteral("/nested")).entryList(QDir::Files).size(), 1);
}

// ASSERT_TRUE can only be used in a function returning void; when it fails, only this helper
// returns and the test goes on.
void writeBytes(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(bytes);
}

// The "<missing>" result keeps a missing copy from matching the empty damaged content of the
// "empty" case.
QByteArray readBytes(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

// A damaged file is kept byte for byte beside the store, privately, and everything complete
// before the damage stays readable, in this run and the next.
TEST(FileSecureStore, DamagedFileIsKeptAndWhatStillReadsIsRecovered) {
    using Values = std::map<std::string, std::string>;
    // damaged becomes the whole file, and recovered is exactly what reads of the probed keys must
    // return.
    struct Case {
        const char* name;
        QByteArray damaged;
        Values recovered;
    };
    // Recovery keeps the complete text pairs before the first fault and nothing after it. In the
    // fourth case the bad value tru stops the reading, so session, though well formed, is lost.
    // Values that are not text are dropped without ending the reading. A top level that is not an
    // object, or an empty file, yields nothing but still counts as damaged and gets a copy.
    const Case cases[] = {
        {"garbage appended",
         R"({"kill":"true","session":"s"}garbage)",
         {{"kill", "true"}, {"session", "s"}}},
        {"cut inside a value", R"({"kill":"true","subscriptions":"[{\"id)", {{"kill", "true"}}},
        {"cut after a key", R"({"kill":"true","session")", {{"kill", "true"}}},
        {"nothing trusted after the fault",
         R"({"kill":"true","x":tru,"session":"s"})",
         {{"kill", "true"}}},
        {"values that are not text are skipped",
         R"({"n":1,"o":{"a":"b"},"l":["c"],"kill":"true",)",
         {{"kill", "true"}}},
        {"bad UTF-8 in a later value", "{\"kill\":\"true\",\"s\":\"\xff\"}", {{"kill", "true"}}},
        {"a list", R"(["kill","true"])", {}},
        {"a bare string", R"("kill")", {}},
        {"empty", "", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir dir;
        const QString path = dir.path() + QStringLiteral("/secure-store.json");
        writeBytes(path, c.damaged);
        Values seen;
        {
            FileSecureStore store(path);
            // The probe keys include n, o and s, whose values are a number, an object and bad
            // UTF-8, and a, which occurs only inside the object; none of them may come back as
            // text.
            for (const char* key : {"kill", "session", "subscriptions", "n", "o", "a", "s"}) {
                if (const auto value = await(store.read(QString::fromLatin1(key))))
                    seen[key] = value->toStdString();
            }
            // The copy is asked for while the first store is still alive, inside the block.
            const auto copy = store.damagedCopy();
            ASSERT_TRUE(copy);
            // The copy sits beside the store under the store's file name plus .damaged-, eight
            // digits, a dash and six digits.
            EXPECT_TRUE(QFileInfo(*copy).fileName().contains(QRegularExpression(
                QStringLiteral("^secure-store\\.json\\.damaged-\\d{8}-\\d{6}$"))))
                << copy->toStdString();
            EXPECT_EQ(readBytes(*copy), c.damaged);
            EXPECT_EQ(modeOf(*copy), 0600u);
        }
        EXPECT_EQ(seen, c.recovered);
        // The recovered values were written back: the next start reads them from a sound file.
        FileSecureStore reopened(path);
        for (const auto& [key, value] : c.recovered)
            EXPECT_EQ(await(reopened.read(QString::fromStdString(key))),
                      QString::fromStdString(value));
        // Even the cases where nothing was recovered leave a file that the next store reads
        // without finding damage.
        EXPECT_FALSE(reopened.damagedCopy());
    }
}

// Read ahead on a worker thread: what is asked before the reading is done waits for it, in the
// order it was asked, so a write never saves its own key without the rest of the file.
TEST(FileSecureStore, PreloadedFileIsTakenByEveryOperationInOrder) {
    QTemporaryDir dir;
    const QString path = dir.path() + QStringLiteral("/secure-store.json");
    writeBytes(path, R"({"kill":"true","session":"s"})");
    {
        FileSecureStore store(path);
        store.preload();
        // All three calls are made before the preload can have finished. The write must not be
        // ready yet, because it waits for the preloaded contents, which is why session survives
        // it.
        auto written = store.write(QStringLiteral("kill"), QStringLiteral("false"));
        auto session = store.read(QStringLiteral("session"));
        auto kill = store.read(QStringLiteral("kill"));
        EXPECT_FALSE(written.isReady());
        await(std::move(written));
        EXPECT_EQ(await(std::move(session)), QStringLiteral("s"));
        // The read queued after the write sees the new value, because the operations run in the
        // order they were asked.
        EXPECT_EQ(await(std::move(kill)), QStringLiteral("false"));
    }
    FileSecureStore reopened(path);
    EXPECT_EQ(await(reopened.read(QStringLiteral("session"))), QStringLiteral("s"));
    EXPECT_EQ(await(reopened.read(QStringLiteral("kill"))), QStringLiteral("false"));

    // A damaged file read ahead is kept as when read on first use.
    writeBytes(path, R"({"kill":"true","x":tru})");
    FileSecureStore damaged(path);
    damaged.preload();
    EXPECT_EQ(await(damaged.read(QStringLiteral("kill"))), QStringLiteral("true"));
    ASSERT_TRUE(damaged.damagedCopy());
    EXPECT_EQ(readBytes(*damaged.damagedCopy()), QByteArray(R"({"kill":"true","x":tru})"));
}

// A reading ahead that fails fails the first operation only: the next reads the file again.
TEST(FileSecureStore, FailedPreloadIsReadAgainByTheNextOperation) {
    QTemporaryDir dir;
    const QString path = dir.path() + QStringLiteral("/secure-store.json");
    ASSERT_TRUE(QDir().mkpath(path)); // a folder where the file should be cannot be read
    FileSecureStore store(path);
    store.preload();
    // The error of the failed preload reaches this first read.
    EXPECT_THROW(await(store.read(QStringLiteral("kill"))), SecureStoreError);
    ASSERT_TRUE(QDir(path).removeRecursively());
    writeBytes(path, R"({"kill":"true"})");
    // The same store now reads the replaced file, so the failed preload was not kept as the
    // store's state.
    EXPECT_EQ(await(store.read(QStringLiteral("kill"))), QStringLiteral("true"));
}

TEST(FileSecureStore, EveryDamagedCopyIsKept) {
    QTemporaryDir dir;
    const QString path = dir.path() + QStringLiteral("/secure-store.json");
    QStringList copies;
    // Each round puts new damage over the sound file the round before left behind. Neither damaged
    // content holds a complete text value, so each write of kill starts from nothing.
    for (const QByteArray& damaged : {QByteArray("{\"kill\": \"tr"), QByteArray("{\"a\":1}}")}) {
        writeBytes(path, damaged);
        FileSecureStore store(path);
        await(store.write(QStringLiteral("kill"), QStringLiteral("false")));
        ASSERT_TRUE(store.damagedCopy());
        copies << *store.damagedCopy();
    }
    // The second copy gets a name of its own instead of replacing the first.
    ASSERT_NE(copies[0], copies[1]);
    EXPECT_EQ(readBytes(copies[0]), QByteArray("{\"kill\": \"tr"));
    EXPECT_EQ(readBytes(copies[1]), QByteArray("{\"a\":1}}"));
}

TEST(FileSecureStore, WithoutACopyTheDamagedFileIsNotTouched) {
    QTemporaryDir dir;
    // A name so long that the copy's longer name cannot exist: no copy can be kept.
    const QString path = dir.path() + QLatin1Char('/') + QString(240, QLatin1Char('s'));
    writeBytes(path, "{\"kill\": \"tr");
    FileSecureStore store(path);
    // When no copy can be made, both reading and writing fail, and the damaged file stays the only
    // place its bytes are kept.
    EXPECT_THROW(await(store.read(QStringLiteral("kill"))), SecureStoreError);
    EXPECT_THROW(await(store.write(QStringLiteral("kill"), QStringLiteral("false"))),
                 SecureStoreError);
    EXPECT_FALSE(store.damagedCopy());
    EXPECT_EQ(readBytes(path), QByteArray("{\"kill\": \"tr"));
    // Exactly one file remains: no copy, temporary or partial file is left behind.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files).size(), 1);
}

TEST(FileSecureStore, FailedWriteLeavesOldValuesVisible) {
    QTemporaryDir dir;
    // The store's "directory" is a file, so no write can succeed.
    const QString blocker = dir.path() + QStringLiteral("/blocker");
    {
        QFile file(blocker);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }
    FileSecureStore store(blocker + QStringLiteral("/secure-store.json"));
    EXPECT_THROW(await(store.write(QStringLiteral("kill"), QStringLiteral("true"))),
                 SecureStoreError);
    // The value of the failed write is not kept in memory either, so the key still reads as
    // absent.
    EXPECT_EQ(await(store.read(QStringLiteral("kill"))), std::nullopt);
}

// A writer killed at any moment leaves either the old file or the new one, never a mix.
TEST(AtomicFile, KilledWriterNeverLeavesATornFile) {
    QTemporaryDir dir;
    const std::string path = (dir.path() + QStringLiteral("/store.json")).toStdString();
    // The 1 MiB contents make each save long enough for the kill to land in the middle of one.
    const std::string first(1 << 20, 'a');
    const std::string second(1 << 20, 'b');
    writeFileAtomically(path, first, 0600);

    // The wait before the kill grows by 7 ms each round, from 3 ms up to 31 ms, so the kills fall
    // at different points of a save.
    for (int round = 0; round < 5; ++round) {
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        // The child saves the two contents in turn until it is killed, starting with second. _exit
        // ends it without running the exit handling it inherited from the test process.
        if (child == 0) {
            try {
                for (int i = 0;; ++i)
                    writeFileAtomically(path, i % 2 ? first : second, 0600);
            } catch (...) {
            }
            ::_exit(1);
        }
        ::usleep(static_cast<useconds_t>(3000 + round * 7000));
        ::kill(child, SIGKILL);
        int status = 0;
        ::waitpid(child, &status, 0);
        // Once the child is reaped, the file must hold one full content, never a mix or a cut one,
        // and must still be 0600.
        const std::string content = readAll(path);
        EXPECT_TRUE(content == first || content == second)
            << "round " << round << ": " << content.size() << " bytes";
        EXPECT_EQ(modeOf(QString::fromStdString(path)), 0600u);
    }
}

} // namespace
} // namespace lumivane::platform
