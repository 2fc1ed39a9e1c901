/*
 * Exercises how a StitchDocument records, approves and restores revisions, and how it switches
 * between outlines and raw stitches. Revision rules sit in a table: one parameterized test
 * arranges a fresh outline document, counts its revisions, acts, and compares the refusal text or
 * runs the row's check. The storage cases, including one among the switching tests, share a helper
 * that pads the revision list to within a byte of the limit. The plain tests after the table
 * follow longer sequences, where undo, opening a project, or a plan still being made affects the
 * result.
 */
#include <gtest/gtest.h>

#include <QSignalSpy>

#include "Document/ProjectFile.h"
#include "EditingTestSupport.h"
#include "Platform/Core/UserFacingError.h"
#include "Support/CaseNames.h"
#include "Support/OpenedRevisions.h"
#include "Support/ThrownMessage.h"

using namespace EditingTestSupport;

namespace {

// The hash matches the filler bytes, so such a revision is consistent in itself, yet its data is
// no project and can't be decoded. Storage cases use it for its size, and one restore case for
// that undecodable content.
ProjectRevision revisionOfSize(qsizetype bytes)
{
    ProjectRevision r;
    r.title = QStringLiteral("Filler");
    r.projectData = QByteArray(bytes, 'x');
    r.contentHash = ProjectFingerprint::hash(r.projectData);
    return r;
}

// Fills the revision storage so that a revision of the current content ends `spare` bytes
// below the limit (negative: above it).
void fillStorage(StitchDocument& doc, qsizetype spare)
{
    // Measured from the content as it is now, so an edit that changes its size has to come before
    // fillStorage, or the margin is off.
    const qsizetype next = doc.saveData(false).size();
    QList<ProjectRevision> revisions = doc.revisions();
    qsizetype used = 0;
    for (const ProjectRevision& r : revisions)
        used += r.projectData.size();
    // With a limit of 1000, 100 bytes used, 40 for the next revision and a spare of -1, the filler
    // gets 861 bytes, and 100 + 861 + 40 ends at 1001, one over. Appending leaves earlier
    // revisions at their index, which callers of revisions().first() rely on.
    revisions.append(revisionOfSize(StitchDocument::maximumRevisionStorageBytes - spare - used - next));
    openWithRevisions(doc, revisions);
    // Opened again, the design makes its plan again: the arrangement ends with it made.
    waitForPlan(doc);
}

// One row of the table. A row that expects an error leaves check null, because Apply then verifies
// that nothing changed.
struct RevisionCase {
    const char* name;
    std::function<void(StitchDocument&)> arrange;
    std::function<void(StitchDocument&)> act;
    QString error; // empty: succeeds
    // revisionsBefore is counted after arrange has run, so revisions recorded there are already
    // included.
    std::function<void(StitchDocument&, qsizetype revisionsBefore)> check;
};

// gtest finds this by argument-dependent lookup, so it must stay in the namespace of RevisionCase.
// Without it a failing case would be printed as raw bytes.
void PrintTo(const RevisionCase& c, std::ostream* os) { CaseNames::print(c.name, os); }

// Apply calls arrange without testing it, and an empty std::function throws when called, so rows
// with nothing to prepare use this instead of nullptr.
void noArrange(StitchDocument&) {}

// Needs at least one revision, since constLast() may not be called on an empty list.
const ProjectRevision& last(StitchDocument& doc) { return doc.revisions().constLast(); }

// These strings are copied into the table during static initialization, which runs in order of
// definition within one source file, so they have to stay above it.
const QString waitMessage = QStringLiteral("Wait for a valid stitch plan before approving a production revision.");
const QString storageMessage =
    QStringLiteral("Revision storage has reached 96 MB. Save a separate project for additional versions.");

const RevisionCase revisionCases[] = {
    {"TitleIsTrimmedAndPlainRevisionKeepsShapes", noArrange,
     [](StitchDocument& d) { d.recordRevision(QStringLiteral(" \n Proof 1\t ")); }, {},
     [](StitchDocument& d, qsizetype before) {
         ASSERT_EQ(d.revisions().size(), before + 1);
         EXPECT_EQ(last(d).title, QStringLiteral("Proof 1"));
         EXPECT_FALSE(last(d).approvedBy);
         EXPECT_EQ(last(d).contentHash, ProjectFingerprint::hash(last(d).projectData));
         const ProjectFile file = ProjectFile::decode(last(d).projectData);
         EXPECT_EQ(file.shapes.size(), 1);
         // A recorded revision doesn't contain the earlier revisions; otherwise each new one would
         // carry the whole history again.
         EXPECT_FALSE(file.revisions);
         // Recording counts as an unsaved change but is no undo step.
         EXPECT_TRUE(d.isDirty());
         EXPECT_FALSE(d.canUndo());
     }},
    {"BlankTitleIsRefused", noArrange, [](StitchDocument& d) { d.recordRevision(QStringLiteral(" \n\t ")); },
     QStringLiteral("Give this revision a name."), nullptr},
    {"BlankApproverIsRefused", noArrange,
     [](StitchDocument& d) { d.recordRevision(QStringLiteral("Approved"), QStringLiteral("   ")); },
     QStringLiteral("Enter the operator approving this revision."), nullptr},
    {"ApprovalFreezesTheReviewedStitches", noArrange,
     [](StitchDocument& d) { d.recordRevision(QStringLiteral("Approved"), QStringLiteral(" Dana ")); }, {},
     [](StitchDocument& d, qsizetype) {
         // Unlike the title, the approver is stored with its surrounding spaces; only a blank one
         // is refused.
         EXPECT_EQ(last(d).approvedBy, QStringLiteral(" Dana "));
         const ProjectFile file = ProjectFile::decode(last(d).projectData);
         // An approved revision holds the finished stitches in place of live shapes, and the
         // outlines move to retainedArtwork. Restoring it therefore opens in raw stitch form with
         // the outlines preserved.
         EXPECT_TRUE(file.shapes.isEmpty());
         ASSERT_TRUE(file.importedStitches);
         EXPECT_EQ(file.importedStitches->size(), d.stitches().size());
         EXPECT_EQ(file.threadColors, d.threadPalette());
         ASSERT_TRUE(file.retainedArtwork);
         EXPECT_EQ(file.retainedArtwork->shapes.size(), 1);
         ASSERT_TRUE(file.retainedStitchEdits);
         // The fingerprint ties the stitches to the outlines they were approved with; these still
         // match, so the restored stitches aren't stale.
         EXPECT_EQ(file.retainedStitchEdits->outlineFingerprint, ProjectFingerprint::outlines(d.shapes()));

         d.restoreRevision(last(d));
         EXPECT_TRUE(d.rawStitches());
         EXPECT_TRUE(d.shapes().isEmpty());
         EXPECT_TRUE(d.hasPreservedOutlines());
         EXPECT_FALSE(d.editedStitchesAreStale());
     }},
    {"ApprovalWithoutNeedleStitches",
     [](StitchDocument& d) {
         // A list with only an end command isn't empty but has nothing to sew, so it counts as no
         // valid plan.
         d.edit([&](StitchDocument::Edit& starting) { starting.setRawStitches(QList<StitchPoint>{StitchPoint{0, 0, StitchCommand::end, 0}}); }, startingContent);
         d.regenerate();
     },
     [](StitchDocument& d) { d.recordRevision(QStringLiteral("Approved"), QStringLiteral("Dana")); }, waitMessage,
     nullptr},
    {"ApprovalWhileGenerating", [](StitchDocument& d) { d.regenerate(); },
     [](StitchDocument& d) { d.recordRevision(QStringLiteral("Approved"), QStringLiteral("Dana")); }, waitMessage,
     nullptr},
    {"ApprovalWithAGenerationError", [](StitchDocument& d) { d.setGenerationError(QStringLiteral("Too dense.")); },
     [](StitchDocument& d) { d.recordRevision(QStringLiteral("Approved"), QStringLiteral("Dana")); }, waitMessage,
     nullptr},
    {"ApprovalBlockedByTheExportReview",
     [](StitchDocument& d) {
         // This list has real stitch commands, so approval gets past the plan check and is stopped
         // by the export review, which has its own message.
         d.edit([&](StitchDocument::Edit& starting) { starting.setRawStitches(QList<StitchPoint>{{0, 0, StitchCommand::stitch, 0},
                                             {20000, 0, StitchCommand::stitch, 0},
                                             {20000, 0, StitchCommand::end, 0}}); }, startingContent);
         d.regenerate();
     },
     [](StitchDocument& d) { d.recordRevision(QStringLiteral("Approved"), QStringLiteral("Dana")); },
     QStringLiteral("Resolve export validation errors before approving this revision."), nullptr},
    {"StorageAcceptsTheLastByte", [](StitchDocument& d) { fillStorage(d, 0); },
     [](StitchDocument& d) { d.recordRevision(QStringLiteral("Fits")); }, {},
     [](StitchDocument& d, qsizetype before) { EXPECT_EQ(d.revisions().size(), before + 1); }},
    {"StorageRefusesOneByteMore", [](StitchDocument& d) { fillStorage(d, -1); },
     [](StitchDocument& d) { d.recordRevision(QStringLiteral("Too much")); }, storageMessage, nullptr},
    {"RestoreRefusesAnAlteredHash", [](StitchDocument& d) { d.recordRevision(QStringLiteral("Proof")); },
     [](StitchDocument& d) {
         ProjectRevision r = last(d);
         // Swaps the first character for one that surely differs: a leading 0 becomes 1, anything
         // else becomes 0. Data and hash length stay the same, so only the comparison can fail.
         r.contentHash[0] = r.contentHash[0] == QLatin1Char('0') ? QLatin1Char('1') : QLatin1Char('0');
         d.restoreRevision(r);
     },
     QStringLiteral("This revision failed its integrity check. The current project was not changed."), nullptr},
    {"RestoreRefusesUndecodableData", noArrange,
     [](StitchDocument& d) {
         // The hash fits the ten filler bytes, so the integrity check passes and the refusal comes
         // from decoding.
         ProjectRevision r = revisionOfSize(10);
         d.restoreRevision(r);
     },
     QStringLiteral("The data couldn\u2019t be read because it isn\u2019t in the correct format."), nullptr},
    {"RestoreRecordsTheSafetyRevisionFirst",
     [](StitchDocument& d) {
         d.recordRevision(QStringLiteral("Proof"));
         d.setSelectedIDs({d.shapes().first().id});
         // Moves the shape after recording, so the restored offset of 0 can be told from the
         // current offset of 5.
         d.editSelected([](EmbroideryShape& s) { s.offsetX += 5; });
     },
     [](StitchDocument& d) { d.restoreRevision(d.revisions().first()); }, {},
     [](StitchDocument& d, qsizetype before) {
         ASSERT_EQ(d.revisions().size(), before + 1);
         EXPECT_EQ(last(d).title, QStringLiteral("Before restoring \u201CProof\u201D"));
         EXPECT_EQ(d.shapes().first().offsetX, 0.0);
         // The task set in Apply is still there: restoring a revision leaves the AI history alone.
         EXPECT_EQ(d.aiTasks().size(), 1);
         d.undo();
         EXPECT_EQ(d.shapes().first().offsetX, 5.0);
         EXPECT_EQ(d.revisions().size(), before + 1); // revisions survive undo
     }},
    {"RestoreStopsWhenTheSafetyRevisionDoesNotFit",
     [](StitchDocument& d) {
         // Has to be recorded before the storage is filled, as no further revision fits
         // afterwards. The restore then fails on its own safety revision, one byte over, before
         // any content is replaced.
         d.recordRevision(QStringLiteral("Proof"));
         fillStorage(d, -1);
     },
     [](StitchDocument& d) { d.restoreRevision(d.revisions().first()); }, storageMessage, nullptr},
};

class RevisionRules : public ::testing::TestWithParam<RevisionCase> {};

TEST_P(RevisionRules, Apply)
{
    const RevisionCase& c = GetParam();
    auto doc = outlineDocument({square(-10, -10, 20)});
    // The approval cases start from a finished plan; without one they would be refused for the
    // wrong reason.
    ASSERT_FALSE(doc->stitches().isEmpty());
    VantorAITaskRecord task;
    task.prompt = QStringLiteral("Make it bold");
    doc->setAiTasks({task});
    c.arrange(*doc);
    // The baseline is taken between arrange and act, so only the effect of the action is compared.
    const qsizetype before = doc->revisions().size();
    const QByteArray contentBefore = doc->saveData(false);
    const bool couldUndo = doc->canUndo();

    // Recording a revision throws its refusal; restoring one refuses as every edit does.
    QSignalSpy refusals(doc.get(), &StitchDocument::editRefused);
    QString error = thrownMessage([&] { c.act(*doc); });
    // Both ways of refusing end up in one string. The spy is created after arrange, so a refusal
    // during preparation isn't counted.
    if (error.isEmpty() && !refusals.isEmpty())
        error = refusals.first().first().toString();
    EXPECT_EQ(error, c.error);
    if (!c.error.isEmpty()) {
        EXPECT_EQ(doc->revisions().size(), before);
        EXPECT_EQ(doc->saveData(false), contentBefore);
        EXPECT_EQ(doc->canUndo(), couldUndo);
    } else if (c.check) {
        c.check(*doc, before);
    }
}

// gtest wants unique parameter names made of letters, digits and underscores, so a new row needs
// such a name.
INSTANTIATE_TEST_SUITE_P(Document, RevisionRules, ::testing::ValuesIn(revisionCases),
                         CaseNames::byName);

TEST(Revisions, ARevisionRecordedAfterAnEditSurvivesUndo)
{
    auto doc = outlineDocument({square(0, 0, 10)});
    doc->setSelectedIDs({doc->shapes().first().id});
    doc->editSelected([](EmbroideryShape& s) { s.offsetY = 3; });
    doc->recordRevision(QStringLiteral("After the move"));
    doc->undo();
    ASSERT_EQ(doc->revisions().size(), 1);
    EXPECT_EQ(doc->revisions().first().title, QStringLiteral("After the move"));
    EXPECT_EQ(doc->shapes().first().offsetY, 0.0);
}

TEST(Revisions, ApplyProjectFillsDefaultsAndKeepsHistoryOnRequest)
{
    auto doc = outlineDocument({square(0, 0, 10)});
    doc->recordRevision(QStringLiteral("Kept"));
    // Makes the settings differ from the defaults, so the comparison with MachineSettings{} below
    // proves a reset.
    doc->edit([&](StitchDocument::Edit& starting) { starting.setMachineSettings([] { MachineSettings m; m.hoopWidth = 100; return m; }()); }, startingContent);
    doc->setSelectedIDs({doc->shapes().first().id});

    ProjectFile project;
    project.name = QStringLiteral("Opened");
    project.shapes = {square(0, 0, 5)};
    // With false the document keeps its own revisions; with true, further down, it takes the
    // project's, and this project has none.
    doc->applyProject(project, false);
    EXPECT_EQ(doc->name(), QStringLiteral("Opened"));
    EXPECT_EQ(doc->machineSettings(), MachineSettings{});
    EXPECT_EQ(doc->exportPolicy(), ExportPolicy::documentDefault());
    EXPECT_EQ(doc->productionJob().material, QStringLiteral("Cotton hoodie"));
    EXPECT_TRUE(doc->rawThreadColors().isEmpty());
    EXPECT_TRUE(doc->selectedIDs().isEmpty());
    EXPECT_EQ(doc->revisions().size(), 1);

    doc->applyProject(project, true);
    EXPECT_TRUE(doc->revisions().isEmpty());
    EXPECT_TRUE(doc->aiTasks().isEmpty());
}

TEST(OutlineStitchSwitching, RoundTripRestoresTheSameCommandsAndTracksStaleness)
{
    auto doc = outlineDocument({square(-10, -10, 20, QStringLiteral("#112233")), square(15, 0, 8, QStringLiteral("#445566"))});
    const StitchList plan = doc->stitches();
    const QStringList palette = doc->threadPalette();
    ASSERT_FALSE(plan.isEmpty());

    doc->convertToStitchEditing();
    ASSERT_TRUE(doc->rawStitches());
    EXPECT_TRUE(doc->shapes().isEmpty());
    EXPECT_EQ(doc->rawThreadColors(), palette);
    EXPECT_TRUE(doc->revisions().isEmpty()); // the first conversion records nothing
    EXPECT_EQ(doc->mode(), CanvasMode::stitches);
    EXPECT_EQ(doc->tool(), EditorTool::nodes);
    EXPECT_TRUE(doc->hasPreservedOutlines());
    EXPECT_FALSE(doc->editedStitchesAreStale());

    doc->setRawThreadColor(QStringLiteral("#ABCDEF"), 0);
    doc->returnToOutlineEditing();
    EXPECT_FALSE(doc->rawStitches());
    EXPECT_EQ(doc->shapes().size(), 2);
    EXPECT_EQ(doc->mode(), CanvasMode::thread);
    EXPECT_FALSE(doc->editedStitchesAreStale());

    // Editing the outlines in between makes the preserved stitch edits stale.
    doc->setSelectedIDs({doc->shapes().first().id});
    doc->editSelected([](EmbroideryShape& s) { s.offsetX += 1; });
    EXPECT_TRUE(doc->editedStitchesAreStale());

    doc->resumeStitchEditing();
    ASSERT_TRUE(doc->rawStitches());
    // The resumed stitches equal the plan from before the outlines moved: they were kept, not
    // generated anew.
    ASSERT_EQ(doc->rawStitches()->size(), plan.size());
    for (qsizetype i = 0; i < plan.size(); ++i) {
        EXPECT_EQ((*doc->rawStitches())[i].x, plan[i].x);
        EXPECT_EQ((*doc->rawStitches())[i].command, plan[i].command);
    }
    EXPECT_EQ(doc->rawThreadColors().first(), QStringLiteral("#ABCDEF"));
    EXPECT_TRUE(doc->editedStitchesAreStale()); // the preserved outlines are the moved ones
}

TEST(OutlineStitchSwitching, ConvertingAgainRecordsASafetyRevision)
{
    auto doc = outlineDocument({square(0, 0, 10)});
    doc->convertToStitchEditing();
    doc->returnToOutlineEditing();
    // Conversion does nothing while a plan is being made, so the second one has to wait. Stitch
    // edits from the first already exist by then, hence the safety revision.
    waitForPlan(*doc);
    doc->convertToStitchEditing();
    ASSERT_EQ(doc->revisions().size(), 1);
    EXPECT_EQ(doc->revisions().first().title, QStringLiteral("Before creating a new stitch version"));
    EXPECT_TRUE(doc->rawStitches());
}

TEST(OutlineStitchSwitching, ConversionFailureIsReportedAsGenerationError)
{
    auto doc = outlineDocument({square(0, 0, 10)});
    doc->convertToStitchEditing();
    doc->returnToOutlineEditing();
    waitForPlan(*doc);
    fillStorage(*doc, -1);
    // Read after fillStorage, which opens the document again, so the depth reflects only the
    // failed conversion.
    const qsizetype undoDepth = doc->undoDepthUsed();
    doc->convertToStitchEditing();
    EXPECT_FALSE(doc->rawStitches());
    EXPECT_EQ(doc->generationError(), storageMessage);
    EXPECT_EQ(doc->undoDepthUsed(), undoDepth);
}

TEST(OutlineStitchSwitching, SwitchesThatDoNotApplyChangeNothing)
{
    // Outline form: nothing to return from; without preserved edits nothing to resume.
    auto outline = outlineDocument({square(0, 0, 10)});
    outline->returnToOutlineEditing();
    outline->resumeStitchEditing();
    // A switch that doesn't apply must not leave an empty undo step either.
    EXPECT_FALSE(outline->canUndo());

    // Generating: the plan is not the current outlines' yet.
    outline->regenerate();
    outline->convertToStitchEditing();
    EXPECT_FALSE(outline->rawStitches());

    // An imported stitch file has no outlines to return to.
    auto imported = stitchDocument({{0, 0, StitchCommand::stitch, 0}, {1, 0, StitchCommand::stitch, 0},
                                    {1, 0, StitchCommand::end, 0}});
    EXPECT_FALSE(imported->hasPreservedOutlines());
    imported->returnToOutlineEditing();
    // The document is already in raw stitch form, so converting has nothing to do.
    imported->convertToStitchEditing();
    EXPECT_TRUE(imported->rawStitches());
    EXPECT_FALSE(imported->canUndo());
}

} // namespace
