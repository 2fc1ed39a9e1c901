/*
 * Covers the everyday behaviour of StitchDocument: defaults, change notices, selection, undo,
 * engine runs, bounds, palette and playback. Edits marked startingContent set up a state without
 * an undo step, while plain edits record one. After a change of content the tests call regenerate,
 * which either applies needle commands at once or schedules the generator on another thread.
 * Results of such a run arrive through the event loop, so those tests wait with waitUntil, and the
 * generator is replaced where its timing or run count matters.
 */
#include <gtest/gtest.h>

#include <QSignalSpy>
#include <QTest>
#include <QThread>
#include <QThreadPool>
#include <atomic>

#include "Document/StitchDocument.h"
#include "Support/Waiting.h"

namespace {

// A square with one corner at the origin, so its bounds run from 0 to size. Two calls give shapes
// with different ids, which the selection and layer tests rely on; copies of one result share an
// id.
EmbroideryShape square(double size, const QString& color = QStringLiteral("#FF0000"), bool visible = true)
{
    EmbroideryShape s;
    s.name = QStringLiteral("Square");
    s.polygonContours = {{{0, 0}, {size, 0}, {size, size}, {0, size}}};
    s.colorHex = color;
    s.visible = visible;
    return s;
}

// Builds commands one unit apart along x. A colour command already carries the new block number:
// stitch, color, color get blocks 0, 1 and 2.
QList<StitchPoint> plan(std::initializer_list<StitchCommand> commands)
{
    QList<StitchPoint> out;
    std::int64_t block = 0;
    double x = 0;
    for (StitchCommand c : commands) {
        if (c == StitchCommand::color)
            ++block;
        out.append(StitchPoint{x, 0, c, block});
        x += 1;
    }
    return out;
}

// Replaces the engine with a counter that returns one stitch per shape.
struct CountingGenerator {
    // Shared with the function handed out, so the count stays valid for a run on another thread
    // whatever happens to this object.
    std::shared_ptr<std::atomic_int> runs = std::make_shared<std::atomic_int>(0);
    StitchDocument::Generator function() const
    {
        auto counter = runs;
        return [counter](const QList<EmbroideryShape>& shapes) {
            ++*counter;
            QList<StitchPoint> out;
            // The length of the result tells how many shapes the run was given.
            for (qsizetype i = 0; i < shapes.size(); ++i)
                out.append(StitchPoint{double(i), 0, StitchCommand::stitch, 0});
            return out;
        };
    }
};

// Processes events while it waits. A plain sleep would block the delay timer and the delivery of
// results, and the condition would not come true.
bool waitUntil(const std::function<bool()>& condition, int timeoutMS = TestWaiting::generousMS)
{
    return QTest::qWaitFor(condition, timeoutMS);
}

} // namespace

// A new document counts as generating from construction, even with no shapes. That first run has
// to finish before the empty stitch list means anything.
TEST(StitchDocument, DefaultsOfANewDocument)
{
    StitchDocument doc(QUuid::createUuid(), QStringLiteral("Design"), {});
    EXPECT_TRUE(doc.isGenerating());
    EXPECT_EQ(doc.exportPolicy().maximumWidthMM, 302.26);
    EXPECT_FALSE(doc.exportPolicy().maximumHeightMM.has_value());
    EXPECT_EQ(doc.productionJob().material, QStringLiteral("Cotton hoodie"));
    EXPECT_TRUE(doc.productionJob().garment.isEmpty());
    EXPECT_EQ(doc.productionJob().quantity, 1);
    EXPECT_EQ(doc.options().widthMM, 101.6);
    EXPECT_EQ(doc.options().colorCount, 1);
    EXPECT_EQ(doc.inspectorTab(), QStringLiteral("Design"));
    EXPECT_EQ(doc.playbackSpeed(), 600.0);
    EXPECT_EQ(doc.stitchProgress(), 1.0);
    EXPECT_TRUE(doc.showHoop());
    EXPECT_TRUE(doc.showRulers());
    EXPECT_TRUE(doc.showGrid());
    EXPECT_EQ(doc.gridSpacing(), 1.0);
    EXPECT_EQ(doc.tool(), EditorTool::select);
    EXPECT_EQ(doc.mode(), CanvasMode::thread);
    EXPECT_FALSE(doc.canUndo());
    EXPECT_TRUE(waitUntil([&] { return !doc.isGenerating(); }));
    EXPECT_TRUE(doc.stitches().isEmpty());
}

// Setting a value that is already there still counts as a change. The batch joins both assignments
// into one notice that names both fields.
TEST(StitchDocument, EveryAssignmentNotifiesEvenWhenEqual)
{
    StitchDocument doc(QUuid::createUuid(), QStringLiteral("Design"), {});
    QList<StitchDocument::Fields> notices;
    QObject::connect(&doc, &StitchDocument::objectDidChange, &doc,
                     [&notices](StitchDocument::Fields fields) { notices.append(fields); });
    {
        // Lives in its own scope so that the batch has ended, and its notice has been sent, before
        // the notices are counted.
        const StitchDocument::ChangeBatch batch(&doc);
        doc.setZoom(doc.zoom());
        doc.setName(doc.name());
    }
    ASSERT_EQ(notices.size(), 1);
    EXPECT_TRUE(notices[0].contains(StitchDocument::Field::zoom));
    EXPECT_TRUE(notices[0].contains(StitchDocument::Field::name));
}

TEST(StitchDocument, CountsAndSelectionRule)
{
    EmbroideryShape a = square(10, QStringLiteral("#ff0000"));
    EmbroideryShape b = square(10, QStringLiteral("#FF0000"));
    EmbroideryShape hidden = square(10, QStringLiteral("#00FF00"), false);
    StitchDocument doc(QUuid::createUuid(), QStringLiteral("Design"), {a, b, hidden});
    EXPECT_EQ(doc.colorCount(), 2); // letter case counts twice, hidden ignored

    doc.edit([&](StitchDocument::Edit& starting) { starting.setRawStitches(plan({StitchCommand::stitch, StitchCommand::trim, StitchCommand::stitch, StitchCommand::end})); }, startingContent);
    doc.regenerate();
    // Of the four commands two are stitches and one is a trim; the end command is in neither
    // count.
    EXPECT_EQ(doc.stitchCount(), 2);
    EXPECT_EQ(doc.trimCount(), 1);

    doc.setSelectedStitch(1);
    // Clearing the shape selection leaves the selected stitch alone. Selecting a shape, as happens
    // further down, clears it.
    doc.setSelectedIDs({});
    EXPECT_EQ(doc.selectedStitch(), std::optional<qsizetype>(1));
    // The node belongs to shape a, so it survives selecting a and is dropped once the selection
    // holds only b.
    doc.setSelectedNode(OutlineNode{a.id, 0, 1});
    doc.setSelectedIDs({a.id});
    EXPECT_FALSE(doc.selectedStitch().has_value());
    EXPECT_TRUE(doc.selectedNode().has_value());
    doc.setSelectedIDs({b.id});
    EXPECT_FALSE(doc.selectedNode().has_value());
}

// Each edit leaves one more shape than the last, so the number of shapes tells which state is
// current. The name is not part of an undo state, so a rename outlasts all the undo steps.
TEST(StitchDocument, UndoKeepsSixtyStatesAndNeverTouchesNameOrRevisions)
{
    StitchDocument doc(QUuid::createUuid(), QStringLiteral("Design"), {});
    // One edit more than the history holds. The 61st pushes out the oldest state, the one with no
    // shapes, so 60 undo steps end at one shape and not at zero.
    for (int i = 1; i <= 61; ++i) {
        doc.edit([i](StitchDocument::Edit& edit) { edit.setShapes(QList<EmbroideryShape>(i, square(5))); });
    }
    EXPECT_EQ(doc.undoDepthUsed(), 60);
    doc.setName(QStringLiteral("Renamed"));
    for (int i = 0; i < 60; ++i)
        doc.undo();
    EXPECT_EQ(doc.shapes().size(), 1); // the state after the first edit
    EXPECT_EQ(doc.name(), QStringLiteral("Renamed"));
    EXPECT_FALSE(doc.canUndo());
    doc.setIsDirty(false);
    doc.undo(); // nothing left: not even the dirty flag changes
    EXPECT_FALSE(doc.isDirty());
    EXPECT_TRUE(doc.canRedo());

    // Goes forward one state, from one shape to two, and leaves further states to redo for the
    // checks that follow.
    doc.redo();
    EXPECT_EQ(doc.shapes().size(), 2);
    doc.edit([](StitchDocument::Edit&) {}); // an edit that changes nothing takes no step
    EXPECT_TRUE(doc.canRedo());
    doc.edit([](StitchDocument::Edit& edit) { edit.setShapes({square(7)}); }); // a new edit discards what could be redone
    EXPECT_FALSE(doc.canRedo());
    // With nothing left to redo this has no effect, so the single shape of the new edit stays.
    doc.redo();
    EXPECT_EQ(doc.shapes().size(), 1);
}

// Undo takes away b, so its id must leave the selection while a stays selected. The selected node
// is cleared although its shape still exists, and the document counts as changed.
TEST(StitchDocument, UndoRestoresSelectionOfExistingShapesOnly)
{
    EmbroideryShape a = square(10);
    StitchDocument doc(QUuid::createUuid(), QStringLiteral("Design"), {a});
    EmbroideryShape b = square(4);
    doc.edit([&](StitchDocument::Edit& edit) { edit.setShapes({a, b}); });
    doc.setSelectedIDs({a.id, b.id});
    doc.setSelectedNode(OutlineNode{a.id, 0, 0});
    doc.undo();
    EXPECT_EQ(doc.selectedIDs(), QSet<QUuid>{a.id});
    EXPECT_FALSE(doc.selectedNode().has_value());
    EXPECT_TRUE(doc.isDirty());
}

// The first three calls would move the first layer before the start, move the last past the end,
// or name an unknown id. They are refused without leaving an undo step.
TEST(StitchDocument, MoveLayerSwapsAndRefusesOutOfRange)
{
    EmbroideryShape a = square(1), b = square(2), c = square(3);
    StitchDocument doc(QUuid::createUuid(), QStringLiteral("Design"), {a, b, c});
    doc.moveLayer(a.id, -1);
    doc.moveLayer(c.id, +1);
    doc.moveLayer(QUuid::createUuid(), 1);
    EXPECT_FALSE(doc.canUndo());
    // The two layers trade places and those between stay put: a, b, c becomes c, b, a. Taking a
    // out and inserting it at the end would give b, c, a.
    doc.moveLayer(a.id, 2);
    EXPECT_EQ(doc.shapes()[0].id, c.id);
    EXPECT_EQ(doc.shapes()[1].id, b.id);
    EXPECT_EQ(doc.shapes()[2].id, a.id);
    EXPECT_TRUE(doc.canUndo());
    EXPECT_TRUE(doc.isDirty());
}

TEST(StitchDocument, BurstOfEditsRunsTheEngineOnce)
{
    // Ten requests made within the delay end in a single run, whose one stitch stands for the
    // document's one shape.
    CountingGenerator counter;
    StitchDocument doc(QUuid::createUuid(), QStringLiteral("Design"), {square(10)});
    doc.setGenerator(counter.function());
    // No events between the edits: a pause there, on a busy machine, may outlast the delay.
    for (int i = 0; i < 10; ++i)
        doc.regenerate();
    EXPECT_TRUE(waitUntil([&] { return !doc.isGenerating(); }));
    EXPECT_EQ(counter.runs->load(), 1);
    EXPECT_EQ(doc.stitches().size(), 1);
}

// Holds the first run inside the generator while the shapes change and a second run is requested.
// The first run was given one shape and returns 10 commands, the second has two and returns 20, so
// the final size shows whose result was kept.
TEST(StitchDocument, CallDuringARunDropsTheOlderResult)
{
    // Declared before the document because the generator captures them by reference, and locals
    // are destroyed in reverse order.
    std::atomic_bool release{false};
    std::atomic_int started{0};
    StitchDocument doc(QUuid::createUuid(), QStringLiteral("Design"), {square(10)});
    doc.setGenerator([&](const QList<EmbroideryShape>& shapes) {
        ++started;
        while (!release.load())
            QThread::msleep(1);
        return QList<StitchPoint>(shapes.size() * 10, StitchPoint{});
    });
    doc.regenerate();
    // Waits until the first run is really inside the generator. Without this the second request
    // could simply replace a run that had not begun, and no older result would exist to drop.
    ASSERT_TRUE(waitUntil([&] { return started.load() == 1; }));
    doc.edit([&](StitchDocument::Edit& starting) { starting.setShapes({square(10), square(20)}); }, startingContent);
    doc.regenerate();
    release = true;
    ASSERT_TRUE(waitUntil([&] { return !doc.isGenerating(); }));
    EXPECT_EQ(doc.stitches().size(), 20);
}

// Two cases settle inside regenerate itself, without a run: needle commands are taken over as they
// are, and shapes the preflight refuses end in an error. The checks come straight after the call,
// with no events processed in between.
TEST(StitchDocument, RawStitchesAndPreflightApplyAtOnce)
{
    StitchDocument doc(QUuid::createUuid(), QStringLiteral("Design"), {square(10)});
    doc.edit([&](StitchDocument::Edit& starting) { starting.setRawStitches(plan({StitchCommand::stitch, StitchCommand::end})); }, startingContent);
    doc.regenerate();
    EXPECT_FALSE(doc.isGenerating());
    EXPECT_EQ(doc.stitches().size(), 2);

    // Unsetting the commands returns the document to its outline form. An empty list would not do,
    // since that is still the stitch form.
    doc.edit([&](StitchDocument::Edit& starting) { starting.setRawStitches(std::nullopt); }, startingContent);
    doc.edit([&](StitchDocument::Edit& starting) { starting.setShapes({square(2500)}); }, startingContent);
    doc.regenerate();
    // The refusal also empties the stitches, so the two commands from before do not remain beside
    // the error.
    EXPECT_FALSE(doc.isGenerating());
    EXPECT_TRUE(doc.generationError().has_value());
    EXPECT_TRUE(doc.stitches().isEmpty());
    doc.edit([&](StitchDocument::Edit& starting) { starting.setShapes({square(25)}); }, startingContent);
    doc.regenerate();
    // The old error goes as soon as a valid request is made, before the new run has finished.
    EXPECT_FALSE(doc.generationError().has_value());
    EXPECT_TRUE(doc.isGenerating());
}

// Deletes the document while its generator is held in a loop. The loop ends only after the delete
// has returned, so a destructor that waited for the run would hang here.
TEST(StitchDocument, DestroyedWhileGeneratingCancelsTheRunAndIsNotTouched)
{
    std::atomic_bool release{false};
    std::atomic_int started{0};
    std::atomic_bool sawCancel{false};
    auto* doc = new StitchDocument(QUuid::createUuid(), QStringLiteral("Design"), {square(10)});
    doc->setGenerator([&](const QList<EmbroideryShape>&) {
        ++started;
        while (!release.load())
            QThread::msleep(1);
        // Read after the release, hence after the delete, so it shows whether destruction asked
        // the run to stop.
        sawCancel = Cancellation::isCancelled();
        return QList<StitchPoint>(3, StitchPoint{});
    });
    doc->regenerate();
    ASSERT_TRUE(waitUntil([&] { return started.load() == 1; }));
    // A QPointer becomes null by itself when its object is destroyed.
    QPointer<StitchDocument> watch(doc);
    delete doc;
    release = true;
    // A queued result, had one been sent, arrives here and finds no document.
    EXPECT_TRUE(TestWaiting::finishBackgroundWork());
    // Valid to read only once the run has ended. The generator also refers to the local flags, so
    // the run must not outlast this function.
    EXPECT_TRUE(sawCancel.load());
    EXPECT_TRUE(watch.isNull());
}

// Bounds come from visible shapes or real stitches; without them a fixed area is used, and which
// one depends on the case. A document with no content gets -50.8 to 50.8 across, matching the
// default width of 101.6. One hidden shape gives -50 as the left edge, and jumps and trims without
// a stitch give -15 as the lowest y. The visible square is measured itself and ends at 10.
TEST(StitchDocument, BoundsRules)
{
    StitchDocument empty(QUuid::createUuid(), QStringLiteral("D"), {});
    Bounds2D b = empty.bounds();
    EXPECT_EQ(b.minX, -50.8);
    EXPECT_EQ(b.maxY, 25.4);

    StitchDocument hidden(QUuid::createUuid(), QStringLiteral("D"), {square(10, QStringLiteral("#000000"), false)});
    EXPECT_EQ(hidden.bounds().minX, -50);

    StitchDocument jumps(QUuid::createUuid(), QStringLiteral("D"), {});
    jumps.edit([&](StitchDocument::Edit& starting) { starting.setRawStitches(plan({StitchCommand::jump, StitchCommand::trim})); }, startingContent);
    jumps.regenerate();
    EXPECT_EQ(jumps.bounds().minY, -15);

    StitchDocument one(QUuid::createUuid(), QStringLiteral("D"), {square(10)});
    EXPECT_EQ(one.bounds().maxX, 10);
}

// The request is a counter and not a flag, so a second identical call still shows up as a change.
// Fitting also puts the zoom back to 1.
TEST(StitchDocument, FitCanvasRaisesTheRequest)
{
    StitchDocument doc(QUuid::createUuid(), QStringLiteral("D"), {});
    doc.setZoom(3);
    doc.fitCanvas(true);
    doc.fitCanvas(true);
    EXPECT_EQ(doc.fitRequest(), 2);
    EXPECT_EQ(doc.zoom(), 1.0);
    EXPECT_TRUE(doc.fitHoop());
}

// In outline form neighbouring shapes of the same colour share an entry, and a colour that returns
// later gets a new one: red, red, blue, red gives three entries. The hidden shape and the one
// without contours lie between the reds and the blue and add nothing.
TEST(StitchDocument, ThreadPaletteInBothForms)
{
    EmbroideryShape red1 = square(1, QStringLiteral("#FF0000")), red2 = square(1, QStringLiteral("#FF0000"));
    EmbroideryShape blue = square(1, QStringLiteral("#0000FF")), red3 = square(1, QStringLiteral("#FF0000"));
    EmbroideryShape hiddenGreen = square(1, QStringLiteral("#00FF00"), false);
    EmbroideryShape empty = square(1, QStringLiteral("#00FF00"));
    empty.polygonContours.clear();
    StitchDocument outline(QUuid::createUuid(), QStringLiteral("D"), {red1, red2, hiddenGreen, empty, blue, red3});
    EXPECT_EQ(outline.threadPalette(),
              (QStringList{QStringLiteral("#FF0000"), QStringLiteral("#0000FF"), QStringLiteral("#FF0000")}));
    outline.setRawThreadColor(QStringLiteral("#123456"), 0); // outline form: refused
    EXPECT_FALSE(outline.canUndo());

    StitchDocument stitches(QUuid::createUuid(), QStringLiteral("D"), {});
    // An empty list still puts the document in stitch form, and its palette keeps one entry.
    stitches.edit([&](StitchDocument::Edit& starting) { starting.setRawStitches(QList<StitchPoint>{}); }, startingContent);
    stitches.regenerate();
    EXPECT_EQ(stitches.threadPalette().size(), 1);
    // Index 5000 would ask for 5001 entries; the palette stops at 1000.
    stitches.edit([&](StitchDocument::Edit& starting) { starting.setRawStitches(QList<StitchPoint>{StitchPoint{0, 0, StitchCommand::stitch, 5000}}); }, startingContent);
    stitches.regenerate();
    EXPECT_EQ(stitches.threadPalette().size(), 1000);

    // The commands use blocks 0 to 2 but only one colour is stored, so the other two entries are
    // filled with grey.
    stitches.edit([&](StitchDocument::Edit& starting) { starting.setRawStitches(plan({StitchCommand::stitch, StitchCommand::color, StitchCommand::color})); }, startingContent);
    stitches.edit([&](StitchDocument::Edit& starting) { starting.setRawThreadColors({QStringLiteral("#111111")}); }, startingContent);
    stitches.regenerate();
    EXPECT_EQ(stitches.threadPalette(),
              (QStringList{QStringLiteral("#111111"), QStringLiteral("#A8A8A8"), QStringLiteral("#A8A8A8")}));
    stitches.setRawThreadColor(QStringLiteral("#222222"), 3); // index equal to the palette size
    EXPECT_FALSE(stitches.canUndo());
    // Index 2 lies inside the palette but beyond the one stored colour. The stored list grows to
    // reach it, with the grey written into the gap at index 1, and the change can be undone.
    stitches.setRawThreadColor(QStringLiteral("#222222"), 2);
    EXPECT_EQ(stitches.rawThreadColors(),
              (QStringList{QStringLiteral("#111111"), QStringLiteral("#A8A8A8"), QStringLiteral("#222222")}));
    EXPECT_TRUE(stitches.canUndo());
}

TEST(StitchDocument, PlaybackStepping)
{
    StitchDocument doc(QUuid::createUuid(), QStringLiteral("D"), {});
    QList<StitchPoint> commands(30, StitchPoint{});
    commands[10].command = StitchCommand::color;
    commands[20].command = StitchCommand::color;
    doc.edit([&](StitchDocument::Edit& starting) { starting.setRawStitches(commands); }, startingContent);
    doc.regenerate();

    // Positions are fractions of 30 commands, with colour changes at 10 and 20. Going back from
    // 11, the change only one command behind is passed over and the jump lands on 0; from 12 it
    // lands on 10. Going forward from 20 looks past the change it stands on and, finding no other,
    // goes to the end.
    struct Case { double from; bool forward; double expected; };
    const Case cases[] = {
        {11.0 / 30, false, 0.0},        {12.0 / 30, false, 10.0 / 30}, {0.0, true, 10.0 / 30},
        {20.0 / 30, true, 1.0},         {25.0 / 30, true, 1.0},
    };
    for (const Case& c : cases) {
        doc.setStitchProgress(c.from);
        // Set again for every case, since a jump stops playback.
        doc.setIsPlaying(true);
        doc.jumpPlayback(c.forward);
        EXPECT_DOUBLE_EQ(doc.stitchProgress(), c.expected) << c.from << " " << c.forward;
        EXPECT_FALSE(doc.isPlaying());
    }
    // Steps beyond either end stay there: one back from 0 remains 0, one forward from 30 remains
    // 30. Three back from the end gives 27.
    doc.setStitchProgress(0);
    doc.stepPlayback(-1);
    EXPECT_EQ(doc.stitchProgress(), 0.0);
    doc.setStitchProgress(1);
    doc.stepPlayback(1);
    EXPECT_EQ(doc.stitchProgress(), 1.0);
    doc.stepPlayback(-3);
    EXPECT_DOUBLE_EQ(doc.stitchProgress(), 27.0 / 30);
}
