#include <gtest/gtest.h>

#include <QElapsedTimer>

#include "ProductionTestSupport.h"
#include "Platform/Cancellation.h"
#include "Production/PackageWriter.h"

#include <QRandomGenerator>
#include <QThread>

#include <csignal>
#include <sys/wait.h>
#include <unistd.h>

using namespace ProductionTestSupport;
using ExportPipeline::Failure;

namespace {

ExportPipeline::PreparedExport package(const QByteArray& project = projectBytes())
{
    return ExportPipeline::prepare(QStringLiteral("Logo"), trimmedPlan(), MachineSettings{}, ExportPolicy{},
                                   {QStringLiteral("#a1b2c3"), QStringLiteral("#00FF00")}, project, {QStringLiteral("dst-trims")},
                                   std::nullopt);
}

QUrl at(const QTemporaryDir& dir, const QString& relative) { return QUrl::fromLocalFile(dir.filePath(relative)); }

// The message of what writing the package to `destination` throws.
QString writeFailure(const ExportPipeline::PreparedExport& p, const QUrl& destination)
{
    try {
        ExportPipeline::writePackage(p, destination);
    } catch (const UserFacingError& error) {
        return error.message();
    }
    return QStringLiteral("(written)");
}

} // namespace

TEST(PackageWriter, WritesExactlyThePackage)
{
    QTemporaryDir dir;
    const ExportPipeline::PreparedExport p = package();
    const QUrl destination = at(dir, QStringLiteral("Logo.corvelloexport"));
    EXPECT_EQ(ExportPipeline::writePackage(p, destination), destination);
    EXPECT_EQ(entries(dir.path()), QStringList{QStringLiteral("Logo.corvelloexport")});
    EXPECT_EQ(entries(destination.toLocalFile()), p.files.keys());
    for (auto it = p.files.cbegin(); it != p.files.cend(); ++it)
        EXPECT_EQ(readAll(destination.toLocalFile() + QLatin1Char('/') + it.key()), it.value()) << it.key().toStdString();
    EXPECT_TRUE(packageVerifies(destination.toLocalFile()));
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
    for (StagingFolder::Move move : {StagingFolder::Move::exclusiveRename, StagingFolder::Move::exclusiveFolder}) {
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

TEST(PackageWriter, EntryByEntryMovePublishesTheWholeFolder)
{
    QTemporaryDir dir;
    {
        StagingFolder staging(at(dir, QStringLiteral("P")), ".corvello-export-");
        EXPECT_EQ(staging.writeVerified(QStringLiteral("a.txt"), QByteArray("alpha")), QByteArray("alpha"));
        staging.writeVerified(QStringLiteral("b.txt"), QByteArray("beta"));
        staging.publish(StagingFolder::Move::exclusiveFolder);
    }
    EXPECT_EQ(entries(dir.path()), QStringList{QStringLiteral("P")});
    EXPECT_EQ(entries(dir.filePath(QStringLiteral("P"))), (QStringList{QStringLiteral("a.txt"), QStringLiteral("b.txt")}));
    EXPECT_EQ(readAll(dir.filePath(QStringLiteral("P/b.txt"))), QByteArray("beta"));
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

// A writer killed at any moment leaves each destination absent or complete and verified.
TEST(PackageWriter, KilledWriterLeavesNoPartialPackage)
{
    QTemporaryDir dir;
    ProjectFile project;
    project.name = QStringLiteral("Logo");
    QByteArray image(512 * 1024, '\0');
    QRandomGenerator noise(7);
    noise.fillRange(reinterpret_cast<quint32*>(image.data()), image.size() / 4);
    project.imageData = image;
    const ExportPipeline::PreparedExport p = package(project.encoded());

    QRandomGenerator moments(21);
    for (int round = 0; round < 16; ++round) {
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            for (int i = 0;; ++i) {
                try {
                    ExportPipeline::writePackage(
                        p, at(dir, QStringLiteral("r%1-%2.corvelloexport").arg(round).arg(i)));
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
                    if (!name.startsWith(QLatin1Char('.')))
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
    }
    int complete = 0;
    for (const QString& name : entries(dir.path())) {
        if (name.startsWith(QLatin1Char('.')))
            continue; // a staging folder the killed writer could not remove
        EXPECT_TRUE(packageVerifies(dir.filePath(name))) << name.toStdString();
        ++complete;
    }
    EXPECT_GT(complete, 0);
}
