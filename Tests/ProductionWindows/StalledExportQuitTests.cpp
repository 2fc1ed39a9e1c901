/*
 * Checks, with two processes, that a program can end while its file work hangs on a storage device
 * that has stopped responding. The parent test mounts a FAT file system, starts this same test
 * binary as a child for each kind of work, and passes folder, destination and work through the
 * environment. The child prepares everything, prints "ready" and blocks on its input; the parent
 * then stops the mount's daemon and lets the child go on. The child starts the work, writes
 * recovery and ends. The parent wakes the daemon before it looks at the exit status, the recovery
 * folder and the destination.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QProcess>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <cstdio>

#include <signal.h>

#include "App/RecoveryStore.h"
#include "App/VantorStore.h"
#include "Document/ProjectFile.h"
#include "Production/BatchExport.h"
#include "Production/PackageWriter.h"
#include "Production/SharedLibrary.h"
#include "ProductionWindows/ExportReview.h"
#include "ProductionWindows/SharedLibraryController.h"
#include "Support/ChildTestRun.h"
#include "Support/FatMount.h"
#include "Support/OpenedRevisions.h"
#include "Support/Waiting.h"

// Quitting while a production package, a batch or a publication is written onto a stick that
// stopped answering, or while a shared library on it is read: the program ends at once all
// the same, its edits in recovery, and the stick holds no part of the package.
namespace stalled_export_quit_tests {

namespace {

// Set by the parent for its child. In a run without them the child test skips itself, so it does
// nothing when the whole suite runs.
const char* const kFolder = "CORVELLO_STALLED_EXPORT_FOLDER";
const char* const kDestination = "CORVELLO_STALLED_EXPORT_DESTINATION";
const char* const kWork = "CORVELLO_STALLED_EXPORT_WORK";

// Shared by both halves: the child gives the document this name, and the parent expects it in the
// project decoded from recovery.
const QString editedName = QStringLiteral("Stalled export");

// Answers the save panel with a fixed location and counts the questions.
class FixedPanel : public FilePanel {
public:
    explicit FixedPanel(QUrl answer) : m_answer(std::move(answer)) {}
    std::optional<QUrl> chooseSaveDestination(const SavePanelRequest&) override
    {
        // Counted before the answer is returned, so a wait for `asked == 1` ends once the export
        // has come as far as its destination.
        ++asked;
        return m_answer;
    }
    int asked = 0;

private:
    QUrl m_answer;
};

// The name is the last part of the path: "/mnt/stick/scan" gives "scan". A path ending in a slash
// would give an empty name.
SharedLibraryLocation libraryFolder(const QString& path)
{
    SharedLibraryLocation location;
    location.path = path;
    location.name = path.section(QLatin1Char('/'), -1);
    return location;
}

// The assessment the shared library's review service hands out, with a new review ID on each call.
// Its bytes never reach the stick, as the publish service writes the package prepared beforehand.
ExportAssessment exportable()
{
    ExportAssessment a;
    a.encodedDST = QByteArray("dst");
    a.analysis.stitchCount = 10;
    a.reviewID = QUuid::createUuid().toString();
    return a;
}

} // namespace

// The child half of the test below, a program of its own: edits the design, says so, and
// once told that the stick stopped answering, starts the work named in its environment
// onto the stick, writes recovery as quitting does and ends, which takes the application
// down as the program's end does.
TEST(StalledExportChild, StartsWorkOnAStoppedStickAndEnds)
{
    const QString folder = qEnvironmentVariable(kFolder);
    const QString destination = qEnvironmentVariable(kDestination);
    const QString work = qEnvironmentVariable(kWork);
    if (folder.isEmpty() || destination.isEmpty() || work.isEmpty())
        GTEST_SKIP() << "runs only as the child of StalledExportQuit";
    // The parent opens the same "Recovery" subfolder after the child has ended, so the two names
    // must stay equal.
    VantorStore store(QDir(folder).filePath(QStringLiteral("Recovery")));
    StitchDocument* document = store.active();
    ASSERT_TRUE(document);
    document->setName(editedName);
    // The review and the package below are built from the stitches, so generation has to be over
    // and must have yielded some.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !document->isGenerating() && !document->stitches().isEmpty(); },
                                TestWaiting::generousMS));
    // Made while the stick answers: what the publication writes.
    const ExportAssessment reviewed = ExportPipeline::review(document->name(), document->stitches().toList(),
                                                             document->machineSettings(), document->exportPolicy());
    // Passing the review's own required acknowledgments accepts all that it asks for. Prepared for
    // each kind of work, though just the publication uses it.
    const ExportPipeline::PreparedExport package = ExportPipeline::prepare(
        document->name(), reviewed, document->machineSettings(), document->exportPolicy(), document->threadPalette(),
        document->saveData(true), reviewed.requiredAcknowledgments(), document->productionJob());
    std::printf("ready\n");
    // Output to a pipe is buffered: without the flush the parent would wait for "ready" while this
    // process already blocks in `fgets`.
    std::fflush(stdout);
    char word[16] = {};
    // Blocks until the parent sends a line; the word itself is not looked at. If the input closes
    // instead, `fgets` returns null and the child fails rather than working on a stick that still
    // answers.
    ASSERT_TRUE(std::fgets(word, sizeof word, stdin));

    // Declared outside the branches so that the work is still under way when recovery is written.
    // At the end of the body they go in reverse order, the controller and the sheet before the
    // store they point to.
    QObject context;
    auto panel = std::make_shared<FixedPanel>(
        QUrl::fromLocalFile(destination + (work == QLatin1String("batch") ? QStringLiteral("/Production batch")
                                                                          : QStringLiteral("/Design.corvelloexport"))));
    std::unique_ptr<ExportReview> sheet;
    std::unique_ptr<SharedLibraryController> library;
    if (work == QLatin1String("package")) {
        ExportReviewController::Services services;
        services.exporter = ExportReviewController::validatedExport(panel);
        sheet = std::make_unique<ExportReview>(document, &store, services);
        sheet->show();
        ASSERT_TRUE(QTest::qWaitFor([&] { return !sheet->controller()->reviewing(); }, TestWaiting::generousMS));
        // The box shows when the review wants an acknowledgement; the export button has to be
        // enabled after that, or the click below would do nothing.
        if (sheet->acknowledgementBox()->isVisible())
            sheet->acknowledgementBox()->click();
        ASSERT_TRUE(sheet->exportButton()->isEnabled());
        sheet->exportButton()->click();
        ASSERT_TRUE(QTest::qWaitFor([&] { return panel->asked == 1; }, TestWaiting::generousMS));
        // Read after the panel has answered, so the text tells whether the sheet still counts the
        // export as running. The parent compares it.
        std::printf("button %s\n", qPrintable(sheet->exportButton()->text()));
    } else if (work == QLatin1String("batch")) {
        // The outcome callback is empty because the child does not wait for the batch to finish.
        BatchExportPipeline::performBatchValidatedExport({BatchProductionSnapshot::capture(*document)}, true, panel,
                                                         &context, [](const ExportOutcome&) {});
        ASSERT_TRUE(QTest::qWaitFor([&] { return panel->asked == 1; }, TestWaiting::generousMS));
    } else if (work == QLatin1String("scan") || work == QLatin1String("publish")) {
        SharedLibraryController::Services services;
        services.loadLocations = [&] { return QList<SharedLibraryLocation>{libraryFolder(destination)}; };
        // Reads the real folder, which in the "scan" case is the call that meets the stopped
        // stick.
        services.scan = [](const SharedLibraryLocation& scanned, const SharedLibraryService::ScanProgress&) {
            return SharedLibraryService::scan(QUrl::fromLocalFile(scanned.path));
        };
        if (work == QLatin1String("publish")) {
            // With a scan that returns at once, the write of the package is what gets stuck, not
            // the reading before it.
            services.scan = [](const SharedLibraryLocation&, const SharedLibraryService::ScanProgress&) {
                return SharedLibraryScan{}; // asks nothing of the stick
            };
            ProjectRevision approved;
            approved.title = QStringLiteral("Spring order");
            approved.approvedBy = QStringLiteral("Ada");
            // The hash becomes the package's file name in the publish service: 64 times "b", then
            // ".corvelloexport".
            approved.contentHash = QString(64, QLatin1Char('b'));
            openWithRevisions(*document, {approved});
        }
        services.review = [](const ProjectRevision&) { return exportable(); };
        // Captures the package by value, so the write holds its own copy and does not depend on
        // this function's locals.
        services.publish = [package](const ProjectRevision& revision, const SharedLibraryLocation& into, const QSet<QString>&) {
            return ExportPipeline::writePackage(
                package, QUrl::fromLocalFile(into.path + QLatin1Char('/') + revision.contentHash
                                             + QStringLiteral(".corvelloexport")));
        };
        library = std::make_unique<SharedLibraryController>(document, &store, services);
        library->appear();
        // Loading right after `appear` returns shows that the scan did not run to its end inside
        // the call. In the "scan" case the child goes on to quit in this state.
        ASSERT_TRUE(library->isLoading());
        if (work == QLatin1String("publish")) {
            // Publishing needs the finished scan and an assessment of the approved revision, so
            // both are awaited first.
            ASSERT_TRUE(QTest::qWaitFor([&] { return !library->isLoading() && library->assessment(); },
                                        TestWaiting::generousMS));
            library->publish();
            ASSERT_TRUE(library->isLoading());
        }
    }
    // Prints 1 when recovery was written and 0 when not. The flush also sends the "button" line of
    // the package case, which may still be in the buffer.
    std::printf("recovery %d\n", int(store.flushRecovery()));
    std::fflush(stdout);
}

// The program ends while each kind of work waits on a stopped stick: the next start finds
// the edits in recovery, and once the stick answers again its folder holds what it held.
TEST(StalledExportQuit, EndsWhileWorkOnAStoppedStickWaitsAndLosesNothing)
{
    FatMount stick;
    if (!stick.whyNot().isEmpty())
        GTEST_SKIP() << "No FAT file system to write on: " << stick.whyNot().toStdString();
    const pid_t daemon = stick.daemon();
    // `kill` with 0 signals the caller's whole process group and with -1 nearly every process, so
    // a missing daemon must end the test here.
    ASSERT_GT(daemon, 0);
    // Declared after the stick and so destroyed before it, also when an assertion returns early.
    const FatMount::Resume resume{daemon};

    const struct Case {
        const char* what;
        const char* work;
    } cases[] = {
        {"a production package from the review sheet", "package"},
        {"a production batch", "batch"},
        {"a shared library's scan", "scan"},
        {"a publication to a shared library", "publish"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const QString destination = stick.filePath(QString::fromLatin1(c.work));
        // Made while the daemon runs, since creating a folder is itself a write to the stick. Each
        // work has its own folder, so leftovers of one case cannot fail another.
        ASSERT_TRUE(QDir().mkpath(destination));
        // New for each case, so the recovery found below can come from this child alone.
        QTemporaryDir folder;
        ChildTestRun run(QStringLiteral("StalledExportChild.*"),
                         {{kFolder, folder.path()}, {kDestination, destination}, {kWork, QString::fromLatin1(c.work)}});
        ASSERT_TRUE(run.process.waitForStarted());
        // A reference, so the checks below see what the child printed later as well.
        const QString& output = run.output;
        ASSERT_TRUE(run.waitForSaid(QStringLiteral("ready\n"))) << output.toStdString();

        ASSERT_TRUE(FatMount::stop(daemon));
        // Kept in a variable instead of asserted at once: the daemon has to be continued first,
        // because listing the destination below would hang on a stopped stick.
        const bool ended = run.goAndWaitForEnd(daemon);
        ASSERT_EQ(::kill(daemon, SIGCONT), 0);
        ASSERT_TRUE(ended) << "the program waited for the stick";
        EXPECT_EQ(run.process.exitStatus(), QProcess::NormalExit);
        // The child's failed assertions show up here, as a test program returns nonzero when a
        // test fails.
        EXPECT_EQ(run.process.exitCode(), 0) << output.toStdString() << run.process.readAllStandardError().toStdString();
        EXPECT_TRUE(output.contains(QStringLiteral("recovery 1\n"))) << output.toStdString();
        if (QByteArrayView(c.work) == "package") {
            EXPECT_TRUE(output.contains(QStringLiteral("button Exporting\u2026\n"))) << output.toStdString();
        }

        RecoveryStore recovery(QDir(folder.path()).filePath(QStringLiteral("Recovery")));
        const RecoveryStore::Loaded loaded = recovery.load();
        ASSERT_TRUE(loaded.session);
        ASSERT_EQ(loaded.session->documents.size(), 1);
        const RecoveryDocument& kept = loaded.session->documents.first();
        EXPECT_EQ(ProjectFile::decode(kept.projectData).name, editedName);
        EXPECT_TRUE(kept.wasDirty);
        // Hidden and system entries are listed too, so a leftover with a dot name would also
        // count.
        EXPECT_EQ(QDir(destination).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot),
                  QStringList())
            << "no package, whole or in part, and no staging folder";
    }
}

} // namespace stalled_export_quit_tests
