// Every content field of a document, from the one table that declares them: an edit of it is
// undone and redone, marks the document dirty, and reaches the recovery file and the project file.
#include <gtest/gtest.h>

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QImage>

#include "App/RecoveryStore.h"
#include "StoreTestSupport.h"

namespace content_field_tests {

using Field = StitchDocument::Field;

// A 10 by 10 square with its left edge at x, as one contour of four corners; the first corner is
// not repeated to close it. squareAt(40, ...) reaches from (40, 0) to (50, 10).
EmbroideryShape squareAt(double x, const QString& name)
{
    EmbroideryShape shape;
    shape.name = name;
    shape.polygonContours = {{{x, 0}, {x + 10, 0}, {x + 10, 10}, {x, 10}}};
    return shape;
}

// Two stitches and an end command at the second one's position: shortPlan(3) is (3, 0), (8, 5) and
// the end at (8, 5). Plans for different x compare unequal, so a check for shortPlan(3) cannot be
// met by the shortPlan(0) that another case starts from.
QList<StitchPoint> shortPlan(double x)
{
    return {StitchPoint{x, 0, StitchCommand::stitch, 0}, StitchPoint{x + 5, 5, StitchCommand::stitch, 0},
            StitchPoint{x + 5, 5, StitchCommand::end, 0}};
}

// Encodes a 4 by 4 image of one colour in memory. The image case calls this once for the edit and
// again in each check and compares the bytes, so it relies on the encoder giving equal bytes for
// equal images.
QByteArray pngOfColour(QRgb colour)
{
    QImage image(4, 4, QImage::Format_RGB32);
    image.fill(colour);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// One content field: the content a case starts from (besides the new document's), the edit
// of the field, and whether a document and a project file hold the edited value.
struct FieldCase {
    Field field;
    // May be empty: the case then starts from the new document as it is.
    std::function<void(StitchDocument::Edit&)> start;
    std::function<void(StitchDocument::Edit&)> change;
    // Must be false until the edit is made and false again after undo, so the edited value has to
    // differ from what the case starts with.
    std::function<bool(const StitchDocument&)> documentHolds;
    // Left empty for a field that is not saved. Both tests that walk the table read the emptiness
    // in that sense, so a saved field needs a check here.
    std::function<bool(const ProjectFile&)> fileHolds;
};

const Bounds2D kSourceBox{-3, -2, 7, 9};

// Builds the cases afresh on each call. Their order matters: it has to be that of the table of
// content fields, because the coverage test compares the two as lists. A new content field needs
// its case at the same place here.
QList<FieldCase> fieldCases()
{
    const QString denim = QStringLiteral("Denim");
    return {
        {Field::shapes, {},
         [](StitchDocument::Edit& e) {
             // The setter takes the whole list, so the edit appends to a copy of the present
             // shapes. The checks look at the last shape only and work whatever the document held
             // before.
             ShapeList shapes = e.shapes();
             shapes.append(squareAt(40, QStringLiteral("Added")));
             e.setShapes(shapes);
         },
         [](const StitchDocument& d) { return !d.shapes().isEmpty() && d.shapes().last().name == QStringLiteral("Added"); },
         [](const ProjectFile& f) { return !f.shapes.isEmpty() && f.shapes.last().name == QStringLiteral("Added"); }},
        {Field::rawStitches, {}, [](StitchDocument::Edit& e) { e.setRawStitches(shortPlan(3)); },
         [](const StitchDocument& d) { return d.rawStitches() == std::optional(shortPlan(3)); },
         [](const ProjectFile& f) { return f.importedStitches == std::optional(shortPlan(3)); }},
        {Field::sourceBounds, {}, [](StitchDocument::Edit& e) { e.setSourceBounds(kSourceBox); },
         [](const StitchDocument& d) { return d.sourceBounds() == std::optional(kSourceBox); },
         [](const ProjectFile& f) { return f.sourceBounds == std::optional(kSourceBox); }},
        {Field::imageData, {}, [](StitchDocument::Edit& e) { e.setImageData(pngOfColour(qRgb(200, 10, 10))); },
         [](const StitchDocument& d) { return d.imageData() == std::optional(pngOfColour(qRgb(200, 10, 10))); },
         [](const ProjectFile& f) { return f.imageData == std::optional(pngOfColour(qRgb(200, 10, 10))); }},
        {Field::sourceName, {}, [](StitchDocument::Edit& e) { e.setSourceName(QStringLiteral("Crest.png")); },
         [](const StitchDocument& d) { return d.sourceName() == QStringLiteral("Crest.png"); },
         [](const ProjectFile& f) { return f.sourceName == QStringLiteral("Crest.png"); }},
        // The preview is made from the image again when a project is read: it is not saved.
        {Field::sourcePreview, {},
         [](StitchDocument::Edit& e) {
             // The document check recognises this preview by its size alone, 3 by 3.
             QImage preview(3, 3, QImage::Format_RGB32);
             preview.fill(Qt::green);
             e.setSourcePreview(preview);
         },
         [](const StitchDocument& d) { return d.sourcePreview().size() == QSize(3, 3); }, {}},
        {Field::options, {},
         [](StitchDocument::Edit& e) {
             // Starts from the document's own options so that the width is the one value that
             // changes. The machine settings and the production job below are edited in the same
             // way.
             DigitizationOptions options = e.options();
             options.widthMM = 77;
             e.setOptions(options);
         },
         [](const StitchDocument& d) { return d.options().widthMM == 77; },
         [](const ProjectFile& f) { return f.options.widthMM == 77; }},
        {Field::machineSettings, {},
         [](StitchDocument::Edit& e) {
             MachineSettings settings = e.machineSettings();
             settings.operatorNotes = QStringLiteral("Slow down on the cap");
             e.setMachineSettings(settings);
         },
         [](const StitchDocument& d) { return d.machineSettings().operatorNotes == QStringLiteral("Slow down on the cap"); },
         [](const ProjectFile& f) {
             return f.machineSettings && f.machineSettings->operatorNotes == QStringLiteral("Slow down on the cap");
         }},
        // Thread colours are saved with the needle commands they colour.
        {Field::rawThreadColors, [](StitchDocument::Edit& e) { e.setRawStitches(shortPlan(0)); },
         [](StitchDocument::Edit& e) { e.setRawThreadColors({QStringLiteral("#123456")}); },
         [](const StitchDocument& d) { return d.rawThreadColors() == QStringList{QStringLiteral("#123456")}; },
         [](const ProjectFile& f) { return f.threadColors == QStringList{QStringLiteral("#123456")}; }},
        {Field::retainedArtwork, {},
         [](StitchDocument::Edit& e) {
             PreservedArtwork artwork;
             artwork.shapes = {squareAt(0, QStringLiteral("Kept outline"))};
             e.setRetainedArtwork(artwork);
         },
         [](const StitchDocument& d) { return d.retainedArtwork().has_value(); },
         [](const ProjectFile& f) {
             return f.retainedArtwork && f.retainedArtwork->shapes.size() == 1
                 && f.retainedArtwork->shapes[0].name == QStringLiteral("Kept outline");
         }},
        {Field::retainedStitchEdits, {},
         [](StitchDocument::Edit& e) {
             // The document check asks only whether a plan is retained at all; the file check also
             // compares its stitches, so a plan written with other commands would fail there.
             e.setRetainedStitchEdits(PreservedStitchPlan{shortPlan(1), {QStringLiteral("#A8A8A8")}, std::nullopt,
                                                          Timestamp{800000000.0}});
         },
         [](const StitchDocument& d) { return d.retainedStitchEdits().has_value(); },
         [](const ProjectFile& f) { return f.retainedStitchEdits && f.retainedStitchEdits->stitches == shortPlan(1); }},
        {Field::exportPolicy, {},
         [](StitchDocument::Edit& e) { e.setExportPolicy(ExportPolicy{120.0, 80.0}); },
         [](const StitchDocument& d) { return d.exportPolicy() == ExportPolicy{120.0, 80.0}; },
         [](const ProjectFile& f) { return f.exportPolicy == std::optional(ExportPolicy{120.0, 80.0}); }},
        {Field::productionJob, {},
         [denim](StitchDocument::Edit& e) {
             ProductionJob job = e.productionJob();
             job.material = denim;
             e.setProductionJob(job);
         },
         [denim](const StitchDocument& d) { return d.productionJob().material == denim; },
         [denim](const ProjectFile& f) { return f.productionJob && f.productionJob->material == denim; }},
    };
}

// Gives each test a store whose recovery folder is temporary and whose clock is moved by hand. An
// autosave therefore runs when a test advances the clock, not when real time passes.
class ContentFieldTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Settings outlast a test, so they are cleared before the store is built; a store made
        // earlier could start from what another test left.
        QSettings().clear();
        store = std::make_unique<VantorStore>(folder.path(), VantorStore::defaultProjectReader(), clock);
    }

    // Runs the pending autosave and returns the project file it wrote for `document`.
    std::optional<ProjectFile> recovered(StitchDocument& document)
    {
        // With nothing scheduled there is no write to wait for, so the caller gets an empty result
        // at once. In the tests below that is how a missing autosave shows.
        if (clock->pendingCount() == 0)
            return std::nullopt;
        // Read before the clock moves. Taken afterwards, it could already be the new date, and the
        // wait below would look for a change that had happened.
        const auto before = document.lastRecoveryDate();
        clock->advance(VantorStore::autosaveDelayMS);
        if (!waitUntil([&] { return document.lastRecoveryDate() != before || store->recoveryError(); })
            || store->recoveryError())
            return std::nullopt;
        QFile file(QDir(folder.path()).filePath(QStringLiteral("session.json")));
        if (!file.open(QIODevice::ReadOnly))
            return std::nullopt;
        // The session holds other documents too: the main test opens one for each case in the same
        // store. The entry is therefore found by the document's identifier.
        for (const RecoveryDocument& entry : RecoverySession::decode(file.readAll()).documents)
            if (entry.id == document.id())
                return ProjectFile::decode(entry.projectData);
        return std::nullopt;
    }

    // Members are destroyed in reverse order, so the store is gone before the folder it writes to
    // is removed.
    QTemporaryDir folder;
    std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>();
    std::unique_ptr<VantorStore> store;
};

TEST_F(ContentFieldTest, TheCasesCoverEveryContentFieldOfTheTable)
{
// Pastes the row's undo word onto CORVELLO_CONTENT_IF_ to pick the macro that keeps or drops the
// row. The comma after the name travels with it and separates the entries of the list below.
#define CONTENT_FIELD_CASE_NAME(Type, name, setter, saved, undo) CORVELLO_CONTENT_IF_##undo(Field::name, )
    const QList<Field> undone{CORVELLO_CONTENT_FIELDS(CONTENT_FIELD_CASE_NAME)};
#undef CONTENT_FIELD_CASE_NAME
    QList<Field> covered;
    for (const FieldCase& c : fieldCases())
        covered.append(c.field);
    // Compared as lists: a missing, extra, repeated or misplaced case fails.
    EXPECT_EQ(covered, undone);
    // Saved: every undone field but the preview, and the fields undo keeps.
    StitchDocument::Fields saved{Field::name, Field::revisions, Field::aiTasks};
    for (const FieldCase& c : fieldCases())
        if (c.fileHolds)
            saved |= c.field;
    // Works in both directions: a file check for a field that is not saved fails, and so does a
    // saved field whose case has no file check.
    EXPECT_TRUE(saved == StitchDocument::savedFields());
}

// Takes each case through edit, undo and redo on a document of its own. The recovery file is read
// after the edit; the project file is encoded and decoded again after each of the three steps.
TEST_F(ContentFieldTest, AnEditOfEachFieldIsUndoneRedoneDirtyRecoveredAndSaved)
{
    for (const FieldCase& c : fieldCases()) {
        StitchDocument* document = store->newDocument();
        ASSERT_NE(document, nullptr);
        // Printed with each failure, since the loop alone would not tell which case it was.
        const int field = int(c.field);
        if (c.start)
            document->edit(c.start, startingContent);
        // Runs off any autosave that creating the document or its starting content has scheduled.
        // The result is not needed; what matters is that the next pending autosave comes from the
        // edit. The dirty mark is cleared for the same reason.
        recovered(*document);
        document->setIsDirty(false);

        ASSERT_EQ(document->edit(c.change, {EditEnd::markDirty}), EditResult::stored) << field;
        EXPECT_TRUE(c.documentHolds(*document)) << field;
        EXPECT_TRUE(document->isDirty()) << field;
        if (c.fileHolds) {
            const std::optional<ProjectFile> written = recovered(*document);
            ASSERT_TRUE(written) << field;
            EXPECT_TRUE(c.fileHolds(*written)) << field;
            EXPECT_TRUE(c.fileHolds(ProjectFile::decode(document->saveData(true)))) << field;
        } else {
            // A case without a file check has to name a field outside the saved ones, so a check
            // cannot be left out unnoticed.
            EXPECT_FALSE(StitchDocument::savedFields().contains(c.field)) << field;
        }

        document->undo();
        // The same predicate now has to fail, which also shows that it does tell the edited
        // content from the earlier one.
        EXPECT_FALSE(c.documentHolds(*document)) << field;
        if (c.fileHolds) {
            EXPECT_FALSE(c.fileHolds(ProjectFile::decode(document->saveData(true)))) << field;
        }
        document->redo();
        EXPECT_TRUE(c.documentHolds(*document)) << field;
        if (c.fileHolds) {
            EXPECT_TRUE(c.fileHolds(ProjectFile::decode(document->saveData(true)))) << field;
        }
    }
}

// The source box alone used to be a plain member: its edit marked the document dirty, but no
// autosave followed.
TEST_F(ContentFieldTest, AnEditOfTheSourceBoxAloneSchedulesTheAutosave)
{
    StitchDocument* document = store->newDocument();
    // Clears the way for the counts: none pending before the edit and one after it, so that one is
    // the edit's.
    recovered(*document);
    EXPECT_EQ(clock->pendingCount(), 0);
    ASSERT_EQ(document->edit([](StitchDocument::Edit& e) { e.setSourceBounds(kSourceBox); }, {EditEnd::markDirty}),
              EditResult::stored);
    EXPECT_EQ(clock->pendingCount(), 1);
    const std::optional<ProjectFile> written = recovered(*document);
    ASSERT_TRUE(written);
    EXPECT_EQ(written->sourceBounds, std::optional(kSourceBox));
}

} // namespace content_field_tests
