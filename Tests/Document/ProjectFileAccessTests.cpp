#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <chrono>
#include <future>
#include <thread>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/fsuid.h>
#include <sys/stat.h>
#include <unistd.h>

#include "Document/ProjectFileAccess.h"
#include "Document/ProjectHistory.h"
#include "Model/VantorError.h"
#include "Support/FsyncStandIn.h"
#include "Support/ThrownMessage.h"

using namespace std::chrono_literals;

namespace {

using FsyncStandIn::folderSyncError;

// The three texts are compared whole, so a change of wording in the code under test must be
// repeated here.
const QString kTooLarge = QStringLiteral("This file exceeds the 128 MB import limit.");
const QString kNotSafe = QStringLiteral("The file could not be read safely.");
const QString kChanged = QStringLiteral("This project changed on disk after you opened it. Use Save As to keep your edits "
                                        "without overwriting the other version.");

class ProjectFileAccessTest : public ::testing::Test {
protected:
    // Each test gets its own fixture object and so its own empty folder, which is deleted with its
    // contents when the test ends. Tests can therefore reuse names and compare the full folder
    // listing.
    QTemporaryDir dir;
    QString path(const char* name) const { return dir.filePath(QString::fromLatin1(name)); }

    // A failed ASSERT leaves only this helper, not the calling test. The file is closed, and so
    // flushed, before the function returns.
    static void put(const QString& file, const QByteArray& bytes)
    {
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        ASSERT_EQ(f.write(bytes), bytes.size());
    }
    static QByteArray contents(const QString& file)
    {
        // EXPECT is used because ASSERT cannot be used in a function that returns a value; after a
        // failed open the result is empty.
        QFile f(file);
        EXPECT_TRUE(f.open(QIODevice::ReadOnly));
        return f.readAll();
    }
    // A file of `size` bytes that occupies no disk space.
    static void sparse(const QString& file, off_t size)
    {
        const int fd = ::open(QFile::encodeName(file).constData(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        ASSERT_GE(fd, 0);
        // Extending an empty file leaves a hole that reads as zero bytes, so files around the 128
        // MB limit are made quickly.
        ASSERT_EQ(::ftruncate(fd, size), 0);
        ::close(fd);
    }
    // Hidden entries are included because the temporary files of a save start with a dot and would
    // otherwise go unnoticed.
    QStringList entries() const { return QDir(dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot); }
    static mode_t permissions(const QString& file)
    {
        struct stat st {};
        EXPECT_EQ(::stat(QFile::encodeName(file).constData(), &st), 0);
        // The mask drops the file type and keeps the permission, set-id and sticky bits: 0100640
        // becomes 0640.
        return st.st_mode & 07777;
    }
};

TEST_F(ProjectFileAccessTest, ReadsWholeFilesUpToTheCap)
{
    put(path("empty"), QByteArray());
    EXPECT_EQ(ProjectFileAccess::read(path("empty")), QByteArray());

    const QByteArray text("{\"name\":\"x\"}");
    put(path("small"), text);
    EXPECT_EQ(ProjectFileAccess::read(path("small")), text);

    // The cap is inclusive. 128 * 1024 * 1024 is 134217728, so a file of this size is read whole
    // and one more byte is refused.
    sparse(path("limit"), 134217728);
    const QByteArray whole = ProjectFileAccess::read(path("limit"));
    EXPECT_EQ(whole.size(), 134217728);

    sparse(path("over"), 134217729);
    EXPECT_EQ(thrownMessage([&] { ProjectFileAccess::read(path("over")); }), kTooLarge);
}

TEST_F(ProjectFileAccessTest, MissingFileGivesTheFileSystemError)
{
    try {
        ProjectFileAccess::read(path("nothing-here"));
        FAIL() << "reading a missing file must fail";
    } catch (const FileSystemError& e) {
        // The system's error code must come through, so that a missing file can be told apart from
        // one that was refused.
        EXPECT_EQ(e.errorCode(), ENOENT);
        EXPECT_NE(e.message(), kNotSafe);
    }
}

TEST_F(ProjectFileAccessTest, RefusesFifosDevicesAndFoldersAtOnce)
{
    // Opening a FIFO for reading normally blocks until a writer appears. The read therefore runs
    // on its own thread with a time limit, so that a regression gives a failure instead of a hang.
    ASSERT_EQ(::mkfifo(QFile::encodeName(path("pipe")).constData(), 0600), 0);
    auto pending = std::async(std::launch::async, [&] { return thrownMessage([&] { ProjectFileAccess::read(path("pipe")); }); });
    if (pending.wait_for(10s) != std::future_status::ready) {
        // Release the blocked reader so the test ends, then report the hang.
        const int writer = ::open(QFile::encodeName(path("pipe")).constData(), O_WRONLY | O_NONBLOCK);
        if (writer >= 0)
            ::close(writer);
        // The future of std::async waits for its thread when destroyed, so leaving through FAIL
        // with the reader still blocked would hang the test after all.
        pending.wait();
        FAIL() << "reading a FIFO blocked";
    }
    EXPECT_EQ(pending.get(), kNotSafe);

    // This device never reaches an end of file, so a reader that went by content alone would only
    // stop at the cap, with a different message.
    EXPECT_EQ(thrownMessage([] { ProjectFileAccess::read(QStringLiteral("/dev/zero")); }), kNotSafe);
    EXPECT_EQ(thrownMessage([&] { ProjectFileAccess::read(dir.path()); }),
              QStringLiteral("\u201C%1\u201D is a folder, not a file.").arg(QFileInfo(dir.path()).fileName()));
}

TEST_F(ProjectFileAccessTest, WritesNewFilesAtomicallyWithoutLeftovers)
{
    const QByteArray bytes("new project");
    ProjectFileAccess::write(bytes, path("new.corvelloproject"));
    EXPECT_EQ(contents(path("new.corvelloproject")), bytes);
    EXPECT_EQ(entries(), QStringList{"new.corvelloproject"});
    // The mask can only be read by setting it, so it is set to 0 and put back at once. With a mask
    // of 022 the new file must have mode 0644.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    EXPECT_EQ(permissions(path("new.corvelloproject")), 0666 & ~mask);
}

TEST_F(ProjectFileAccessTest, FingerprintGuardsTheOverwrite)
{
    const QString file = path("design.corvelloproject");
    const QByteArray mine("version seen by this system");
    put(file, mine);
    ::chmod(QFile::encodeName(file).constData(), 0640);
    const QString seen = ProjectFingerprint::hash(mine);

    ProjectFileAccess::write(QByteArray("saved once"), file, seen);
    EXPECT_EQ(contents(file), QByteArray("saved once"));
    EXPECT_EQ(permissions(file), mode_t(0640)); // the replaced file's permission bits are kept

    // Edited elsewhere: refused, the other version survives byte for byte.
    const QByteArray theirs("edited by someone else");
    put(file, theirs);
    // These are the hash of contents that have since been replaced, the right hash in upper case,
    // and text that is no hash. The upper-case one shows that fingerprints are compared as exact
    // text.
    const QString staleFingerprints[] = {ProjectFingerprint::hash(QByteArray("saved once")),
                                         ProjectFingerprint::hash(theirs).toUpper(), QStringLiteral("invalid")};
    for (const QString& stale : staleFingerprints) {
        EXPECT_EQ(thrownMessage([&] { ProjectFileAccess::write(QByteArray("mine"), file, stale); }), kChanged) << stale.toStdString();
        EXPECT_EQ(contents(file), theirs);
        // A refused save must also leave no temporary file behind.
        EXPECT_EQ(entries(), QStringList{"design.corvelloproject"});
    }

    // Without a fingerprint (Save As onto it) the file is replaced.
    ProjectFileAccess::write(QByteArray("mine"), file);
    EXPECT_EQ(contents(file), QByteArray("mine"));
}

TEST_F(ProjectFileAccessTest, OversizedDestinationIsOnlyReplacedWithoutFingerprint)
{
    const QString file = path("huge.corvelloproject");
    sparse(file, 134217729);
    // The guarded save has to read the destination to compare it, so the cap applies and its
    // message comes before any report of a changed file. The unguarded save below needs no old
    // contents and succeeds.
    EXPECT_EQ(thrownMessage([&] { ProjectFileAccess::write(QByteArray("x"), file, ProjectFingerprint::hash(QByteArray())); }),
              kTooLarge);
    EXPECT_EQ(QFileInfo(file).size(), 134217729);
    ProjectFileAccess::write(QByteArray("x"), file);
    EXPECT_EQ(contents(file), QByteArray("x"));
}

TEST_F(ProjectFileAccessTest, SavingThroughASymbolicLinkKeepsTheLink)
{
    ASSERT_TRUE(QDir(dir.path()).mkdir("real"));
    const QString target = path("real/design.corvelloproject");
    const QString link = path("link.corvelloproject");
    put(target, QByteArray("target v1"));
    ::chmod(QFile::encodeName(target).constData(), 0604);
    // The link text is relative and is resolved from the folder that holds the link, which is the
    // test folder.
    ASSERT_EQ(::symlink("real/design.corvelloproject", QFile::encodeName(link).constData()), 0);

    // The check judges the file behind the link, not the link.
    EXPECT_EQ(thrownMessage([&] { ProjectFileAccess::write(QByteArray("v2"), link, ProjectFingerprint::hash(QByteArray("other"))); }),
              kChanged);
    EXPECT_EQ(contents(target), QByteArray("target v1"));

    ProjectFileAccess::write(QByteArray("target v2"), link, ProjectFingerprint::hash(QByteArray("target v1")));
    struct stat st {};
    // lstat describes the link itself. With stat the check would see the target and could not tell
    // whether the link had been replaced by a regular file.
    ASSERT_EQ(::lstat(QFile::encodeName(link).constData(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));
    EXPECT_EQ(contents(target), QByteArray("target v2"));
    EXPECT_EQ(permissions(target), mode_t(0604));
    // The real folder is listed as well, since a temporary file left beside the target would not
    // show up in the folder of the link.
    EXPECT_EQ(QDir(path("real")).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
              QStringList{"design.corvelloproject"});
}

TEST_F(ProjectFileAccessTest, ReadWaitsForOurWritersLockAndFollowsAReplacement)
{
    const QString file = path("locked.corvelloproject");
    put(file, QByteArray("old"));
    // An flock lock belongs to the open file description, not to the process. This separate open
    // therefore blocks the reader even though both run in the same program.
    const int holder = ::open(QFile::encodeName(file).constData(), O_RDONLY);
    ASSERT_GE(holder, 0);
    ASSERT_EQ(::flock(holder, LOCK_EX), 0);

    auto pending = std::async(std::launch::async, [&] { return ProjectFileAccess::read(file); });
    EXPECT_EQ(pending.wait_for(200ms), std::future_status::timeout); // cannot finish while the lock is held

    // Replace the file the way a writer does, then release the old file's lock: the reader
    // must notice the path now names another file and read that one.
    put(path("replacement"), QByteArray("new"));
    // After the rename the path names the new file, while `holder` and its lock stay with the old
    // one. The rename has to come before the close, or the reader could get the lock early and
    // rightly return "old".
    ASSERT_EQ(::rename(QFile::encodeName(path("replacement")).constData(), QFile::encodeName(file).constData()), 0);
    ::close(holder);
    EXPECT_EQ(pending.get(), QByteArray("new"));
}

TEST_F(ProjectFileAccessTest, WritingOverAFolderFails)
{
    ASSERT_TRUE(QDir(dir.path()).mkdir("folder"));
    EXPECT_THROW(ProjectFileAccess::write(QByteArray("x"), path("folder")), FileSystemError);
    EXPECT_TRUE(QFileInfo(path("folder")).isDir());
}

TEST_F(ProjectFileAccessTest, CapHoldsWhenTheFileGrowsAfterItWasOpened)
{
    const QString file = path("growing.corvelloproject");
    // The file starts at exactly the permitted size, so a check made only at opening time would
    // pass.
    sparse(file, 134217728);
    // The descriptor is writable because ftruncate needs it; the lock alone would work on a
    // read-only one.
    const int holder = ::open(QFile::encodeName(file).constData(), O_RDWR);
    ASSERT_GE(holder, 0);
    ASSERT_EQ(::flock(holder, LOCK_EX), 0);

    // The reader opens and measures the file, then waits for the lock; meanwhile the
    // file grows past the cap.
    auto pending = std::async(std::launch::async, [&] { return thrownMessage([&] { ProjectFileAccess::read(file); }); });
    EXPECT_EQ(pending.wait_for(200ms), std::future_status::timeout);
    // The size must change before the close below releases the lock. The reader can then only see
    // the larger file and has to apply the cap to what it really reads.
    ASSERT_EQ(::ftruncate(holder, 134217729), 0);
    ::close(holder);
    EXPECT_EQ(pending.get(), kTooLarge);
}

TEST_F(ProjectFileAccessTest, FileThisUserCannotOpenIsReplacedOnlyWithoutFingerprint)
{
    const QString file = path("sealed.corvelloproject");
    put(file, QByteArray("theirs"));
    ASSERT_EQ(::chmod(QFile::encodeName(file).constData(), 0), 0);
    // Replacing a file needs write permission on its folder, not on the file. The temporary folder
    // is private to its owner, so it is opened up here for the unprivileged identity to create and
    // rename files in it.
    ASSERT_EQ(::chmod(QFile::encodeName(dir.path()).constData(), 0777), 0);

    // Runs the call on a thread whose file-system identity is an unprivileged user, so the
    // permission bits apply even when the tests run as root (the identity is per thread).
    auto asUnprivileged = [](auto call) {
        QString message;
        // Stays true when the tests do not run as root, because the permission bits already apply
        // to such a user.
        bool dropped = true;
        std::thread worker([&] {
            if (::geteuid() == 0) {
                ::setfsgid(65534);
                ::setfsuid(65534);
                // setfsuid reports no error and returns the previous identity. A call with the
                // invalid id -1 changes nothing, so its return value shows whether the switch to
                // 65534 took effect.
                dropped = ::setfsuid(uid_t(-1)) == 65534;
                if (!dropped)
                    return;
            }
            message = thrownMessage(call);
        });
        // Joining first makes it safe to read the two locals that the worker wrote, and ends the
        // thread whose identity was changed.
        worker.join();
        return std::make_pair(dropped, message);
    };

    const auto guarded = asUnprivileged([&] { ProjectFileAccess::write(QByteArray("mine"), file, ProjectFingerprint::hash(QByteArray("theirs"))); });
    // The skip is done here and not in the worker, because GTEST_SKIP returns from the function it
    // stands in and has to leave the test body.
    if (!guarded.first)
        GTEST_SKIP() << "cannot take an unprivileged file-system identity";
    EXPECT_FALSE(guarded.second.isEmpty()); // the comparison needs the bytes: the open error stands
    EXPECT_EQ(permissions(file), mode_t(0));

    // Without a fingerprint the old bytes are not needed, so the save succeeds on a file that this
    // user cannot open.
    const auto plain = asUnprivileged([&] { ProjectFileAccess::write(QByteArray("mine"), file); });
    EXPECT_EQ(plain.second.toStdString(), std::string());
    EXPECT_EQ(permissions(file), mode_t(0)); // the replaced file's permission bits are kept
    // Mode 0 would also stop an ordinary user from reading the result, so access is given back
    // before the contents are checked.
    ASSERT_EQ(::chmod(QFile::encodeName(file).constData(), 0600), 0);
    EXPECT_EQ(contents(file), QByteArray("mine"));
    EXPECT_EQ(entries(), QStringList{"sealed.corvelloproject"});
}

TEST_F(ProjectFileAccessTest, FolderThatCannotBeSyncedStillSaves)
{
    const QString file = path("shared.corvelloproject");
    put(file, QByteArray("v1"));

    folderSyncError = EINVAL; // the file system does not sync folders: the save stands
    EXPECT_EQ(thrownMessage([&] { ProjectFileAccess::write(QByteArray("v2"), file, ProjectFingerprint::hash(QByteArray("v1"))); }),
              QString());
    EXPECT_EQ(contents(file), QByteArray("v2"));

    folderSyncError = EIO; // a real failure is still reported
    EXPECT_THROW(ProjectFileAccess::write(QByteArray("v3"), file), FileSystemError);
    folderSyncError = 0;
}

// A killed save leaves its hidden temporary file; the next save to the same destination
// removes the ones no running save holds (a running save keeps its file locked) and
// nothing that merely looks similar.
TEST_F(ProjectFileAccessTest, NextSaveRemovesTemporaryFilesOfKilledSaves)
{
    const QByteArray uuid = "0F8FAD5B-D9CB-469F-A165-70867728950E";
    const QByteArray otherUuid = "7C9E6679-7425-40DE-944B-E07FC1F90AE7";
    put(path("design.corvelloproject"), "old");
    // A temporary file is named by a dot, the destination's name, a dot, a UUID and ".tmp". The
    // UUID is recognised in upper and lower case.
    const QString stale = path(".design.corvelloproject.") + QString::fromLatin1(uuid) + ".tmp";
    const QString staleLowerCase = path(".design.corvelloproject.") + QString::fromLatin1(otherUuid.toLower()) + ".tmp";
    // The name follows the same pattern as the stale files, so only the lock taken below can
    // protect it.
    const QString running = path(".design.corvelloproject.") + QString::fromLatin1(otherUuid) + ".tmp";
    const QString otherProject = path(".other.corvelloproject.") + QString::fromLatin1(uuid) + ".tmp";
    const QString notHidden = path("design.corvelloproject.") + QString::fromLatin1(uuid) + ".tmp";
    const QString notAUuid = path(".design.corvelloproject.not-a-uuid-at-all-but-36-characters.tmp");
    // The link and the folder below carry fully matching names, so they survive only if the
    // clean-up also checks that an entry is a regular file.
    const QString link = path(".design.corvelloproject.") + QString::fromLatin1(uuid.toLower()) + ".tmp";
    const QString folder = path(".design.corvelloproject.") + "11111111-2222-3333-4444-555555555555.tmp";
    for (const QString& file : {stale, staleLowerCase, running, otherProject, notHidden, notAUuid})
        put(file, QByteArray(4096, 'x'));
    ASSERT_EQ(::symlink(QFile::encodeName(path("design.corvelloproject")).constData(), QFile::encodeName(link).constData()), 0);
    ASSERT_TRUE(QDir().mkdir(folder));
    // A save still running holds its temporary file locked.
    const int held = ::open(QFile::encodeName(running).constData(), O_RDONLY | O_CLOEXEC);
    // The lock lasts as long as this descriptor is open, which stands for a save still in
    // progress.
    ASSERT_GE(held, 0);
    ASSERT_EQ(::flock(held, LOCK_EX), 0);

    ProjectFileAccess::write("new", path("design.corvelloproject"));
    EXPECT_EQ(contents(path("design.corvelloproject")), QByteArray("new"));
    for (const QString& removed : {stale, staleLowerCase})
        EXPECT_FALSE(QFileInfo::exists(removed)) << removed.toStdString();
    // exists() follows links, so isSymLink() is asked as well to recognise a link whatever its
    // target.
    for (const QString& kept : {running, otherProject, notHidden, notAUuid, link, folder})
        EXPECT_TRUE(QFileInfo(kept).exists() || QFileInfo(kept).isSymLink()) << kept.toStdString();
    ::close(held);
    // Once that save is gone, its file is removed by the next save too.
    ProjectFileAccess::write("newer", path("design.corvelloproject"));
    // Closing the descriptor dropped the lock, so the file now counts as left over.
    EXPECT_FALSE(QFileInfo::exists(running));
    EXPECT_EQ(contents(path("design.corvelloproject")), QByteArray("newer"));
}

} // namespace
