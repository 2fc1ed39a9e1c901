#include <gtest/gtest.h>

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QMap>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include "App/RecoveryStore.h"
#include "Document/ProjectFile.h"
#include "StoreTestSupport.h"
#include "Support/LockHolder.h"
#include "Support/ThrownMessage.h"
#include "Support/FolderContents.h"
#include "Support/RecoverySessions.h"
#include "Support/ModeAndLockStandIn.h"

#include <unistd.h>

namespace recovery_ownership_tests {

// Whether another process can take the folder's lock this moment.
bool othersCanLock(const QString& folder)
{
    const QString tool = QStandardPaths::findExecutable(QStringLiteral("flock"));
    return QProcess::execute(tool, {QStringLiteral("--nonblock"), QDir(folder).filePath(RecoveryStore::lockFileName),
                                    QStringLiteral("true")})
           == 0;
}

// While another process owns the recovery folder (a second copy's view of the first, or a
// copy on another machine that shares the home folder), no operation reads, writes, moves
// or removes anything in it: each says whose the folder is. Once that process is gone, the
// next store takes the folder over and its session is restored as it was left.
TEST(RecoveryOwnership, AFolderAnotherProcessOwnsIsLeftUntouched)
{
    QTemporaryDir folder;
    {
        RecoveryStore first(folder.path());
        first.saveSynchronously(unsavedSessionNamed(QStringLiteral("Untitled 3"), 4));
        first.saveSynchronously(unsavedSessionNamed(QStringLiteral("Untitled 3"), 5));
        first.saveRecents({{QStringLiteral("/work/a.corvelloproject"), QStringLiteral("A"), Timestamp{1}, std::nullopt,
                            std::nullopt}});
        EXPECT_FALSE(othersCanLock(folder.path())) << "a store that wrote let its folder go";
    }
    EXPECT_TRUE(othersCanLock(folder.path())) << "a store that is gone kept its folder";
    // A write of the other process under way: the owner's temporary file, which a load by
    // the owner of the folder would take for an abandoned one and remove.
    QFile pending(QDir(folder.path()).filePath(QStringLiteral(".corvello-0123456789abcdef.tmp")));
    ASSERT_TRUE(pending.open(QIODevice::WriteOnly));
    pending.write("half");
    pending.close();

    LockHolder holder;
    QString why;
    if (!holder.start(folder.path(), RecoveryStore::lockFileName, &why))
        GTEST_SKIP() << why.toStdString();
    const QMap<QString, QByteArray> before = contentsOf(folder.path());
    const QString owned = RecoveryStore::ownedElsewhereMessage(folder.path());
    EXPECT_TRUE(owned.contains(folder.path())) << owned.toStdString();
    {
        RecoveryStore second(folder.path());
        EXPECT_EQ(thrownMessage([&] { second.load(); }), owned);
        EXPECT_EQ(thrownMessage([&] { second.saveSynchronously(unsavedSessionNamed(QStringLiteral("Other"), 9)); }), owned);
        EXPECT_EQ(thrownMessage([&] { second.archiveUnreadableSession(); }), owned);
        EXPECT_EQ(thrownMessage([&] { second.saveRecents({}); }), owned);
        EXPECT_TRUE(second.loadRecents().isEmpty());

        // The store built on it restores nothing and writes nothing, and says why.
        QSettings().clear();
        auto clock = std::make_shared<ManualClock>();
        VantorStore store(folder.path(), VantorStore::defaultProjectReader(), clock);
        EXPECT_TRUE(store.recoveryBlocked());
        EXPECT_EQ(store.recoveryError().value_or(QString()), QStringLiteral("Recovery files were kept unchanged: ") + owned);
        ASSERT_EQ(store.documents().size(), 1);
        EXPECT_EQ(store.documents().first()->name(), QStringLiteral("BREVANT Badge"));
        store.newDocument();
        clock->advance(10 * VantorStore::autosaveDelayMS);
        EXPECT_FALSE(store.flushRecovery());
        store.restartRecoveryKeepingOldFiles();
        EXPECT_EQ(store.recoveryError().value_or(QString()), QStringLiteral("Could not archive old recovery files: ") + owned);
    }
    EXPECT_EQ(contentsOf(folder.path()), before);

    holder.kill();
    RecoveryStore next(folder.path());
    const RecoveryStore::Loaded loaded = next.load();
    ASSERT_TRUE(loaded.session);
    EXPECT_EQ(loaded.session->sequence, 5);
    EXPECT_EQ(ProjectFile::decode(loaded.session->documents.first().projectData).name, QStringLiteral("Untitled 3"));
    EXPECT_EQ(next.loadRecents().size(), 1);
    QSettings().clear();
}

// Refuses flock on every thread (the store's worker too) for as long as it lives, as a file
// system without locks does.
struct LocksRefused {
    LocksRefused() { ModeAndLockStandIn::everyThreadLockError = ENOLCK; }
    ~LocksRefused() { ModeAndLockStandIn::everyThreadLockError = 0; }
    LocksRefused(const LocksRefused&) = delete;
    LocksRefused& operator=(const LocksRefused&) = delete;
};

QByteArray bytesOf(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("(missing)");
}

// Where the file system keeps no locks, a store owns the folder through an owner file and
// lets it go when it ends. An owner file that names a copy on another computer, whose end
// cannot be seen from here, keeps the folder exactly as it is: every operation says whose it
// is and how to free it, and the store built on it restores and writes nothing. Let go on that
// computer, the folder is taken over and its session restored.
TEST(RecoveryOwnership, WithoutLocksAFolderClaimedFromAnotherComputerIsLeftUntouched)
{
    const LocksRefused refused;
    QTemporaryDir folder;
    const auto ownerFile = [&](int generation) {
        return QDir(folder.path()).filePath(RecoveryStore::lockFileName + QStringLiteral(".owner-%1").arg(generation));
    };
    {
        RecoveryStore first(folder.path());
        first.saveSynchronously(unsavedSessionNamed(QStringLiteral("Untitled 3"), 5));
        const std::optional<FolderLock::Process> owner = FolderLock::Process::decode(bytesOf(ownerFile(1)));
        ASSERT_TRUE(owner);
        EXPECT_EQ(owner->pid, qint64(::getpid()));
    }
    EXPECT_EQ(bytesOf(ownerFile(1)), QByteArray("released\n"));

    FolderLock::Process elsewhere = FolderLock::Process::current();
    elsewhere.host = "embroidery-2";
    elsewhere.machine = "0123456789abcdef0123456789abcdef";
    {
        QFile claim(ownerFile(2));
        ASSERT_TRUE(claim.open(QIODevice::WriteOnly));
        claim.write(elsewhere.encoded());
    }
    const QMap<QString, QByteArray> before = contentsOf(folder.path());
    {
        RecoveryStore second(folder.path());
        const QString undecided = thrownMessage([&] { second.load(); });
        EXPECT_TRUE(undecided.startsWith(QStringLiteral("The recovery folder \u201C%1\u201D is claimed by a copy of Tavolin "
                                                        "Vantor on \u201Cembroidery-2\u201D")
                                             .arg(folder.path())))
            << undecided.toStdString();
        EXPECT_TRUE(undecided.contains(ownerFile(2))) << undecided.toStdString();
        EXPECT_EQ(thrownMessage([&] { second.saveSynchronously(unsavedSessionNamed(QStringLiteral("Other"), 9)); }), undecided);
        EXPECT_EQ(thrownMessage([&] { second.saveRecents({}); }), undecided);

        QSettings().clear();
        auto clock = std::make_shared<ManualClock>();
        VantorStore store(folder.path(), VantorStore::defaultProjectReader(), clock);
        EXPECT_TRUE(store.recoveryBlocked());
        EXPECT_EQ(store.recoveryError().value_or(QString()), QStringLiteral("Recovery files were kept unchanged: ") + undecided);
        store.newDocument();
        clock->advance(10 * VantorStore::autosaveDelayMS);
        EXPECT_FALSE(store.flushRecovery());
    }
    EXPECT_EQ(contentsOf(folder.path()), before);

    {
        QFile claim(ownerFile(2));
        ASSERT_TRUE(claim.open(QIODevice::WriteOnly | QIODevice::Truncate));
        claim.write("released\n");
    }
    RecoveryStore next(folder.path());
    const RecoveryStore::Loaded loaded = next.load();
    ASSERT_TRUE(loaded.session);
    EXPECT_EQ(loaded.session->sequence, 5);
    EXPECT_TRUE(QFile::exists(ownerFile(3)));
    QSettings().clear();
}

} // namespace recovery_ownership_tests
