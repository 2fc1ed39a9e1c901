// The procedural animal patterns and the sewability filter of the pattern fill.
#include "AIEditing.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "AIModel/PathCleaning.h"
#include "Model/BooleanGeometry.h"
#include "Model/GeometryTools.h"
#include "Model/VantorError.h"
#include "Platform/Core/Cancellation.h"

namespace VantorAIEditing {

namespace {

// The cell's k-th random number in [0, 0.9999]: a fixed integer hash of the cell and the
// seed, so a pattern is reproducible from its plan alone.
class CellRandom {
public:
    // Unsigned arithmetic lets a negative cell work: column -1 wraps to a large value instead of
    // overflowing. Changing a multiplier or the order of mixing would redraw every pattern already
    // tied to a seed.
    CellRandom(std::int64_t i, std::int64_t j, std::int64_t seed)
        : m_hash(std::uint64_t(i * 73856093) ^ std::uint64_t(seed) ^ std::uint64_t(j * 19349663))
    {
    }
    double operator()(std::uint64_t k) const
    {
        // For k = 0 the product is zero, so the first draw mixes the cell hash as it stands; other
        // indices flip its bits first. The remainder by 10000 then gives steps of 0.0001.
        const std::uint64_t v = m_hash ^ (k * 83492791ULL);
        const std::uint64_t w = (v ^ (v >> 13)) * 1274126177ULL;
        return double(w % 10000) / 10000.0;
    }

private:
    std::uint64_t m_hash;
};

QPointF mid(QPointF a, QPointF b) { return (a + b) / 2.0; }

// A smooth lobed closed blob whose sample radii stay within 0.66 r to 1.34 r.
void organic(GeometryPath& path, double cx, double cy, double r, double phase)
{
    // These are control points, not points on the outline. The curve passes through the midpoints
    // between neighbours, where both adjoining pieces share a tangent, so the blob has no corners,
    // not even where it closes.
    QPointF points[12];
    for (int k = 0; k < 12; ++k) {
        const double t = 2.0 * std::numbers::pi * k / 12.0;
        const double rho = r * (1.0 + 0.22 * std::sin(phase + 3.0 * t) + 0.12 * std::cos(5.0 * t - phase));
        points[k] = QPointF(cx + rho * std::cos(t), cy + rho * std::sin(t));
    }
    path.moveTo(mid(points[11], points[0]));
    for (int k = 0; k < 12; ++k)
        path.quadTo(points[k], mid(points[k], points[(k + 1) % 12]));
    path.closeSubpath();
}

// The cell is d wide and 0.8 d tall with upright sides of 0.4 d. Rows 0.6 d apart, shifted by half
// a cell, therefore interlock: the next row's tip lies at f + 0.6 d - 0.4 d, exactly the shoulder
// at f + 0.2 d.
void hexagon(GeometryPath& path, double m, double f, double d)
{
    path.addPolygon({QPointF(m, f - 0.4 * d), QPointF(m + 0.5 * d, f - 0.2 * d), QPointF(m + 0.5 * d, f + 0.2 * d),
                     QPointF(m, f + 0.4 * d), QPointF(m - 0.5 * d, f + 0.2 * d), QPointF(m - 0.5 * d, f - 0.2 * d)});
}

// The absolute value makes the result independent of winding, so the caller must decide which
// contours are holes.
double shoelace(const Contour& c)
{
    double sum = 0.0;
    for (qsizetype k = 0, n = c.size(); k < n; ++k) {
        const Point2D& p = c[k];
        const Point2D& q = c[(k + 1) % n];
        sum += p.x * q.y - p.y * q.x;
    }
    return std::fabs(sum) / 2.0;
}

double closedLength(const Contour& c)
{
    double sum = 0.0;
    for (qsizetype k = 0, n = c.size(); k < n; ++k)
        sum += std::hypot(c[(k + 1) % n].x - c[k].x, c[(k + 1) % n].y - c[k].y);
    return sum;
}

} // namespace

// Gives code outside this file the same draws patternMask uses; index 0, for example, is the
// sideways shift of that cell's cow blob.
double patternRandom(std::int64_t column, std::int64_t row, std::int64_t seed, int k)
{
    return CellRandom(column, row, seed)(std::uint64_t(k));
}

GeometryPath patternMask(const VantorAIPlan& plan, const Bounds2D& bounds)
{
    const double d = plan.scaleMM;
    const double w = bounds.maxX - bounds.minX;
    const double h = bounds.maxY - bounds.minY;
    const bool snake = plan.pattern == QLatin1StringView("snake");
    // Snake rows sit closer together, so they need more cells. A 100 mm square at scale 4 counts
    // 27 x 27 = 729 for the other patterns, but 27 x 44 = 1188 for snake, which is refused.
    const double pitch = snake ? 0.6 * d : d;
    const double colsReal = std::ceil(w / d);
    const double rowsReal = std::ceil(h / pitch);
    // Counted in floating point first: a huge or undefined box must be refused, not overflow.
    if (!std::isfinite(colsReal) || !std::isfinite(rowsReal) || (colsReal + 2.0) * (rowsReal + 2.0) > 900.0)
        throw VantorError(QStringLiteral("Use a larger pattern scale for this design size."));
    // Casting an infinite or undefined value to an integer has no defined result, so this has to
    // follow the check.
    const std::int64_t cols = std::int64_t(colsReal), rows = std::int64_t(rowsReal);
    const std::int64_t C = cols + 2, R = rows + 2;

    const bool cow = plan.pattern == QLatin1StringView("cow");
    const bool leopard = plan.pattern == QLatin1StringView("leopard");
    const bool zebra = plan.pattern == QLatin1StringView("zebra");
    // Size of the inner hexagon relative to the outer. At scale 8 it is 0.825, leaving 0.7 mm at
    // each upright side and 1.4 mm between the openings of two neighbours.
    const double u = std::max(1.0 - 1.4 / d, 0.4);

    GeometryPath path;
    // Both loops start one cell before the box and run past its far edge, so motifs also cover the
    // border. Nothing is clipped to the bounds here.
    for (std::int64_t j = -1; j < R; ++j) {
        Cancellation::checkCancelled();
        for (std::int64_t i = -1; i < C; ++i) {
            const double x = bounds.minX + d * (double(i) + 0.5);
            const double y = bounds.minY + d * (double(j) + 0.5);
            const CellRandom rand(i, j, plan.seed);
            if (cow) {
                organic(path, x + 0.15 * d * (rand(0) - 0.5), y + 0.15 * d * (rand(1) - 0.5),
                        d * (0.26 + 0.1 * rand(2)), 6.28 * rand(3));
            } else if (leopard) {
                // One phase for both blobs makes the inner a scaled copy of the outer. It stays
                // inside it, and the even-odd rule turns the pair into a ring.
                const double phase = 6.28 * rand(0);
                organic(path, x, y, 0.34 * d, phase);
                organic(path, x, y, 0.18 * d, phase);
            } else if (snake) {
                // Testing against zero matters because -1 % 2 is -1 in C++; a test for 1 would
                // leave the first row unshifted.
                const double m = (j % 2 != 0) ? x + 0.5 * d : x;
                const double f = bounds.minY + 0.6 * d * (double(j) + 0.5);
                hexagon(path, m, f, d);
                hexagon(path, m, f, u * d);
            } else if (zebra && j == -1) {
                // A stripe spans the full height, so each column draws it once, in the first row.
                // Down the left edge and back up the right, 81 points each, gives one closed
                // outline.
                QList<QPointF> stripe;
                stripe.reserve(162);
                double xs[81], ys[81];
                for (int k = 0; k <= 80; ++k) {
                    ys[k] = bounds.minY - d + (h + 2.0 * d) * k / 80.0;
                    xs[k] = x + 0.23 * d * std::sin(1.8 * ys[k] / d + double(i));
                    stripe.append(QPointF(xs[k] - 0.13 * d, ys[k]));
                }
                for (int k = 80; k >= 0; --k)
                    stripe.append(QPointF(xs[k] + 0.13 * d, ys[k]));
                path.addPolygon(stripe);
            }
        }
    }
    return PathCleaning::evenOddRegion(path);
}

ProductionMotifs productionMotifs(const GeometryPath& path)
{
    if (path.isEmpty())
        return ProductionMotifs{path, 0};
    EmbroideryShape region;
    region.name = QStringLiteral("Pattern motifs");
    region.colorHex = QStringLiteral("#A8A8A8");
    region.stitchType = StitchType::fill;
    region.spacing = 0.4;
    region.angle = 0.0;
    region.underlay = true;
    region.bezierContours = BooleanGeometry::cleanNormalizedResult(path).contours;

    // An island must pass all three size tests, since each catches a different shape. A 4 mm
    // square frame with a 3.8 mm hole has an area of 1.56 and a perimeter of 31.2, so its mean
    // width is 0.1 and it is dropped despite its large box.
    ProductionMotifs result;
    GeometryPath kept;
    for (const EmbroideryShape& island : GeometryTools::separated(region)) {
        Cancellation::checkCancelled();
        const QList<Contour> contours = island.validatedTransformedContours();
        const Bounds2D box = island.bounds();
        double area = 0.0, perimeter = 0.0;
        for (qsizetype k = 0; k < contours.size(); ++k) {
            // The first contour counts as the outline and the rest as holes, which reduce the area
            // but add to the perimeter.
            area += k == 0 ? shoelace(contours[k]) : -shoelace(contours[k]);
            perimeter += closedLength(contours[k]);
        }
        const double meanWidth = 2.0 * area / (perimeter <= 0.0001 ? 0.0001 : perimeter);
        if (std::min(box.width(), box.height()) < 0.6 || area < 0.45 || meanWidth < 0.25) {
            ++result.dropped;
            continue;
        }
        kept.append(island.path());
    }
    // Rebuilding with the even-odd rule keeps the holes of the surviving islands open.
    result.path = PathCleaning::evenOddRegion(kept);
    return result;
}

} // namespace VantorAIEditing
