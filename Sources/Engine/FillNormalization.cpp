#include "Engine/EmbroideryEngine.h"
#include "Platform/PathOps.h"

namespace EmbroideryEngine {

// The outline normalises to plain polygons (even-odd overlap removal never makes curves),
// so it goes to the path operations as point lists, without a path in either direction.
QList<Contour> normalizedFillContours(const QList<Contour>& contours)
{
    QList<QList<QPointF>> polygons;
    polygons.reserve(contours.size());
    for (const Contour& c : contours) {
        if (c.size() <= 2)
            continue;
        QList<QPointF> polygon;
        polygon.reserve(c.size());
        for (const Point2D& p : c)
            polygon.append(QPointF(p.x, p.y));
        polygons.append(std::move(polygon));
    }
    const QList<QList<QPointF>> normalized = PathOps::normalizedPolygons(polygons, PathOps::FillRule::evenOdd);

    QList<Contour> result;
    result.reserve(normalized.size());
    for (const QList<QPointF>& polygon : normalized) {
        qsizetype n = polygon.size();
        if (n > 1 && polygon.last().x() == polygon.first().x() && polygon.last().y() == polygon.first().y())
            --n;
        if (n <= 2)
            continue;
        Contour contour;
        contour.reserve(n);
        for (qsizetype i = 0; i < n; ++i)
            contour.append(Point2D{polygon[i].x(), polygon[i].y()});
        result.append(std::move(contour));
    }
    return result;
}

} // namespace EmbroideryEngine
