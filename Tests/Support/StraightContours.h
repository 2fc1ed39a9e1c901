#pragma once
// Outlines of straight edges for geometry tests: as polygon corners, and as the Bézier contour
// that draws the same polygon.
#include "Model/BezierContour.h"
#include "Model/Models.h"

namespace StraightContours {

// The rectangle with corners (x0, y0) and (x1, y1), corner by corner from (x0, y0) towards x1.
inline Contour rect(double x0, double y0, double x1, double y1)
{
    return Contour{{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}};
}

// The polygon through `anchors` as a Bézier contour: every handle lies on its anchor.
inline BezierContour curveContour(const Contour& anchors)
{
    BezierContour c;
    for (const Point2D& p : anchors) {
        BezierNode n;
        n.anchor = n.incoming = n.outgoing = p;
        c.nodes.append(n);
    }
    return c;
}

} // namespace StraightContours
