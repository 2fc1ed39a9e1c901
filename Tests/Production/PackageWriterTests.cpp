#include <gtest/gtest.h>

#include <QElapsedTimer>

#include "ProductionTestSupport.h"
#include "Platform/Core/Cancellation.h"
#include "Production/PackageWriter.h"

#include <QFileInfo>
#include <QRandomGenerator>
#include <QUuid>
#include <QThread>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <functional>
#include <utility>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include "Platform/Files/AtomicFileWrite.h"
#include "Support/FileSizeLimit.h"
#include "Support/FsyncStandIn.h"
#include "Support/ReadOnlyFolder.h"
#include "Support/Waiting.h"
#include "Support/RenameStandIn.h"

#include <sys/mount.h>

using namespace ProductionTestSupport;
using ExportPipeline::Failure;

// Stands in for the C library's renameat in this test program (see RenameStandIn).
extern "C" int renameat(int oldFolder, const char* oldName, int newFolder, const char* newName) __THROW
{
    if (RenameStandIn::before)
        RenameStandIn::before(newFolder, newName);
    if (RenameStandIn::record && oldFolder != newFolder)
        RenameStandIn::record->append(QByteArray(newName));
    if (RenameStandIn::meanwhile && oldFolder != newFolder)
        std::exchange(RenameStandIn::meanwhile, {})();
    if (RenameStandIn::failing > 0 && --RenameStandIn::failing == 0) {
        errno = RenameStandIn::error;
        return -1;
    }
    const int result = static_cast<int>(::syscall(SYS_renameat2, oldFolder, oldName, newFolder, newName, 0));
    if (result == 0 && RenameStandIn::after) {
        const int error = errno;
        RenameStandIn::after(newFolder, newName);
        errno = error;
    }
    return result;
}

namespace {

using FsyncStandIn::fileSyncError;

constexpr StagingFolder::Move allMoves[] = {StagingFolder::Move::exclusiveRename, StagingFolder::Move::claimedFolder,
                                            StagingFolder::Move::entryByEntry};

ExportPipeline::PreparedExport package(const QByteArray& project = projectBytes())
{
    return ExportPipeline::prepare(QStringLiteral("Logo"), trimmedPlan(), MachineSettings{}, ExportPolicy{},
                                   {QStringLiteral("#a1b2c3"), QStringLiteral("#00FF00")}, project, {QStringLiteral("dst-trims")},
                                   std::nullopt);
}

QUrl at(const QTemporaryDir& dir, const QString& relative) { return QUrl::fromLocalFile(dir.filePath(relative)); }

// The message of what writing the package to `destination` throws.
QString writeFailure(const ExportPipeline::PreparedExport& p, const QUrl& destination,
                     StagingFolder::Move move = StagingFolder::Move::exclusiveRename)
{
    try {
        ExportPipeline::writePackage(p, destination, move);
    } catch (const UserFacingError& error) {
        return error.message();
    }
    return QStringLiteral("(written)");
}

// Writes package() to `destination` in a child process, killed (SIGKILL) just before the first
// rename `killBefore` names, its records of unfinished writes in `recordFolder` when one is
// given; true when the child ended so.
bool writeKilledBefore(const QString& destination, StagingFolder::Move move,
                       const std::function<bool(int renames, const char* name)>& killBefore, const QString& recordFolder = {})
{
    const pid_t child = ::fork();
    if (child < 0)
        return false;
    if (child == 0) {
        if (!recordFolder.isEmpty())
            UnfinishedPackages::setRecordFolder(recordFolder);
        int renames = 0;
        RenameStandIn::before = [&](int, const char* name) {
            if (killBefore(++renames, name))
                ::raise(SIGKILL);
        };
        try {
            ExportPipeline::writePackage(package(), QUrl::fromLocalFile(destination), move);
        } catch (...) {
        }
        ::_exit(3);
    }
    int status = 0;
    return ::waitpid(child, &status, 0) == child && WIFSIGNALED(status);
}

} // namespace

// Under a short name and under the longest the file system holds (255 bytes).
TEST(PackageWriter, WritesExactlyThePackage)
{
    const QString extension = QStringLiteral(".corvelloexport");
    const QString longest = QStringLiteral("\u5F69").repeated((255 - extension.size()) / 3) + extension;
    ASSERT_EQ(longest.toUtf8().size(), 255);
    for (const QString& name : {QStringLiteral("Logo.corvelloexport"), longest}) {
        QTemporaryDir dir;
        const ExportPipeline::PreparedExport p = package();
        const QUrl destination = at(dir, name);
        EXPECT_EQ(ExportPipeline::writePackage(p, destination), destination);
        EXPECT_EQ(entries(dir.path()), QStringList{name});
        EXPECT_EQ(entries(destination.toLocalFile()), p.files.keys());
        for (auto it = p.files.cbegin(); it != p.files.cend(); ++it)
            EXPECT_EQ(readAll(destination.toLocalFile() + QLatin1Char('/') + it.key()), it.value())
                << it.key().toStdString();
        EXPECT_TRUE(packageVerifies(destination.toLocalFile()));
    }
}

// A package the disk cannot take fails with a sentence naming the folder the user chose and
// what they can do where the system's error says the disk is full or gone; otherwise with the
// disk's own reason, naming the package the user chose rather than a file inside its hidden
// staging folder. Nothing is left behind.
TEST(PackageWriter, AFailedWriteNamesThePackageAndLeavesNothing)
{
    const QString full = QStringLiteral("Nothing more can be written in the folder \u201C%1\u201D: the disk it is on is full. "
                                        "Free some space on it or choose another folder, and try again.");
    const QString gone = QStringLiteral("\u201C%1\u201D is not available: the disk or share it is on is not connected. Connect it "
                                        "and try again.");
    const QString failed = QStringLiteral("The file \u201CLogo.corvelloexport\u201D could not be written: %1.");
    const struct {
        int error;
        QString sentence;
    } cases[] = {{ENOSPC, full},
                 {EDQUOT, full},
                 {ENOTCONN, gone},
                 {EIO, failed.arg(QStringLiteral("Input/output error"))},
                 // A disk that counts its space and has room refused for another reason.
                 {EPERM, failed.arg(QStringLiteral("Operation not permitted"))}};
    for (const auto& c : cases) {
        QTemporaryDir dir;
        fileSyncError = c.error;
        const QString message = writeFailure(package(), at(dir, QStringLiteral("Logo.corvelloexport")));
        fileSyncError = 0;
        EXPECT_EQ(message, c.sentence.contains(QStringLiteral("%1")) ? c.sentence.arg(dir.path()) : c.sentence) << c.error;
        EXPECT_TRUE(entries(dir.path()).isEmpty()) << entries(dir.path()).join(u' ').toStdString();
    }
}

// Under a file-size limit (`ulimit -f`) a package too large for it fails with its message,
// as the program arranges at its start, instead of ending the process; no staging folder
// or temporary file stays behind. Run in a child process, which starts with the signal's
// default action and sends the message back.
TEST(PackageWriter, AFileSizeLimitFailsTheWriteWithItsMessage)
{
    QTemporaryDir dir;
    ProjectFile project;
    project.name = QStringLiteral("Logo");
    project.imageData = QByteArray(512 * 1024, 'i');
    const ExportPipeline::PreparedExport p = package(project.encoded());
    int channel[2];
    ASSERT_EQ(::pipe(channel), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::close(channel[0]);
        std::signal(SIGXFSZ, SIG_DFL);
        AtomicFileWrite::failWritesPastTheFileSizeLimit();
        if (!capFileSize(65536))
            ::_exit(4);
        const QByteArray message = writeFailure(p, at(dir, QStringLiteral("Logo.corvelloexport"))).toUtf8();
        const bool sent = ::write(channel[1], message.constData(), size_t(message.size())) == message.size();
        ::_exit(sent ? 0 : 5);
    }
    ::close(channel[1]);
    QByteArray message;
    char buffer[512];
    for (ssize_t got; (got = ::read(channel[0], buffer, sizeof buffer)) > 0;)
        message.append(buffer, got);
    ::close(channel[0]);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status)) << "ended by " << (WIFSIGNALED(status) ? ::strsignal(WTERMSIG(status)) : "?");
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(QString::fromUtf8(message),
              QStringLiteral("The file \u201CLogo.corvelloexport\u201D could not be written: File too large."));
    EXPECT_TRUE(entries(dir.path()).isEmpty()) << entries(dir.path()).join(u' ').toStdString();
}

TEST(PackageWriter, RefusedDestinationsLeaveEverythingAsItWas)
{
    const QString exists = Failure::destinationExists().message();
    const QString invalid = Failure::invalidDestination().message();
    struct Case {
        const char* what;
        std::function<void(const QTemporaryDir&)> setUp;
        QString destination; // relative to the temporary folder
        QString expected;
    };
    auto makeFile = [](const QString& path) {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("keep");
    };
    const QList<Case> cases{
        {"a file", [&](const QTemporaryDir& d) { makeFile(d.filePath(QStringLiteral("P"))); }, QStringLiteral("P"), exists},
        {"a folder with content",
         [&](const QTemporaryDir& d) {
             QDir(d.path()).mkdir(QStringLiteral("P"));
             makeFile(d.filePath(QStringLiteral("P/old.dst")));
         },
         QStringLiteral("P"), exists},
        {"an empty folder", [](const QTemporaryDir& d) { QDir(d.path()).mkdir(QStringLiteral("P")); }, QStringLiteral("P"),
         exists},
        {"a dangling link",
         [](const QTemporaryDir& d) { QFile::link(d.filePath(QStringLiteral("missing")), d.filePath(QStringLiteral("P"))); },
         QStringLiteral("P"), exists},
        {"a missing parent", [](const QTemporaryDir&) {}, QStringLiteral("nowhere/P"), invalid},
        {"a parent that is a file", [&](const QTemporaryDir& d) { makeFile(d.filePath(QStringLiteral("F"))); },
         QStringLiteral("F/P"), invalid},
        {"an empty last component", [](const QTemporaryDir&) {}, QStringLiteral("P/"), invalid},
    };
    const ExportPipeline::PreparedExport p = package();
    for (const Case& c : cases) {
        QTemporaryDir dir;
        c.setUp(dir);
        const QStringList before = entries(dir.path());
        const QStringList inside = entries(dir.filePath(QStringLiteral("P")));
        EXPECT_EQ(writeFailure(p, at(dir, c.destination)), c.expected) << c.what;
        EXPECT_EQ(entries(dir.path()), before) << c.what;
        EXPECT_EQ(entries(dir.filePath(QStringLiteral("P"))), inside) << c.what;
    }
    EXPECT_EQ(writeFailure(p, QUrl(QStringLiteral("https://example.com/P.corvelloexport"))), invalid);
}

TEST(PackageWriter, FileNamesMustBePlain)
{
    for (const QString& name : {QStringLiteral("sub/x.txt"), QString(), QStringLiteral("."), QStringLiteral(".."),
                                QStringLiteral("a") + QChar(0) + QStringLiteral("b"), QStringLiteral("/abs")}) {
        QTemporaryDir dir;
        ExportPipeline::PreparedExport p = package();
        p.files.insert(name, QByteArray("x"));
        EXPECT_EQ(writeFailure(p, at(dir, QStringLiteral("P"))), Failure::changedPackage().message()) << name.toStdString();
        EXPECT_TRUE(entries(dir.path()).isEmpty()) << name.toStdString();
    }
    EXPECT_TRUE(ExportPipeline::isPlainFileName(QStringLiteral(".hidden")));
    EXPECT_TRUE(ExportPipeline::isPlainFileName(QStringLiteral("a..b")));
}

TEST(PackageWriter, AnItemThatAppearsBeforeTheMoveIsNeverReplaced)
{
    for (StagingFolder::Move move : allMoves) {
        QTemporaryDir dir;
        {
            StagingFolder staging(at(dir, QStringLiteral("P")), ".corvello-export-");
            staging.writeVerified(QStringLiteral("a.txt"), QByteArray("new"));
            ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("P")));
            QFile other(dir.filePath(QStringLiteral("P/theirs.txt")));
            ASSERT_TRUE(other.open(QIODevice::WriteOnly));
            EXPECT_THROW(staging.publish(move), Failure);
        }
        EXPECT_EQ(entries(dir.path()), QStringList{QStringLiteral("P")});
        EXPECT_EQ(entries(dir.filePath(QStringLiteral("P"))), QStringList{QStringLiteral("theirs.txt")});
    }
}

// Each fallback publishes the whole folder, folders inside it too (a batch holds packages).
TEST(PackageWriter, FallbackMovesPublishTheWholeFolder)
{
    for (StagingFolder::Move move : {StagingFolder::Move::claimedFolder, StagingFolder::Move::entryByEntry}) {
        QTemporaryDir dir;
        const ExportPipeline::PreparedExport p = package();
        {
            StagingFolder staging(at(dir, QStringLiteral("P")), ".corvello-batch-");
            EXPECT_EQ(staging.writeVerified(QStringLiteral("a.txt"), QByteArray("alpha")), QByteArray("alpha"));
            staging.writeVerified(QStringLiteral("b.txt"), QByteArray("beta"));
            ExportPipeline::writePackage(p, QUrl::fromLocalFile(staging.path() + QStringLiteral("/inner")), move);
            staging.publish(move);
        }
        EXPECT_EQ(entries(dir.path()), QStringList{QStringLiteral("P")});
        EXPECT_EQ(entries(dir.filePath(QStringLiteral("P"))),
                  (QStringList{QStringLiteral("a.txt"), QStringLiteral("b.txt"), QStringLiteral("inner")}));
        EXPECT_EQ(readAll(dir.filePath(QStringLiteral("P/b.txt"))), QByteArray("beta"));
        EXPECT_TRUE(packageVerifies(dir.filePath(QStringLiteral("P/inner"))));
    }
}

// Moved entry by entry, the folder's marker comes first and the manifest last, so a folder
// that a crash cut short is marked unfinished, lacks its manifest and never verifies as a
// package. A move that fails part-way (the marker's move the first) removes what it moved and
// its claim of the name and reports the file system's reason, naming the package.
TEST(PackageWriter, EntryByEntryMovesTheManifestLastAndUndoesAFailedMove)
{
    const ExportPipeline::PreparedExport p = package();
    const QList<QByteArray> names = [&] {
        QList<QByteArray> all;
        for (const QString& name : p.files.keys())
            all.append(QFile::encodeName(name));
        return all;
    }();
    ASSERT_GT(names.size(), 2);
    {
        QTemporaryDir dir;
        QList<QByteArray> renamed;
        RenameStandIn::record = &renamed;
        ExportPipeline::writePackage(p, at(dir, QStringLiteral("P")), StagingFolder::Move::entryByEntry);
        RenameStandIn::record = nullptr;
        QList<QByteArray> moves = renamed;
        ASSERT_EQ(moves.size(), names.size() + 1);
        EXPECT_EQ(moves.takeFirst(), QByteArray(UnfinishedPackages::markerName));
        EXPECT_EQ(moves.last(), QByteArrayLiteral("manifest.json"));
        EXPECT_EQ(QSet<QByteArray>(moves.cbegin(), moves.cend()), QSet<QByteArray>(names.cbegin(), names.cend()));
        EXPECT_EQ(entries(dir.path()), QStringList{QStringLiteral("P")});
        EXPECT_TRUE(packageVerifies(dir.filePath(QStringLiteral("P"))));
    }
    // The marker's, the first file's, a middle and the last move fail.
    for (const qsizetype failing : {qsizetype(1), qsizetype(2), names.size() / 2 + 1, names.size() + 1}) {
        QTemporaryDir dir;
        QString message;
        {
            StagingFolder staging(at(dir, QStringLiteral("P")), ".corvello-export-");
            for (auto it = p.files.cbegin(); it != p.files.cend(); ++it)
                staging.writeVerified(it.key(), it.value());
            RenameStandIn::error = EIO;
            RenameStandIn::failing = int(failing);
            try {
                staging.publish(StagingFolder::Move::entryByEntry);
            } catch (const UserFacingError& error) {
                message = error.message();
            }
            RenameStandIn::failing = 0;
            // The claim is gone; the staging folder and the list of its files beside it stay
            // until the write ends.
            const QStringList left = entries(dir.path());
            ASSERT_EQ(left.size(), 2) << left.join(u' ').toStdString();
            EXPECT_TRUE(left.first().startsWith(QStringLiteral(".corvello-export-"))) << left.first().toStdString();
            EXPECT_EQ(left.last(), left.first() + QStringLiteral(".written"));
        }
        EXPECT_EQ(message, QStringLiteral("The file \u201CP\u201D could not be written: Input/output error.")) << failing;
        EXPECT_TRUE(entries(dir.path()).isEmpty()) << failing;
    }
    // Something put into the claimed folder while the entries move is someone else's: it stays,
    // and the write finishes its own entries beside it. Put there under a name of the package,
    // it is found before the move: what was moved goes, the claim and what was put into it stay.
    for (const QString& theirs : {QStringLiteral("theirs.txt"), QStringLiteral("manifest.json")}) {
        QTemporaryDir dir;
        RenameStandIn::meanwhile = [&] {
            QFile file(dir.filePath(QStringLiteral("P/") + theirs));
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        };
        const bool taken = p.files.contains(theirs);
        EXPECT_EQ(writeFailure(p, at(dir, QStringLiteral("P")), StagingFolder::Move::entryByEntry),
                  taken ? Failure::destinationExists().message() : QStringLiteral("(written)"))
            << theirs.toStdString();
        RenameStandIn::meanwhile = {};
        EXPECT_EQ(entries(dir.path()), QStringList{QStringLiteral("P")});
        QStringList expected{theirs};
        if (!taken)
            expected += p.files.keys();
        expected.sort();
        EXPECT_EQ(entries(dir.filePath(QStringLiteral("P"))), expected);
    }
}

TEST(PackageWriter, CancelledWritingLeavesNothing)
{
    QTemporaryDir dir;
    CancellationToken token;
    token.cancel();
    Cancellation::Scope scope(token);
    EXPECT_THROW(ExportPipeline::writePackage(package(), at(dir, QStringLiteral("P"))), CancellationError);
    EXPECT_TRUE(entries(dir.path()).isEmpty());
}

// Writes killed at any moment, with any move, leave each destination absent, complete and
// verified, or (the fallbacks' claim of the name) an empty folder or, moved entry by entry, a
// folder marked unfinished, which no reader takes for a package; never half a package
// that verifies. The next write into the folder removes every staging folder and marked
// folder they left, and the next start the empty claims: then only packages are left.
TEST(PackageWriter, KilledWriterLeavesNoPartialPackageAndNoStagingAfterTheNextWrite)
{
    QTemporaryDir dir;
    QTemporaryDir records;
    const RecordFolder recordsHere(records.path());
    ProjectFile project;
    project.name = QStringLiteral("Logo");
    QByteArray image(512 * 1024, '\0');
    QRandomGenerator noise(7);
    noise.fillRange(reinterpret_cast<quint32*>(image.data()), image.size() / 4);
    project.imageData = image;
    const ExportPipeline::PreparedExport p = package(project.encoded());

    QRandomGenerator moments(21);
    int stagingLeft = 0;
    for (int round = 0; round < 16; ++round) {
        const StagingFolder::Move move = allMoves[round % 3];
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            for (int i = 0;; ++i) {
                try {
                    ExportPipeline::writePackage(p, at(dir, QStringLiteral("r%1-%2.corvelloexport").arg(round).arg(i)), move);
                } catch (...) {
                    ::_exit(3);
                }
            }
        }
        QThread::usleep(5000 + moments.bounded(150000));
        if (round == 15) {
            // On a loaded machine no write may have finished yet: let the last writer run
            // until it has published at least one package, so the check below sees one.
            QElapsedTimer waited;
            waited.start();
            auto published = [&] {
                for (const QString& name : entries(dir.path()))
                    if (!name.startsWith(QLatin1Char('.')) && packageVerifies(dir.filePath(name)))
                        return true;
                return false;
            };
            while (!published() && waited.elapsed() < 60000)
                QThread::msleep(10);
        }
        ::kill(child, SIGKILL);
        int status = 0;
        ::waitpid(child, &status, 0);
        ASSERT_TRUE(WIFSIGNALED(status)) << "the writer stopped by itself in round " << round;
        for (const QString& name : entries(dir.path()))
            stagingLeft += name.startsWith(QStringLiteral(".corvello-export-")) ? 1 : 0;
    }
    EXPECT_GT(stagingLeft, 0) << "no write was killed while it was staging";

    ExportPipeline::writePackage(p, at(dir, QStringLiteral("after.corvelloexport")));
    int complete = 0;
    for (const QString& name : entries(dir.path())) {
        EXPECT_FALSE(name.startsWith(QLatin1Char('.'))) << name.toStdString();
        const QStringList inside = entries(dir.filePath(name));
        EXPECT_FALSE(inside.contains(QString::fromLatin1(UnfinishedPackages::markerName))) << name.toStdString();
        // The fallbacks' claim of the name, made just before the move: empty.
        if (inside.isEmpty())
            continue;
        EXPECT_TRUE(packageVerifies(dir.filePath(name))) << name.toStdString();
        ++complete;
    }
    EXPECT_GT(complete, 1);

    const QStringList cleared = UnfinishedPackages::clearLeftovers().cleared;
    for (const QString& name : entries(dir.path())) {
        EXPECT_TRUE(packageVerifies(dir.filePath(name))) << name.toStdString();
        EXPECT_FALSE(cleared.contains(dir.filePath(name))) << name.toStdString();
    }
    EXPECT_TRUE(entries(records.path()).isEmpty());
}

// A write killed between claiming its package's name and moving the folder there leaves an
// empty folder under the name, which the next start removes, together with the staging
// folder, and names once.
TEST(PackageWriter, AClaimLeftEmptyIsClearedAndNamedByTheNextStart)
{
    QTemporaryDir dir;
    QTemporaryDir records;
    const RecordFolder recordsHere(records.path());
    ExportPipeline::writePackage(package(), at(dir, QStringLiteral("Kept.corvelloexport")), StagingFolder::Move::claimedFolder);
    ASSERT_TRUE(writeKilledBefore(dir.filePath(QStringLiteral("P.corvelloexport")), StagingFolder::Move::claimedFolder,
                                  [](int, const char* name) { return qstrcmp(name, "P.corvelloexport") == 0; }));
    const QStringList left = entries(dir.path());
    ASSERT_EQ(left.size(), 4) << left.join(u' ').toStdString();
    EXPECT_TRUE(left[0].startsWith(QStringLiteral(".corvello-export-")));
    EXPECT_EQ(left[1], left[0] + QStringLiteral(".written"));
    EXPECT_EQ(left.mid(2), (QStringList{QStringLiteral("Kept.corvelloexport"), QStringLiteral("P.corvelloexport")}));
    EXPECT_TRUE(entries(dir.filePath(QStringLiteral("P.corvelloexport"))).isEmpty());

    EXPECT_EQ(UnfinishedPackages::clearLeftovers().cleared, QStringList{dir.filePath(QStringLiteral("P.corvelloexport"))});
    EXPECT_EQ(entries(dir.path()), QStringList{QStringLiteral("Kept.corvelloexport")});
    EXPECT_TRUE(packageVerifies(dir.filePath(QStringLiteral("Kept.corvelloexport"))));
    EXPECT_EQ(UnfinishedPackages::clearLeftovers().cleared, QStringList());
    EXPECT_EQ(UnfinishedPackages::clearedMessage({dir.filePath(QStringLiteral("P.corvelloexport"))}),
              QStringLiteral("The production package \u201C%1\u201D was not finished when its export or publication ended, "
                             "and nothing of it is left there. Export or publish it again.")
                  .arg(dir.filePath(QStringLiteral("P.corvelloexport"))));
}

// Only staging folders that no running write holds are swept, of what their writes' lists prove
// they made (one holding a file no list names stays); a running write's folder and its list,
// names that merely look alike and links are left alone.
TEST(PackageWriter, SweepsOnlyStagingFoldersNoWriteHolds)
{
    QTemporaryDir dir;
    const QString uuid = QUuid::createUuid().toString(QUuid::WithoutBraces);
    const QString stale = QStringLiteral(".corvello-export-") + uuid;
    const QString staleBatch = QStringLiteral(".corvello-batch-") + QUuid::createUuid().toString(QUuid::WithoutBraces);
    const QString lookalike = QStringLiteral(".corvello-export-notes");
    const QString link = QStringLiteral(".corvello-export-") + QUuid::createUuid().toString(QUuid::WithoutBraces);
    const QString mine = QStringLiteral("mine");
    QDir(dir.path()).mkpath(stale + QStringLiteral("/sub"));
    QFile(dir.filePath(stale + QStringLiteral("/sub/design.dst"))).open(QIODevice::WriteOnly);
    QDir(dir.path()).mkdir(staleBatch);
    QDir(dir.path()).mkdir(lookalike);
    QDir(dir.path()).mkdir(mine);
    QFile(dir.filePath(mine + QStringLiteral("/keep.txt"))).open(QIODevice::WriteOnly);
    QFile::link(dir.filePath(mine), dir.filePath(link));

    {
        StagingFolder running(at(dir, QStringLiteral("Running")), ".corvello-export-");
        running.writeVerified(QStringLiteral("a.txt"), QByteArray("held"));
        const QString held = QFileInfo(running.path()).fileName();
        ExportPipeline::writePackage(package(), at(dir, QStringLiteral("P.corvelloexport")));
        QStringList expected{held, held + QStringLiteral(".written"), link, lookalike, QStringLiteral("P.corvelloexport"),
                             mine, stale};
        expected.sort();
        EXPECT_EQ(entries(dir.path()), expected);
        EXPECT_EQ(entries(dir.filePath(mine)), QStringList{QStringLiteral("keep.txt")});
        running.publish();
    }
    EXPECT_EQ(entries(dir.filePath(QStringLiteral("Running"))), QStringList{QStringLiteral("a.txt")});
}

TEST(PackageWriter, ProposedNamesArePlainFileNames)
{
    const QString ext = QStringLiteral(".corvelloexport");
    const struct {
        QString design;
        QString proposed;
    } cases[] = {
        {QStringLiteral("Logo"), QStringLiteral("Logo.corvelloexport")},
        {QStringLiteral("Cap/Front"), QStringLiteral("Cap-Front.corvelloexport")},
        {QStringLiteral("../../x"), QStringLiteral("-..-x.corvelloexport")},
        {QStringLiteral("/etc/passwd"), QStringLiteral("-etc-passwd.corvelloexport")},
        {QStringLiteral(".."), QStringLiteral("Untitled.corvelloexport")},
        {QStringLiteral("."), QStringLiteral("Untitled.corvelloexport")},
        {QStringLiteral(".hidden"), QStringLiteral("hidden.corvelloexport")},
        {QString(), QStringLiteral("Untitled.corvelloexport")},
        {QStringLiteral("  Logo (v2) & Co.  "), QStringLiteral("Logo (v2) & Co..corvelloexport")},
        {QStringLiteral("a\nb\tc") + QChar(0) + QStringLiteral("d"), QStringLiteral("a-b-c-d.corvelloexport")},
        {QStringLiteral("Caf\u00E9 \U0001F9F5"), QStringLiteral("Caf\u00E9 \U0001F9F5.corvelloexport")},
    };
    for (const auto& c : cases) {
        const QString proposed = ExportPipeline::proposedFileName(c.design, ext);
        EXPECT_EQ(proposed, c.proposed) << c.design.toStdString();
        EXPECT_TRUE(ExportPipeline::isPlainFileName(proposed)) << c.design.toStdString();
    }
    // Long names are cut on a character boundary to 200 bytes before the extension.
    for (const QString& unit : {QStringLiteral("a"), QStringLiteral("\u00E9"), QStringLiteral("\U0001F9F5"),
                                QStringLiteral("e\u0301")}) {
        const QString proposed = ExportPipeline::proposedFileName(unit.repeated(400), ext);
        const QString stem = proposed.chopped(ext.size());
        EXPECT_LE(stem.toUtf8().size(), 200) << unit.toStdString();
        EXPECT_GT(stem.toUtf8().size(), 196) << unit.toStdString();
        EXPECT_EQ(stem, unit.repeated(stem.size() / unit.size())) << unit.toStdString();
    }
}

// A folder that takes no new entries (a write-protected stick, mounted read-only; a folder the
// user may not write in) is named in the sentence, with what the user can do, never the hidden
// staging folder or a file the user did not choose; nothing is written.
TEST(PackageWriter, AFolderThatTakesNoNewEntriesIsNamedWithWhatToDo)
{
    // A write-protected stick: the system mounts it read-only.
    {
        QTemporaryDir stick;
        if (::mount("tmpfs", QFile::encodeName(stick.path()).constData(), "tmpfs", MS_RDONLY | MS_NOSUID | MS_NODEV,
                    "size=64k")
            != 0) {
            std::cout << "[   NOTE   ] no read-only file system can be mounted here; that case is skipped\n";
        } else {
            const QString message = writeFailure(package(), at(stick, QStringLiteral("Logo.corvelloexport")));
            ::umount2(QFile::encodeName(stick.path()).constData(), MNT_DETACH);
            EXPECT_EQ(message, QStringLiteral("Nothing can be written in the folder \u201C%1\u201D: the disk it is on is "
                                              "read-only or write-protected. Choose another folder, or remove the disk's "
                                              "write protection and try again.")
                                   .arg(stick.path()));
        }
    }
    QTemporaryDir dir;
    const ReadOnlyFolder locked(dir.filePath(QStringLiteral("Shared")));
    if (!locked.skipReason().isEmpty())
        GTEST_SKIP() << locked.skipReason().toStdString();
    EXPECT_EQ(writeFailure(package(), QUrl::fromLocalFile(locked.path() + QStringLiteral("/Logo.corvelloexport"))),
              QStringLiteral("You do not have permission to write in the folder \u201C%1\u201D. Choose another folder, or "
                             "ask for write access to this one and try again.")
                  .arg(locked.path()));
    EXPECT_TRUE(entries(locked.path()).isEmpty());
}

// The user's folders that look like what an ended write leaves (a folder copied from a stick
// with an unfinished package's marker in it, an empty folder) are never taken for one: an export
// beside them leaves them whole, and an export given one's name is refused, with every move.
TEST(PackageWriter, TheUsersFoldersThatLookUnfinishedAreNeverTaken)
{
    for (const StagingFolder::Move move : allMoves) {
        SCOPED_TRACE(int(move));
        QTemporaryDir dir;
        ASSERT_TRUE(QDir(dir.path()).mkpath(QStringLiteral("Holiday")));
        ASSERT_TRUE(QDir(dir.path()).mkpath(QStringLiteral("Empty.corvelloexport")));
        for (const char* name : {"Holiday/beach.jpg", "Holiday/.corvello-unfinished"}) {
            QFile file(dir.filePath(QString::fromLatin1(name)));
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            file.write(name);
        }
        ExportPipeline::writePackage(package(), at(dir, QStringLiteral("Order.corvelloexport")), move);
        for (const char* name : {"Holiday", "Empty.corvelloexport"})
            EXPECT_EQ(writeFailure(package(), at(dir, QString::fromLatin1(name)), move), Failure::destinationExists().message());
        EXPECT_EQ(entries(dir.path()), (QStringList{QStringLiteral("Empty.corvelloexport"), QStringLiteral("Holiday"),
                                                    QStringLiteral("Order.corvelloexport")}));
        EXPECT_EQ(entries(dir.filePath(QStringLiteral("Holiday"))),
                  (QStringList{QStringLiteral(".corvello-unfinished"), QStringLiteral("beach.jpg")}));
        EXPECT_EQ(readAll(dir.filePath(QStringLiteral("Holiday/beach.jpg"))), QByteArray("Holiday/beach.jpg"));
        EXPECT_TRUE(packageVerifies(dir.filePath(QStringLiteral("Order.corvelloexport"))));
    }
}

// A write ended inside its move, then a photo copied into the folder it left: the next start
// clears only what the write moved there, leaves the folder with the photo and says so once.
TEST(PackageWriter, APhotoPutIntoAFolderLeftUnfinishedSurvivesAndTheStartSaysSoOnce)
{
    QTemporaryDir dir;
    QTemporaryDir records;
    const RecordFolder recordsHere(records.path());
    const QString destination = dir.filePath(QStringLiteral("P.corvelloexport"));
    int moved = 0;
    ASSERT_TRUE(writeKilledBefore(destination, StagingFolder::Move::entryByEntry, [&](int, const char* name) {
        return qstrcmp(name, UnfinishedPackages::markerName) != 0 && ++moved == 3;
    }));
    ASSERT_TRUE(QFileInfo(destination).isDir());
    QFile photo(destination + QStringLiteral("/mine.jpg"));
    ASSERT_TRUE(photo.open(QIODevice::WriteOnly));
    photo.write("mine");
    photo.close();

    QStringList told;
    for (int start = 0; start < 2; ++start) {
        UnfinishedPackages::clearAtStart([&](const QString& message) { told.append(message); });
        ASSERT_TRUE(TestWaiting::finishBackgroundWork());
    }
    EXPECT_EQ(told, QStringList{QStringLiteral("A production package was not finished when its export or publication "
                                               "ended, and its folder holds files that could not be shown to be the ones "
                                               "the export wrote, so the folder was left as it is with those files. Remove "
                                               "what is left of the package yourself once you have kept what you need:\n"
                                               "%1: mine.jpg")
                                    .arg(destination)});
    EXPECT_EQ(entries(dir.path()), QStringList{QStringLiteral("P.corvelloexport")});
    EXPECT_EQ(entries(destination), QStringList{QStringLiteral("mine.jpg")});
}

// A copy of the program killed after claiming the package's name and before its marker moved
// in leaves an empty claim; another copy (with a home of its own) exporting that very name
// clears it, through the staging folder the ended write left beside it, and writes the package.
TEST(PackageWriter, AnEmptyClaimNoRunningWriteHoldsIsClearedByTheNextExportOfThatName)
{
    QTemporaryDir dir;
    QTemporaryDir homeA, homeB;
    const QString destination = dir.filePath(QStringLiteral("P.corvelloexport"));
    ASSERT_TRUE(writeKilledBefore(destination, StagingFolder::Move::entryByEntry,
                                  [](int, const char* name) { return qstrcmp(name, UnfinishedPackages::markerName) == 0; },
                                  homeA.path()));
    ASSERT_TRUE(QFileInfo(destination).isDir());
    EXPECT_TRUE(entries(destination).isEmpty());

    const RecordFolder recordsOfB(homeB.path());
    EXPECT_EQ(ExportPipeline::writePackage(package(), QUrl::fromLocalFile(destination)), QUrl::fromLocalFile(destination));
    EXPECT_TRUE(packageVerifies(destination));
    EXPECT_EQ(entries(dir.path()), QStringList{QStringLiteral("P.corvelloexport")});
}
