/*
 * These tests send keys and node commands to the controller without any widget, and read the
 * effect from the nodes, the selection and the draft's undo stack. Keys that the editor takes
 * return true, even where they change nothing; others return false so that the surrounding window
 * can use them. The node commands delete, step, split, straighten and curve work from the selected
 * anchor and the segment after it, with indices wrapping at the end of the closed contour. The
 * undo stack is checked alongside, since a refused or empty command must leave no step.
 */
#include <gtest/gtest.h>

#include "Editors/BezierEditorGeometry.h"
#include "Editors/BezierEditorKeyboard.h"
#include "Editors/BezierEditorTestSupport.h"
#include "Model/BezierGeometry.h"

using namespace BezierTest;
using Part = BezierOutlineEditorController::Part;

namespace {

// A square whose first node is symmetric with handles 2 mm to either side.
EmbroideryShape handledSquare()
{
    return bezierShape({contour({node({0, 0}, {-2, 0}, {2, 0}, BezierNodeMode::symmetric), corner({10, 0}), corner({10, 10}),
                                 corner({0, 10})})});
}

// Steps of 0.1 have no exact binary form, so the coordinates are compared with a small tolerance.
void expectNear(const Point2D& actual, const Point2D& expected)
{
    EXPECT_NEAR(actual.x, expected.x, 1e-9);
    EXPECT_NEAR(actual.y, expected.y, 1e-9);
}

} // namespace

// In this table a handled key also changes the node, so the same flag predicts one undo step or
// none.
struct KeyCase {
    const char* name;
    int key;
    Qt::KeyboardModifiers modifiers;
    Part part;
    bool handled;
    Point2D anchor, incoming, outgoing; // node 0 afterwards
};

TEST(BezierOutlineEditorKeys, ArrowsNudgeTheSelectedPoint)
{
    const Qt::KeyboardModifiers none = Qt::NoModifier;
    // A plain arrow moves by 0.1 mm and Shift makes it 1 mm; y grows downwards, so up is negative.
    // Moving the anchor carries both handles along. Moving one handle of the symmetric node
    // mirrors the other: outgoing (2, 0) goes up 1 to (2, -1), and incoming becomes (-2, 1).
    const QList<KeyCase> cases{
        {"right", Qt::Key_Right, none, Part::anchor, true, {0.1, 0}, {-1.9, 0}, {2.1, 0}},
        {"shift left", Qt::Key_Left, Qt::ShiftModifier, Part::anchor, true, {-1, 0}, {-3, 0}, {1, 0}},
        {"up moves up the screen", Qt::Key_Up, none, Part::anchor, true, {0, -0.1}, {-2, -0.1}, {2, -0.1}},
        {"shift down", Qt::Key_Down, Qt::ShiftModifier, Part::anchor, true, {0, 1}, {-2, 1}, {2, 1}},
        {"Ctrl with an arrow still nudges", Qt::Key_Right, Qt::ControlModifier, Part::anchor, true, {0.1, 0}, {-1.9, 0}, {2.1, 0}},
        {"incoming handle, mirrored", Qt::Key_Right, none, Part::incoming, true, {0, 0}, {-1.9, 0}, {1.9, 0}},
        {"outgoing handle, shift", Qt::Key_Up, Qt::ShiftModifier, Part::outgoing, true, {0, 0}, {-2, 1}, {2, -1}},
        {"Return is not the editor's", Qt::Key_Return, none, Part::anchor, false, {0, 0}, {-2, 0}, {2, 0}},
        {"Escape reaches Cancel", Qt::Key_Escape, none, Part::anchor, false, {0, 0}, {-2, 0}, {2, 0}},
        {"Ctrl+X is not taken", Qt::Key_X, Qt::ControlModifier, Part::anchor, false, {0, 0}, {-2, 0}, {2, 0}},
        {"a letter", Qt::Key_A, none, Part::anchor, false, {0, 0}, {-2, 0}, {2, 0}},
    };
    for (const KeyCase& c : cases) {
        SCOPED_TRACE(c.name);
        Fixture f({handledSquare()});
        f.select(0, 0, c.part);
        EXPECT_EQ(f.editor->handleKey(c.key, c.modifiers), c.handled);
        const BezierNode n = f.nodeAt(0, 0);
        expectNear(n.anchor, c.anchor);
        expectNear(n.incoming, c.incoming);
        expectNear(n.outgoing, c.outgoing);
        EXPECT_EQ(f.editor->history().undoStack.size(), c.handled ? 1 : 0);
    }
}

TEST(BezierOutlineEditorKeys, UndoRedoAndDeleteByKey)
{
    Fixture f({handledSquare()});
    f.select(0, 1);
    f.editor->handleKey(Qt::Key_Right, Qt::NoModifier);
    EXPECT_TRUE(f.editor->handleKey(Qt::Key_Z, Qt::ControlModifier));
    // The comparison is exact because undo must restore the earlier value without rounding error,
    // while the redone 10.1 came from an addition and gets a tolerance.
    EXPECT_EQ(f.nodeAt(0, 1).anchor.x, 10.0);
    EXPECT_TRUE(f.editor->handleKey(Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier));
    EXPECT_NEAR(f.nodeAt(0, 1).anchor.x, 10.1, 1e-12);

    // The last three entries carry an unknown key code, so they can be recognised as delete keys
    // by their text alone.
    for (const auto& [key, text] : QList<std::pair<int, QString>>{{Qt::Key_Backspace, {}},
                                                                    {Qt::Key_Delete, {}},
                                                                    {Qt::Key_unknown, QString(QChar(0x0008))},
                                                                    {Qt::Key_unknown, QString(QChar(0x007F))},
                                                                    {Qt::Key_unknown, QString(QChar(0xF728))}}) {
        EXPECT_TRUE(BezierEditorKeyboard::isDelete(key, text)) << key;
        // Each key gets a fresh square: its four anchors allow one deletion before the minimum of
        // three is reached.
        Fixture d({handledSquare()});
        d.select(0, 2);
        EXPECT_TRUE(d.editor->handleKey(key, Qt::NoModifier, text));
        EXPECT_EQ(d.editor->totalAnchors(), 3);
    }
    // An ordinary letter with its own text must not pass for a delete key.
    EXPECT_FALSE(BezierEditorKeyboard::isDelete(Qt::Key_D, QStringLiteral("d")));
}

TEST(BezierOutlineEditorKeys, NothingSelectedOrAStaleSelection)
{
    Fixture f({handledSquare()});
    EXPECT_FALSE(f.editor->handleKey(Qt::Key_Left, Qt::NoModifier)) << "an arrow without a selection is ignored";
    EXPECT_TRUE(f.editor->handleKey(Qt::Key_Backspace, Qt::NoModifier)) << "a delete key is always the editor's";

    // The first selection names a node that does not exist, the second a real node in contour 3 of
    // a shape that has one contour. Both keys are taken, but nothing may be changed or recorded.
    f.editor->setSelection(BezierOutlineEditorController::Selection{0, QUuid::createUuid(), Part::anchor});
    const QList<BezierContour> before = f.editor->contours();
    EXPECT_TRUE(f.editor->handleKey(Qt::Key_Left, Qt::NoModifier));
    f.editor->setSelection(BezierOutlineEditorController::Selection{3, f.nodeAt(0, 0).id, Part::anchor});
    EXPECT_TRUE(f.editor->handleKey(Qt::Key_Delete, Qt::NoModifier));
    EXPECT_EQ(f.editor->contours(), before);
    EXPECT_TRUE(f.editor->history().undoStack.isEmpty());
}

TEST(BezierOutlineEditorNodes, DeleteKeepsThreeAnchorsAndJoinsWithExistingHandles)
{
    // Four anchors: deleting one leaves three, joined by the handles that were there.
    Fixture four({bezierShape({contour({corner({0, 0}), node({10, 0}, {10, 0}, {12, 3}), corner({10, 10}),
                                        node({0, 10}, {-1, 8}, {0, 10})})})});
    // Removing (10, 10) joins (10, 0) to (0, 10). The new segment uses the outgoing handle (12, 3)
    // of the one and the incoming handle (-1, 8) of the other, and the former node 3 moves down to
    // index 2.
    four.select(0, 2);
    EXPECT_TRUE(four.editor->canDelete());
    four.editor->deleteSelected();
    ASSERT_EQ(four.editor->totalAnchors(), 3);
    EXPECT_EQ(four.nodeAt(0, 1).outgoing, (Point2D{12, 3}));
    EXPECT_EQ(four.nodeAt(0, 2).incoming, (Point2D{-1, 8}));
    EXPECT_FALSE(four.editor->selection());
    EXPECT_EQ(four.editor->history().undoStack.size(), 1);

    // A closed contour needs three anchors, so the command is refused even when called directly,
    // and not merely reported as unavailable by canDelete.
    four.select(0, 0);
    EXPECT_FALSE(four.editor->canDelete());
    four.editor->deleteSelected();
    EXPECT_EQ(four.editor->totalAnchors(), 3);
    EXPECT_TRUE(four.editor->selection()) << "on three anchors the selection stays";
    EXPECT_EQ(four.editor->history().undoStack.size(), 1);
}

TEST(BezierOutlineEditorNodes, NeighboursWrapAndSelectTheAnchor)
{
    Fixture f({handledSquare()});
    // Node 3 is the last, so a step forward wraps to node 0 and a step back returns to 3. Starting
    // on a handle shows that stepping switches to the anchor.
    f.select(0, 3, Part::outgoing);
    f.editor->selectNeighbor(1);
    EXPECT_EQ(f.editor->selection()->nodeID, f.nodeAt(0, 0).id);
    EXPECT_EQ(f.editor->selection()->part, Part::anchor);
    f.editor->selectNeighbor(-1);
    EXPECT_EQ(f.editor->selection()->nodeID, f.nodeAt(0, 3).id);
    EXPECT_TRUE(f.editor->history().undoStack.isEmpty());
}

TEST(BezierOutlineEditorNodes, SplitKeepsTheCurveAndRespectsTheAnchorLimit)
{
    // A straight segment split at 0.5: midpoint anchor, handles at a quarter and three quarters.
    Fixture f({handledSquare()});
    f.select(0, 1);
    f.editor->splitNextSegment();
    ASSERT_EQ(f.editor->totalAnchors(), 5);
    const BezierNode inserted = f.nodeAt(0, 2);
    EXPECT_EQ(f.editor->selection()->nodeID, inserted.id);
    // The segment runs from (10, 0) to (10, 10) with its handles on its ends, so halving the
    // control polygon gives y = 0, 5, 10, then 2.5 and 7.5, then 5. The last three are the new
    // handles and anchor.
    expectNear(inserted.anchor, {10, 5});
    expectNear(inserted.incoming, {10, 2.5});
    expectNear(inserted.outgoing, {10, 7.5});
    EXPECT_EQ(f.nodeAt(0, 1).outgoing, (Point2D{10, 0}));
    EXPECT_EQ(f.editor->history().undoStack.size(), 1);

    // The last anchor splits the closing segment, which ends in the symmetric node's incoming
    // handle; the new node becomes the last and the symmetric neighbour turns smooth.
    f.select(0, 4);
    f.editor->splitNextSegment();
    EXPECT_EQ(f.editor->selection()->nodeID, f.nodeAt(0, 5).id);
    // The control points are (0, 10), (0, 10), (-2, 0) and (0, 0). Halving gives (0, 10), (-1, 5),
    // (-1, 0), then (-0.5, 7.5) and (-1, 2.5), whose midpoint is (-0.75, 5). Node 0 now has an
    // incoming handle 1 mm long against an outgoing one of 2 mm, so it can stay in line but not
    // symmetric.
    expectNear(f.nodeAt(0, 5).anchor, {-0.75, 5});
    EXPECT_EQ(f.nodeAt(0, 0).mode, BezierNodeMode::smooth);
    EXPECT_EQ(f.nodeAt(0, 0).outgoing, (Point2D{2, 0}));

    // 19,999 anchors split once more; 20,000 do not.
    for (const auto& [count, grows] : QList<std::pair<qsizetype, bool>>{{19999, true}, {20000, false}}) {
        Fixture big({polygonShape({circlePoints(count)})});
        big.select(0, 0);
        big.editor->splitNextSegment();
        EXPECT_EQ(big.editor->totalAnchors(), grows ? 20000 : count);
        EXPECT_EQ(big.editor->history().undoStack.size(), grows ? 1 : 0);
    }
    Fixture limits({handledSquare()});
    // A split at either end would put a second anchor on an existing one, so t must lie strictly
    // between 0 and 1; NaN is refused too.
    for (double t : {0.0, 1.0, std::numeric_limits<double>::quiet_NaN()})
        limits.editor->split(0, 0, t);
    // Contour 1 and segment 4 are each one past the last valid index and must be ignored.
    limits.editor->split(1, 0, 0.5);
    limits.editor->split(0, 4, 0.5);
    EXPECT_EQ(limits.editor->totalAnchors(), 4);
    EXPECT_TRUE(limits.editor->history().undoStack.isEmpty());
}

TEST(BezierOutlineEditorNodes, NearestSegmentFindsTheFirstOfEquallyNearSegments)
{
    const QList<BezierContour> contours{cornerContour({{0, 0}, {10, 0}, {10, 10}, {0, 10}}),
                                        cornerContour({{0, 20}, {10, 20}, {10, 30}})};
    // (5, 15) lies 5 mm from the square's bottom edge and from the triangle's top edge.
    const auto tie = BezierEditorGeometry::nearestSegment({5, 15}, contours, 6);
    ASSERT_TRUE(tie);
    EXPECT_EQ(tie->contour, 0);
    EXPECT_EQ(tie->segment, 2);
    EXPECT_NEAR(tie->distance, 5, 1e-6);
    // Within a contour, the lower segment index: the square's centre is 5 mm from all four edges.
    const auto centre = BezierEditorGeometry::nearestSegment({5, 5}, contours, 6);
    ASSERT_TRUE(centre);
    EXPECT_EQ(centre->contour, 0);
    EXPECT_EQ(centre->segment, 0);

    const auto mid = BezierEditorGeometry::nearestSegment({3, 0.5}, contours, 1);
    ASSERT_TRUE(mid);
    // The point is checked instead of t, because t does not advance evenly along the edge. With
    // the handles on the anchors, x = 10(3t² − 2t³), which reaches 3 at a t of about 0.363 rather
    // than 0.3.
    const Point2D found = BezierEditorGeometry::pointOnSegment(contours[0], mid->segment, mid->t);
    EXPECT_NEAR(found.x, 3.0, 1e-4);
    EXPECT_NEAR(mid->distance, 0.5, 1e-6);

    // The point lies right on the first edge, so its distance cannot be the reason for the empty
    // result; the tolerance has to be positive and finite.
    for (double tol : {0.0, -1.0, std::numeric_limits<double>::infinity(), std::numeric_limits<double>::quiet_NaN()})
        EXPECT_FALSE(BezierEditorGeometry::nearestSegment({5, 0}, contours, tol));
    EXPECT_FALSE(BezierEditorGeometry::nearestSegment({5, 5}, contours, 4)) << "too far from every edge";
    EXPECT_FALSE(BezierEditorGeometry::nearestSegment({5, 0}, {}, 4));
}

TEST(BezierOutlineEditorNodes, StraightThenCurveHandles)
{
    Fixture f({bezierShape({contour({node({0, 0}, {0, 0}, {1, 2}, BezierNodeMode::smooth),
                                     node({3, 0}, {2, 2}, {4, -1}, BezierNodeMode::symmetric), corner({3, 3})})})});
    f.select(0, 0);
    // Straightening pulls in the two handles that shape this segment: the outgoing one of node 0
    // and the incoming one of node 1. Node 1 keeps its other handle, which no longer mirrors
    // anything, so it has to become a corner.
    f.editor->straightenNextSegment();
    EXPECT_EQ(f.nodeAt(0, 0).outgoing, (Point2D{0, 0}));
    EXPECT_EQ(f.nodeAt(0, 1).incoming, (Point2D{3, 0}));
    EXPECT_EQ(f.nodeAt(0, 1).outgoing, (Point2D{4, -1})) << "the other handles stay";
    EXPECT_EQ(f.nodeAt(0, 1).mode, BezierNodeMode::corner);
    f.editor->straightenNextSegment();
    EXPECT_EQ(f.editor->history().undoStack.size(), 1) << "straightening a straight corner segment records nothing";

    // The new handles sit at one third and two thirds of the way: between (0, 0) and (3, 0) that
    // is (1, 0) and (2, 0).
    f.editor->curveNextSegment();
    EXPECT_EQ(f.nodeAt(0, 0).outgoing, (Point2D{1, 0}));
    EXPECT_EQ(f.nodeAt(0, 1).incoming, (Point2D{2, 0}));
    EXPECT_EQ(f.editor->history().undoStack.size(), 2);
}
