#include <gtest/gtest.h>

#include <QRandomGenerator>
#include <QTemporaryDir>

#include <chrono>
#include <csignal>
#include <thread>
#include <poll.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include "ProductionTestSupport.h"
#include "Document/ProjectFileAccess.h"
#include "Platform/Core/MountTable.h"
#include "Platform/Files/AtomicFileWrite.h"
#include "Production/BatchExport.h"
#include "Production/PackageWriter.h"
#include "Production/SharedLibrary.h"
#include "Support/FatMount.h"
// Its mkdirat and openat; renameat is RenameStandIn's (PackageWriterTests.cpp).
#define FOLDER_STEP_STAND_IN_WITHOUT_RENAME
#include "Support/FolderStepStandIn.h"
#include "Support/FullDisk.h"
#include "Support/OpenStandIn.h"
#include "Support/PausedChild.h"
#include "Support/RenameStandIn.h"
#include "Support/ThrownMessage.h"
#include "Support/Waiting.h"

using namespace ProductionTestSupport;

// What users write onto USB sticks, on a real FAT file system mounted through FUSE: it stores
// no permissions (fchmod: "Function not implemented"), has no hard links, no exclusive rename
// and no rename over a folder.
namespace {

class FatDrive : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!stick.whyNot().isEmpty())
            GTEST_SKIP() << "No FAT file system to write on: " << stick.whyNot().toStdString();
    }
    FatMount stick;
};

// A project of some size, so that its file spans many clusters.
QByteArray stickProject(const QString& name, quint32 seed)
{
    ProjectFile project;
    project.name = name;
    QByteArray image(300 * 1024, '\0');
    QRandomGenerator noise(seed);
    noise.fillRange(reinterpret_cast<quint32*>(image.data()), image.size() / 4);
    project.imageData = image;
    return project.encoded();
}

ExportPipeline::PreparedExport stickPackage(const QString& name)
{
    return ExportPipeline::prepare(name, trimmedPlan(), MachineSettings{}, ExportPolicy{},
                                   {QStringLiteral("#a1b2c3"), QStringLiteral("#00FF00")}, projectBytes(name),
                                   {QStringLiteral("dst-trims")}, std::nullopt);
}

// A new project, then saves over it again and again, each checked against what was saved
// before; a save over a file that changed on disk is still refused, and nothing but the
// project is left on the stick.
TEST_F(FatDrive, ProjectsAreWrittenAndSavedOverAgain)
{
    const QString path = stick.filePath(QStringLiteral("Logo.corvelloproject"));
    QByteArray saved = stickProject(QStringLiteral("Logo"), 1);
    ProjectFileAccess::write(saved, path);
    EXPECT_EQ(ProjectFileAccess::read(path), saved);
    for (quint32 round = 2; round <= 4; ++round) {
        const QByteArray next = stickProject(QStringLiteral("Logo %1").arg(round), round);
        ProjectFileAccess::write(next, path, TextCodec::sha256Hex(saved));
        saved = next;
        EXPECT_EQ(ProjectFileAccess::read(path), saved) << round;
    }
    EXPECT_EQ(thrownMessage([&] {
                  ProjectFileAccess::write(stickProject(QStringLiteral("Stale"), 9), path,
                                           TextCodec::sha256Hex(stickProject(QStringLiteral("Logo"), 1)));
              }),
              QStringLiteral("This project changed on disk after you opened it. Use Save As to keep your edits without "
                             "overwriting the other version."));
    EXPECT_EQ(ProjectFileAccess::read(path), saved);
    EXPECT_EQ(entries(stick.path()), QStringList{QStringLiteral("Logo.corvelloproject")});
}

// A write that must not replace anything (as an update unpacks its files) claims its name
// there, since the stick has neither the exclusive rename nor hard links: the name free, the
// file is written; the name taken, the write is refused and what is there stays.
TEST_F(FatDrive, AWriteThatReplacesNothingStillWrites)
{
    AtomicFileWrite::Options options;
    options.existing = AtomicFileWrite::Existing::refuse;
    {
        AtomicFileWrite file(stick.path(), QStringLiteral("version"), options);
        file.append("first");
        file.commit();
    }
    int error = 0;
    try {
        AtomicFileWrite file(stick.path(), QStringLiteral("version"), options);
        file.append("second");
        file.commit();
    } catch (const AtomicFileWriteError& e) {
        error = e.errorCode();
    }
    EXPECT_EQ(error, EEXIST);
    EXPECT_EQ(readAll(stick.filePath(QStringLiteral("version"))), QByteArray("first"));
    EXPECT_EQ(entries(stick.path()), QStringList{QStringLiteral("version")});
}

// A production package and a batch are published whole and verified, and an existing one is
// never written over.
TEST_F(FatDrive, PackagesArePublishedWholeAndNeverOverwritten)
{
    const ExportPipeline::PreparedExport package = stickPackage(QStringLiteral("Logo"));
    const QUrl destination = QUrl::fromLocalFile(stick.filePath(QStringLiteral("Logo.corvelloexport")));
    EXPECT_EQ(ExportPipeline::writePackage(package, destination), destination);
    EXPECT_TRUE(packageVerifies(destination.toLocalFile()));
    EXPECT_EQ(entries(destination.toLocalFile()), package.files.keys());

    EXPECT_EQ(thrownMessage([&] { ExportPipeline::writePackage(stickPackage(QStringLiteral("Other")), destination); }),
              ExportPipeline::Failure::destinationExists().message());
    EXPECT_TRUE(packageVerifies(destination.toLocalFile()));
    EXPECT_EQ(readAll(destination.toLocalFile() + QStringLiteral("/manifest.json")),
              package.files.value(ExportPipeline::manifestFileName));

    QList<BatchExportPipeline::NamedPackage> batch;
    for (int i = 0; i < 2; ++i)
        batch.append(BatchExportPipeline::NamedPackage{QStringLiteral("Logo"),
                                                       QStringLiteral("00%1-Logo.corvelloexport").arg(i + 1),
                                                       stickPackage(QStringLiteral("Logo"))});
    const QUrl batchDestination = QUrl::fromLocalFile(stick.filePath(QStringLiteral("Production batch")));
    EXPECT_EQ(BatchExportPipeline::write(batch, batchDestination), batchDestination);
    const QString folder = batchDestination.toLocalFile();
    EXPECT_EQ(entries(folder), (QStringList{QStringLiteral("001-Logo.corvelloexport"), QStringLiteral("002-Logo.corvelloexport"),
                                            QStringLiteral("batch-manifest.json")}));
    EXPECT_TRUE(packageVerifies(folder + QStringLiteral("/001-Logo.corvelloexport")));
    EXPECT_TRUE(packageVerifies(folder + QStringLiteral("/002-Logo.corvelloexport")));
    EXPECT_EQ(entries(stick.path()), (QStringList{QStringLiteral("Logo.corvelloexport"), QStringLiteral("Production batch")}));
}

// Writes a file as an earlier release laid it out.
void laidOut(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    ASSERT_EQ(file.write(bytes), bytes.size());
}

// An approved revision of a design, as the library window publishes it.
ProjectRevision approvedRevision()
{
    ProjectFile project;
    project.name = QStringLiteral("Logo");
    project.importedStitches = trimmedPlan();
    project.threadColors = {QStringLiteral("#a1b2c3"), QStringLiteral("#00FF00")};
    ProjectRevision revision;
    revision.title = QStringLiteral("Approved");
    revision.approvedBy = QStringLiteral("Ada");
    revision.projectData = project.encoded();
    revision.contentHash = TextCodec::sha256Hex(revision.projectData);
    return revision;
}

// The folder an open descriptor names.
QString folderOf(int fd)
{
    return QFile::symLinkTarget(QStringLiteral("/proc/self/fd/%1").arg(fd));
}

// Whether the process waits in the kernel in the system call `number` (its first field in
// /proc/PID/syscall), as a writer does on a silent stick.
bool waitsIn(pid_t pid, long number)
{
    QFile call(QStringLiteral("/proc/%1/syscall").arg(pid));
    return call.open(QIODevice::ReadOnly) && call.readAll().split(' ').value(0).toLong() == number;
}

// Whether the process (its first thread) has begun to end (the kernel's PF_EXITING in the
// flags, the 9th field of /proc/PID/stat): it has left the call it was in.
bool isEnding(pid_t pid)
{
    QFile status(QStringLiteral("/proc/%1/stat").arg(pid));
    // "pid (name) state ppid …": the fields after the name's closing parenthesis.
    const QByteArray line = status.open(QIODevice::ReadOnly) ? status.readAll() : QByteArray();
    const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
    constexpr unsigned long exiting = 0x4;
    return fields.size() > 6 && (fields[6].toULong() & exiting) != 0;
}

// A write on the stick that the stick stops answering inside, as the write moves its files
// into the package's folder one by one, before file `before` (counted from 1): the stick's
// process is stopped there, the writing program is killed (kill -9) while it waits on it, and
// the stick comes back. What is left under the package's name is marked unfinished, never
// taken for a package (the library names it unfinished), and cleared once: by the next start,
// which says where it was, by the next write into the folder, or, for a library package, by
// publishing its revision again. A package already complete there is never touched.
TEST_F(FatDrive, AWriteEndedInsideItsMoveIsClearedAndNamedOnce)
{
    QTemporaryDir records;
    const RecordFolder recordsHere(records.path());
    const ProjectRevision revision = approvedRevision();
    const QString libraryName = revision.contentHash + QStringLiteral(".corvelloexport");
    enum class Writer { export_, batch, publication };
    enum class Cleared { byStart, byStartWithTheStickBack, byNextWrite, byPublishingAgain };
    const struct {
        Writer writer;
        int before;
        Cleared cleared;
    } cases[] = {
        {Writer::export_, 1, Cleared::byStartWithTheStickBack},
        {Writer::export_, 5, Cleared::byNextWrite},
        {Writer::batch, 3, Cleared::byStart},
        {Writer::publication, 3, Cleared::byPublishingAgain},
        {Writer::publication, 5, Cleared::byStart},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << "writer " << int(c.writer) << ", before file " << c.before);
        for (const QString& name : entries(stick.path()))
            ASSERT_TRUE(QDir(stick.filePath(name)).removeRecursively() || QFile::remove(stick.filePath(name)));
        // A complete package beside it, which nothing may touch.
        const QString kept = stick.filePath(QStringLiteral("Kept.corvelloexport"));
        ExportPipeline::writePackage(stickPackage(QStringLiteral("Kept")), QUrl::fromLocalFile(kept));
        const QString name = c.writer == Writer::export_ ? QStringLiteral("Logo.corvelloexport")
                             : c.writer == Writer::batch ? QStringLiteral("Production batch")
                                                         : libraryName;
        const QString destination = stick.filePath(name);

        int ready[2], go[2];
        ASSERT_EQ(::pipe(ready), 0);
        ASSERT_EQ(::pipe(go), 0);
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            ::close(ready[0]);
            ::close(go[1]); // a test that ends early ends the writer too
            int moved = 0;
            // The files moved into the package's folder, not its marker, which comes first.
            RenameStandIn::before = [&](int folder, const char* given) {
                const QString into = folderOf(folder);
                if ((into == destination || into.startsWith(destination + QLatin1Char('/')))
                    && qstrcmp(given, UnfinishedPackages::markerName) != 0 && ++moved == c.before) {
                    char byte = 1;
                    if (::write(ready[1], &byte, 1) != 1 || ::read(go[0], &byte, 1) != 1)
                        ::_exit(4);
                }
            };
            try {
                if (c.writer == Writer::export_) {
                    ExportPipeline::writePackage(stickPackage(QStringLiteral("Logo")), QUrl::fromLocalFile(destination));
                } else if (c.writer == Writer::batch) {
                    QList<BatchExportPipeline::NamedPackage> batch;
                    for (int i = 1; i <= 2; ++i)
                        batch.append({QStringLiteral("Logo"), QStringLiteral("00%1-Logo.corvelloexport").arg(i),
                                      stickPackage(QStringLiteral("Logo"))});
                    BatchExportPipeline::write(batch, QUrl::fromLocalFile(destination));
                } else {
                    SharedLibraryService::publish(revision, QUrl::fromLocalFile(stick.path()), {QStringLiteral("dst-trims")});
                }
            } catch (...) {
                ::_exit(3);
            }
            ::_exit(0);
        }
        ::close(ready[1]);
        ::close(go[0]);
        pollfd reached{ready[0], POLLIN, 0};
        ASSERT_EQ(::poll(&reached, 1, TestWaiting::generousMS), 1) << "the write never reached the file";
        {
            const pid_t daemon = stick.daemon();
            const FatMount::Resume resume{daemon};
            ASSERT_TRUE(FatMount::stop(daemon));
            char byte = 1;
            ASSERT_EQ(::write(go[1], &byte, 1), 1);
            QDeadlineTimer waiting(TestWaiting::generousMS);
            while (!waitsIn(child, SYS_renameat2) && !waiting.hasExpired())
                QThread::msleep(5);
            // Killed, the writer leaves the call it waits in at once; closing its files on
            // the way out waits for the stick, which comes back once the writer has left it.
            ::kill(child, SIGKILL);
            while (!isEnding(child) && !waiting.hasExpired())
                QThread::msleep(5);
        }
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFSIGNALED(status)) << "the writer ended by itself";
        ::close(ready[0]);
        ::close(go[1]);

        // What the ended write left: a folder marked unfinished, no manifest, which the
        // library names unfinished.
        ASSERT_TRUE(QFileInfo(destination).isDir());
        const QStringList left = entries(destination);
        EXPECT_TRUE(left.contains(QString::fromLatin1(UnfinishedPackages::markerName))) << left.join(u' ').toStdString();
        EXPECT_FALSE(left.contains(QStringLiteral("manifest.json")));
        EXPECT_FALSE(left.contains(QStringLiteral("batch-manifest.json")));
        if (c.writer == Writer::export_) {
            EXPECT_EQ(left.size(), c.before); // the files moved before it, and the marker
        }
        if (c.writer == Writer::publication) {
            // (The kept export is no library package: it is rejected as such.)
            const SharedLibraryScan scan = SharedLibraryService::scan(QUrl::fromLocalFile(stick.path()));
            ASSERT_EQ(scan.rejected.size(), 2);
            EXPECT_EQ(scan.rejected.first().name, libraryName);
            EXPECT_EQ(scan.rejected.first().reason,
                      QStringLiteral("This package is unfinished: writing it ended before all of its files were in place. "
                                     "Publish its approved revision again to replace it."));
        }

        QStringList expected{QStringLiteral("Kept.corvelloexport")};
        QStringList told;
        switch (c.cleared) {
        case Cleared::byStartWithTheStickBack:
            // A start while the stick is out finds its bare mount point: it says nothing and
            // keeps the record for a start with the stick back.
            ASSERT_TRUE(stick.pull());
            UnfinishedPackages::clearAtStart([&](const QString& message) { told.append(message); });
            ASSERT_TRUE(TestWaiting::finishBackgroundWork());
            EXPECT_EQ(told, QStringList());
            EXPECT_EQ(entries(records.path()).size(), 1);
            ASSERT_TRUE(stick.plugIn());
            [[fallthrough]];
        case Cleared::byStart:
            for (int start = 0; start < 2; ++start) {
                UnfinishedPackages::clearAtStart([&](const QString& message) { told.append(message); });
                ASSERT_TRUE(TestWaiting::finishBackgroundWork());
            }
            EXPECT_EQ(told, QStringList{UnfinishedPackages::clearedMessage({destination})});
            break;
        case Cleared::byNextWrite:
            ExportPipeline::writePackage(stickPackage(QStringLiteral("Next")),
                                         QUrl::fromLocalFile(stick.filePath(QStringLiteral("Next.corvelloexport"))));
            expected.append(QStringLiteral("Next.corvelloexport"));
            EXPECT_TRUE(packageVerifies(stick.filePath(QStringLiteral("Next.corvelloexport"))));
            // The next start still says where the package was, once.
            EXPECT_EQ(UnfinishedPackages::clearLeftovers().cleared, QStringList{destination});
            EXPECT_EQ(UnfinishedPackages::clearLeftovers().cleared, QStringList());
            break;
        case Cleared::byPublishingAgain:
            EXPECT_EQ(SharedLibraryService::publish(revision, QUrl::fromLocalFile(stick.path()), {QStringLiteral("dst-trims")}),
                      QUrl::fromLocalFile(destination));
            expected.append(libraryName);
            EXPECT_EQ(SharedLibraryService::inspect(QUrl::fromLocalFile(destination)).second, revision.projectData);
            // Published again, nothing is left to say.
            EXPECT_EQ(UnfinishedPackages::clearLeftovers().cleared, QStringList());
            break;
        }
        expected.sort();
        EXPECT_EQ(entries(stick.path()), expected);
        EXPECT_TRUE(packageVerifies(kept));
        EXPECT_TRUE(entries(records.path()).isEmpty());
    }
}

// A write killed in the moment before it renames its staging folder over its empty claim (where
// the stick refuses that rename, it goes on entry by entry), with its note already gone: the
// empty folder at the package's name is cleared by the next write of another name into the
// folder, so that no other copy is refused the name until the owner's next start; that start
// says once where the package was.
TEST_F(FatDrive, AnEmptyClaimOfAWriteKilledBeforeItsLastRenameIsClearedByTheNextWrite)
{
    QTemporaryDir records;
    const RecordFolder recordsHere(records.path());
    const ProjectRevision revision = approvedRevision();
    enum class Writer { export_, batch, publication };
    for (const Writer writer : {Writer::export_, Writer::batch, Writer::publication}) {
        SCOPED_TRACE(::testing::Message() << "writer " << int(writer));
        const QString name = writer == Writer::export_ ? QStringLiteral("Logo.corvelloexport")
                             : writer == Writer::batch ? QStringLiteral("Production batch")
                                                       : revision.contentHash + QStringLiteral(".corvelloexport");
        const QString destination = stick.filePath(name);
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            RenameStandIn::before = [&](int folder, const char* given) {
                if (folderOf(folder) == stick.path() && QFile::decodeName(given) == name)
                    ::raise(SIGKILL);
            };
            try {
                if (writer == Writer::export_)
                    ExportPipeline::writePackage(stickPackage(QStringLiteral("Logo")), QUrl::fromLocalFile(destination),
                                                 StagingFolder::Move::claimedFolder);
                else if (writer == Writer::batch)
                    BatchExportPipeline::write({{QStringLiteral("Logo"), QStringLiteral("001-Logo.corvelloexport"),
                                                 stickPackage(QStringLiteral("Logo"))}},
                                               QUrl::fromLocalFile(destination));
                else
                    SharedLibraryService::publish(revision, QUrl::fromLocalFile(stick.path()), {QStringLiteral("dst-trims")});
            } catch (...) {
                ::_exit(3);
            }
            ::_exit(0);
        }
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFSIGNALED(status)) << "the writer ended by itself";
        ASSERT_TRUE(QFileInfo(destination).isDir());
        EXPECT_TRUE(entries(destination).isEmpty());

        const QString other = stick.filePath(QStringLiteral("Other.corvelloexport"));
        ExportPipeline::writePackage(stickPackage(QStringLiteral("Other")), QUrl::fromLocalFile(other));
        EXPECT_TRUE(packageVerifies(other));
        EXPECT_EQ(entries(stick.path()), QStringList{QStringLiteral("Other.corvelloexport")});
        EXPECT_EQ(UnfinishedPackages::clearLeftovers().cleared, QStringList{destination});
        EXPECT_TRUE(entries(records.path()).isEmpty());
        ASSERT_TRUE(QDir(other).removeRecursively());
    }
}

// The stick's driver dies in the moment after the last entry of a package or a batch moved into
// its claim, before the write checks that each one is there: the look-ups that fail are no sign
// of another's entry, and the write names the stick as not connected, never the name as taken.
TEST(FatDriveDriver, ADriverThatDiesAfterTheMoveIsNamedNotConnectedNotATakenName)
{
    for (const bool batch : {false, true}) {
        SCOPED_TRACE(batch ? "batch" : "export");
        FatMount stick;
        if (!stick.whyNot().isEmpty())
            GTEST_SKIP() << "No FAT file system to write on: " << stick.whyNot().toStdString();
        const QString name = batch ? QStringLiteral("Production batch") : QStringLiteral("Logo.corvelloexport");
        const QString destination = stick.filePath(name);
        const QByteArray seal = batch ? "batch-manifest.json" : "manifest.json";
        RenameStandIn::after = [&](int folder, const char* given) {
            if (folderOf(folder) != destination || seal != given)
                return;
            const pid_t daemon = stick.daemon();
            ASSERT_GT(daemon, 0);
            ASSERT_EQ(::kill(daemon, SIGKILL), 0);
            struct stat status {};
            QDeadlineTimer waiting(TestWaiting::generousMS);
            while (::stat(QFile::encodeName(stick.path()).constData(), &status) == 0 && !waiting.hasExpired())
                QThread::msleep(5);
        };
        const QString failure = thrownMessage([&] {
            if (batch)
                BatchExportPipeline::write({{QStringLiteral("Logo"), QStringLiteral("001-Logo.corvelloexport"),
                                             stickPackage(QStringLiteral("Logo"))}},
                                           QUrl::fromLocalFile(destination), stick.path());
            else
                ExportPipeline::writePackage(stickPackage(QStringLiteral("Logo")), QUrl::fromLocalFile(destination),
                                             StagingFolder::Move::exclusiveRename, stick.path());
        });
        RenameStandIn::after = {};
        EXPECT_EQ(failure, MountTable::MediumGoneError(stick.path()).message());
    }
}

// The stick's driver dies at each of the first steps of an export, as a request of that step
// waits on it or just before the step asks: the write's first look at the folder (its opening),
// the making of the staging folder, its opening, and the claim of the package's name (FAT has
// no exclusive rename). Each step names the stick as not connected, never with the system's
// bare words ("Software caused connection abort."), and nothing is left on the stick.
TEST(FatDriveDriver, ADriverThatDiesAtTheStartOfAnExportIsNamedNotConnected)
{
    enum class Step { openFolder, makeStaging, openStaging, claim };
    const QByteArray package = "Order.corvelloexport";
    for (const Step step : {Step::openFolder, Step::makeStaging, Step::openStaging, Step::claim}) {
        for (const bool inFlight : {true, false}) {
            SCOPED_TRACE(std::to_string(int(step)) + (inFlight ? ", a request in flight" : ", killed between requests"));
            FatMount dying;
            if (!dying.whyNot().isEmpty())
                GTEST_SKIP() << "No FAT file system to write on: " << dying.whyNot().toStdString();
            const pid_t daemon = dying.daemon();
            ASSERT_GT(daemon, 0);
            const QByteArray folder = QFile::encodeName(dying.path());
            std::thread killer;
            bool killed = false;
            const auto kill = [&] {
                if (!std::exchange(killed, true))
                    killer = dying.killDriver(daemon, inFlight);
            };
            OpenStandIn::before = [&](const char* path, int flags) {
                if (step == Step::openFolder && folder == path && (flags & O_DIRECTORY))
                    kill();
            };
            FolderStepStandIn::before = [&](const char* call, int at, const char* name) {
                const QByteArray entry(name);
                const bool staging = entry.startsWith(".corvello-export-") && entry.indexOf('.', 1) < 0;
                if (QFile::encodeName(folderOf(at)) != folder)
                    return;
                if ((step == Step::makeStaging && staging && qstrcmp(call, "mkdirat") == 0)
                    || (step == Step::openStaging && staging && qstrcmp(call, "openat") == 0)
                    || (step == Step::claim && entry == package && qstrcmp(call, "mkdirat") == 0))
                    kill();
            };
            const QString failure = thrownMessage([&] {
                ExportPipeline::writePackage(stickPackage(QStringLiteral("Order")), QUrl::fromLocalFile(dying.filePath(QFile::decodeName(package))),
                                             StagingFolder::Move::exclusiveRename, dying.path());
            });
            OpenStandIn::before = {};
            FolderStepStandIn::before = {};
            if (killer.joinable())
                killer.join();
            ASSERT_TRUE(killed);
            EXPECT_EQ(failure.toStdString(), MountTable::MediumGoneError(dying.path()).message().toStdString());
            EXPECT_TRUE(dying.pull());
        }
    }
}

// What the previous release left of an export or a publication killed while it moved its files
// into its claim one by one, as it wrote them: the claim with the files moved and its marker,
// which names the write and every path but gives no digests; the rest (the manifest, moved
// last, among them) in its staging folder with the note naming the claim; its record in the
// user's data folder. The package's own manifest proves each file: cleared by the next start
// (which says so once) or by the next write of that name, whose package is then written whole.
// A file the user put into the claim stays, marked unfinished as the folder is, and is named.
TEST_F(FatDrive, WhatThePreviousReleaseLeftIsClearedByItsManifest)
{
    QTemporaryDir records;
    const RecordFolder recordsHere(records.path());
    enum class Cleared { byStart, byNextWrite, usersFileStays };
    for (const Cleared cleared : {Cleared::byStart, Cleared::byNextWrite, Cleared::usersFileStays}) {
        SCOPED_TRACE(int(cleared));
        const QString destination = stick.filePath(QStringLiteral("Logo.corvelloexport"));
        const QByteArray id = "5b1a7c2e-3d4f-4a6b-8c9d-0e1f2a3b4c5d";
        const QByteArray stagingName = ".corvello-export-" + id;
        const ExportPipeline::PreparedExport package = stickPackage(QStringLiteral("Logo"));
        ASSERT_TRUE(QDir(stick.path()).mkdir(QStringLiteral("Logo.corvelloexport")));
        ASSERT_TRUE(QDir(stick.path()).mkdir(QFile::decodeName(stagingName)));
        QByteArray marker = id + '\0';
        for (auto it = package.files.cbegin(); it != package.files.cend(); ++it) {
            marker += QFile::encodeName(it.key()) + '\0';
            // In name order, the manifest last: the first two had moved.
            const bool moved = it.key() == QStringLiteral("design.corvelloproject") || it.key() == QStringLiteral("design.dst");
            laidOut((moved ? destination : stick.filePath(QFile::decodeName(stagingName))) + QLatin1Char('/') + it.key(),
                      it.value());
        }
        laidOut(destination + QStringLiteral("/.corvello-unfinished"), marker);
        laidOut(stick.filePath(QFile::decodeName(stagingName) + QStringLiteral("/.corvello-claim")),
                  id + '\0' + "Logo.corvelloexport" + '\0');
        laidOut(records.filePath(QString::fromLatin1(id)), id + '\0' + QFile::encodeName(destination) + '\0' + stagingName
                                                                 + '\0' + QFile::encodeName(stick.path()) + '\0' + "claimed");
        if (cleared == Cleared::usersFileStays)
            laidOut(destination + QStringLiteral("/notes.txt"), "mine");

        switch (cleared) {
        case Cleared::byStart:
            EXPECT_EQ(UnfinishedPackages::clearLeftovers().cleared, QStringList{destination});
            EXPECT_TRUE(entries(stick.path()).isEmpty());
            ExportPipeline::writePackage(package, QUrl::fromLocalFile(destination));
            break;
        case Cleared::byNextWrite:
            ExportPipeline::writePackage(package, QUrl::fromLocalFile(destination));
            // The package at the name is the new write's: the start has nothing to say of it.
            EXPECT_TRUE(UnfinishedPackages::clearLeftovers().isEmpty());
            break;
        case Cleared::usersFileStays: {
            const FolderPublication::Clearing clearing = UnfinishedPackages::clearLeftovers();
            EXPECT_EQ(clearing.left, QStringList{destination + QStringLiteral(": notes.txt")});
            EXPECT_EQ(entries(destination), (QStringList{QStringLiteral(".corvello-unfinished"), QStringLiteral("notes.txt")}));
            EXPECT_EQ(readAll(destination + QStringLiteral("/notes.txt")), QByteArray("mine"));
            // The user removes what is left, as told, and exports again.
            ASSERT_TRUE(QDir(destination).removeRecursively());
            ExportPipeline::writePackage(package, QUrl::fromLocalFile(destination));
            break;
        }
        }
        EXPECT_EQ(entries(stick.path()), QStringList{QStringLiteral("Logo.corvelloexport")});
        EXPECT_TRUE(packageVerifies(destination));
        EXPECT_TRUE(entries(records.path()).isEmpty());
        ASSERT_TRUE(QDir(destination).removeRecursively());
    }
}

// What the previous release left of a batch on a stick, which it moved entry by entry into its
// claim, each design's folder made anew and marked: ended after its last move (everything in the
// claim, its markers still there) or after its first design (the second design and the batch
// manifest still in the staging folder). Its markers name paths alone; the batch manifest lists
// no size or digest of itself, only each design's manifest digest. Every design's manifest proven
// by its own files and matching the batch manifest proves the batch manifest: the start clears
// everything, says so once, and a batch of the same name is written. A design changed since (a
// file edited) proves neither: what is left stays, marked, and is named.
TEST_F(FatDrive, WhatThePreviousReleaseLeftOfABatchIsClearedByItsManifests)
{
    QTemporaryDir records;
    const RecordFolder recordsHere(records.path());
    enum class Ended { afterItsLastMove, afterItsFirstDesign, withADesignChangedSince };
    const QString destination = stick.filePath(QStringLiteral("Production batch"));
    const QList<BatchExportPipeline::NamedPackage> designs{
        {QStringLiteral("Logo"), QStringLiteral("001-Logo.corvelloexport"), stickPackage(QStringLiteral("Logo"))},
        {QStringLiteral("Cap"), QStringLiteral("002-Cap.corvelloexport"), stickPackage(QStringLiteral("Cap"))}};
    BatchExportPipeline::Manifest manifest;
    for (const BatchExportPipeline::NamedPackage& design : designs)
        manifest.designs.append({design.designName, design.directoryName, design.package.revisionID,
                                 TextCodec::sha256Hex(design.package.files.value(ExportPipeline::manifestFileName))});
    const QByteArray batchManifest = manifest.encoded();
    for (const Ended ended : {Ended::afterItsLastMove, Ended::afterItsFirstDesign, Ended::withADesignChangedSince}) {
        SCOPED_TRACE(int(ended));
        const QByteArray id = "6c2b8d3f-4e5a-4b7c-9d0e-1f2a3b4c5d6e";
        const QString staging = stick.filePath(QStringLiteral(".corvello-batch-") + QString::fromLatin1(id));
        ASSERT_TRUE(QDir().mkpath(destination) && QDir().mkpath(staging));
        // The claim's marker names every path that moves into it; each folder made anew in it
        // is marked with the paths below it.
        QByteArray claimMarker = id + '\0';
        for (const BatchExportPipeline::NamedPackage& design : designs) {
            const bool moved = design.designName == QStringLiteral("Logo") || ended != Ended::afterItsFirstDesign;
            const QString folder = (moved ? destination : staging) + QLatin1Char('/') + design.directoryName;
            ASSERT_TRUE(QDir().mkpath(folder));
            claimMarker += QFile::encodeName(design.directoryName) + '\0';
            QByteArray folderMarker = id + '\0';
            for (auto it = design.package.files.cbegin(); it != design.package.files.cend(); ++it) {
                claimMarker += QFile::encodeName(design.directoryName + QLatin1Char('/') + it.key()) + '\0';
                folderMarker += QFile::encodeName(it.key()) + '\0';
                laidOut(folder + QLatin1Char('/') + it.key(), it.value());
            }
            if (moved)
                laidOut(folder + QStringLiteral("/.corvello-unfinished"), folderMarker);
        }
        claimMarker += QByteArray("batch-manifest.json") + '\0';
        laidOut((ended == Ended::afterItsFirstDesign ? staging : destination) + QStringLiteral("/batch-manifest.json"), batchManifest);
        laidOut(destination + QStringLiteral("/.corvello-unfinished"), claimMarker);
        laidOut(staging + QStringLiteral("/.corvello-claim"), id + '\0' + "Production batch" + '\0');
        laidOut(records.filePath(QString::fromLatin1(id)), id + '\0' + QFile::encodeName(destination) + '\0' + ".corvello-batch-" + id
                                                                 + '\0' + QFile::encodeName(stick.path()) + '\0' + "claimed");
        const QString edited = destination + QStringLiteral("/002-Cap.corvelloexport/threads.txt");
        if (ended == Ended::withADesignChangedSince) {
            ASSERT_TRUE(QFile::remove(edited)); // fusefat does not truncate a file opened to be written
            laidOut(edited, "changed since");
        }

        const FolderPublication::Clearing clearing = UnfinishedPackages::clearLeftovers();
        EXPECT_TRUE(entries(records.path()).isEmpty());
        if (ended == Ended::withADesignChangedSince) {
            EXPECT_TRUE(clearing.cleared.isEmpty());
            EXPECT_EQ(clearing.left, QStringList{destination + QStringLiteral(": 002-Cap.corvelloexport, batch-manifest.json")});
            EXPECT_EQ(entries(stick.path()), QStringList{QStringLiteral("Production batch")});
            EXPECT_EQ(readAll(edited), QByteArray("changed since"));
            EXPECT_EQ(readAll(destination + QStringLiteral("/batch-manifest.json")), batchManifest);
            // Marked, as it is: never taken for a batch; the user removes it, as told.
            EXPECT_TRUE(QFileInfo::exists(destination + QStringLiteral("/.corvello-unfinished")));
            ASSERT_TRUE(QDir(destination).removeRecursively());
        } else {
            EXPECT_EQ(clearing.cleared, QStringList{destination});
            EXPECT_TRUE(clearing.left.isEmpty()) << clearing.left.join(QLatin1Char('\n')).toStdString();
            EXPECT_TRUE(entries(stick.path()).isEmpty());
        }
        // The name is free: a batch of it is written whole.
        BatchExportPipeline::write(designs, QUrl::fromLocalFile(destination), stick.path());
        EXPECT_EQ(entries(stick.path()), QStringList{QStringLiteral("Production batch")});
        EXPECT_TRUE(packageVerifies(destination + QStringLiteral("/001-Logo.corvelloexport")));
        EXPECT_TRUE(packageVerifies(destination + QStringLiteral("/002-Cap.corvelloexport")));
        ASSERT_TRUE(QDir(destination).removeRecursively());
    }
}

// Two copies of the program, with two home folders, publish the same revision into a library
// on the stick. While A's publication holds its claim of the revision's name (empty, before its
// marker moves in) or moves its files in, B's scan names the entry as being published now, B's
// publication is refused as already there (the window says so in its own words), and B's own
// clearing at its start finds nothing of its own to clear: A's claim and files stay, and A
// finishes a whole, verified package.
TEST_F(FatDrive, AClaimThatARunningPublicationHoldsIsNeverTakenByAnother)
{
    const ProjectRevision revision = approvedRevision();
    const QString destination = stick.filePath(revision.contentHash + QStringLiteral(".corvelloexport"));
    const QString beingPublished =
        QStringLiteral("This package is being published now. Refresh the library when its publication has finished.");
    // A stops just before the move numbered `stop` into its claim (the marker's is the first).
    for (const int stop : {1, 3}) {
        SCOPED_TRACE(stop);
        for (const QString& name : entries(stick.path()))
            ASSERT_TRUE(QDir(stick.filePath(name)).removeRecursively() || QFile::remove(stick.filePath(name)));
        QTemporaryDir homeA, homeB;
        PausedChild a([&](const std::function<void()>& pause) {
            UnfinishedPackages::setRecordFolder(homeA.path());
            int moves = 0;
            RenameStandIn::before = [&](int folder, const char*) {
                if (folderOf(folder) == destination && ++moves == stop)
                    pause();
            };
            SharedLibraryService::publish(revision, QUrl::fromLocalFile(stick.path()), {QStringLiteral("dst-trims")});
        });
        ASSERT_TRUE(a.paused()) << "A never reached its move";
        const QStringList held = entries(destination);

        {
            const RecordFolder recordsOfB(homeB.path());
            const SharedLibraryScan scan = SharedLibraryService::scan(QUrl::fromLocalFile(stick.path()));
            ASSERT_EQ(scan.rejected.size(), 1);
            EXPECT_EQ(scan.rejected.first().reason, beingPublished);
            EXPECT_EQ(thrownMessage([&] {
                          SharedLibraryService::publish(revision, QUrl::fromLocalFile(stick.path()),
                                                        {QStringLiteral("dst-trims")});
                      }),
                      ExportPipeline::Failure::destinationExists().message());
            EXPECT_TRUE(UnfinishedPackages::clearLeftovers().isEmpty());
            EXPECT_EQ(entries(destination), held);
        }

        EXPECT_EQ(a.resumedToItsEnd(), 0) << "A's publication failed";
        EXPECT_EQ(SharedLibraryService::inspect(QUrl::fromLocalFile(destination)).second, revision.projectData);
        EXPECT_EQ(entries(stick.path()), QStringList{QFileInfo(destination).fileName()});
    }
}

// Workstation A's batch export moves its designs into "Production batch" on the stick one by
// one when workstation B exports "Other.corvelloexport" into that folder, at each moment of
// A's move (its second design's folder made anew and marked, or its batch manifest, the last,
// still to come). B's package is written; A finishes its own packages and manifest beside it, and
// says so; the next start of either finds nothing to clear, and B's package stays whole.
TEST_F(FatDrive, ABatchFinishesBesidePackagesAnotherExportsIntoIt)
{
    const QString batch = stick.filePath(QStringLiteral("Production batch"));
    const QString second = batch + QStringLiteral("/002-Cap.corvelloexport");
    const struct {
        const char* when;
        std::function<bool(const QString& folder, const char* name)> at; // A's move it stops before
    } moments[] = {
        {"A's second design marked", [&](const QString& folder, const char*) { return folder == second; }},
        {"A's batch manifest to come",
         [&](const QString& folder, const char* name) { return folder == batch && qstrcmp(name, "batch-manifest.json") == 0; }},
    };
    for (const auto& moment : moments) {
        SCOPED_TRACE(moment.when);
        for (const QString& name : entries(stick.path()))
            ASSERT_TRUE(QDir(stick.filePath(name)).removeRecursively() || QFile::remove(stick.filePath(name)));
        QTemporaryDir homeA, homeB;
        PausedChild a([&](const std::function<void()>& pause) {
            UnfinishedPackages::setRecordFolder(homeA.path());
            bool stopped = false;
            RenameStandIn::before = [&](int folder, const char* name) {
                if (!stopped && moment.at(folderOf(folder), name)) {
                    stopped = true;
                    pause();
                }
            };
            BatchExportPipeline::write(
                {BatchExportPipeline::NamedPackage{QStringLiteral("Logo"), QStringLiteral("001-Logo.corvelloexport"),
                                                   stickPackage(QStringLiteral("Logo"))},
                 BatchExportPipeline::NamedPackage{QStringLiteral("Cap"), QStringLiteral("002-Cap.corvelloexport"),
                                                   stickPackage(QStringLiteral("Cap"))}},
                QUrl::fromLocalFile(batch));
        });
        ASSERT_TRUE(a.paused()) << "A never reached its move";
        const QString other = batch + QStringLiteral("/Other.corvelloexport");
        {
            const RecordFolder recordsOfB(homeB.path());
            ExportPipeline::writePackage(stickPackage(QStringLiteral("Other")), QUrl::fromLocalFile(other));
            EXPECT_TRUE(UnfinishedPackages::clearLeftovers().isEmpty());
        }
        EXPECT_EQ(a.resumedToItsEnd(), 0) << "A's batch did not finish";

        EXPECT_EQ(entries(batch), (QStringList{QStringLiteral("001-Logo.corvelloexport"), QStringLiteral("002-Cap.corvelloexport"),
                                               QStringLiteral("Other.corvelloexport"), QStringLiteral("batch-manifest.json")}));
        for (const QString& package : {QStringLiteral("001-Logo"), QStringLiteral("002-Cap"), QStringLiteral("Other")})
            EXPECT_TRUE(packageVerifies(batch + QLatin1Char('/') + package + QStringLiteral(".corvelloexport")))
                << package.toStdString();
        const BatchExportPipeline::Manifest manifest =
            BatchExportPipeline::Manifest::decode(readAll(batch + QStringLiteral("/batch-manifest.json")));
        ASSERT_EQ(manifest.designs.size(), 2);
        EXPECT_EQ(manifest.designs[1].directoryName, QStringLiteral("002-Cap.corvelloexport"));
        for (const QTemporaryDir* home : {&homeA, &homeB}) {
            const RecordFolder records(home->path());
            EXPECT_TRUE(UnfinishedPackages::clearLeftovers().isEmpty());
        }
        EXPECT_EQ(entries(stick.path()), QStringList{QStringLiteral("Production batch")});
    }
}

// A folder on the stick is chosen (on it, or through a link in the home folder that leads to
// it), its links resolved where the write starts, then the stick is pulled: its bare mount point
// stays on the disk beneath, and a package or a batch written there would hide under the stick
// when it comes back. The write receives nothing and names the folder as gone.
TEST_F(FatDrive, AFolderWhoseStickWasPulledReceivesNothing)
{
    QTemporaryDir home;
    const QString link = home.filePath(QStringLiteral("stick"));
    ASSERT_TRUE(QFile::link(stick.path(), link));
    const QString gone = QStringLiteral("\u201C%1\u201D is not available: the disk or share it is on is not connected. "
                                        "Connect it and try again.")
                             .arg(stick.path());
    for (const QString& chosen : {stick.path(), link}) {
        SCOPED_TRACE(chosen.toStdString());
        const QUrl package = QUrl::fromLocalFile(chosen + QStringLiteral("/Logo.corvelloexport"));
        const QUrl batch = QUrl::fromLocalFile(chosen + QStringLiteral("/Production batch"));
        const MountTable::Table whenChosen = MountTable::Table::read();
        const ExportPipeline::Destination packageTarget = ExportPipeline::resolved(package, whenChosen);
        const ExportPipeline::Destination batchTarget = ExportPipeline::resolved(batch, whenChosen);
        EXPECT_EQ(packageTarget.url.toLocalFile(), stick.filePath(QStringLiteral("Logo.corvelloexport")));
        EXPECT_EQ(packageTarget.medium, stick.path());
        EXPECT_EQ(batchTarget.medium, stick.path());
        ASSERT_TRUE(stick.pull());
        EXPECT_EQ(thrownMessage([&] {
                      ExportPipeline::writePackage(stickPackage(QStringLiteral("Logo")), packageTarget.url,
                                                   StagingFolder::Move::exclusiveRename, packageTarget.medium);
                  }),
                  gone);
        EXPECT_EQ(thrownMessage([&] {
                      BatchExportPipeline::write({{QStringLiteral("Logo"), QStringLiteral("001-Logo.corvelloexport"),
                                                   stickPackage(QStringLiteral("Logo"))}},
                                                 batchTarget.url, batchTarget.medium);
                  }),
                  gone);
        EXPECT_TRUE(entries(stick.path()).isEmpty());
        ASSERT_TRUE(stick.plugIn());
        EXPECT_TRUE(entries(stick.path()).isEmpty());
    }
    const ExportPipeline::Destination target =
        ExportPipeline::resolved(QUrl::fromLocalFile(link + QStringLiteral("/Logo.corvelloexport")), MountTable::Table::read());
    ExportPipeline::writePackage(stickPackage(QStringLiteral("Logo")), target.url, StagingFolder::Move::exclusiveRename,
                                 target.medium);
    EXPECT_TRUE(packageVerifies(stick.filePath(QStringLiteral("Logo.corvelloexport"))));
}

// A library at the top of the stick, recorded with its medium, or remembered by an earlier
// version without it (learned then from the stick mounted there). The stick is pulled the moment
// the publication opens the folder to write, after its checks and the preparation of the
// package: the publication receives nothing, and says the library is not connected.
TEST_F(FatDrive, AStickPulledWhileAPublicationIsPreparedReceivesNothing)
{
    const ProjectRevision revision = approvedRevision();
    const QString gone = QStringLiteral("\u201C%1\u201D is not available: the disk or share it is on is not connected. "
                                        "Connect it and try again.")
                             .arg(stick.path());
    for (const std::optional<QString>& recorded : {std::optional<QString>(stick.path()), std::optional<QString>(QString())}) {
        SCOPED_TRACE(recorded->isEmpty() ? "remembered by an earlier version" : "recorded");
        // The write's own opening of the folder is the last one of the publication.
        const QByteArray library = QFile::encodeName(stick.path());
        int opened = 0;
        const int writesAt = recorded->isEmpty() ? 2 : 1;
        OpenStandIn::before = [&](const char* path, int flags) {
            if (library == path && (flags & O_DIRECTORY) && ++opened == writesAt) {
                ASSERT_TRUE(stick.pull());
            }
        };
        const QString failure = thrownMessage(
            [&] { SharedLibraryService::publish(revision, QUrl::fromLocalFile(stick.path()), {QStringLiteral("dst-trims")}, recorded); });
        OpenStandIn::before = {};
        EXPECT_EQ(opened, writesAt);
        EXPECT_EQ(failure, gone);
        EXPECT_TRUE(entries(stick.path()).isEmpty()) << "written under the bare mount point";
        ASSERT_TRUE(stick.plugIn());
    }
}

// The stick's driver dies while a package, a batch or a library publication moves its folder
// into place (the files are written): a request in flight when it went is aborted ("Software
// caused connection abort"), every later one finds the stick not connected. Each write names
// the stick's folder as not connected, as it names a pulled stick, and so does the library's
// own check of its folder once the driver is gone.
TEST_F(FatDrive, AStickWhoseDriverDiesMidWriteIsNamedNotConnected)
{
    const ProjectRevision revision = approvedRevision();
    struct Write {
        const char* what;
        std::function<void(const QString& folder)> run;
    };
    const QList<Write> writes{
        {"a package",
         [](const QString& folder) {
             ExportPipeline::writePackage(stickPackage(QStringLiteral("Order")), QUrl::fromLocalFile(folder + QStringLiteral("/Order.corvelloexport")),
                                          StagingFolder::Move::exclusiveRename, folder);
         }},
        {"a batch",
         [](const QString& folder) {
             BatchExportPipeline::write({{QStringLiteral("Order"), QStringLiteral("001-Order.corvelloexport"),
                                          stickPackage(QStringLiteral("Order"))}},
                                        QUrl::fromLocalFile(folder + QStringLiteral("/Production batch")), folder);
         }},
        {"a publication",
         [&revision](const QString& folder) {
             SharedLibraryService::publish(revision, QUrl::fromLocalFile(folder), {QStringLiteral("dst-trims")}, folder);
         }},
    };
    const QString gone = QStringLiteral("\u201C%1\u201D is not available: the disk or share it is on is not connected. "
                                        "Connect it and try again.");
    for (const Write& write : writes) {
        for (const bool inFlight : {true, false}) {
            SCOPED_TRACE(std::string(write.what) + (inFlight ? ", a request in flight" : ", killed between requests"));
            FatMount dying;
            ASSERT_TRUE(dying.whyNot().isEmpty()) << dying.whyNot().toStdString();
            const pid_t daemon = dying.daemon();
            ASSERT_GT(daemon, 0);
            std::thread killer;
            bool killed = false;
            // The first move of the write on this thread: the files are on the stick by then.
            RenameStandIn::before = [&](int, const char*) {
                if (std::exchange(killed, true))
                    return;
                killer = dying.killDriver(daemon, inFlight);
            };
            const QString failure = thrownMessage([&] { write.run(dying.path()); });
            RenameStandIn::before = {};
            if (killer.joinable())
                killer.join();
            ASSERT_TRUE(killed);
            EXPECT_EQ(failure.toStdString(), gone.arg(dying.path()).toStdString());
            // The library's check of its folder, before it is listed.
            EXPECT_EQ(thrownMessage([&] { SharedLibraryService::scan(QUrl::fromLocalFile(dying.path()), dying.path()); })
                          .toStdString(),
                      gone.arg(dying.path()).toStdString());
            EXPECT_TRUE(dying.pull());
        }
    }
}

// A library remembered by the previous version (no medium recorded) at the stick's mount point,
// or in a folder of it, while the stick is out: the previous version put a package on the bare
// mount point meanwhile. The packages found there do not show that the folder is the library,
// since a medium is mounted there at other times (here: the medium recorded for another
// library); neither publishing nor a scan takes it, each asks for the folder to be chosen again.
// Where nothing says a medium is ever mounted there, the packages show the folder as before.
TEST_F(FatDrive, ALibraryOfThePreviousVersionAtAnAbsentMediumIsChosenAgain)
{
    const ProjectRevision revision = approvedRevision();
    ASSERT_TRUE(stick.pull());
    const QString team = stick.filePath(QStringLiteral("Team"));
    for (const QString& library : {stick.path(), team}) {
        ASSERT_TRUE(QDir().mkpath(library + QStringLiteral("/Earlier.corvelloexport")));
    }
    SharedLibraryLocation other;
    other.path = stick.filePath(QStringLiteral("Other"));
    other.mountPoint = stick.path();
    SharedLibraryLocation remembered;
    remembered.path = stick.path();
    const QStringList elsewhere = SharedLibraryPreferences::mediaElsewhere({remembered, other}, remembered);
    ASSERT_EQ(elsewhere, QStringList{stick.path()});
    for (const QString& library : {stick.path(), team}) {
        SCOPED_TRACE(library.toStdString());
        const QString chooseAgain = SharedLibraryService::UnknownMediumError(library, true).message();
        EXPECT_TRUE(chooseAgain.contains(QStringLiteral("choose the folder again")));
        const QStringList before = entries(library);
        EXPECT_EQ(thrownMessage([&] {
                      SharedLibraryService::publish(revision, QUrl::fromLocalFile(library), {QStringLiteral("dst-trims")}, QString(),
                                                    elsewhere);
                  }),
                  chooseAgain);
        EXPECT_EQ(thrownMessage([&] { SharedLibraryService::scan(QUrl::fromLocalFile(library), QString(), {}, elsewhere); }),
                  chooseAgain);
        EXPECT_EQ(entries(library), before) << "published onto the disk beneath the stick";
        // Nothing tells of a medium mounted there: the packages show the folder, as they did.
        EXPECT_EQ(thrownMessage([&] { SharedLibraryService::scan(QUrl::fromLocalFile(library), QString()); }), QString());
    }
    for (const QString& library : {stick.path(), team}) {
        ASSERT_TRUE(QDir(library + QStringLiteral("/Earlier.corvelloexport")).removeRecursively());
    }
    ASSERT_TRUE(QDir(team).rmdir(team));
    ASSERT_TRUE(stick.plugIn());
}

// A full stick: fusefat refuses the write with "Operation not permitted", a full disk that
// counts its space (tmpfs here) with "No space left on device". A package, a batch and a
// library publication each name the folder the user chose and what to do, and leave nothing.
TEST_F(FatDrive, AFullDiskIsNamedWithWhatToDo)
{
    const FullDisk disk;
    QList<QString> folders{stick.path()};
    if (disk.whyNot().isEmpty())
        folders.append(disk.path());
    else
        std::cout << "[   NOTE   ] no full disk can be mounted here; that case is skipped\n";
    // Filled to its last cluster; fusefat makes no file longer than what is written to it.
    {
        QFile filler(stick.filePath(QStringLiteral("filler")));
        ASSERT_TRUE(filler.open(QIODevice::WriteOnly));
        const QByteArray block(1 << 20, 'x');
        while (filler.write(block) == block.size()) {
        }
    }
    const QString full = QStringLiteral("Nothing more can be written in the folder \u201C%1\u201D: the disk it is on is full. "
                                        "Free some space on it or choose another folder, and try again.");
    for (const QString& folder : folders) {
        SCOPED_TRACE(folder.toStdString());
        const QStringList before = entries(folder);
        EXPECT_EQ(thrownMessage([&] {
                      ExportPipeline::writePackage(stickPackage(QStringLiteral("Logo")),
                                                   QUrl::fromLocalFile(folder + QStringLiteral("/Logo.corvelloexport")));
                  }),
                  full.arg(folder));
        EXPECT_EQ(thrownMessage([&] {
                      BatchExportPipeline::write({{QStringLiteral("Logo"), QStringLiteral("001-Logo.corvelloexport"),
                                                   stickPackage(QStringLiteral("Logo"))}},
                                                 QUrl::fromLocalFile(folder + QStringLiteral("/Production batch")));
                  }),
                  full.arg(folder));
        EXPECT_EQ(thrownMessage([&] {
                      SharedLibraryService::publish(approvedRevision(), QUrl::fromLocalFile(folder), {QStringLiteral("dst-trims")});
                  }),
                  full.arg(folder));
        EXPECT_EQ(entries(folder), before);
    }
}

} // namespace
