#include <gtest/gtest.h>

#include <QRandomGenerator>

#include "ProductionTestSupport.h"
#include "Document/ProjectFileAccess.h"
#include "Platform/Files/AtomicFileWrite.h"
#include "Production/BatchExport.h"
#include "Production/PackageWriter.h"
#include "Support/FatMount.h"
#include "Support/ThrownMessage.h"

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

} // namespace
