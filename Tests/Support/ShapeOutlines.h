#pragma once
// What tests read off artwork objects' outlines: the points that draw them and the box
// around several.
#include <gtest/gtest.h>

#include <QList>

#include "Model/EmbroideryShape.h"

namespace ShapeOutlines {

// Every point that draws the object's outline: each curve node's anchor and both handles, or
// the polygon's corners where the object has no curves.
inline QList<Point2D> outlinePoints(const EmbroideryShape& s)
{
    QList<Point2D> points;
    if (s.bezierContours) {
        for (const BezierContour& c : *s.bezierContours)
            for (const BezierNode& n : c.nodes)
                points << n.anchor << n.incoming << n.outgoing;
    } else {
        for (const Contour& c : s.polygonContours)
            points << c;
    }
    return points;
}

// The box around all of `shapes` (a list of objects or a design's shape list).
template <typename Shapes>
Bounds2D boundsOf(const Shapes& shapes)
{
    QList<Bounds2D> boxes;
    for (const EmbroideryShape& s : shapes)
        boxes.append(s.bounds());
    return Bounds2D::enclosingBounds(boxes);
}

// `a` and `b` are drawn by the same points, object by object, within `tolerance`.
template <typename ShapesA, typename ShapesB>
void expectSameOutlines(const ShapesA& a, const ShapesB& b, double tolerance = 0.0)
{
    ASSERT_EQ(a.size(), b.size());
    for (qsizetype i = 0; i < a.size(); ++i) {
        const QList<Point2D> pa = outlinePoints(a[i]);
        const QList<Point2D> pb = outlinePoints(b[i]);
        ASSERT_EQ(pa.size(), pb.size()) << "glyph " << i;
        for (qsizetype k = 0; k < pa.size(); ++k) {
            EXPECT_NEAR(pa[k].x, pb[k].x, tolerance) << "glyph " << i << " point " << k;
            EXPECT_NEAR(pa[k].y, pb[k].y, tolerance) << "glyph " << i << " point " << k;
        }
    }
}

} // namespace ShapeOutlines
