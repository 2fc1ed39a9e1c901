/*
 * Answers three questions about a shape as placed: its box, whether its outline is valid, and
 * whether its points stay in the coordinate range. Bezier contours, when present, are used instead
 * of the polygon contours. Bezier outlines are tested through a returned issue, polygon outlines
 * through a thrown GeometryError, which becomes an empty or false result here. The range check
 * runs neither validation, so passing it does not mean the outline is valid.
 */
#include "ShapeExtent.h"

#include <cmath>

#include "Document/ProjectValidation.h"
#include "Model/BezierGeometry.h"
#include "Model/ShapePlacement.h"

namespace ShapeExtent {

namespace {

bool placementIsFinite(const EmbroideryShape& s)
{
    return std::isfinite(s.offsetX) && std::isfinite(s.offsetY) && std::isfinite(s.rotation)
        && std::isfinite(s.scaleX) && std::isfinite(s.scaleY);
}

bool inRange(const Point2D& p)
{
    constexpr double limit = ProjectValidation::maximumCoordinateMM;
    return std::isfinite(p.x) && std::isfinite(p.y) && std::abs(p.x) <= limit && std::abs(p.y) <= limit;
}

bool finiteBox(const Bounds2D& b)
{
    return std::isfinite(b.minX) && std::isfinite(b.minY) && std::isfinite(b.maxX) && std::isfinite(b.maxY);
}

} // namespace

std::optional<Bounds2D> validBounds(const EmbroideryShape& shape)
{
    if (shape.bezierContours) {
        if (shape.bezierContours->isEmpty() || !placementIsFinite(shape)
            || BezierGeometry::validationIssue(*shape.bezierContours))
            return std::nullopt;
        const Bounds2D b = shape.bounds();
        // Finite inputs can still overflow once placed: a coordinate of 100 at scale 1e308 becomes
        // infinity, so the result is checked too.
        return finiteBox(b) ? std::optional<Bounds2D>(b) : std::nullopt;
    }
    QList<Contour> placed;
    try {
        placed = shape.validatedTransformedContours();
    } catch (const GeometryError&) {
        return std::nullopt;
    }
    PointBounds box;
    for (const Contour& contour : placed)
        for (const Point2D& p : contour)
            box.include(p);
    return box.box();
}

bool hasValidOutline(const EmbroideryShape& shape)
{
    // An empty Bezier list passes before the placement is looked at, whereas validBounds gives no
    // box for it.
    if (shape.bezierContours)
        return shape.bezierContours->isEmpty()
            || (placementIsFinite(shape) && !BezierGeometry::validationIssue(*shape.bezierContours));
    try {
        shape.validatedTransformedContours();
        return true;
    } catch (const GeometryError&) {
        return false;
    }
}

bool withinCoordinateRange(const EmbroideryShape& shape)
{
    if (!placementIsFinite(shape))
        return false;
    if (shape.bezierContours) {
        const QList<BezierContour> placed = shape.transformedBezierContours().value_or(QList<BezierContour>{});
        for (const BezierContour& contour : placed)
            for (const BezierNode& node : contour.nodes)
                if (!inRange(node.anchor) || !inRange(node.incoming) || !inRange(node.outgoing))
                    return false;
    }
    const ShapePlacement placement(shape);
    // Polygon points are stored unplaced: x = 60,000 with offsetX 50,000, scale 1 and no rotation
    // lands at 110,000 and fails.
    if (!shape.bezierContours)
        for (const Contour& contour : shape.polygonContours)
            for (const Point2D& p : contour)
                if (!inRange(placement.apply(p)))
                    return false;
    // Rails are checked for both kinds of outline, even when the outline has no points.
    if (shape.satinColumn)
        for (const SatinSection& section : shape.satinColumn->sections) {
            for (const Point2D& p : section.left)
                if (!inRange(placement.apply(p)))
                    return false;
            for (const Point2D& p : section.right)
                if (!inRange(placement.apply(p)))
                    return false;
        }
    return true;
}

} // namespace ShapeExtent
