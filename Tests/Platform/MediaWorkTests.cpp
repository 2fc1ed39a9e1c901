#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QThread>

#include <atomic>
#include <memory>

#include <signal.h>

#include "Platform/Threads/MediaWork.h"
#include "Support/FatMount.h"
#include "Support/Waiting.h"

namespace media_work_tests {

namespace {

// Writes `bytes` to `path` as a task of its medium; `written` counts the writes that ended.
void startWrite(const QString& path, const QByteArray& bytes, const std::shared_ptr<std::atomic<int>>& written)
{
    MediaWork::start(path, [path, bytes, written] {
        QFile file(path);
        if (file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size())
            ++*written;
    });
}

} // namespace

// Which medium a path lies on is read from the mount table, never from the medium: names on
// one mount share a medium, whether they exist yet or not, and a mount inside another is a
// medium of its own.
TEST(MediaWork, APathLiesOnTheMediumOfItsNearestMount)
{
    FatMount stick;
    if (!stick.whyNot().isEmpty())
        GTEST_SKIP() << "No FAT file system to look at: " << stick.whyNot().toStdString();
    QTemporaryDir disk;
    const QString stickMedium = MediaWork::mediumOf(stick.path());
    const QString diskMedium = MediaWork::mediumOf(disk.path());
    ASSERT_FALSE(stickMedium.isEmpty());
    ASSERT_FALSE(diskMedium.isEmpty());
    EXPECT_NE(stickMedium, diskMedium);
    const struct Case {
        const char* what;
        QString path;
        QString medium;
    } cases[] = {
        {"a file to be made on the stick", stick.filePath(QStringLiteral("X.corvelloproject")), stickMedium},
        {"a folder to be made on the stick, unclean", stick.path() + QStringLiteral("//A/./B.corvelloexport"), stickMedium},
        {"the folder the stick is mounted on, from a neighbour", stick.path() + QStringLiteral("/../stick"), stickMedium},
        {"a neighbour of the mount point", stick.path() + QStringLiteral("-other/X.corvelloproject"),
         MediaWork::mediumOf(QDir(stick.path()).filePath(QStringLiteral("..")))},
        {"a file to be made on the disk", QDir(disk.path()).filePath(QStringLiteral("B.corvelloproject")), diskMedium},
    };
    for (const Case& c : cases)
        EXPECT_EQ(MediaWork::mediumOf(c.path), c.medium) << c.what;
}

// Writes onto a stick that stopped answering, more of them than a medium runs at once, hold
// up no write elsewhere; once the stick answers, every one of them is written.
TEST(MediaWork, AStoppedStickHoldsUpOnlyItsOwnTasks)
{
    FatMount stick;
    if (!stick.whyNot().isEmpty())
        GTEST_SKIP() << "No FAT file system to write on: " << stick.whyNot().toStdString();
    const pid_t daemon = stick.daemon();
    ASSERT_GT(daemon, 0);
    const FatMount::Resume resume{daemon};
    ASSERT_TRUE(FatMount::stop(daemon));

    const int stalled = MediaWork::threadsPerMedium + 2;
    auto onStick = std::make_shared<std::atomic<int>>(0);
    for (int i = 0; i < stalled; ++i)
        startWrite(stick.filePath(QStringLiteral("A%1.txt").arg(i + 1)), QByteArrayLiteral("stick"), onStick);
    QTemporaryDir disk;
    auto onDisk = std::make_shared<std::atomic<int>>(0);
    const QString elsewhere = QDir(disk.path()).filePath(QStringLiteral("B.txt"));
    startWrite(elsewhere, QByteArrayLiteral("disk"), onDisk);
    ASSERT_TRUE(TestWaiting::runEventsUntil([&] { return *onDisk == 1; }, TestWaiting::generousMS))
        << "the write elsewhere waited for the stick";
    EXPECT_EQ(*onStick, 0);
    EXPECT_GE(MediaWork::pending(), stalled);

    ASSERT_EQ(::kill(daemon, SIGCONT), 0);
    ASSERT_TRUE(MediaWork::waitForDone(TestWaiting::generousMS));
    EXPECT_EQ(*onStick, stalled);
    for (int i = 0; i < stalled; ++i) {
        QFile file(stick.filePath(QStringLiteral("A%1.txt").arg(i + 1)));
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        EXPECT_EQ(file.readAll(), QByteArrayLiteral("stick"));
    }
}

// A task's report reaches the main thread through its event loop, not the task's thread.
TEST(MediaWork, ReportsArriveOnTheMainThread)
{
    QTemporaryDir disk;
    const Qt::HANDLE mainThread = QThread::currentThreadId();
    bool arrived = false;
    Qt::HANDLE reportedOn = nullptr;
    MediaWork::start(disk.path(), [&] {
        MediaWork::report([&] {
            reportedOn = QThread::currentThreadId();
            arrived = true;
        });
    });
    ASSERT_TRUE(TestWaiting::runEventsUntil([&] { return arrived; }, TestWaiting::generousMS));
    EXPECT_EQ(reportedOn, mainThread);
}

} // namespace media_work_tests
