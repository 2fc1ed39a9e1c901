#pragma once
// Outlines of straight edges for geometry tests: as polygon corners, and as the Bézier contour
// that draws the same polygon.
#include <cmath>
#include <numbers>

#include "Model/BezierContour.h"
#include "Model/Models.h"

namespace StraightContours {

// The rectangle with corners (x0, y0) and (x1, y1), corner by corner from (x0, y0) towards x1.
inline Contour rect(double x0, double y0, double x1, double y1)
{
    return Contour{{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}};
}

// A star of `spokes` points: corners at `inner` from the centre, and between each two the tip
// of a spoke at `outer`, half a step round.
inline Contour sunburst(int spokes, double inner, double outer)
{
    Contour c;
    for (int i = 0; i < spokes; ++i) {
        const double a = 2.0 * std::numbers::pi * i / spokes;
        const double b = 2.0 * std::numbers::pi * (i + 0.5) / spokes;
        c.append(Point2D{inner * std::cos(a), inner * std::sin(a)});
        c.append(Point2D{outer * std::cos(b), outer * std::sin(b)});
    }
    return c;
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
