#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <optional>

#include <unistd.h>

#include "Platform/Files/FolderLock.h"
#include "Support/LockHolder.h"

namespace folder_lock_tests {

const QString kName = QStringLiteral(".lock");

// Whether another process can take the lock this moment (flock(1) without waiting).
std::optional<bool> othersCanLock(const QString& path)
{
    const QString tool = QStandardPaths::findExecutable(QStringLiteral("flock"));
    if (tool.isEmpty())
        return std::nullopt;
    return QProcess::execute(tool, {QStringLiteral("--nonblock"), path, QStringLiteral("true")}) == 0;
}

// The lock is held by one process at a time: its own acquires share it, another process
// cannot take it until the last of them is gone, and a holder that is killed leaves it free.
TEST(FolderLock, OneProcessAtATimeAndAKilledHolderLeavesItFree)
{
    QTemporaryDir folder;
    const QString path = QDir(folder.path()).filePath(kName);
    if (!othersCanLock(path))
        GTEST_SKIP() << "flock(1) is not installed";
    {
        const FolderLock first = FolderLock::acquire(folder.path(), kName);
        ASSERT_EQ(first.state(), FolderLock::State::held) << first.errorCode();
        {
            const FolderLock second = FolderLock::acquire(folder.path(), kName);
            EXPECT_EQ(second.state(), FolderLock::State::held);
        }
        EXPECT_EQ(othersCanLock(path), false) << "the lock went with the second of two holders";
        const FolderLock copy = first;
        EXPECT_TRUE(copy.isHeld());
    }
    EXPECT_EQ(othersCanLock(path), true) << "the last holder kept the lock";

    LockHolder holder;
    QString why;
    ASSERT_TRUE(holder.start(folder.path(), kName, &why)) << why.toStdString();
    const FolderLock refused = FolderLock::acquire(folder.path(), kName);
    EXPECT_EQ(refused.state(), FolderLock::State::heldElsewhere);
    EXPECT_FALSE(refused.isHeld());
    holder.kill();
    EXPECT_EQ(FolderLock::acquire(folder.path(), kName).state(), FolderLock::State::held);
}

// Only a regular file is locked: a link at the name is never followed (nothing is created
// or locked where it points) and a folder there is refused.
TEST(FolderLock, OnlyARegularFileAtTheNameIsLocked)
{
    enum class Entry { linkToAFile, danglingLink, folder };
    for (const Entry entry : {Entry::linkToAFile, Entry::danglingLink, Entry::folder}) {
        SCOPED_TRACE(int(entry));
        QTemporaryDir folder, outside;
        const QString path = QDir(folder.path()).filePath(kName);
        const QString target = QDir(outside.path()).filePath(QStringLiteral("target"));
        if (entry == Entry::linkToAFile) {
            QFile file(target);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            file.write("kept");
        }
        if (entry == Entry::folder)
            ASSERT_TRUE(QDir().mkdir(path));
        else
            ASSERT_EQ(::symlink(QFile::encodeName(target).constData(), QFile::encodeName(path).constData()), 0);

        const FolderLock lock = FolderLock::acquire(folder.path(), kName);
        EXPECT_EQ(lock.state(), FolderLock::State::failed);
        EXPECT_NE(lock.errorCode(), 0);
        if (entry == Entry::linkToAFile) {
            QFile file(target);
            ASSERT_TRUE(file.open(QIODevice::ReadOnly));
            EXPECT_EQ(file.readAll(), QByteArray("kept"));
            EXPECT_EQ(othersCanLock(target).value_or(true), true);
        }
        if (entry == Entry::danglingLink) {
            EXPECT_FALSE(QFile::exists(target)) << "a file was made where the link points";
        }
    }
}

} // namespace folder_lock_tests
