/*
 * Builds small paths by hand and compares GeometryPath's element list, current point and
 * conversion to QPainterPath with values worked out beforehand. Elements are checked by kind and
 * number of points, so a quad has to stay a quad rather than become a cubic. Each test makes its
 * own paths, so they can run in any order.
 */
#include <gtest/gtest.h>

#include "Support/QtPrinters.h"

#include "Platform/Geometry/GeometryPath.h"

#include <QPainterPath>

using ET = GeometryPath::ElementType;

TEST(GeometryPath, KeepsEveryElementKindIncludingQuadsAndClose)
{
    GeometryPath path;
    path.moveTo({0, 0});
    path.lineTo({10, 0});
    path.quadTo({15, 5}, {10, 10});
    path.cubicTo({8, 12}, {2, 12}, {0, 10});
    path.closeSubpath();

    const ET expectedTypes[] = {ET::moveTo, ET::lineTo, ET::quadTo, ET::cubicTo, ET::close};
    const int expectedCounts[] = {1, 1, 2, 3, 0};
    // A wrong count ends the test here, before the walk below indexes the five-entry tables.
    ASSERT_EQ(path.elementCount(), 5);
    int i = 0;
    path.forEach([&](const GeometryPath::Element& e) {
        EXPECT_EQ(e.type, expectedTypes[i]);
        EXPECT_EQ(e.pointCount(), expectedCounts[i]);
        ++i;
    });
    // Catches a walk that stops early, which the checks inside the lambda would miss.
    EXPECT_EQ(i, 5);
    EXPECT_EQ(path.elements()[2].points[0], QPointF(15, 5));
    EXPECT_EQ(path.elements()[2].endPoint(), QPointF(10, 10));
    EXPECT_EQ(path.elements()[3].endPoint(), QPointF(0, 10));
    // After a close the current point is back at the subpath start.
    EXPECT_EQ(path.currentPoint(), QPointF(0, 0));
}

TEST(GeometryPath, BuildsPolygonsAndAppendsPaths)
{
    GeometryPath open;
    open.addPolygon({{0, 0}, {1, 0}, {1, 1}}, false);
    EXPECT_EQ(open.elementCount(), 3);
    EXPECT_EQ(open.currentPoint(), QPointF(1, 1));

    GeometryPath closed;
    closed.addPolygon({{5, 5}, {6, 5}, {6, 6}});
    // Without the second argument the polygon is closed: three points plus a close element.
    EXPECT_EQ(closed.elementCount(), 4);
    EXPECT_EQ(closed.elements().last().type, ET::close);

    // An empty list adds nothing, not even a close.
    GeometryPath nothing;
    nothing.addPolygon({});
    EXPECT_TRUE(nothing.isEmpty());
    EXPECT_EQ(nothing.currentPoint(), QPointF());

    GeometryPath both = open;
    both.append(closed);
    // 3 open elements + 4 closed ones.
    EXPECT_EQ(both.elementCount(), 7);
    EXPECT_EQ(both.currentPoint(), QPointF(5, 5)); // closed subpath of the appended path
    // Copies are values: the original is unchanged.
    EXPECT_EQ(open.elementCount(), 3);
}

TEST(GeometryPath, DrawsThroughQPainterPath)
{
    GeometryPath path;
    path.moveTo({0, 0});
    path.quadTo({10, 10}, {20, 0});
    path.closeSubpath();
    const QPainterPath drawn = path.toPainterPath();
    EXPECT_FALSE(drawn.isEmpty());
    // These are the bounds of the curve itself; a box around the control points would reach down
    // to 10.
    EXPECT_EQ(drawn.boundingRect().right(), 20.0);
    EXPECT_NEAR(drawn.boundingRect().bottom(), 5.0, 1e-9); // the quad peaks halfway to its control point
    EXPECT_EQ(drawn.currentPosition(), QPointF(0, 0));
}
