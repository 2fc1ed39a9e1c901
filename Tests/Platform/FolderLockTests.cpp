#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <optional>

#include <sys/stat.h>
#include <unistd.h>
#include <utime.h>

#include "Platform/Files/FolderLock.h"
#include "Support/FolderContents.h"
#include "Support/LockHolder.h"
#include "Support/ModeAndLockStandIn.h"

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

// MARK: where the file system keeps no locks

QString ownerFile(const QString& folder, int generation)
{
    return QDir(folder).filePath(kName + QStringLiteral(".owner-") + QString::number(generation));
}

QByteArray readAll(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("(missing)");
}

// Where flock is refused, the owner file decides: a process that runs on this computer, one
// on another computer (whose end cannot be seen from here), or one still writing its file
// keeps the folder, and the folder is left exactly as it is; a process that let it go, has
// ended, whose number another process now has, or that ran before the computer restarted,
// or a file left unwritten long ago, gives it up to a new owner file of the next generation.
TEST(FolderLock, WhereLocksAreRefusedTheOwnerFileDecides)
{
    const ModeAndLockStandIn::Scope refused(0, ENOLCK);
    QProcess running;
    running.start(QStringLiteral("sleep"), {QStringLiteral("600")});
    ASSERT_TRUE(running.waitForStarted());
    QProcess ended;
    ended.start(QStringLiteral("true"), {});
    ASSERT_TRUE(ended.waitForStarted());
    const qint64 endedPid = ended.processId();
    ASSERT_TRUE(ended.waitForFinished());
    const FolderLock::Process self = FolderLock::Process::current();
    ASSERT_FALSE(self.machine.isEmpty());
    ASSERT_GT(self.started, 0u);
    const auto process = [&](qint64 pid, quint64 started) {
        FolderLock::Process p = self;
        p.pid = pid;
        p.started = started;
        return p.encoded();
    };
    // `running` as an owner file names it: its start as the system counts it.
    FolderLock::Process runningProcess = self;
    runningProcess.pid = running.processId();
    {
        QFile stat(QStringLiteral("/proc/%1/stat").arg(running.processId()));
        ASSERT_TRUE(stat.open(QIODevice::ReadOnly));
        const QByteArray text = stat.readAll();
        runningProcess.started = text.mid(text.lastIndexOf(')') + 2).split(' ').value(19).toULongLong();
    }
    FolderLock::Process elsewhere = self;
    elsewhere.host = "embroidery-2";
    elsewhere.machine = "0123456789abcdef0123456789abcdef";
    FolderLock::Process earlierBoot = self;
    earlierBoot.boot = "00000000-0000-0000-0000-000000000000";

    enum class Expect { held, heldElsewhere, undecided };
    const struct Case {
        const char* what;
        QByteArray owner; // the content of generation 3, beside a stale generation 2
        int ageSeconds;
        Expect expect;
    } cases[] = {
        {"a process running here", runningProcess.encoded(), 0, Expect::heldElsewhere},
        {"a process on another computer", elsewhere.encoded(), 0, Expect::undecided},
        {"a file being written", QByteArray(), 0, Expect::heldElsewhere},
        {"a file cut short while it was written", runningProcess.encoded().left(20), 5, Expect::heldElsewhere},
        {"a process that let it go", QByteArrayLiteral("released\n"), 0, Expect::held},
        {"a process that ended", process(endedPid, 1), 0, Expect::held},
        {"a number another process has now", process(self.pid, self.started + 1), 0, Expect::held},
        {"this process, which no longer holds it", self.encoded(), 0, Expect::held},
        {"a process before the computer restarted", earlierBoot.encoded(), 0, Expect::held},
        {"a file left unwritten long ago", QByteArray(), FolderLock::unwrittenOwnerFileSeconds + 60, Expect::held},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QTemporaryDir folder;
        QFile(QDir(folder.path()).filePath(kName)).open(QIODevice::WriteOnly); // the lock file, as any acquire makes it
        for (const auto& [generation, bytes] : {std::pair{2, process(endedPid, 1)}, std::pair{3, c.owner}}) {
            QFile file(ownerFile(folder.path(), generation));
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            file.write(bytes);
        }
        if (c.ageSeconds > 0) {
            const time_t then = ::time(nullptr) - c.ageSeconds;
            const utimbuf times{then, then};
            ASSERT_EQ(::utime(QFile::encodeName(ownerFile(folder.path(), 3)).constData(), &times), 0);
        }
        const QMap<QString, QByteArray> before = contentsOf(folder.path());
        {
            const FolderLock lock = FolderLock::acquire(folder.path(), kName);
            switch (c.expect) {
            case Expect::held:
                ASSERT_EQ(lock.state(), FolderLock::State::held);
                EXPECT_EQ(lock.ownerFile(), ownerFile(folder.path(), 4));
                EXPECT_EQ(FolderLock::Process::decode(readAll(ownerFile(folder.path(), 4)))->pid, self.pid);
                EXPECT_FALSE(QFile::exists(ownerFile(folder.path(), 3))) << "an older owner file stayed";
                EXPECT_FALSE(QFile::exists(ownerFile(folder.path(), 2))) << "an older owner file stayed";
                // The process's other acquires share it.
                EXPECT_TRUE(FolderLock::acquire(folder.path(), kName).isHeld());
                break;
            case Expect::heldElsewhere:
            case Expect::undecided:
                EXPECT_EQ(lock.state(),
                          c.expect == Expect::undecided ? FolderLock::State::undecided : FolderLock::State::heldElsewhere);
                EXPECT_EQ(lock.ownerFile(), ownerFile(folder.path(), 3));
                if (c.owner == elsewhere.encoded()) {
                    ASSERT_TRUE(lock.holder());
                    EXPECT_EQ(lock.holder()->host, QByteArray("embroidery-2"));
                }
                if (c.owner == runningProcess.encoded()) {
                    ASSERT_TRUE(lock.holder());
                    EXPECT_EQ(lock.holder()->pid, running.processId());
                }
                EXPECT_EQ(contentsOf(folder.path()), before);
                break;
            }
        }
        if (c.expect == Expect::held) {
            // Let go, the file says so, and the next owner makes the next generation.
            EXPECT_EQ(readAll(ownerFile(folder.path(), 4)), QByteArray("released\n"));
            const FolderLock next = FolderLock::acquire(folder.path(), kName);
            EXPECT_TRUE(next.isHeld());
            EXPECT_EQ(next.ownerFile(), ownerFile(folder.path(), 5));
        }
    }
    running.kill();
    running.waitForFinished();
}

// With no owner file at all the first acquire owns the folder through generation 1; a record
// read back is the process it was written for, and a cut-short or foreign one reads as none.
TEST(FolderLock, OwnerRecordsReadBackAndDamagedOnesReadAsNone)
{
    const ModeAndLockStandIn::Scope refused(0, EOPNOTSUPP);
    QTemporaryDir folder;
    {
        const FolderLock lock = FolderLock::acquire(folder.path(), kName);
        ASSERT_TRUE(lock.isHeld());
        EXPECT_EQ(lock.ownerFile(), ownerFile(folder.path(), 1));
    }
    const FolderLock::Process self = FolderLock::Process::current();
    const std::optional<FolderLock::Process> read = FolderLock::Process::decode(self.encoded() + "socket=/run/x\n");
    ASSERT_TRUE(read);
    EXPECT_EQ(read->host, self.host);
    EXPECT_EQ(read->machine, self.machine);
    EXPECT_EQ(read->boot, self.boot);
    EXPECT_EQ(read->pid, self.pid);
    EXPECT_EQ(read->started, self.started);
    EXPECT_EQ(read->isRunning(), true);
    EXPECT_EQ(FolderLock::Process::field(self.encoded() + "socket=/run/x\n", "socket"), QByteArray("/run/x"));
    for (const QByteArray& damaged : {self.encoded().chopped(1), QByteArray("released\n"), QByteArray("pid=12\n"),
                                      QByteArray(self.encoded()).replace("pid=", "pid=-"), QByteArray()})
        EXPECT_FALSE(FolderLock::Process::decode(damaged)) << damaged.toStdString();
}

} // namespace folder_lock_tests
