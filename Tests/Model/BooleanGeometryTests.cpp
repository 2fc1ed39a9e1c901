/*
 * Checks how Boolean results are measured and cleaned: contours with a long outline but next to no
 * area are dropped, the others keep their order, and the path is rebuilt from what remains. Small
 * helpers build contours from corner points, which the tests pass either as a path to
 * cleanNormalizedResult or as a list to cleanNormalizedContours. Input that breaks a structural
 * limit or holds bad coordinates must throw a VantorError, and its exact text tells the two kinds
 * apart.
 */
#include <gtest/gtest.h>

#include "Model/BezierGeometry.h"
#include "Model/BooleanGeometry.h"
#include "Model/VantorError.h"
#include "Platform/Core/Cancellation.h"
#include "Platform/Geometry/PathOps.h"
#include "Support/ThrownMessage.h"

namespace {

// Expected for a broken element order and for exceeded limits: too many contours or nodes, too
// many slivers, or too much dropped area.
const QString topology =
    QStringLiteral("This pattern has uncertain Boolean topology. Use its original outline before changing the pattern.");
// Expected when a coordinate is out of range or not finite, even if only a control handle is
// affected.
const QString invalidGeometry =
    QStringLiteral("The pattern Boolean result contains invalid geometry. No edits were applied.");

// Relies on fromPolygons returning a contour even for degenerate points, since first() needs a
// non-empty list; the sliver and point cases depend on this.
BezierContour closedContour(const QList<Point2D>& points) { return BezierGeometry::fromPolygons({points}).first(); }

BezierContour square(double x, double y, double side)
{
    return closedContour({{x, y}, {x + side, y}, {x + side, y + side}, {x, y + side}});
}

// Zero area, positive perimeter: a degenerate strip along a shared edge.
BezierContour sliver(double x) { return closedContour({{x, 0}, {x + 1, 0}, {x + 2, 0}}); }

} // namespace

// The sign of the area gives the direction, so the same corners in reverse turn 1 into -1. An
// empty contour must yield plain zeros.
TEST(BooleanMeasure, UnitSquareBothWaysAndEmpty)
{
    const auto ccw = BooleanGeometry::measure(closedContour({{0, 0}, {1, 0}, {1, 1}, {0, 1}}));
    EXPECT_DOUBLE_EQ(ccw.signedAreaMM2, 1.0);
    EXPECT_DOUBLE_EQ(ccw.controlPerimeterMM, 4.0);
    const auto cw = BooleanGeometry::measure(closedContour({{0, 0}, {0, 1}, {1, 1}, {1, 0}}));
    EXPECT_DOUBLE_EQ(cw.signedAreaMM2, -1.0);
    const auto none = BooleanGeometry::measure(BezierContour{});
    EXPECT_EQ(none.signedAreaMM2, 0.0);
    EXPECT_EQ(none.controlPerimeterMM, 0.0);
}

TEST(BooleanMeasure, ExactForCurves)
{
    // A quadratic arch (0,0) → (6,0) with control (3,3): area under the parabola = 2/3 · 6 · 1.5.
    GeometryPath p;
    p.moveTo({0, 0});
    p.quadTo({3, 3}, {6, 0});
    p.closeSubpath();
    // The base line adds nothing to the area, so a measure that used only the end points would
    // give 0 instead of 6. The absolute value keeps the check independent of the drawing
    // direction.
    const QList<BezierContour> c = BezierGeometry::fromPath(p);
    ASSERT_EQ(c.size(), 1);
    EXPECT_NEAR(std::fabs(BooleanGeometry::measure(c[0]).signedAreaMM2), 6.0, 1e-12);
}

TEST(BooleanClean, SliverBetweenSquaresIsDroppedAndPathRebuilt)
{
    GeometryPath p = BezierGeometry::path({square(0, 0, 1)});
    p.append(BezierGeometry::path({sliver(1)}));
    p.append(BezierGeometry::path({square(3, 0, 1)}));
    const BooleanGeometry::Cleanup r = BooleanGeometry::cleanNormalizedResult(p);
    EXPECT_EQ(r.contours.size(), 2);
    // Indices refer to positions in the input, so the dropped sliver leaves a gap at 1.
    EXPECT_EQ(r.keptIndices, (QList<qsizetype>{0, 2}));
    EXPECT_EQ(r.droppedCount, 1);
    EXPECT_EQ(r.droppedAreaMM2, 0.0);
    ASSERT_TRUE(r.path);
    GeometryPath expected = BezierGeometry::path({square(0, 0, 1)});
    expected.append(BezierGeometry::path({square(3, 0, 1)}));
    EXPECT_EQ(BooleanGeometry::splitSubpaths(*r.path).size(), 2);
    EXPECT_EQ(r.path->elementCount(), expected.elementCount());
    // The first square fills elements 0 to 5, so element 6 opens the second kept square at (3, 0).
    EXPECT_EQ(r.path->elements()[6].points[0], QPointF(3, 0));
}

TEST(BooleanClean, NothingDroppedKeepsTheInputPath)
{
    const GeometryPath ring = PathOps::normalized(
        [] {
            GeometryPath p;
            p.addPolygon({{0, 0}, {10, 0}, {10, 10}, {0, 10}});
            p.addPolygon({{3, 3}, {7, 3}, {7, 7}, {3, 7}});
            return p;
        }(),
        PathOps::FillRule::evenOdd);
    const BooleanGeometry::Cleanup r = BooleanGeometry::cleanNormalizedResult(ring);
    EXPECT_EQ(r.contours.size(), 2);
    EXPECT_EQ(r.droppedCount, 0);
    ASSERT_TRUE(r.path);
    ASSERT_EQ(r.path->elementCount(), ring.elementCount());
    for (qsizetype i = 0; i < ring.elementCount(); ++i) {
        EXPECT_EQ(r.path->elements()[i].type, ring.elements()[i].type);
        EXPECT_EQ(r.path->elements()[i].endPoint(), ring.elements()[i].endPoint());
    }
}

TEST(BooleanClean, EmptyInput)
{
    // Both entry points treat empty input as an ordinary result, not an error; the path is then
    // absent rather than present and empty.
    for (const BooleanGeometry::Cleanup& r :
         {BooleanGeometry::cleanNormalizedResult(GeometryPath()), BooleanGeometry::cleanNormalizedContours({})}) {
        EXPECT_TRUE(r.contours.isEmpty());
        EXPECT_FALSE(r.path);
        EXPECT_EQ(r.droppedCount, 0);
        EXPECT_EQ(r.droppedAreaMM2, 0.0);
        EXPECT_TRUE(r.keptIndices.isEmpty());
    }
}

TEST(BooleanClean, MalformedElementSequences)
{
    // Three ways to break the order of move, segments and close: a segment before the move, one
    // after a close without a new move, and a second close.
    GeometryPath lineFirst;
    lineFirst.lineTo({1, 1});
    lineFirst.append(BezierGeometry::path({square(0, 0, 1)}));
    GeometryPath lineAfterClose = BezierGeometry::path({square(0, 0, 1)});
    lineAfterClose.lineTo({5, 5});
    GeometryPath doubleClose = BezierGeometry::path({square(0, 0, 1)});
    doubleClose.closeSubpath();
    for (const GeometryPath& p : {lineFirst, lineAfterClose, doubleClose})
        EXPECT_EQ(thrownMessage<VantorError>([&] { BooleanGeometry::cleanNormalizedResult(p); }), topology);
}

TEST(BooleanClean, SliverAndCompactContourLimits)
{
    // A tiny compact square (mean width 2.5e-4 mm) is kept; a point contour is a sliver.
    const BooleanGeometry::Cleanup kept = BooleanGeometry::cleanNormalizedContours({square(0, 0, 0.0005)});
    EXPECT_EQ(kept.contours.size(), 1);
    const BooleanGeometry::Cleanup point = BooleanGeometry::cleanNormalizedContours({closedContour({{1, 1}, {1, 1}, {1, 1}})});
    EXPECT_EQ(point.contours.size(), 0);
    EXPECT_EQ(point.droppedCount, 1);

    QList<BezierContour> slivers(4096, sliver(0));
    slivers.prepend(square(0, 0, 1));
    const BooleanGeometry::Cleanup many = BooleanGeometry::cleanNormalizedContours(slivers);
    EXPECT_EQ(many.droppedCount, 4096);
    EXPECT_EQ(many.keptIndices, (QList<qsizetype>{0}));
    slivers.append(sliver(0));
    EXPECT_EQ(thrownMessage<VantorError>([&] { BooleanGeometry::cleanNormalizedContours(slivers); }), topology);

    // Each thin triangle has area 9.5e-7 mm² and a long perimeter: a sliver; 106 of them exceed 1e-4 mm².
    const BezierContour thin = closedContour({{0, 0}, {1000, 0}, {0, 1.9e-9}});
    ASSERT_NEAR(std::fabs(BooleanGeometry::measure(thin).signedAreaMM2), 9.5e-7, 1e-12);
    // 105 triangles add up to 9.975e-5 mm², just under the limit, while 106 reach 1.007e-4 mm² and
    // are refused although their number is far below 4096.
    const BooleanGeometry::Cleanup under = BooleanGeometry::cleanNormalizedContours(QList<BezierContour>(105, thin));
    EXPECT_EQ(under.droppedCount, 105);
    EXPECT_NEAR(under.droppedAreaMM2, 105 * 9.5e-7, 1e-12);
    EXPECT_EQ(thrownMessage<VantorError>([&] { BooleanGeometry::cleanNormalizedContours(QList<BezierContour>(106, thin)); }), topology);
}

TEST(BooleanClean, CountAndCoordinateLimits)
{
    EXPECT_EQ(thrownMessage<VantorError>([] { BooleanGeometry::cleanNormalizedContours(QList<BezierContour>(10001, square(0, 0, 1))); }),
              topology);
    BezierContour huge;
    huge.nodes = QList<BezierNode>(200001, BezierNode{});
    EXPECT_EQ(thrownMessage<VantorError>([&] { BooleanGeometry::cleanNormalizedContours({huge}); }), topology);

    // The right side lies exactly at x = 100000 and is accepted. Moving a single handle to
    // 100000.5 is refused, so the range check has to cover control points as well as corners.
    BezierContour edge = square(99990, 0, 10);
    EXPECT_EQ(BooleanGeometry::cleanNormalizedContours({edge}).contours.size(), 1);
    edge.nodes[1].outgoing.x = 100000.5;
    EXPECT_EQ(thrownMessage<VantorError>([&] { BooleanGeometry::cleanNormalizedContours({edge}); }), invalidGeometry);
    edge = square(0, 0, 1);
    edge.nodes[2].incoming.y = NAN;
    EXPECT_EQ(thrownMessage<VantorError>([&] { BooleanGeometry::cleanNormalizedContours({edge}); }), invalidGeometry);
}

TEST(BooleanClean, CancellationStopsWithNoResult)
{
    // The token is cancelled before the scope is opened, so cleaning has to notice it even for one
    // small square. The throw comes before the assignment, which leaves r as it was constructed.
    CancellationToken token;
    token.cancel();
    Cancellation::Scope scope(token);
    BooleanGeometry::Cleanup r;
    EXPECT_THROW(r = BooleanGeometry::cleanNormalizedResult(BezierGeometry::path({square(0, 0, 1)})), CancellationError);
    EXPECT_TRUE(r.contours.isEmpty());
}
