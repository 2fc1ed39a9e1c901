/*
 * Follows a batch of designs from snapshot to finished folder. Snapshots freeze a document's
 * stitches, colours and project bytes, prepare turns them into named packages or refuses the lot,
 * and write puts the packages and a batch manifest at the destination. The tests check each stage
 * with the exact message of its refusals, and look into the parent folder afterwards to see that a
 * refused write left nothing behind. Helpers build snapshots directly where no document is needed;
 * the last test takes them from a real one.
 */
#include <gtest/gtest.h>

#include "ProductionTestSupport.h"
#include "Document/StitchDocument.h"
#include "Platform/Text/Graphemes.h"
#include "Production/BatchExport.h"
#include "Support/ThrownMessage.h"
#include "Support/GeneratedPlan.h"

using namespace ProductionTestSupport;

namespace {

BatchProductionSnapshot snapshot(const QString& name, const QList<StitchPoint>& plan,
                                 const QStringList& colors = {QStringLiteral("#a1b2c3"), QStringLiteral("#00FF00")})
{
    BatchProductionSnapshot s;
    s.id = QUuid::createUuid();
    s.name = name;
    s.stitches = plan;
    s.threadColors = colors;
    s.projectData = projectBytes(name);
    // Runs last because the review judges the fields filled in above; a test that changes one
    // afterwards keeps the assessment made here.
    s.review();
    return s;
}

std::unique_ptr<StitchDocument> rawDocument(const QString& name, const QList<StitchPoint>& plan, const QStringList& colors)
{
    // Starts without shapes, so the stitches and colours set below are the design's whole content.
    auto doc = std::make_unique<StitchDocument>(QUuid::createUuid(), name, QList<EmbroideryShape>{});
    doc->edit([&](StitchDocument::Edit& starting) { starting.setRawStitches(plan); }, startingContent);
    GeneratedPlan::arrive(*doc, plan);
    doc->edit([&](StitchDocument::Edit& starting) { starting.setRawThreadColors(colors); }, startingContent);
    doc->regenerate(); // raw stitches are used as they are: nothing is left generating
    return doc;
}

} // namespace

TEST(BatchExport, FolderNames)
{
    // Both long names probe the cut by bytes. 66 of these characters take 198 bytes and a 67th
    // would make 201, so the expected cut fits a limit of 200 bytes.
    const QString cjk = QString(80, QChar(0x6F22)); // 漢, three UTF-8 bytes
    QString marked;
    // Each pair is two UTF-16 units, so the 80 units expected below are 40 whole characters, or
    // 200 bytes. The cut must fall between pairs, never between a base character and its accent.
    for (int i = 0; i < 80; ++i)
        marked += QString(QChar(0x6F22)) + QChar(0x0301); // each character is five UTF-8 bytes
    struct Case {
        QString name;
        qsizetype position;
        QString expected;
    };
    // The position counts from zero and is written from one, padded to at least three digits, so
    // 999 gives 1000. Letters with accents, spaces and underscores stay, other characters become
    // one hyphen each, even an emoji of two UTF-16 units. In the row of 79 a's the cut after 80
    // characters leaves a space at the end, which is dropped too.
    const QList<Case> cases{
        {QStringLiteral("Logo"), 0, QStringLiteral("001-Logo.corvelloexport")},
        {QStringLiteral("Logo"), 1, QStringLiteral("002-Logo.corvelloexport")},
        {QStringLiteral("Cap/Front: back"), 0, QStringLiteral("001-Cap-Front- back.corvelloexport")},
        {QStringLiteral("!!!"), 0, QStringLiteral("001----.corvelloexport")},
        {QStringLiteral("   "), 0, QStringLiteral("001-Untitled.corvelloexport")},
        {QString(), 0, QStringLiteral("001-Untitled.corvelloexport")},
        {QStringLiteral("Tab\there"), 999, QStringLiteral("1000-Tab-here.corvelloexport")},
        {QStringLiteral("Caf\u00E9 \u00C9t\u00E9_2"), 9, QStringLiteral("010-Caf\u00E9 \u00C9t\u00E9_2.corvelloexport")},
        {QStringLiteral("Smile \U0001F600"), 0, QStringLiteral("001-Smile -.corvelloexport")},
        {QString(79, QLatin1Char('a')) + QStringLiteral(" ") + QString(20, QLatin1Char('b')), 0,
         QStringLiteral("001-") + QString(79, QLatin1Char('a')) + QStringLiteral(".corvelloexport")},
        {cjk, 0, QStringLiteral("001-") + cjk.left(66) + QStringLiteral(".corvelloexport")},
        {marked, 0, QStringLiteral("001-") + marked.left(80) + QStringLiteral(".corvelloexport")},
    };
    for (const Case& c : cases) {
        const QString name = BatchExportPipeline::directoryName(c.name, c.position);
        EXPECT_EQ(name, c.expected) << c.name.toStdString();
        // 255 bytes is the usual limit for a single name on common file systems. The longest stem
        // here, 200 bytes, gives 219 with the number and the extension.
        EXPECT_LE(name.toUtf8().size(), 255) << c.name.toStdString();
    }
}

TEST(BatchExport, PrepareRefusesTheWholeBatch)
{
    const BatchProductionSnapshot plain = snapshot(QStringLiteral("Plain"), plainPlan());
    const BatchProductionSnapshot trimmed = snapshot(QStringLiteral("Trimmed"), trimmedPlan());
    BatchProductionSnapshot generating = snapshot(QStringLiteral("Busy"), plainPlan());
    // Set after the review, so the stitches themselves are fine and the capture error alone must
    // stop the batch.
    generating.captureError = QStringLiteral("Stitch generation is still running. Refresh the review when it finishes.");
    const BatchProductionSnapshot empty = snapshot(QStringLiteral("Empty"), {});
    // The same plan with the default two colours passes in the last case, so the missing colour is
    // what gets this one refused.
    const BatchProductionSnapshot shortPalette = snapshot(QStringLiteral("Short"), trimmedPlan(), {QStringLiteral("#a1b2c3")});

    struct Case {
        const char* what;
        QList<BatchProductionSnapshot> snapshots;
        bool acknowledge;
        QString expected;
    };
    // The refusals other than the warning one run with the warnings acknowledged, which shows that
    // acknowledging does not override them. Messages about a single design start with its name, so
    // that it can be found in a large batch. An empty expected text means that nothing was thrown.
    const QList<Case> cases{
        {"nothing selected", {}, true, QStringLiteral("Select at least one design for this batch.")},
        {"one unacknowledged warning", {plain, trimmed}, false,
         QStringLiteral("Review and acknowledge the export warnings before creating the production package.")},
        {"still generating", {plain, generating}, true,
         QStringLiteral("Busy: Stitch generation is still running. Refresh the review when it finishes.")},
        {"review forbids export", {empty}, true, QStringLiteral("Empty: Invalid command count")},
        {"palette", {shortPalette}, true,
         QStringLiteral("Short: The thread guide does not match the sewing sequence. Assign a valid thread color to every "
                        "block before exporting.")},
        {"acknowledged", {plain, trimmed}, true, QString()},
    };
    for (const Case& c : cases)
        EXPECT_EQ(thrownMessage([&] { BatchExportPipeline::prepare(c.snapshots, c.acknowledge); }), c.expected) << c.what;
}

// The project checks of a batch share one parser: a project larger than the parser's
// buffers' last use, a smaller one after a large one, and a refused one after valid ones
// are each judged on their own bytes alone.
TEST(BatchExport, EachProjectCheckSeesOnlyItsOwnProject)
{
    auto withProject = [](const QString& name, qsizetype stitches, std::int64_t version) {
        BatchProductionSnapshot s = snapshot(name, plainPlan());
        ProjectFile p;
        p.name = name;
        p.version = version;
        QList<StitchPoint> imported;
        // Lays the stitches out in rows of 100, so stitch 250 lies at x 50, y 2. Only their number
        // matters here, as it sets the size of the encoded project.
        for (qsizetype i = 0; i < stitches; ++i)
            imported.append(StitchPoint{double(i % 100), double(i / 100), StitchCommand::stitch, 0});
        p.importedStitches = imported;
        // Replaces the bytes the helper put in; the plan under review stays the plain one, so the
        // cases differ in their project alone.
        s.projectData = p.encoded();
        return s;
    };
    const BatchProductionSnapshot small = withProject(QStringLiteral("Small"), 10, 1);
    const BatchProductionSnapshot large = withProject(QStringLiteral("Large"), 200000, 1);
    const BatchProductionSnapshot newer = withProject(QStringLiteral("Newer"), 10, 99);
    ASSERT_GT(large.projectData.size(), qsizetype(8) << 20); // beyond the size the parser's buffers start at

    // The small project comes both before and after the large one, so bytes left over from the
    // large one would show up in the third check.
    const QList<BatchExportPipeline::NamedPackage> packages = BatchExportPipeline::prepare({small, large, small}, true);
    ASSERT_EQ(packages.size(), 3);
    const QList<const BatchProductionSnapshot*> expected{&small, &large, &small};
    for (qsizetype i = 0; i < packages.size(); ++i) {
        const ExportPipeline::PreparedExport& p = packages[i].package;
        EXPECT_EQ(p.files.value(ExportPipeline::projectFileName), expected[i]->projectData) << i;
        // The revision is the digest of the project bytes exactly as packed, so it can be
        // recomputed from the project file in the package.
        EXPECT_EQ(p.revisionID, TextCodec::sha256Hex(expected[i]->projectData)) << i;
    }
    // The refused project comes last, after one or two valid ones, so a verdict carried over from
    // an earlier check would let it through.
    for (const QList<BatchProductionSnapshot>& batch :
         {QList<BatchProductionSnapshot>{large, newer}, QList<BatchProductionSnapshot>{small, large, newer}})
        EXPECT_EQ(thrownMessage([&] { BatchExportPipeline::prepare(batch, true); }),
                  QStringLiteral("This project requires a newer version of Tavolin Vantor."));
}

TEST(BatchExport, WritesVerifiedPackagesAndTheirManifest)
{
    QTemporaryDir dir;
    // Two designs share a name on purpose: the position in front keeps their folders apart, as
    // 001-Logo and 002-Logo.
    const QList<BatchExportPipeline::NamedPackage> packages = BatchExportPipeline::prepare(
        {snapshot(QStringLiteral("Logo"), trimmedPlan()), snapshot(QStringLiteral("Logo"), plainPlan())}, true);
    const QUrl destination = QUrl::fromLocalFile(dir.filePath(QStringLiteral("Production batch")));
    EXPECT_EQ(BatchExportPipeline::write(packages, destination), destination);
    // The parent folder must hold the finished batch and nothing else, so no working folder may
    // remain from the assembly.
    EXPECT_EQ(entries(dir.path()), QStringList{QStringLiteral("Production batch")});
    const QString batch = destination.toLocalFile();
    EXPECT_EQ(entries(batch), (QStringList{QStringLiteral("001-Logo.corvelloexport"), QStringLiteral("002-Logo.corvelloexport"),
                                           QStringLiteral("batch-manifest.json")}));

    // Decoded from the file on disk rather than taken from memory, so the comparisons below cover
    // what was really written.
    const BatchExportPipeline::Manifest m =
        BatchExportPipeline::Manifest::decode(readAll(batch + QStringLiteral("/batch-manifest.json")));
    EXPECT_EQ(m.formatVersion, 1);
    ASSERT_EQ(m.designs.size(), 2);
    for (qsizetype i = 0; i < 2; ++i) {
        const BatchExportPipeline::Manifest::Item& item = m.designs[i];
        const QString folder = batch + QLatin1Char('/') + item.directoryName;
        EXPECT_EQ(item.designName, QStringLiteral("Logo"));
        EXPECT_EQ(item.directoryName, packages[i].directoryName);
        EXPECT_EQ(item.revisionID, packages[i].package.revisionID);
        // The batch manifest records the digest of each package's own manifest file, which ties
        // the package to the batch: changing that file afterwards no longer matches the record.
        EXPECT_EQ(item.manifestSHA256, TextCodec::sha256Hex(readAll(folder + QStringLiteral("/manifest.json"))));
        EXPECT_TRUE(packageVerifies(folder));
    }

    // Choosing it again refuses, after assembly, and writes nothing.
    EXPECT_EQ(thrownMessage([&] { BatchExportPipeline::write(packages, destination); }),
              ExportPipeline::Failure::destinationExists().message());
    EXPECT_EQ(entries(dir.path()), QStringList{QStringLiteral("Production batch")});
}

TEST(BatchExport, RefusedFolderNamesLeaveNothing)
{
    QTemporaryDir dir;
    QList<BatchExportPipeline::NamedPackage> packages =
        BatchExportPipeline::prepare({snapshot(QStringLiteral("A"), plainPlan()), snapshot(QStringLiteral("B"), plainPlan())}, true);
    const QUrl destination = QUrl::fromLocalFile(dir.filePath(QStringLiteral("Batch")));
    const QString invalid = ExportPipeline::Failure::invalidDestination().message();
    // In turn: the name the first package already has, an empty name, the parent folder, and a
    // name that would reach into a subfolder.
    for (const QString& bad : {packages[0].directoryName, QString(), QStringLiteral(".."), QStringLiteral("a/b")}) {
        QList<BatchExportPipeline::NamedPackage> named = packages;
        // Spoils the second name and leaves the first valid, so the empty folder expected below
        // also rules out a first package written before the refusal.
        named[1].directoryName = bad;
        EXPECT_EQ(thrownMessage([&] { BatchExportPipeline::write(named, destination); }), invalid) << bad.toStdString();
        EXPECT_TRUE(entries(dir.path()).isEmpty());
    }
    // An empty batch gets the same refusal instead of producing a folder with nothing but a
    // manifest.
    EXPECT_EQ(thrownMessage([&] { BatchExportPipeline::write({}, destination); }), invalid);
}

TEST(BatchExport, CaptureFreezesTheDocument)
{
    auto doc = rawDocument(QStringLiteral("Cap"), trimmedPlan(), {QStringLiteral("#a1b2c3"), QStringLiteral("#00FF00")});
    const BatchProductionSnapshot ready = BatchProductionSnapshot::capture(*doc);
    EXPECT_EQ(ready.id, doc->id());
    EXPECT_EQ(ready.name, QStringLiteral("Cap"));
    EXPECT_FALSE(ready.captureError);
    EXPECT_TRUE(ready.assessment.canExport());
    // The frozen bytes equal what the document itself saves at this moment.
    EXPECT_EQ(ready.projectData, doc->saveData(true));
    // The main thread's half encodes nothing; the review makes the same bytes.
    BatchProductionSnapshot inputs = BatchProductionSnapshot::captureInputs(*doc);
    EXPECT_TRUE(inputs.projectData.isEmpty());
    inputs.review();
    EXPECT_EQ(inputs.projectData, ready.projectData);
    // Once reviewed, the snapshot keeps the encoded bytes and no longer holds the project they
    // were made from.
    EXPECT_FALSE(inputs.project);

    doc->setIsGenerating(true);
    // The error is stored without the design's name; prepare puts the name in front when it
    // refuses the batch.
    EXPECT_EQ(BatchProductionSnapshot::capture(*doc).captureError,
              QStringLiteral("Stitch generation is still running. Refresh the review when it finishes."));
    doc->setIsGenerating(false);
    doc->setGenerationError(QStringLiteral("Too dense."));
    EXPECT_EQ(BatchProductionSnapshot::capture(*doc).captureError, QStringLiteral("Too dense."));
    // Cleared so that the palette set next is the only thing left to object to.
    doc->setGenerationError(std::nullopt);
    // There are still two colours, as many as in the capture that passed, so the refusal comes
    // from "green" not being a colour in # and hex digits.
    doc->edit([&](StitchDocument::Edit& starting) { starting.setRawThreadColors({QStringLiteral("#a1b2c3"), QStringLiteral("green")}); }, startingContent);
    EXPECT_EQ(BatchProductionSnapshot::capture(*doc).captureError, ExportPipeline::Failure::incompletePalette().message());
}
