/*
 * These tests open a shape in a BezierOutlineEditorController through Fixture and check three
 * stages in turn: loading, editing a working copy, and writing it back to the document. Loading
 * either yields contours in placed coordinates or leaves them empty with a message. Edits go
 * through mutate or editNode, which record undo steps in a history separate from the document's
 * own. Only apply touches the document, and it refuses when the object has changed or can no
 * longer be edited since the editor opened. Several tests therefore change the document behind the
 * open editor before calling apply.
 */
#include <gtest/gtest.h>

#include "Document/ProjectHistory.h"
#include "Editors/BezierEditorGeometry.h"
#include "Editors/BezierEditorTestSupport.h"
#include "Model/BezierGeometry.h"

using namespace BezierTest;
using Part = BezierOutlineEditorController::Part;

namespace {

// The messages are compared in full, so a change of wording in the editor has to be repeated here.
const QString tooManyPoints = QStringLiteral(
    "This object has more than 20,000 outline points. Simplify its outline or separate it into smaller objects before "
    "editing Bézier curves. The original artwork is unchanged.");
const QString shortContour = QStringLiteral(
    "Each outline contour needs at least three points before curve editing. Repair the short contour first; no contours "
    "have been removed.");
const QString noContours = QStringLiteral("A curve object must have between 1 and 5,000 closed contours.");
const QString stale = QStringLiteral(
    "This object changed while its curve editor was open. Close and reopen the editor to keep those changes.");
const QString notEditable = QStringLiteral("Select an unlocked visible outline before editing curves.");

// Shifts, stretches in x alone and turns the shape, so contours loaded without the placement
// cannot match the expected ones by accident. The parameter is a copy, which leaves shared shapes
// such as square untouched.
EmbroideryShape placed(EmbroideryShape s)
{
    s.offsetX = 5;
    s.offsetY = -3;
    s.scaleX = 2;
    s.rotation = 90;
    return s;
}

} // namespace

// An empty failure means the shape must open; otherwise it holds the exact message, and the
// expected anchor count is 0.
struct LoadCase {
    const char* name;
    EmbroideryShape shape;
    std::optional<QString> failure;
    qsizetype anchors;
};

TEST(BezierOutlineEditorLoading, OpensOrExplainsWhy)
{
    // The points themselves are valid; only the NaN scale spoils them, and the editor must report
    // that as having no usable contours.
    EmbroideryShape invalidPlacement = square;
    invalidPlacement.scaleX = std::numeric_limits<double>::quiet_NaN();
    // The first two rows pin the limit from both sides: 20,000 points are accepted and one more is
    // refused. The short contour row pairs it with a good five-point one, and still nothing loads,
    // so a bad contour is not dropped quietly.
    const QList<LoadCase> cases{
        {"20,000 points open", polygonShape({circlePoints(20000)}), std::nullopt, 20000},
        {"20,001 points do not", polygonShape({circlePoints(20001)}), tooManyPoints, 0},
        {"a two-point contour", polygonShape({circlePoints(5), {{0, 0}, {1, 1}}}), shortContour, 0},
        {"a placed Bézier shape", placed(bezierShape({cornerContour({{0, 0}, {4, 0}, {4, 4}})})), std::nullopt, 3},
        {"a placed polygon", placed(square), std::nullopt, 4},
        {"an invalid placement", invalidPlacement, noContours, 0},
    };
    for (const LoadCase& c : cases) {
        SCOPED_TRACE(c.name);
        Fixture f({c.shape});
        BezierOutlineEditorController& e = *f.editor;
        // A failed load shows up twice: as the lasting initialization error and as the current
        // issue.
        EXPECT_EQ(e.initializationError(), c.failure);
        EXPECT_EQ(e.issue(), c.failure);
        EXPECT_EQ(e.totalAnchors(), c.anchors);
        EXPECT_EQ(e.showOriginal(), !c.failure) << "the original outline is hidden when nothing loaded";
        EXPECT_TRUE(e.history().undoStack.isEmpty());
        if (!c.failure) {
            // The fingerprint is taken from the shape as stored, before its placement is applied,
            // so it can later be compared with the document's object.
            EXPECT_EQ(e.fingerprint(), ProjectFingerprint::outlines({c.shape}));
            // The first viewport is fitted to the loaded contours, which already include the
            // placement.
            const Bounds2D fitted = BezierGeometry::bounds(e.contours());
            EXPECT_EQ(e.viewport().minX, fitted.minX);
            EXPECT_EQ(e.viewport().maxY, fitted.maxY);
        }
    }
}

TEST(BezierOutlineEditorLoading, CurvesOpenPlacedAndPolygonsAsCornerAnchors)
{
    const EmbroideryShape curves = placed(bezierShape({contour({node({0, 0}, {-1, 0}, {1, 1}, BezierNodeMode::smooth),
                                                               corner({4, 0}), corner({4, 4})})}));
    Fixture curveEditor({curves});
    // The placement is already worked into the draft, handles included, so editing happens in
    // document coordinates.
    EXPECT_EQ(curveEditor.editor->contours(), *curves.transformedBezierContours());
    EXPECT_EQ(curveEditor.editor->applyTitle(), QStringLiteral("Apply changes"));

    const EmbroideryShape polygon = placed(square);
    Fixture polygonEditor({polygon});
    const QList<Contour> placedPoints = polygon.validatedTransformedContours();
    const BezierContour& loaded = polygonEditor.editor->contours().first();
    // The loop below indexes both lists with the same counter, so the test stops here if their
    // lengths differ.
    ASSERT_EQ(loaded.nodes.size(), placedPoints.first().size());
    for (qsizetype i = 0; i < loaded.nodes.size(); ++i) {
        EXPECT_EQ(loaded.nodes[i].anchor, placedPoints.first()[i]);
        // Both handles sit on the anchor, which keeps the polygon's edges straight after
        // conversion.
        EXPECT_EQ(loaded.nodes[i].incoming, loaded.nodes[i].anchor);
        EXPECT_EQ(loaded.nodes[i].outgoing, loaded.nodes[i].anchor);
        EXPECT_EQ(loaded.nodes[i].mode, BezierNodeMode::corner);
    }
    EXPECT_EQ(polygonEditor.editor->applyTitle(), QStringLiteral("Apply Bézier outline"));
}

TEST(BezierOutlineEditorDraft, AnEditThatChangesNothingRecordsNothingAndKeepsTheMessage)
{
    Fixture f({square});
    // Recolouring the object after the editor opened makes apply fail, which puts a message in
    // place for the steps below to keep or clear.
    f.doc->editSelected([](EmbroideryShape& s) { s.colorHex = QStringLiteral("#FF0000"); });
    EXPECT_FALSE(f.editor->apply());
    ASSERT_EQ(f.editor->issue(), stale);

    // The callback runs but leaves the contours equal to what they were, so neither an undo step
    // nor a cleared message may follow.
    f.editor->mutate([](QList<BezierContour>& contours) { contours[0].nodes[0].anchor = contours[0].nodes[0].anchor; });
    EXPECT_TRUE(f.editor->history().undoStack.isEmpty());
    EXPECT_EQ(f.editor->issue(), stale);

    // No point moves here; a different node mode alone counts as a change.
    f.editor->mutate([](QList<BezierContour>& contours) { contours[0].nodes[0].mode = BezierNodeMode::smooth; });
    EXPECT_EQ(f.editor->history().undoStack.size(), 1);
    EXPECT_FALSE(f.editor->issue()) << "a recorded edit clears the message";
}

TEST(BezierOutlineEditorDraft, HistoryKeepsTheLatestSixtyEdits)
{
    // The first anchor starts at x = 0, so 61 nudges take it to 61. With 60 steps kept, undoing
    // them all stops at x = 1, the state after the first nudge.
    Fixture f({square});
    const auto nudge = [&f] { f.editor->mutate([](QList<BezierContour>& c) { c[0].nodes[0].anchor.x += 1; }); };
    for (int i = 0; i < 61; ++i)
        nudge();
    EXPECT_EQ(f.editor->history().undoStack.size(), BezierDraftHistory::limit);
    while (!f.editor->history().undoStack.isEmpty())
        f.editor->undo();
    EXPECT_EQ(f.nodeAt(0, 0).anchor.x, 1.0) << "the first edit can no longer be undone";
    EXPECT_EQ(f.editor->history().redoStack.size(), BezierDraftHistory::limit);

    // One redo leaves 59 steps still to be redone, so the nudge that follows has something to
    // discard.
    f.editor->redo();
    nudge();
    EXPECT_TRUE(f.editor->history().redoStack.isEmpty()) << "a new edit forgets what could be redone";
}

TEST(BezierOutlineEditorDraft, UndoAndRedoRestoreAndClearSelectionAndMessage)
{
    Fixture f({square});
    const QList<BezierContour> opened = f.editor->contours();
    // Undo on an empty history has to be harmless.
    f.editor->undo();
    EXPECT_EQ(f.editor->contours(), opened) << "nothing to undo changes nothing";

    f.select(0, 1);
    f.editor->mutate([](QList<BezierContour>& c) { c[0].nodes[1].anchor = {20, 0}; });
    const QList<BezierContour> edited = f.editor->contours();
    // The point is selected again after the edit so that undo has a selection to clear.
    f.select(0, 1);
    // Emptying the document makes apply fail and leaves a message for undo to clear.
    f.doc->edit([&](StitchDocument::Edit& starting) { starting.setShapes({}); }, startingContent);
    EXPECT_FALSE(f.editor->apply());
    // Without a message at this point, the later check that undo removes it would prove nothing.
    ASSERT_TRUE(f.editor->issue());

    f.editor->undo();
    EXPECT_EQ(f.editor->contours(), opened);
    EXPECT_FALSE(f.editor->selection());
    EXPECT_FALSE(f.editor->issue());

    f.select(0, 2);
    f.editor->redo();
    EXPECT_EQ(f.editor->contours(), edited);
    EXPECT_FALSE(f.editor->selection());
}

TEST(BezierOutlineEditorCommit, ApplyIsOneDocumentUndoStepAndSelectsTheObject)
{
    const EmbroideryShape other = polygonShape({{{20, 20}, {30, 20}, {30, 30}}}, QStringLiteral("Other"));
    Fixture f({placed(square), other});
    // Another object is selected while the editor works on the first one, so the selection check
    // after apply shows that apply itself moved the selection.
    f.doc->setSelectedIDs({other.id});
    f.select(0, 0);
    f.editor->editNode([](BezierNode& n) { BezierGeometry::moveAnchor(n, {n.anchor.x - 2, n.anchor.y}); });
    const QList<BezierContour> draft = f.editor->contours();

    ASSERT_TRUE(f.editor->apply());
    EXPECT_EQ(f.doc->undoDepthUsed(), 1);
    const EmbroideryShape& stored = f.doc->shapes().first();
    ASSERT_TRUE(stored.bezierContours);
    // The draft is stored as it stands and the placement is reset, since the contours already
    // contain it; keeping the offset and rotation would apply them twice. The polygon is emptied
    // so that the object has one outline.
    EXPECT_EQ(*stored.bezierContours, draft);
    EXPECT_TRUE(stored.polygonContours.isEmpty());
    EXPECT_EQ(stored.offsetX, 0.0);
    EXPECT_EQ(stored.rotation, 0.0);
    EXPECT_EQ(f.doc->selectedIDs(), QSet<QUuid>{stored.id});
    EXPECT_TRUE(f.doc->isDirty());

    // Curves, placement and selection were changed by one apply, yet a single undo must bring the
    // polygon back. Its points can be compared with square because placed changes no points.
    f.doc->undo();
    EXPECT_EQ(f.doc->shapes().first().polygonContours, square.polygonContours) << "one undo restores the object";
}

// The change runs on the document after the draft has been edited and before apply is called.
struct RefusalCase {
    const char* name;
    std::function<void(StitchDocument&)> change;
    QString message;
};

TEST(BezierOutlineEditorCommit, RefusalsLeaveTheDocumentAndItsHistoryAlone)
{
    // The rows fall into two groups. A new colour, name or position leaves the object editable and
    // gives the stale message; locking, hiding, deleting or replacing the content with raw
    // stitches gives the message about selecting an editable outline.
    const QList<RefusalCase> cases{
        {"recoloured", [](StitchDocument& d) { d.editSelected([](EmbroideryShape& s) { s.colorHex = QStringLiteral("#00FF00"); }); }, stale},
        {"renamed", [](StitchDocument& d) { d.editSelected([](EmbroideryShape& s) { s.name = QStringLiteral("Renamed"); }); }, stale},
        {"moved", [](StitchDocument& d) { d.editSelected([](EmbroideryShape& s) { s.offsetX += 4; }); }, stale},
        {"locked", [](StitchDocument& d) { d.editSelected([](EmbroideryShape& s) { s.locked = true; }); }, notEditable},
        {"hidden", [](StitchDocument& d) { d.editSelected([](EmbroideryShape& s) { s.visible = false; }); }, notEditable},
        {"deleted", [](StitchDocument& d) { d.deleteSelection(); }, notEditable},
        {"raw stitches", [](StitchDocument& d) { d.edit([&](StitchDocument::Edit& starting) { starting.setRawStitches(QList<StitchPoint>{{0, 0, StitchCommand::end, 0}}); }, startingContent); }, notEditable},
    };
    for (const RefusalCase& c : cases) {
        SCOPED_TRACE(c.name);
        Fixture f({square});
        f.select(0, 0);
        // This puts one step in the draft's history, so the last check can tell a kept history
        // from an emptied one.
        f.editor->editNode([](BezierNode& n) { n.anchor.x -= 1; });
        c.change(*f.doc);
        // The depth is read after the change, because the change may use an undo step of its own;
        // only what apply adds is measured.
        const qsizetype depth = f.doc->undoDepthUsed();
        const ShapeList before = f.doc->shapes();
        const QList<BezierContour> draft = f.editor->contours();

        EXPECT_FALSE(f.editor->apply());
        EXPECT_EQ(f.editor->issue(), c.message);
        EXPECT_EQ(f.doc->undoDepthUsed(), depth);
        EXPECT_EQ(ProjectFingerprint::outlines(f.doc->shapes()), ProjectFingerprint::outlines(before));
        EXPECT_EQ(f.editor->contours(), draft) << "the working copy stays";
        EXPECT_EQ(f.editor->history().undoStack.size(), 1);
    }
}

TEST(BezierOutlineEditorCommit, FailedLoadCannotApply)
{
    Fixture f({polygonShape({circlePoints(20001)})});
    EXPECT_TRUE(f.editor->contours().isEmpty());
    // The return value is left aside; what matters is that the document gains no undo step and
    // keeps its 20,001 points.
    f.editor->apply();
    EXPECT_EQ(f.doc->undoDepthUsed(), 0);
    EXPECT_EQ(f.doc->shapes().first().polygonContours.first().size(), 20001);
}
