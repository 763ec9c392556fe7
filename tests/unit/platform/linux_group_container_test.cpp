/*
 * Checks LinuxGroupContainer, which keeps named files in one folder per group under a data root.
 * The tests cover private files written whatever the umask, and refusal of a folder others can
 * enter. They also cover refusal of names that could leave the folder, and of links or folders
 * found where a file should be. Each test gets a fresh temporary root through the fixture.
 */
#include "platform/linux/linux_group_container.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <sys/stat.h>
#include <unistd.h>

namespace lumivane::platform {
namespace {

const QString group = QStringLiteral("JDMRVKTNPA.online.lumivane.direct");

// lstat reports a link's own mode rather than its target's, and a failed call fails the test
// instead of returning a silent 0.
mode_t modeOf(const QString& path) {
    struct stat info {};
    EXPECT_EQ(::lstat(QFile::encodeName(path).constData(), &info), 0) << path.toStdString();
    return info.st_mode & 07777;
}

// Restores the process's umask when the test ends.
struct Umask {
    // umask returns the mask it replaced; the destructor puts that mask back.
    explicit Umask(mode_t mask) : previous(::umask(mask)) {}
    ~Umask() { ::umask(previous); }
    mode_t previous;
};

class GroupContainerFiles : public ::testing::Test {
protected:
    // Declared before container_, so the root exists when the container is built from a path
    // inside it.
    QTemporaryDir root_;
    // The data folder itself may not exist yet.
    LinuxGroupContainer container_{root_.filePath(QStringLiteral("share"))};
};

TEST_F(GroupContainerFiles, WritesPrivateFilesInAPrivateFolderWhateverTheUmask) {
    const Umask open(0);
    // A file that was never written reads as empty, not as an error.
    EXPECT_FALSE(container_.read(group, QStringLiteral("receipt.json")));
    container_.write(group, QStringLiteral("receipt.json"), "{\"a\":1}");

    const QString folder = container_.folder(group);
    EXPECT_EQ(folder, root_.filePath(QStringLiteral("share/") + group));
    // The umask is 0 here, so both modes can only come from the container.
    EXPECT_EQ(modeOf(folder), 0700u);
    EXPECT_EQ(modeOf(folder + QStringLiteral("/receipt.json")), 0600u);
    EXPECT_EQ(container_.read(group, QStringLiteral("receipt.json")), QByteArray("{\"a\":1}"));

    // Replaced as a whole; no temporary file stays behind.
    container_.write(group, QStringLiteral("receipt.json"), "{}");
    EXPECT_EQ(container_.read(group, QStringLiteral("receipt.json")), QByteArray("{}"));
    // Hidden entries are listed too, so a leftover temporary file whose name starts with a dot
    // would show up.
    EXPECT_EQ(QDir(folder).entryList(QDir::Files | QDir::Hidden),
              QStringList{QStringLiteral("receipt.json")});

    container_.remove(group, QStringLiteral("receipt.json"));
    EXPECT_FALSE(container_.read(group, QStringLiteral("receipt.json")));
    // Removing what is not there is no failure.
    container_.remove(group, QStringLiteral("receipt.json"));
}

TEST_F(GroupContainerFiles, FolderOthersCouldEnterIsNotUsed) {
    ASSERT_TRUE(QDir().mkpath(container_.folder(group)));
    // The test makes the folder itself with mode 0755, so group and others can enter it before the
    // container is used.
    ASSERT_EQ(::chmod(QFile::encodeName(container_.folder(group)).constData(), 0755), 0);
    try {
        container_.write(group, QStringLiteral("receipt.json"), "{}");
        ADD_FAILURE() << "wrote into a folder others can read";
    } catch (const GroupContainerError& e) {
        // The refusal is reported with the unavailable kind.
        EXPECT_EQ(e.kind, GroupContainerError::Kind::unavailable);
    }
    // Left as it was: it may not be ours to change.
    EXPECT_EQ(modeOf(container_.folder(group)), 0755u);
    EXPECT_FALSE(QFile::exists(container_.folder(group) + QStringLiteral("/receipt.json")));
}

TEST_F(GroupContainerFiles, NamesThatLeaveTheFolderAreRefused) {
    // Each name is tried both as a file name and as a group name: empty, a parent step, a slash,
    // and a parent step followed by a file all throw.
    for (const QString& name : {QString(), QStringLiteral(".."), QStringLiteral("a/b"),
                                QStringLiteral("../receipt.json")}) {
        SCOPED_TRACE(name.toStdString());
        EXPECT_THROW(container_.write(group, name, "{}"), GroupContainerError);
        EXPECT_THROW(container_.write(name, QStringLiteral("receipt.json"), "{}"),
                     GroupContainerError);
    }
}

TEST_F(GroupContainerFiles, LinksAndFoldersInPlaceOfTheFileAreNotRead) {
    container_.write(group, QStringLiteral("secret"), "token");
    const QString folder = container_.folder(group);
    ASSERT_TRUE(
        QFile::link(folder + QStringLiteral("/secret"), folder + QStringLiteral("/receipt.json")));
    EXPECT_THROW(container_.read(group, QStringLiteral("receipt.json")), GroupContainerError);
    // A folder under a file's name is refused as well, instead of being read as empty or missing.
    ASSERT_TRUE(QDir().mkdir(folder + QStringLiteral("/other.json")));
    EXPECT_THROW(container_.read(group, QStringLiteral("other.json")), GroupContainerError);
}

} // namespace
} // namespace lumivane::platform
