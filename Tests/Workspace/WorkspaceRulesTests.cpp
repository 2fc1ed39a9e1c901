/*
 * Checks the rules that decide what the workspace shows and allows: which document a window works
 * on, which menu commands and toolbar items are enabled, and what the version and status bars say.
 * The tests build documents in memory, put them in a state through edits, flags and generated
 * plans, then ask functions such as MenuCommands::state or StatusBar::state for a result and
 * compare it. No window is opened and no event loop runs, so a plan is there only when a test
 * delivers it or regenerates the document. The results are snapshots: after a change to the
 * document a test has to ask again.
 */
#include <gtest/gtest.h>

#include <QLocale>
#include <memory>

#include "Support/QtPrinters.h"
#include "Document/ProjectHistory.h"
#include "Document/StitchDocument.h"
#include "Workspace/DocumentSelection.h"
#include "SharedViews/EditorLayout.h"
#include "Workspace/MainToolbar.h"
#include "SharedViews/MenuCommands.h"
#include "Workspace/WorkspaceBars.h"
#include "Support/GeneratedPlan.h"

namespace {

// The rectangle is centred on the origin, so its bounds are exactly the given width and height:
// 100 by 30 spans -50 to 50 and -15 to 15.
EmbroideryShape rectangleShape(double width, double height, const QString& color = QStringLiteral("#112233"))
{
    EmbroideryShape shape;
    shape.name = QStringLiteral("Box");
    shape.colorHex = color;
    // One contour of four corners in order around the rectangle; the first corner is not repeated
    // at the end.
    shape.polygonContours = {{{-width / 2, -height / 2}, {width / 2, -height / 2}, {width / 2, height / 2}, {-width / 2, height / 2}}};
    return shape;
}

// The caller owns the document. The tests hand out raw pointers from it, so it has to outlive the
// lists and contexts that hold them.
std::unique_ptr<StitchDocument> makeDocument(QList<EmbroideryShape> shapes = {})
{
    // Each document gets its own id, which is what tells them apart, since they all share the name
    // Design.
    auto document = std::make_unique<StitchDocument>(QUuid::createUuid(), QStringLiteral("Design"), shapes);
    // These tests never run the event loop, so the first generation never starts: start idle.
    document->setIsGenerating(false);
    return document;
}

// Builds a plan with exact counts of stitches and trims, all on colour index 0. The stitches come
// first, with x running 0 to 9 over and over: plan(5, 1) gives x from 0 to 4, then one trim, six
// points in all.
QList<StitchPoint> plan(qsizetype stitches, qsizetype trims)
{
    QList<StitchPoint> points;
    points.reserve(stitches + trims);
    for (qsizetype i = 0; i < stitches; ++i)
        points.append(StitchPoint{double(i % 10), 0.0, StitchCommand::stitch, 0});
    for (qsizetype i = 0; i < trims; ++i)
        points.append(StitchPoint{0.0, 0.0, StitchCommand::trim, 0});
    return points;
}

} // namespace

// A window's own id wins while that document is open, then the active id is tried, and if neither
// is open the pick is null.
TEST(DocumentSelection, FollowsTheWindowThenTheActiveDocument)
{
    auto a = makeDocument(), b = makeDocument(), c = makeDocument();
    const QList<StitchDocument*> open{a.get(), b.get(), c.get()};
    // An id that none of the open documents has, which is how a closed document looks to the pick.
    const QUuid closed = QUuid::createUuid();
    struct Case {
        const char* what;
        std::optional<QUuid> localID;
        std::optional<QUuid> activeID;
        StitchDocument* expected;
    };
    // The last two rows keep the pick from falling back to just any open document: three are open,
    // yet null is expected.
    const Case cases[] = {
        {"main window follows the active document", std::nullopt, b->id(), b.get()},
        {"a design window keeps its own document", c->id(), b->id(), c.get()},
        {"a closed document falls back to the active one", closed, a->id(), a.get()},
        {"nothing wanted and nothing active", std::nullopt, std::nullopt, nullptr},
        {"both gone", closed, closed, nullptr},
    };
    // The row is called c0 because c already names the third document.
    for (const Case& c0 : cases)
        EXPECT_EQ(DocumentSelection::pick(open, c0.localID, c0.activeID), c0.expected) << c0.what;
}

TEST(MenuCommands, EnablingTable)
{
    auto stitched = makeDocument({rectangleShape(10, 10)});
    GeneratedPlan::arrive(*stitched, plan(3, 0));
    // Has no shapes and never receives a plan, so its stitch count stays at zero and export has to
    // be off.
    auto zero = makeDocument();
    auto raw = makeDocument();
    // The points are set as the document's own raw stitches, not only as a generated plan; this is
    // what separates it from the outline documents in the patch builder rows.
    raw->edit([&](StitchDocument::Edit& starting) { starting.setRawStitches(plan(5, 1)); }, startingContent);
    GeneratedPlan::arrive(*raw, plan(5, 1));
    auto sheet = makeDocument({rectangleShape(10, 10)});
    GeneratedPlan::arrive(*sheet, plan(3, 0));
    sheet->setShowBezierEditor(true);
    // Undo is on in the document while the bridge below says off. Undo is expected off with and
    // without the bridge, so the document's own flag must not count while the sheet shows.
    sheet->setCanUndo(true);
    BezierEditorCommands bridge;
    bridge.canUndo = false;
    bridge.canRedo = true;
    bridge.canDelete = true;

    using C = MenuCommand;
    struct Case {
        const char* what;
        MenuCommands::Context context;
        C command;
        bool enabled;
    };
    // A context holds the document, the outline sheet's bridge and whether the updater can check.
    // A missing document does not simply turn commands off: export is on with none, but off for a
    // document with zero stitches.
    const Case cases[] = {
        {"export with no document stays enabled", {nullptr, nullptr, false}, C::exportDST, true},
        {"undo needs a document", {nullptr, nullptr, false}, C::undo, false},
        {"duplicate with no document", {nullptr, nullptr, false}, C::duplicateObject, true},
        {"convert needs shapes", {nullptr, nullptr, false}, C::convertToStitchEditing, false},
        {"export of zero stitches", {zero.get(), nullptr, false}, C::exportDST, false},
        {"export of a stitched design", {stitched.get(), nullptr, false}, C::exportDST, true},
        {"undo blocked while the outline sheet shows", {sheet.get(), nullptr, false}, C::undo, false},
        {"duplicate blocked while the outline sheet shows", {sheet.get(), nullptr, false}, C::duplicateObject, false},
        {"select all blocked while the outline sheet shows", {sheet.get(), nullptr, false}, C::selectAll, false},
        {"delete blocked while the outline sheet shows", {sheet.get(), nullptr, false}, C::deleteObject, false},
        {"bridge decides undo", {sheet.get(), &bridge, false}, C::undo, false},
        {"bridge decides redo", {sheet.get(), &bridge, false}, C::redo, true},
        {"bridge decides delete", {sheet.get(), &bridge, false}, C::deleteObject, true},
        {"patch builder off for needle commands", {raw.get(), nullptr, false}, C::patchBuilder, false},
        {"patch builder on for outlines", {stitched.get(), nullptr, false}, C::patchBuilder, true},
        {"return needs preserved outlines", {raw.get(), nullptr, false}, C::returnToOutlines, false},
        {"resume needs kept edits", {stitched.get(), nullptr, false}, C::resumeStitchEdits, false},
        {"bezier editing needs one selection", {stitched.get(), nullptr, false}, C::editBezierOutline, false},
        {"updates follow the updater", {nullptr, nullptr, true}, C::checkForUpdates, true},
        {"updates off when it cannot check", {nullptr, nullptr, false}, C::checkForUpdates, false},
        {"zoom always", {nullptr, nullptr, false}, C::zoomIn, true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(MenuCommands::state(c.command, c.context).enabled, c.enabled) << c.what;

    // The title follows the bridge as well as the enabled state: with the bridge, delete acts on
    // an anchor, without it on an object.
    EXPECT_EQ(MenuCommands::state(C::deleteObject, {sheet.get(), &bridge, false}).title, QStringLiteral("Delete Anchor"));
    EXPECT_EQ(MenuCommands::state(C::deleteObject, {sheet.get(), nullptr, false}).title, QStringLiteral("Delete Object"));
}

// The command needs exactly one selected object, and that object has to be unlocked and visible.
// Each step below breaks one of these conditions.
TEST(MenuCommands, SelectionRulesOfTheBezierCommand)
{
    auto doc = makeDocument({rectangleShape(10, 10), rectangleShape(5, 5)});
    const QUuid first = doc->shapes()[0].id;
    const QUuid second = doc->shapes()[1].id;
    // The context points at the document and copies none of its state, so the one context serves
    // all the checks and the lambda sees each later change.
    const MenuCommands::Context context{doc.get(), nullptr, false};
    const auto enabled = [&] { return MenuCommands::state(MenuCommand::editBezierOutline, context).enabled; };

    doc->setSelectedIDs({first});
    EXPECT_TRUE(enabled());
    doc->setSelectedIDs({first, second});
    EXPECT_FALSE(enabled()) << "two objects";
    // A local copy of the list: its changes reach the document only when setShapes hands them
    // back.
    ShapeList shapes = doc->shapes();
    shapes.edit(0).locked = true;
    doc->edit([&](StitchDocument::Edit& starting) { starting.setShapes(shapes); }, startingContent);
    // Goes back to a single selection, so that the lock is what turns the command off and not the
    // two objects selected before.
    doc->setSelectedIDs({first});
    EXPECT_FALSE(enabled()) << "locked";
    // Unlocked again before hiding, so that the next refusal comes from visibility alone.
    shapes.edit(0).locked = false;
    shapes.edit(0).visible = false;
    doc->edit([&](StitchDocument::Edit& starting) { starting.setShapes(shapes); }, startingContent);
    EXPECT_FALSE(enabled()) << "hidden";
}

// The document keeps both outlines and stitch edits throughout; whether it currently has raw
// stitches decides which way it can switch.
TEST(MenuCommands, PreservedOutlinesAndKeptEditsAreNeverBothOffered)
{
    auto doc = makeDocument();
    PreservedArtwork artwork;
    artwork.shapes = {rectangleShape(10, 10)};
    doc->edit([&](StitchDocument::Edit& starting) { starting.setRetainedArtwork(artwork); }, startingContent);
    // The third value is the fingerprint of the outlines the edits were made from. It is left out
    // here, and resuming must be offered all the same.
    doc->edit([&](StitchDocument::Edit& starting) { starting.setRetainedStitchEdits(PreservedStitchPlan{plan(2, 0), {}, std::nullopt, {}}); }, startingContent);
    const MenuCommands::Context context{doc.get(), nullptr, false};
    for (bool raw : {true, false}) {
        // Passing nullopt takes the raw stitches away and puts the document back in outline form,
        // where resuming is the command on offer.
        doc->edit([&](StitchDocument::Edit& starting) { starting.setRawStitches(raw ? std::optional(plan(2, 0)) : std::nullopt); }, startingContent);
        const bool back = MenuCommands::state(MenuCommand::returnToOutlines, context).enabled;
        const bool resume = MenuCommands::state(MenuCommand::resumeStitchEdits, context).enabled;
        EXPECT_EQ(back, raw);
        EXPECT_EQ(resume, !raw);
    }
}

// The cases fit a step by a factor of 1.2 held between 0.2 and 12: 11 × 1.2 = 13.2 is cut to 12,
// and 0.22 / 1.2, about 0.183, is raised to 0.2.
TEST(MenuCommands, ZoomStepsStopAtTheLimits)
{
    const struct {
        double from;
        bool in;
        double to;
    } cases[] = {{11, true, 12}, {12, true, 12}, {1, true, 1.2}, {0.22, false, 0.2}, {0.2, false, 0.2}, {1.2, false, 1.0}};
    // Compares with a tolerance of a few units in the last place, because the steps are floating
    // point arithmetic.
    for (const auto& c : cases)
        EXPECT_DOUBLE_EQ(c.in ? MenuCommands::zoomedIn(c.from) : MenuCommands::zoomedOut(c.from), c.to) << c.from;
}

TEST(MenuCommands, TargetIsTheFocusedDocumentElseTheActiveOne)
{
    auto focused = makeDocument(), active = makeDocument();
    EXPECT_EQ(MenuCommands::target(focused.get(), active.get()), focused.get());
    EXPECT_EQ(MenuCommands::target(nullptr, active.get()), active.get());
    EXPECT_EQ(MenuCommands::target(nullptr, nullptr), nullptr);
}

// A stored name that is not a known layout, such as Sideways, gives the same columns as
// Production: inspector shown, layers hidden.
TEST(EditorLayout, ColumnsByStoredValue)
{
    const struct {
        const char* stored;
        bool layers;
        bool inspector;
    } cases[] = {{"Digitizing", true, true}, {"Production", false, true}, {"Canvas", false, false}, {"Sideways", false, true}, {"", false, true}};
    for (const auto& c : cases) {
        const auto columns = EditorLayout::columns(QString::fromLatin1(c.stored));
        EXPECT_EQ(columns.layers, c.layers) << c.stored;
        EXPECT_EQ(columns.inspector, c.inspector) << c.stored;
    }
}

// The state has separate flags for an item and for its being enabled, such as undo and
// undoEnabled. With no document the undo flag itself is off.
TEST(MainToolbar, NoDocumentShowsOnlyTheItemsThatNeedNone)
{
    const auto s = MainToolbar::state(nullptr, false, AppTheme::system);
    EXPECT_FALSE(s.undo);
    EXPECT_FALSE(s.redo);
    EXPECT_FALSE(s.save);
    EXPECT_FALSE(s.exportDST);
    EXPECT_FALSE(s.documentEntries);
    EXPECT_TRUE(s.createEnabled);
    EXPECT_FALSE(s.aiEnabled);
    // Having no document leaves the patch builder on; it is a document in stitch form that turns
    // it off.
    EXPECT_TRUE(s.patchBuilderEnabled);
    EXPECT_EQ(s.appearanceSymbol, QStringLiteral("circle.lefthalf.filled"));
}

TEST(MainToolbar, ImportingAndDocumentStates)
{
    auto doc = makeDocument({rectangleShape(10, 10)});
    GeneratedPlan::arrive(*doc, plan(4, 0));
    doc->setCanUndo(true);
    // The second argument says an import is running. It turns off creating and the AI item, but
    // undo and export still follow the document.
    auto s = MainToolbar::state(doc.get(), true, AppTheme::dark);
    EXPECT_FALSE(s.createEnabled);
    EXPECT_FALSE(s.aiEnabled);
    EXPECT_TRUE(s.undoEnabled);
    EXPECT_FALSE(s.redoEnabled);
    EXPECT_TRUE(s.exportEnabled);
    EXPECT_EQ(s.appearanceSymbol, QStringLiteral("moon"));
    // The plan has arrived and no import is passed below, so generating is what turns export off.
    doc->setIsGenerating(true);
    EXPECT_FALSE(MainToolbar::state(doc.get(), false, AppTheme::light).exportEnabled) << "while generating";
    doc->edit([&](StitchDocument::Edit& starting) { starting.setRawStitches(plan(4, 0)); }, startingContent);
    EXPECT_FALSE(MainToolbar::state(doc.get(), false, AppTheme::light).patchBuilderEnabled) << "DST design";
}

TEST(VersionBar, States)
{
    // A fixed locale keeps the expected strings the same on machines with other regional settings.
    const QLocale english(QLocale::English, QLocale::UnitedStates);
    auto empty = makeDocument();
    auto s = VersionBar::state(*empty, english);
    EXPECT_EQ(s.modeTitle, QStringLiteral("Outlines"));
    EXPECT_FALSE(s.resumeTitle);
    EXPECT_TRUE(s.versionMenu);
    // The menu is present in outline form even with nothing stitched, but disabled; the document
    // with a plan further down has it enabled.
    EXPECT_FALSE(s.versionMenuEnabled);
    EXPECT_FALSE(s.recoveryText);

    auto dst = makeDocument();
    dst->edit([&](StitchDocument::Edit& starting) { starting.setRawStitches(plan(3, 0)); }, startingContent);
    GeneratedPlan::arrive(*dst, plan(3, 0));
    s = VersionBar::state(*dst, english);
    EXPECT_EQ(s.modeTitle, QStringLiteral("Stitch edits"));
    // Raw stitches alone give nothing to return to. The same document offers the return once
    // artwork is kept in it.
    EXPECT_FALSE(s.returnToOutlines);
    EXPECT_FALSE(s.versionMenu);

    PreservedArtwork artwork;
    artwork.shapes = {rectangleShape(10, 10)};
    dst->edit([&](StitchDocument::Edit& starting) { starting.setRetainedArtwork(artwork); }, startingContent);
    EXPECT_TRUE(VersionBar::state(*dst, english).returnToOutlines);

    // Kept stitch edits: fresh, then stale once the outlines change.
    auto outlines = makeDocument({rectangleShape(10, 10)});
    GeneratedPlan::arrive(*outlines, plan(3, 0));
    // The kept edits carry the fingerprint of the present outlines, so they count as fresh until
    // the outlines no longer match it.
    outlines->edit([&](StitchDocument::Edit& starting) { starting.setRetainedStitchEdits(
        PreservedStitchPlan{plan(3, 0), {}, ProjectFingerprint::outlines(outlines->shapes()), {}}); }, startingContent);
    s = VersionBar::state(*outlines, english);
    EXPECT_EQ(s.resumeTitle, QStringLiteral("Resume stitch edits"));
    EXPECT_FALSE(s.staleWarning);
    EXPECT_TRUE(s.versionMenuEnabled);
    // Widening the box from 10 to 20 changes the outlines but not the stored fingerprint. The
    // edits can still be resumed, now with a warning and another title.
    outlines->edit([&](StitchDocument::Edit& starting) { starting.setShapes({rectangleShape(20, 10)}); }, startingContent);
    s = VersionBar::state(*outlines, english);
    EXPECT_EQ(s.resumeTitle, QStringLiteral("Resume earlier stitch edits…"));
    EXPECT_TRUE(s.staleWarning);
    outlines->setIsGenerating(true);
    EXPECT_FALSE(VersionBar::state(*outlines, english).versionMenuEnabled);

    outlines->setLastRecoveryDate(Timestamp::now());
    s = VersionBar::state(*outlines, english);
    // Stops the test here if there is no text, since the next line dereferences it. The date is
    // taken from the clock, so only the fixed start is compared.
    ASSERT_TRUE(s.recoveryText);
    EXPECT_TRUE(s.recoveryText->startsWith(QStringLiteral("Recovery saved ")));
}

TEST(CanvasToolbar, DrawingToolsOffForNeedleCommands)
{
    auto doc = makeDocument();
    doc->edit([&](StitchDocument::Edit& starting) { starting.setRawStitches(plan(1, 0)); }, startingContent);
    // Collects the enabled tools in the order tools() lists them, so the comparison below checks
    // their order too.
    QStringList enabled;
    for (const auto& t : CanvasToolbar::tools())
        if (CanvasToolbar::isEnabled(t.tool, *doc))
            enabled << rawValue(t.tool);
    EXPECT_EQ(enabled, QStringList({"select", "nodes", "pan", "measure"}));
    EXPECT_EQ(CanvasToolbar::helpText(EditorTool::pan), QStringLiteral("Pan — Drag to move the canvas"));
}

TEST(StatusBar, Strings)
{
    const QLocale english(QLocale::English, QLocale::UnitedStates);
    auto empty = makeDocument();
    auto s = StatusBar::state(*empty, false, english);
    EXPECT_EQ(s.generationText, QStringLiteral("Ready"));
    EXPECT_EQ(s.stitches, QStringLiteral("0 stitches"));
    EXPECT_EQ(s.trims, QStringLiteral("0 trims"));
    EXPECT_EQ(s.colors, QStringLiteral("0 thread colors")) << "nothing to sew, no thread";
    // With no shapes the size is not zero but a default, 4 by 2 inches in millimetres.
    EXPECT_EQ(s.size, QStringLiteral("101.6 × 50.8 mm"));
    EXPECT_EQ(s.unitTitle, QStringLiteral("MM"));

    auto busy = makeDocument();
    // The counts are large enough to show digit grouping: stitches are grouped as the locale does
    // it, while trims stay plain, as in 1234.
    GeneratedPlan::arrive(*busy, plan(12345, 1234));
    s = StatusBar::state(*busy, false, english);
    EXPECT_EQ(s.stitches, QStringLiteral("12,345 stitches"));
    EXPECT_EQ(s.trims, QStringLiteral("1234 trims"));
    s = StatusBar::state(*busy, false, QLocale(QLocale::German, QLocale::Germany));
    EXPECT_EQ(s.stitches, QStringLiteral("12.345 stitches"));

    // Both boxes are centred on the origin and the small one lies within the large one, so the
    // design measures 100 by 30.
    auto design = makeDocument({rectangleShape(100, 30), rectangleShape(10, 10, QStringLiteral("#445566"))});
    EXPECT_EQ(StatusBar::state(*design, false, english).size, QStringLiteral("100.0 × 30.0 mm"));
    s = StatusBar::state(*design, true, english);
    // Millimetres are divided by 25.4 and rounded to two places: 100 gives 3.937, shown as 3.94,
    // and 30 gives 1.181, shown as 1.18.
    EXPECT_EQ(s.size, QStringLiteral("3.94 × 1.18 in"));
    EXPECT_EQ(s.unitTitle, QStringLiteral("IN"));
    EXPECT_EQ(s.colors, QStringLiteral("2 thread colors"));

    // In stitch form a colour sewn twice is two thread blocks, and the bar says blocks.
    auto stitched = makeDocument();
    // Each colour change sits where the last stitch ended and already carries the new colour
    // index, so the indexes 0, 1 and 2 make three blocks.
    const QList<StitchPoint> blocks{{0, 0, StitchCommand::stitch, 0}, {1, 0, StitchCommand::stitch, 0},
                                    {1, 0, StitchCommand::color, 1},  {2, 0, StitchCommand::stitch, 1},
                                    {2, 0, StitchCommand::color, 2},  {3, 0, StitchCommand::stitch, 2}};
    stitched->edit([&](StitchDocument::Edit& e) {
        e.setRawStitches(StitchList(blocks));
        // Indexes 0 and 2 hold the same colour: counting distinct colours would give 2, counting
        // blocks gives 3.
        e.setRawThreadColors({QStringLiteral("#112233"), QStringLiteral("#445566"), QStringLiteral("#112233")});
    }, startingContent);
    // The colours are read right after this call with no event loop in between, so the blocks have
    // to be countable by the time it returns.
    stitched->regenerate();
    EXPECT_EQ(StatusBar::state(*stitched, false, english).colors, QStringLiteral("3 thread blocks"));

    design->setIsGenerating(true);
    EXPECT_EQ(StatusBar::state(*design, true, english).generation, StatusBar::Generation::updating);
    // The error is set without a call to end the generation first, and the bar has to report the
    // error, not the update.
    design->setGenerationError(QStringLiteral("Too many points."));
    s = StatusBar::state(*design, true, english);
    EXPECT_EQ(s.generation, StatusBar::Generation::needsAttention);
    EXPECT_EQ(s.generationText, QStringLiteral("Needs attention"));
}
