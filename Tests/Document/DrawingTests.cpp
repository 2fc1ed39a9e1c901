/*
 * Drives a StitchDocument through snapping, drawing, outline node edits, nudges and layer
 * reordering, and reads the result back from its shapes, selection and undo depth. Tests build
 * their own documents, so no state passes between them. A test sets the selection first, because
 * it decides what a nudge moves, which outline gets a new node and which colour a drawn shape
 * takes. Where a call must be refused, the test looks for a missing undo step, often beside
 * unchanged content. The two parameterised suites take their input and expected result from case
 * structs, whose PrintTo functions put the values into the test output.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "EditingTestSupport.h"
#include "Model/BezierGeometry.h"
#include "Support/CaseNames.h"

using namespace EditingTestSupport;

namespace {

// One point before and after snapping, with the two settings that decide the result.
struct SnapCase {
    bool snapping;
    double spacing;
    Point2D in;
    Point2D out;
};

// "(0.75, -0.75) on a 0.5 grid", or "… not snapping".
void PrintTo(const SnapCase& c, std::ostream* os)
{
    *os << "\"(" << c.in.x << ", " << c.in.y << ") ";
    if (c.snapping)
        *os << "on a " << c.spacing << " grid\"";
    else
        *os << "not snapping\"";
}

class Snapping : public ::testing::TestWithParam<SnapCase> {};

// An outline to draw and whether the document should take it. The name also becomes part of the
// test's name through CaseNames::byName.
struct DrawnBoxCase {
    const char* name;
    QList<Point2D> points;
    bool added;
};

void PrintTo(const DrawnBoxCase& c, std::ostream* os) { CaseNames::print(c.name, os); }

class DrawnShapeSize : public ::testing::TestWithParam<DrawnBoxCase> {};

TEST_P(Snapping, RoundsToTheGridWithHalvesAwayFromZero)
{
    // With snapping off the point must come back as it went in, whatever the spacing.
    const SnapCase& c = GetParam();
    StitchDocument doc(QUuid::createUuid(), QStringLiteral("D"), {});
    doc.setSnapToGrid(c.snapping);
    doc.setGridSpacing(c.spacing);
    const Point2D p = doc.snapped(c.in);
    EXPECT_DOUBLE_EQ(p.x, c.out.x);
    EXPECT_DOUBLE_EQ(p.y, c.out.y);
}

// At 0.5, the value 0.75 lies one and a half steps out and goes to two steps, 1.0; -0.75 goes to
// -1.0, where rounding halves upwards would give -0.5. A spacing of 0 does not divide by zero but
// acts as steps of 0.1: 0.26 becomes 0.3 and 0.04 becomes 0.0.
INSTANTIATE_TEST_SUITE_P(Document, Snapping,
                         ::testing::Values(SnapCase{true, 0.5, {0.75, -0.75}, {1.0, -1.0}},
                                           SnapCase{true, 0.0, {0.26, 0.04}, {0.3, 0.0}},
                                           SnapCase{false, 0.5, {0.75, -0.75}, {0.75, -0.75}}));

TEST_P(DrawnShapeSize, NeedsABoxWiderAndTallerThanFiveHundredthsOfAMillimetre)
{
    const DrawnBoxCase& c = GetParam();
    StitchDocument doc(QUuid::createUuid(), QStringLiteral("D"), {});
    doc.addDrawnShape(c.points, QStringLiteral("Custom path"));
    // A refused outline must leave neither a shape nor an undo step, so both are tied to the same
    // flag.
    EXPECT_EQ(doc.shapes().size(), c.added ? 1 : 0);
    EXPECT_EQ(doc.canUndo(), c.added);
}

// The limit itself is refused: 0.05 in either direction is too small, 0.06 in both is enough. Size
// is not the only condition, since two points spanning 5 by 5 are refused, and so is an outline
// with one NaN coordinate.
INSTANTIATE_TEST_SUITE_P(
    Document, DrawnShapeSize,
    ::testing::Values(DrawnBoxCase{"OnlyFiveHundredthsWide", {{0, 0}, {0.05, 0}, {0, 1}}, false},
                      DrawnBoxCase{"OnlyFiveHundredthsTall", {{0, 0}, {1, 0}, {0, 0.05}}, false},
                      DrawnBoxCase{"SixHundredthsSquare", {{0, 0}, {0.06, 0}, {0, 0.06}}, true},
                      DrawnBoxCase{"TwoPoints", {{0, 0}, {5, 5}}, false},
                      DrawnBoxCase{"NotFinite", {{0, 0}, {5, 0}, {NAN, 5}}, false}),
    CaseNames::byName);

TEST(Drawing, DrawnShapeTakesTheSelectedColourAndIsSelected)
{
    // Nothing is selected yet, so the first drawn shape gets the default colour although a red
    // shape exists.
    StitchDocument doc(QUuid::createUuid(), QStringLiteral("D"), {square(0, 0, 10, QStringLiteral("#CC0000"))});
    doc.addDrawnShape({{0, 0}, {5, 0}, {5, 5}}, QStringLiteral("Custom path"));
    EXPECT_EQ(doc.shapes().last().colorHex, QStringLiteral("#C5C6CB"));

    // A drawn shape becomes the selection, so the red one has to be selected explicitly; otherwise
    // the rectangle would take its colour from the shape just drawn.
    doc.setSelectedIDs({doc.shapes().first().id});
    doc.addDrawnShape({{0, 0}, {5, 0}, {5, 5}, {0, 5}}, QStringLiteral("Rectangle"));
    const EmbroideryShape& drawn = doc.shapes().last();
    EXPECT_EQ(drawn.colorHex, QStringLiteral("#CC0000"));
    EXPECT_EQ(drawn.name, QStringLiteral("Rectangle"));
    EXPECT_EQ(drawn.polygonContours.first().size(), 4);
    EXPECT_EQ(doc.selectedIDs(), QSet<QUuid>{drawn.id});
    EXPECT_TRUE(doc.isDirty());
}

TEST(Drawing, EllipseFillsItsRectangleExactly)
{
    StitchDocument doc(QUuid::createUuid(), QStringLiteral("D"), {});
    // An ellipse 0.1 wide is refused, though a drawn outline of 0.06 by 0.06 is accepted above:
    // the two calls have different limits. A NaN width is refused as well.
    doc.addDrawnEllipse(QRectF(0, 0, 0.1, 10));
    EXPECT_TRUE(doc.shapes().isEmpty());
    doc.addDrawnEllipse(QRectF(0, 0, qQNaN(), 10));
    EXPECT_TRUE(doc.shapes().isEmpty());

    // The rectangle is given as corner and size, so the edges expected below are 5 + 20 = 25 and
    // -3 + 10 = 7.
    doc.addDrawnEllipse(QRectF(5, -3, 20, 10));
    ASSERT_EQ(doc.shapes().size(), 1);
    const Bounds2D b = doc.shapes().first().bounds();
    EXPECT_NEAR(b.minX, 5, 1e-9);
    EXPECT_NEAR(b.maxX, 25, 1e-9);
    EXPECT_NEAR(b.minY, -3, 1e-9);
    EXPECT_NEAR(b.maxY, 7, 1e-9);
    EXPECT_EQ(doc.shapes().first().name, QStringLiteral("Ellipse"));
    EXPECT_EQ(doc.shapes().first().colorHex, QStringLiteral("#C5C6CB"));
}

TEST(Drawing, NothingIsDrawnInStitchForm)
{
    // A document made from commands takes no outlines, so two drawings that are large enough for
    // an outline document must both leave no shape and no undo step.
    auto doc = stitchDocument({{0, 0, StitchCommand::stitch, 0}, {0, 0, StitchCommand::end, 0}});
    doc->addDrawnShape({{0, 0}, {5, 0}, {5, 5}}, QStringLiteral("Custom path"));
    doc->addDrawnEllipse(QRectF(0, 0, 10, 10));
    EXPECT_TRUE(doc->shapes().isEmpty());
    EXPECT_FALSE(doc->canUndo());
}

TEST(NodeEditing, InsertionLandsTwoPercentAlongTheEdgeNearAVertex)
{
    StitchDocument doc(QUuid::createUuid(), QStringLiteral("D"), {square(0, 0, 10)});
    const QUuid id = doc.shapes().first().id;
    doc.setSelectedIDs({id});

    // The nearest edge runs along y = 0, so the point is 3 away with a tolerance of 2.
    EXPECT_FALSE(doc.insertNode({5, -3}, 2.0)); // farther than the tolerance from every edge
    EXPECT_FALSE(doc.canUndo());

    // The nearest place on the edge is x = 0.1, one percent along its length of 10. That is too
    // close to the vertex, so the new point is moved to two percent, x = 0.2, and to y = 0 on the
    // edge itself.
    ASSERT_TRUE(doc.insertNode({0.1, -0.5}, 2.0)); // beside vertex (0, 0), nearest the edge to (10, 0)
    const Contour& c = doc.shapes().first().polygonContours.first();
    ASSERT_EQ(c.size(), 5);
    EXPECT_DOUBLE_EQ(c[1].x, 0.2);
    EXPECT_DOUBLE_EQ(c[1].y, 0.0);
    // The new node is selected at once, at index 1 between the two ends of the split edge.
    EXPECT_EQ(doc.selectedNode(), (OutlineNode{id, 0, 1}));
}

TEST(NodeEditing, EditingAPointBakesThePlacementFirst)
{
    EmbroideryShape shape = square(0, 0, 10);
    shape.rotation = 90;
    shape.scaleX = 2;
    shape.offsetX = 4;
    StitchDocument doc(QUuid::createUuid(), QStringLiteral("D"), {shape});
    doc.setSelectedIDs({shape.id});
    // Taken before the edit, since the document's shape loses its rotation, scale and offset with
    // it and these are the places its points must keep.
    const QList<Contour> placed = shape.validatedTransformedContours();

    doc.setSelectedNode(OutlineNode{shape.id, 0, 2});
    doc.nudge(1, 0);
    const EmbroideryShape& edited = doc.shapes().first();
    // The placement is back to none because it now lies in the points. If it stayed, it would be
    // applied a second time to points already in place.
    EXPECT_EQ(edited.rotation, 0.0);
    EXPECT_EQ(edited.scaleX, 1.0);
    EXPECT_EQ(edited.offsetX, 0.0);
    const Contour& c = edited.polygonContours.first();
    // An untouched point lies exactly where the placement had put it, and the nudged one is 1
    // further right on the page, not along the shape's rotated axis.
    EXPECT_EQ(c[0], placed[0][0]);
    EXPECT_DOUBLE_EQ(c[2].x, placed[0][2].x + 1);
    // Baking and moving are one step, so a single undo takes back both.
    EXPECT_EQ(doc.undoDepthUsed(), 1);
}

TEST(NodeEditing, StaleOrLockedNodeReferencesAddNoUndoStep)
{
    EmbroideryShape shape = square(0, 0, 10);
    StitchDocument doc(QUuid::createUuid(), QStringLiteral("D"), {shape});
    doc.setSelectedIDs({shape.id});
    // The square has points 0 to 3, so index 7 refers to nothing and the nudge must neither move
    // the whole shape nor leave an undo step.
    doc.setSelectedNode(OutlineNode{shape.id, 0, 7});
    doc.nudge(1, 1);
    EXPECT_FALSE(doc.canUndo());
    EXPECT_EQ(doc.shapes().first().polygonContours, shape.polygonContours);

    // Non-finite distances are refused outright.
    doc.setSelectedNode(OutlineNode{shape.id, 0, 1});
    doc.nudge(qInf(), 0);
    EXPECT_FALSE(doc.canUndo());
}

TEST(NodeEditing, BezierShapesGoToTheCurveEditor)
{
    EmbroideryShape shape = square(0, 0, 10);
    shape.bezierContours = BezierGeometry::fromPolygons(shape.polygonContours);
    StitchDocument doc(QUuid::createUuid(), QStringLiteral("D"), {shape});
    doc.setSelectedIDs({shape.id});
    doc.setSelectedNode(OutlineNode{shape.id, 0, 0});
    // The points of a shape with curves are not nudged here. The call opens the curve editor
    // instead and must not fall back to moving the whole shape.
    doc.nudge(1, 0);
    EXPECT_TRUE(doc.showBezierEditor());
    EXPECT_FALSE(doc.canUndo());
    EXPECT_EQ(doc.shapes().first().offsetX, 0.0);

    // Closed again so that the last check shows that insertNode opens the editor by itself.
    doc.setShowBezierEditor(false);
    EXPECT_FALSE(doc.insertNode({5, 0}, 2.0));
    EXPECT_TRUE(doc.showBezierEditor());
}

TEST(NodeEditing, DeletionKeepsAtLeastThreePoints)
{
    const EmbroideryShape triangle = polygonShape({{0, 0}, {10, 0}, {5, 8}});
    const EmbroideryShape quad = square(20, 0, 10);
    StitchDocument doc(QUuid::createUuid(), QStringLiteral("D"), {triangle, quad});
    doc.setSelectedIDs({triangle.id, quad.id});

    // Three points are the fewest an outline may have, so the triangle keeps all of its own and no
    // undo step is taken.
    doc.deleteNode(OutlineNode{triangle.id, 0, 1});
    EXPECT_EQ(doc.shapes()[0].polygonContours.first().size(), 3);
    EXPECT_FALSE(doc.canUndo());

    // The node is selected before it is deleted. Index 1 would afterwards mean the point (30, 10),
    // so the selection has to be cleared with the deletion.
    doc.setSelectedNode(OutlineNode{quad.id, 0, 1});
    doc.deleteNode(OutlineNode{quad.id, 0, 1});
    EXPECT_EQ(doc.shapes()[1].polygonContours.first(), (Contour{{20, 0}, {30, 10}, {20, 10}}));
    EXPECT_FALSE(doc.selectedNode());
    EXPECT_EQ(doc.undoDepthUsed(), 1);
}

TEST(NodeEditing, NudgeMovesSelectedShapesOrTheSelectedNeedleCommand)
{
    EmbroideryShape locked = square(0, 0, 10);
    locked.locked = true;
    const EmbroideryShape free = square(20, 0, 10);
    StitchDocument doc(QUuid::createUuid(), QStringLiteral("D"), {locked, free});
    doc.setSelectedIDs({locked.id, free.id});
    // The locked shape stays where it is but does not stop the free one in the same selection from
    // moving.
    doc.nudge(1.5, -2);
    EXPECT_EQ(doc.shapes()[0].offsetX, 0.0);
    EXPECT_EQ(doc.shapes()[1].offsetX, 1.5);
    EXPECT_EQ(doc.shapes()[1].offsetY, -2.0);

    // A moved stitch carries the trim after it along; a selected trim does not move.
    auto stitches = stitchDocument({{1, 1, StitchCommand::stitch, 0},
                                    {2, 1, StitchCommand::stitch, 0},
                                    {2, 1, StitchCommand::trim, 0},
                                    {2, 1, StitchCommand::end, 0}});
    stitches->inspectNeedleCommand(2);
    stitches->nudge(1, 0);
    EXPECT_FALSE(stitches->canUndo());
    // The trim and the end stand where this stitch is, at x = 2, so they follow it to 3. All of it
    // is one undo step.
    stitches->inspectNeedleCommand(1);
    stitches->nudge(1, 0);
    const StitchList& raw = *stitches->rawStitches();
    EXPECT_EQ(raw[1].x, 3.0);
    EXPECT_EQ(raw[2].x, 3.0);
    EXPECT_EQ(raw[3].x, 3.0);
    EXPECT_EQ(stitches->undoDepthUsed(), 1);
}

TEST(NodeEditing, ReorderPlacesTheShapeDirectlyBeforeTheTarget)
{
    const EmbroideryShape a = square(0, 0, 1), b = square(2, 0, 1), c = square(4, 0, 1);
    StitchDocument doc(QUuid::createUuid(), QStringLiteral("D"), {a, b, c});
    // Reads the ids from the document on each call, so it shows the order at that moment.
    auto order = [&] {
        QList<QUuid> ids;
        for (const EmbroideryShape& s : doc.shapes())
            ids.append(s.id);
        return ids;
    };
    doc.reorderLayer(c.id, a.id);
    EXPECT_EQ(order(), (QList<QUuid>{c.id, a.id, b.id}));
    doc.reorderLayer(c.id, b.id);
    EXPECT_EQ(order(), (QList<QUuid>{a.id, c.id, b.id}));
    doc.reorderLayer(a.id, c.id); // before its own successor: the same order, no step
    EXPECT_EQ(order(), (QList<QUuid>{a.id, c.id, b.id}));
    EXPECT_EQ(doc.undoDepthUsed(), 2);
    // A shape placed before itself and a target id that is not in the document both change
    // nothing, so the depth stays at 2.
    doc.reorderLayer(a.id, a.id);
    doc.reorderLayer(a.id, QUuid::createUuid());
    EXPECT_EQ(doc.undoDepthUsed(), 2);
}

} // namespace
