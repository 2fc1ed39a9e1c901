/*
 * Tests how the outline editor turns canvas points into millimetres and pointer gestures into
 * changes of a contour. Most tests drive the controller directly: they ask mapping() where a point
 * lies on the canvas, feed a press, translations and a release through drag(), and then look at
 * nodes, selection and undo history. The last two use the widget itself, one with simulated mouse
 * and key events and one for the polygons it draws. The mapping depends on canvas size, zoom and
 * pan, so positions must be computed with the size that the gesture uses.
 */
#include <gtest/gtest.h>

#include <QTest>

#include "Editors/BezierOutlineEditorCanvas.h"
#include "Editors/BezierEditorTestSupport.h"
#include "Model/BezierGeometry.h"

using namespace BezierTest;
using Part = BezierOutlineEditorController::Part;
using Controller = BezierOutlineEditorController;

namespace {

// Shared by drag() and onCanvas(). If the two used different sizes, a press would miss the point
// it was computed for.
const QSizeF canvasSize(700, 500);

EmbroideryShape box(double w, double h)
{
    return polygonShape({{{-w / 2, -h / 2}, {w / 2, -h / 2}, {w / 2, h / 2}, {-w / 2, h / 2}}});
}

// Presses at `from`, moves through `steps` translations and releases.
void drag(Controller& c, QPointF from, const QList<QPointF>& steps)
{
    // A zero translation stands for the press. Later translations are measured from that press and
    // not from the previous step, so the last one alone decides where the drag ends. With no steps
    // this is a plain click.
    c.dragChanged(from, {0, 0}, canvasSize);
    for (const QPointF& t : steps)
        c.dragChanged(from, t, canvasSize);
    c.dragEnded();
}

QPointF onCanvas(const Controller& c, const Point2D& p) { return c.mapping(canvasSize).toCanvas(p); }

} // namespace

TEST(BezierOutlineEditorCanvas, ScaleFitsTheViewportWithAMargin)
{
    struct Case {
        const char* name;
        EmbroideryShape shape;
        QSizeF canvas;
        int zoomIns;
        double scale;
    };
    // A total of 80 points per axis is kept free and the tighter axis decides: (700 - 80) / 100 =
    // 6.2 against (500 - 80) / 30 = 14. The small box counts as 5 mm, giving 420 / 5 = 84. Each
    // zoom step multiplies by 1.25, so two give 1.5625. In a 60-point canvas the margin leaves
    // nothing, and the scale stops at 0.01 instead of turning negative.
    const QList<Case> cases{
        {"100 × 30 mm in 700 × 500", box(100, 30), {700, 500}, 0, 6.2},
        {"a 2 × 2 mm viewport counts as 5 × 5", box(2, 2), {700, 500}, 0, 84.0},
        {"zoom multiplies the fitted scale", box(100, 30), {700, 500}, 2, 6.2 * 1.5625},
        {"a canvas smaller than its margin", box(100, 30), {60, 60}, 0, 0.01},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Fixture f({c.shape});
        for (int i = 0; i < c.zoomIns; ++i)
            f.editor->zoomIn();
        const auto map = f.editor->mapping(c.canvas);
        EXPECT_NEAR(map.scale, c.scale, 1e-9);
        // The coordinates differ in size and sign, so exchanged axes or a lost sign would show
        // after the way there and back.
        const Point2D corner{-1.0, 2.0};
        const Point2D back = map.world(map.toCanvas(corner));
        EXPECT_NEAR(back.x, corner.x, 1e-9);
        EXPECT_NEAR(back.y, corner.y, 1e-9);
    }
}

TEST(BezierOutlineEditorCanvas, ZoomStaysWithinItsLimitsAndFitResets)
{
    Fixture f({box(100, 30)});
    f.editor->zoomIn();
    f.editor->zoomIn();
    EXPECT_EQ(f.editor->zoomLabel(), QStringLiteral("156%"));
    f.editor->fit();
    EXPECT_EQ(f.editor->zoomLabel(), QStringLiteral("100%"));
    // Starts from 100% after fit(). Seven steps stay above the lower limit, the eighth is held at
    // it, and the ninth changes nothing.
    for (int i = 0; i < 7; ++i)
        f.editor->zoomOut();
    EXPECT_GT(f.editor->zoom(), Controller::minimumZoom);
    f.editor->zoomOut();
    EXPECT_DOUBLE_EQ(f.editor->zoom(), Controller::minimumZoom);
    f.editor->zoomOut();
    EXPECT_DOUBLE_EQ(f.editor->zoom(), Controller::minimumZoom);
    f.editor->fit();
    // 1.25 to the power of 13 is about 18.2, still below the limit of 20. The next step would
    // reach about 22.7 and is held at 20, shown as 2000%.
    for (int i = 0; i < 13; ++i)
        f.editor->zoomIn();
    EXPECT_LT(f.editor->zoom(), Controller::maximumZoom);
    f.editor->zoomIn();
    EXPECT_DOUBLE_EQ(f.editor->zoom(), Controller::maximumZoom);
    EXPECT_EQ(f.editor->zoomLabel(), QStringLiteral("2000%"));
}

TEST(BezierOutlineEditorCanvas, GridDotsAreNeverCloserThanEighteenPoints)
{
    struct Case {
        double spacing, scale, points, millimetres;
    };
    // A spacing that is too dense is widened: 1 mm at scale 3 gives 3 points and ends at 25 mm, or
    // 75 points. Zero and NaN must still give a finite step. Exactly 18 points is wide enough and
    // stays as it is.
    const QList<Case> cases{
        {1.0, 3.0, 75.0, 25.0},
        {0.0, 3.0, 37.5, 12.5},
        {std::numeric_limits<double>::quiet_NaN(), 3.0, 37.5, 12.5},
        {5.0, 10.0, 50.0, 5.0},
        {0.5, 36.0, 18.0, 0.5},
    };
    for (const Case& c : cases) {
        const auto step = Controller::gridStep(c.spacing, c.scale);
        EXPECT_NEAR(step.points, c.points, 1e-9) << c.spacing << " at " << c.scale;
        EXPECT_NEAR(step.millimetres, c.millimetres, 1e-9) << c.spacing << " at " << c.scale;
    }
}

TEST(BezierOutlineEditorCanvas, SnapRoundsHalvesAwayFromZero)
{
    struct Case {
        Point2D target;
        double spacing;
        Point2D snapped;
    };
    // For 3.75 at 2.5 mm the quotient is 1.5, which rounds to 2 and gives 5.0; 3.74 falls just
    // short and gives 2.5. The negative half goes to -5.0, so both sides of the origin behave
    // alike. With a spacing of zero the result is rounded to 0.1 mm.
    const QList<Case> cases{
        {{3.74, 3.75}, 2.5, {2.5, 5.0}},
        {{-3.75, -1.3}, 2.5, {-5.0, -2.5}},
        {{0.26, -0.04}, 0.0, {0.3, -0.0}},
        {{1.2, 7.6}, 5.0, {0.0, 10.0}},
    };
    for (const Case& c : cases) {
        const Point2D s = Controller::snappedToGrid(c.target, c.spacing);
        EXPECT_NEAR(s.x, c.snapped.x, 1e-12);
        EXPECT_NEAR(s.y, c.snapped.y, 1e-12);
    }
}

TEST(BezierOutlineEditorCanvas, ADragIsOneHistoryEntryComputedFromItsStart)
{
    Fixture f({square});
    const double scale = f.editor->mapping(canvasSize).scale;
    const QPointF anchor = onCanvas(*f.editor, {10, 0});
    // The press lies 3 and 2 points beside the anchor, and that offset must not be added to the
    // move. Only the last translation counts, 2 mm right and 1 mm up, which takes (10, 0) to (12,
    // -1).
    drag(*f.editor, anchor + QPointF(3, 2), {{5, 0}, {20, 10}, {scale * 2, -scale}});
    EXPECT_EQ(f.editor->history().undoStack.size(), 1);
    const BezierNode moved = f.nodeAt(0, 1);
    EXPECT_NEAR(moved.anchor.x, 12.0, 1e-9);
    EXPECT_NEAR(moved.anchor.y, -1.0, 1e-9);
    EXPECT_EQ(moved.incoming, moved.anchor) << "the handles travel with the anchor";
    EXPECT_EQ(f.editor->selection()->nodeID, moved.id);
    EXPECT_FALSE(f.editor->dragging());

    f.editor->undo();
    EXPECT_EQ(f.nodeAt(0, 1).anchor, (Point2D{10, 0})) << "one undo takes the whole drag back";
}

TEST(BezierOutlineEditorCanvas, APressInsideTheDeadZoneSelectsAndRecordsNothing)
{
    Fixture f({square});
    // This moves about 0.85 points, too little to count as a drag, but the press still selects the
    // anchor.
    drag(*f.editor, onCanvas(*f.editor, {0, 10}), {{0.6, 0.6}});
    EXPECT_TRUE(f.editor->history().undoStack.isEmpty());
    ASSERT_TRUE(f.editor->selection());
    EXPECT_EQ(f.editor->selection()->nodeID, f.nodeAt(0, 3).id);

    // The centre of the square is far from its anchors, so the press finds nothing to select.
    drag(*f.editor, onCanvas(*f.editor, {5, 5}), {});
    EXPECT_FALSE(f.editor->selection()) << "a press on empty canvas deselects";
    drag(*f.editor, onCanvas(*f.editor, {5, 5}), {{40, 40}});
    EXPECT_TRUE(f.editor->history().undoStack.isEmpty()) << "dragging nothing changes nothing";
}

TEST(BezierOutlineEditorCanvas, HandlesAreHitBeforeAnchorsAndDragsSnap)
{
    Fixture f({bezierShape({contour({node({0, 0}, {0, 0}, {3, 0}, BezierNodeMode::symmetric), corner({10, 0}),
                                     corner({10, 10})})})});
    // Snapping needs both the spacing, which belongs to the document, and the switch set on the
    // editor further down.
    f.doc->setGridSpacing(2.5);
    f.select(0, 0);
    // The incoming handle lies on its anchor: a press there picks the anchor, not the handle.
    EXPECT_EQ(f.editor->hit({0, 0}, 0.5)->part, Part::anchor);
    EXPECT_EQ(f.editor->hit({3.2, 0}, 0.5)->part, Part::outgoing);

    f.editor->setSnap(true);
    const double scale = f.editor->mapping(canvasSize).scale;
    // The handle's target is (3.8, 1.1). Divided by 2.5 that is 1.52 and 0.44, which round to 2
    // and 0, hence (5, 0).
    drag(*f.editor, onCanvas(*f.editor, {3, 0}), {{scale * 0.8, scale * 1.1}});
    const BezierNode n = f.nodeAt(0, 0);
    EXPECT_EQ(n.outgoing, (Point2D{5.0, 0.0})) << "3.8, 1.1 snaps to the 2.5 mm grid";
    EXPECT_EQ(n.incoming, (Point2D{-5.0, 0.0})) << "a symmetric node mirrors the other handle";
}

TEST(BezierOutlineEditorCanvas, EquallyNearAnchorsPickTheLaterOne)
{
    Fixture f({polygonShape({{{0, 0}, {2, 0}, {2, 2}}, {{4, 0}, {6, 0}, {6, 2}}})});
    // (3, 0) lies 1 mm from both (2, 0) and (4, 0). The radius of 1.5 reaches both, while 0.9
    // below reaches neither.
    const auto picked = f.editor->hit({3, 0}, 1.5);
    ASSERT_TRUE(picked);
    EXPECT_EQ(picked->contour, 1);
    EXPECT_EQ(picked->nodeID, f.nodeAt(1, 0).id);
    EXPECT_FALSE(f.editor->hit({3, 0}, 0.9));
}

TEST(BezierOutlineEditorCanvas, PanToolNeverChangesContoursOrSelection)
{
    Fixture f({square});
    f.select(0, 0);
    f.editor->setPanTool(true);
    const QList<BezierContour> before = f.editor->contours();
    drag(*f.editor, onCanvas(*f.editor, {10, 0}), {{10, 5}, {30, -20}});
    // The pan equals the last translation; adding up the steps would give (40, -15).
    EXPECT_EQ(f.editor->pan(), QSizeF(30, -20));
    EXPECT_EQ(f.editor->contours(), before);
    EXPECT_EQ(f.editor->selection()->nodeID, f.nodeAt(0, 0).id);
    // The position is computed after the pan, so it really lies on an edge, where a double click
    // would otherwise insert an anchor.
    f.editor->doubleClicked(onCanvas(*f.editor, {5, 0}), canvasSize);
    EXPECT_EQ(f.editor->contours(), before);
    EXPECT_TRUE(f.editor->history().undoStack.isEmpty());
}

TEST(BezierOutlineEditorCanvas, DoubleClickSplitsTheEdgeUnderThePointer)
{
    Fixture f({square});
    f.editor->doubleClicked(onCanvas(*f.editor, {5, 0}) + QPointF(0, 10), canvasSize);
    EXPECT_EQ(f.editor->totalAnchors(), 4) << "more than 9 points from every edge";
    // Eight points are within reach. The offset is at right angles to the edge, so the new anchor
    // lands at (4, 0) on the edge and not under the pointer.
    f.editor->doubleClicked(onCanvas(*f.editor, {4, 0}) + QPointF(0, 8), canvasSize);
    ASSERT_EQ(f.editor->totalAnchors(), 5);
    const BezierNode inserted = f.nodeAt(0, 1);
    // The search finds the curve parameter to within a few hundred-thousandths.
    EXPECT_NEAR(inserted.anchor.x, 4.0, 1e-4);
    EXPECT_NEAR(inserted.anchor.y, 0.0, 1e-12);
    EXPECT_EQ(f.editor->selection()->nodeID, inserted.id);
}

TEST(BezierOutlineEditorCanvasWidget, MouseDragMovesTheAnchorAsOneUndoStep)
{
    Fixture f({square});
    BezierOutlineEditorCanvas canvas(f.editor.get());
    // Gives the widget the size used by onCanvas(), so that its own mapping agrees with the
    // positions computed here.
    canvas.resize(canvasSize.toSize());
    canvas.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&canvas));
    // Rounding to whole pixels does no harm, because the anchor moves by the translation and not
    // to the pointer's position.
    const QPoint start = onCanvas(*f.editor, {10, 10}).toPoint();
    QTest::mousePress(&canvas, Qt::LeftButton, Qt::NoModifier, start);
    for (int step = 1; step <= 4; ++step)
        QTest::mouseMove(&canvas, start + QPoint(step * 10, 0));
    QTest::mouseRelease(&canvas, Qt::LeftButton, Qt::NoModifier, start + QPoint(40, 0));
    const double scale = f.editor->mapping(canvasSize).scale;
    EXPECT_NEAR(f.nodeAt(0, 2).anchor.x, 10 + 40 / scale, 1e-6);
    EXPECT_EQ(f.editor->history().undoStack.size(), 1);
    EXPECT_TRUE(canvas.hasFocus() || f.editor->canvasFocused());

    // With Shift the arrow key moves the anchor by 1 mm, and this is a second history entry after
    // the drag.
    QTest::keyClick(&canvas, Qt::Key_Left, Qt::ShiftModifier);
    EXPECT_NEAR(f.nodeAt(0, 2).anchor.x, 9 + 40 / scale, 1e-6);
    canvas.setEnabled(false);
    QTest::keyClick(&canvas, Qt::Key_Left);
    EXPECT_EQ(f.editor->history().undoStack.size(), 2) << "a disabled canvas ignores keys";

}

TEST(BezierOutlineEditorCanvasWidget, ScreenOutlinesFollowTheCurvesAndDropInvisiblePoints)
{
    Fixture f({bezierShape({contour({node({0, 0}, {0, 0}, {0, -8}), node({10, 0}, {10, -8}, {10, 0}), corner({5, 5})})}),
               polygonShape({circlePoints(20000)})});
    const auto map = f.editor->mapping(canvasSize);
    const QList<QPolygonF> curve = BezierOutlineEditorCanvas::screenPolygons(f.editor->contours(), map);
    ASSERT_EQ(curve.size(), 1);
    EXPECT_EQ(curve.first().first(), map.toCanvas({0, 0}));
    EXPECT_GT(curve.first().size(), 10) << "the arched segment is cut into chords";
    double highest = 0;
    for (const QPointF& p : curve.first())
        highest = std::min(highest, map.world(p).y);
    // At the middle of the segment the height is (0 + 3 * -8 + 3 * -8 + 0) / 8 = -6, with y
    // growing downwards.
    EXPECT_NEAR(highest, -6.0, 0.05) << "the arch peaks at three quarters of its handles' height";

    // Neighbouring points are about 0.006 mm apart, less than one point on the canvas, so most
    // must be dropped. Those kept lie at least one point apart; the small tolerance covers
    // rounding.
    const QList<QPolygonF> dense = BezierOutlineEditorCanvas::screenPolygons(QList<Contour>{circlePoints(20000)}, map);
    ASSERT_EQ(dense.size(), 1);
    EXPECT_LT(dense.first().size(), 20000);
    for (qsizetype i = 1; i < dense.first().size(); ++i)
        EXPECT_GE(QLineF(dense.first()[i - 1], dense.first()[i]).length(), 1.0 - 1e-9);
}
