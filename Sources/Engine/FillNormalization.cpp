#include "Engine/EmbroideryEngine.h"
#include "Platform/Geometry/PathOps.h"

#include <QHash>

namespace EmbroideryEngine {

namespace {

// A point on the path operations' integer grid.
struct GridPoint {
    qint64 x = 0;
    qint64 y = 0;
    bool operator==(const GridPoint&) const = default;
};

size_t qHash(const GridPoint& p, size_t seed = 0) { return qHashMulti(seed, p.x, p.y); }

GridPoint gridPoint(double x, double y)
{
    return GridPoint{std::llround(x * PathOps::unitsPerMM), std::llround(y * PathOps::unitsPerMM)};
}

} // namespace

// The outline normalises to plain polygons (even-odd overlap removal never makes curves),
// so it goes to the path operations as point lists, without a path in either direction.
//
// The path operations round every point to their 0.0001 mm grid. A vertex of the result
// that is a rounded input vertex gets its exact input position back, so the normalised
// outline is the input outline wherever the input does not cross itself: rows built on it
// end exactly on the edges the inside tests see, wherever the coordinates fall.
QList<Contour> normalizedFillContours(const QList<Contour>& contours)
{
    QList<QList<QPointF>> polygons;
    polygons.reserve(contours.size());
    QHash<GridPoint, Point2D> exact;
    for (const Contour& c : contours) {
        if (c.size() <= 2)
            continue;
        QList<QPointF> polygon;
        polygon.reserve(c.size());
        for (const Point2D& p : c) {
            polygon.append(QPointF(p.x, p.y));
            if (std::isfinite(p.x) && std::isfinite(p.y) && std::fabs(p.x) < 1.0e9 && std::fabs(p.y) < 1.0e9)
                exact.insert(gridPoint(p.x, p.y), p); // on a tie the later vertex; both round alike
        }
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
        for (qsizetype i = 0; i < n; ++i) {
            const Point2D rounded{polygon[i].x(), polygon[i].y()};
            contour.append(exact.value(gridPoint(rounded.x, rounded.y), rounded));
        }
        result.append(std::move(contour));
    }
    return result;
}

} // namespace EmbroideryEngine
