/*
 * Builds one painter path from a shape's placed Bézier contours, or from its plain path when it
 * has none.
 */
#include "SharedViews/ShapeOutline.h"

#include "Model/BezierGeometry.h"
#include "Platform/Geometry/GeometryPath.h"

namespace ShapeOutline {

QPainterPath path(const EmbroideryShape& shape)
{
    QPainterPath path;
    if (shape.bezierContours) {
        if (const auto placed = shape.transformedBezierContours())
            path = BezierGeometry::path(*placed).toPainterPath();
    } else {
        path = shape.path().toPainterPath();
    }
    // Set last, because the assignments above replace the fill rule too.
    path.setFillRule(Qt::OddEvenFill);
    return path;
}

} // namespace ShapeOutline
