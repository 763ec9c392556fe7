#include "platform/linux/atomic_file.h"
#include "platform/linux/file_secure_store.h"
#include "support/await.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <csignal>
#include <string>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace lumivane::platform {
namespace {

using test::await;

mode_t modeOf(const QString& path) {
    struct stat info {};
    if (::stat(QFile::encodeName(path).constData(), &info) != 0)
        return 0;
    return info.st_mode & 07777;
}

std::string readAll(const std::string& path) {
    QFile file(QString::fromStdString(path));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.readAll().toStdString();
}

TEST(FileSecureStore, KeepsValuesAcrossInstancesInAPrivateFile) {
    QTemporaryDir dir;
    const QString path = dir.path() + QStringLiteral("/nested/secure-store.json");
    const mode_t oldMask = ::umask(0); // the file must be private whatever the umask
    {
        FileSecureStore store(path);
        EXPECT_EQ(await(store.read(QStringLiteral("kill"))), std::nullopt);
        await(store.write(QStringLiteral("kill"), QStringLiteral("true")));
        await(store.write(QStringLiteral("subscriptions"), QStringLiteral("[{\"id\":\"ж\"}]")));
        await(store.write(QStringLiteral("session"), QStringLiteral("x")));
        await(store.remove(QStringLiteral("session")));
        await(store.remove(QStringLiteral("never-written")));
    }
    ::umask(oldMask);
    EXPECT_EQ(modeOf(path), 0600u);
    FileSecureStore reopened(path);
    EXPECT_EQ(await(reopened.read(QStringLiteral("kill"))), QStringLiteral("true"));
    EXPECT_EQ(await(reopened.read(QStringLiteral("subscriptions"))),
              QStringLiteral("[{\"id\":\"ж\"}]"));
    EXPECT_EQ(await(reopened.read(QStringLiteral("session"))), std::nullopt);
    // No temporary file is left beside it.
    EXPECT_EQ(QDir(dir.path() + QStringLiteral("/nested")).entryList(QDir::Files).size(), 1);
}

TEST(FileSecureStore, DamagedFileIsSetAsideNotOverwritten) {
    QTemporaryDir dir;
    const QString path = dir.path() + QStringLiteral("/secure-store.json");
    {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("{\"kill\": \"tr");
    }
    FileSecureStore store(path);
    EXPECT_EQ(await(store.read(QStringLiteral("kill"))), std::nullopt);
    await(store.write(QStringLiteral("kill"), QStringLiteral("false")));
    QFile aside(path + QStringLiteral(".damaged"));
    ASSERT_TRUE(aside.open(QIODevice::ReadOnly));
    EXPECT_EQ(aside.readAll(), QByteArray("{\"kill\": \"tr"));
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
    EXPECT_EQ(await(store.read(QStringLiteral("kill"))), std::nullopt);
}

// A writer killed at any moment leaves either the old file or the new one, never a mix.
TEST(AtomicFile, KilledWriterNeverLeavesATornFile) {
    QTemporaryDir dir;
    const std::string path = (dir.path() + QStringLiteral("/store.json")).toStdString();
    const std::string first(1 << 20, 'a');
    const std::string second(1 << 20, 'b');
    writeFileAtomically(path, first, 0600);

    for (int round = 0; round < 5; ++round) {
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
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
        const std::string content = readAll(path);
        EXPECT_TRUE(content == first || content == second)
            << "round " << round << ": " << content.size() << " bytes";
        EXPECT_EQ(modeOf(QString::fromStdString(path)), 0600u);
    }
}

} // namespace
} // namespace lumivane::platform
