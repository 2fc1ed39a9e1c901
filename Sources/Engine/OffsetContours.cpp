/*
 * Moves every contour of a shape toward its fill (positive distance) or away from it (negative).
 * Each edge gets a normal pointing into the fill, found by probing the whole shape, and each
 * corner then shifts along the normals of its two edges. The result has one contour per input, in
 * the same order, with an empty one where the task was cancelled.
 */
#include <algorithm>
#include <cmath>

#include "Engine/EmbroideryEngine.h"
#include "Platform/Core/Cancellation.h"

namespace EmbroideryEngine {

namespace {

constexpr double probeDistance = 0.001;
constexpr double holeShrinkShare = 0.2;
constexpr double cornerDivisorFloor = 0.2;
constexpr double miterLimit = 2.5;

} // namespace

// ---- Offsets ---------------------------------------------------------------------------

QList<Contour> offsetContours(const QList<Contour>& contours, double towardFill)
{
    const double d = towardFill;
    if (std::isnan(d) || std::abs(d) <= edgeTolerance)
        return contours;
    if (contours.isEmpty())
        return {};
    // Built over all contours at once, so a probe beside a hole is judged against the outer
    // contour as well.
    const InsideIndex index(contours);
    QList<Contour> result;
    result.reserve(contours.size());
    for (const Contour& c : contours) {
        if (Cancellation::isCancelled()) {
            result.append(Contour{});
            continue;
        }
        const qsizetype n = c.size();
        // Fill normals, one per edge j (from c[j] to c[j + 1]).
        std::vector<Point2D> normals(static_cast<size_t>(n));
        std::vector<Point2D> probes(static_cast<size_t>(n));
        bool cancelled = false;
        for (qsizetype j = 0; j < n; ++j) {
            if (Cancellation::isCancelled()) {
                cancelled = true;
                break;
            }
            const Point2D& p = c[j];
            const Point2D& q = c[(j + 1) % n];
            // The floor keeps the division below finite when two neighbouring points coincide.
            const double h = std::max(EmbroideryEngine::planarLength(q.x - p.x, q.y - p.y), edgeTolerance);
            Point2D normal{-(q.y - p.y) / h, (q.x - p.x) / h};
            const Point2D mid{(p.x + q.x) / 2.0, (p.y + q.y) / 2.0};
            Point2D probe{mid.x + probeDistance * normal.x, mid.y + probeDistance * normal.y};
            // Testing the side makes the result independent of winding. For an edge from (0,0) to
            // (10,0) the first normal is (0,1); if the fill lies below, it becomes (0,-1).
            if (!index.pointInside(probe)) {
                normal = Point2D{-normal.x, -normal.y};
                probe = Point2D{mid.x + probeDistance * normal.x, mid.y + probeDistance * normal.y};
            }
            normals[size_t(j)] = normal;
            probes[size_t(j)] = probe;
        }
        if (cancelled) {
            result.append(Contour{});
            continue;
        }
        double e = d;
        // A fill-side probe outside the contour itself marks a hole. Moving away from the fill
        // shrinks it, so the distance is capped: a 10 by 4 hole with d = -2 moves by only 0.2 * 4
        // = 0.8 and does not collapse.
        if (d < 0.0 && n > 1 && !pointInside(probes[0], QList<Contour>{c})) {
            const Bounds2D box = Bounds2D::enclosing(c);
            e = -std::min(holeShrinkShare * std::min(box.width(), box.height()), std::abs(d));
        }
        Contour moved;
        moved.reserve(n);
        for (qsizetype j = 0; j < n; ++j) {
            const Point2D& a = normals[size_t((j + n - 1) % n)];
            const Point2D& b = normals[size_t(j)];
            // On a straight run the normals are equal, the divisor is 2 and the shift is e; at a
            // right angle it is 1 and the shift is about 1.41 e. The floor covers edges that fold
            // back, where it would reach 0.
            const double divisor = std::max(1.0 + a.x * b.x + a.y * b.y, cornerDivisorFloor);
            double sx = e * (a.x + b.x) / divisor;
            double sy = e * (a.y + b.y) / divisor;
            const double len = EmbroideryEngine::planarLength(sx, sy);
            const double limit = miterLimit * std::abs(e);
            if (len > limit) {
                sx *= limit / len;
                sy *= limit / len;
            }
            const Point2D candidate{c[j].x + sx, c[j].y + sy};
            // Moving into a narrow part can push a corner out through the other side; such a
            // corner stays where it was.
            if (d > 0.0 && !index.nearEdge(candidate) && !index.pointInside(candidate))
                moved.append(c[j]);
            else
                moved.append(candidate);
        }
        result.append(std::move(moved));
    }
    return result;
}

} // namespace EmbroideryEngine
