#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QThread>

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>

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

// How often the thread `thread` of this process has slept of its own accord.
long long sleepsOf(pid_t thread)
{
    QFile status(QStringLiteral("/proc/self/task/%1/status").arg(thread));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("voluntary_ctxt_switches:"))
            return line.mid(line.indexOf(':') + 1).trimmed().toLongLong();
    return 0;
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

namespace {

// A FAT stick whose file-system process is stopped for the test, and runs again when the test
// ends, however it ends.
class MediaWorkOnAStoppedStick : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!stick.whyNot().isEmpty())
            GTEST_SKIP() << "No FAT file system to write on: " << stick.whyNot().toStdString();
        daemon = stick.daemon();
        ASSERT_GT(daemon, 0);
        ASSERT_TRUE(FatMount::stop(daemon));
    }
    void TearDown() override
    {
        if (daemon > 0)
            ::kill(daemon, SIGCONT);
    }

    FatMount stick;
    pid_t daemon = 0;
};

// Writes onto a stick that stopped answering, more of them than a medium runs at once, hold
// up no write elsewhere; once the stick answers, every one of them is written.
TEST_F(MediaWorkOnAStoppedStick, AStoppedStickHoldsUpOnlyItsOwnTasks)
{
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

// A test program that ends waits for a task that still runs (here one held on a lock, let go
// only after the wait has looked at it several times) and no longer than that for a write
// asleep on a stick that stopped answering.
TEST_F(MediaWorkOnAStoppedStick, AnEndingWaitsForRunningTasksButNotForASilentMedium)
{
    auto onStick = std::make_shared<std::atomic<int>>(0);
    startWrite(stick.filePath(QStringLiteral("A.txt")), QByteArrayLiteral("stick"), onStick);

    struct Held {
        std::mutex mutex;
        std::condition_variable changed;
        bool released = false;
        std::atomic<bool> done = false;
    };
    auto held = std::make_shared<Held>();
    QTemporaryDir disk;
    MediaWork::start(disk.path(), [held] {
        std::unique_lock lock(held->mutex);
        held->changed.wait(lock, [&] { return held->released; });
        held->done = true;
    });
    const auto waiting = pid_t(::syscall(SYS_gettid));
    const long long sleptBefore = sleepsOf(waiting);
    std::atomic<bool> waitEnded = false;
    std::thread releaser([&] {
        // The waiting thread sleeps between its looks: a few of them pass before the release.
        while (!waitEnded && sleepsOf(waiting) < sleptBefore + 6)
            std::this_thread::yield();
        const std::lock_guard lock(held->mutex);
        held->released = true;
        held->changed.notify_all();
    });
    const MediaWork::Waited waited = MediaWork::waitUnlessSilent(TestWaiting::generousMS);
    const bool doneWhenTheWaitEnded = held->done;
    waitEnded = true;
    releaser.join();
    EXPECT_EQ(waited, MediaWork::Waited::silentMedium);
    EXPECT_TRUE(doneWhenTheWaitEnded);
    EXPECT_EQ(*onStick, 0);

    ASSERT_EQ(::kill(daemon, SIGCONT), 0);
    EXPECT_EQ(MediaWork::waitUnlessSilent(TestWaiting::generousMS), MediaWork::Waited::finished);
    EXPECT_EQ(*onStick, 1);
}

} // namespace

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
