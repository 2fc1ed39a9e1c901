#include "Engine/EmbroideryEngine.h"
#include "Model/BezierGeometry.h"
#include "Platform/PathOps.h"

namespace EmbroideryEngine {

QList<Contour> normalizedFillContours(const QList<Contour>& contours)
{
    GeometryPath path;
    for (const Contour& c : contours) {
        if (c.size() <= 2)
            continue;
        QList<QPointF> polygon;
        polygon.reserve(c.size());
        for (const Point2D& p : c)
            polygon.append(QPointF(p.x, p.y));
        path.addPolygon(polygon, true);
    }
    const GeometryPath normalized = PathOps::normalized(path, PathOps::FillRule::evenOdd);

    QList<Contour> result;
    Contour current;
    bool curved = false;
    auto endContour = [&] {
        if (current.size() > 1 && current.last() == current.first())
            current.removeLast();
        if (current.size() > 2)
            result.append(current);
        current.clear();
    };
    for (const GeometryPath::Element& e : normalized.elements()) {
        switch (e.type) {
        case GeometryPath::ElementType::moveTo:
            endContour();
            current.append(Point2D{e.points[0].x(), e.points[0].y()});
            break;
        case GeometryPath::ElementType::lineTo:
            current.append(Point2D{e.points[0].x(), e.points[0].y()});
            break;
        case GeometryPath::ElementType::close:
            endContour();
            break;
        case GeometryPath::ElementType::quadTo:
        case GeometryPath::ElementType::cubicTo:
            curved = true;
            break;
        }
    }
    endContour();
    if (!curved)
        return result;
    return BezierGeometry::flatten(BezierGeometry::fromPath(normalized), BezierGeometry::standardTolerance,
                                   BezierGeometry::standardMaxPoints);
}

} // namespace EmbroideryEngine
