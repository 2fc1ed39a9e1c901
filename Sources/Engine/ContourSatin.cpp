/*
 * Lays a zigzag satin path around a ring bounded by two convex contours, and picks a scan angle
 * for satin on general shapes. For the ring, the contours are matched vertex by vertex, joined by
 * rungs and pulled inward into two rails, and the path then alternates between the rails while it
 * advances around them. The angle search is separate: it scans the shape at trial angles and
 * scores the span widths. Both poll for cancellation; the path then gives nullopt and the angle
 * falls back to the preferred one.
 */
#include <algorithm>
#include <cmath>
#include <numbers>

#include "Engine/EmbroideryEngine.h"
#include "Platform/Core/Cancellation.h"

namespace EmbroideryEngine {

namespace {

constexpr qsizetype ringMinPoints = 4;
constexpr qsizetype ringMaxPoints = 256;
constexpr double ringMinArea = 0.01;
constexpr double convexTolerance = 1e-7;
constexpr double rungMin = 0.08;
constexpr double rungMax = 7.0;
constexpr double insetShareCap = 0.25;
constexpr double minCircumference = 0.5;
constexpr qsizetype maxPathPoints = 100000;

constexpr qsizetype angleMaxPoints = 2000;
constexpr double angleMaxSide = 500.0;
constexpr double satinWidthLimit = 7.0;
constexpr double scoreMargin = 0.00001;

// Convex within the tolerance, with the cancellation polled per edge; nullopt when cancelled.
std::optional<bool> isConvex(const Contour& c, double areaSign)
{
    const qsizetype n = c.size();
    for (qsizetype i = 0; i < n; ++i) {
        if (Cancellation::isCancelled())
            return std::nullopt;
        const Point2D& a = c[i];
        const Point2D& b = c[(i + 1) % n];
        // Testing every vertex against the edge, not just the next one, also rejects outlines that
        // turn one way but cross themselves, such as a five-pointed star drawn in one line.
        for (const Point2D& p : c) {
            const double cross = (b.x - a.x) * (p.y - a.y) - (b.y - a.y) * (p.x - a.x);
            if (cross * areaSign < -convexTolerance)
                return false;
        }
    }
    return true;
}

} // namespace

// Signed shoelace area measured from the origin; the sign gives the winding, and an empty contour
// gives 0.
double railArea(const Contour& contour)
{
    double sum = 0.0;
    const qsizetype n = contour.size();
    for (qsizetype i = 0; i < n; ++i) {
        const Point2D& p = contour[i];
        const Point2D& q = contour[(i + 1) % n];
        sum += p.x * q.y - p.y * q.x;
    }
    return sum / 2.0;
}

std::optional<QList<Point2D>> contourSatinPath(const QList<Contour>& contours, double spacing, double inset)
{
    if (contours.size() != 2)
        return std::nullopt;
    const qsizetype n = contours[0].size();
    if (n < ringMinPoints || n > ringMaxPoints || contours[1].size() != n)
        return std::nullopt;
    for (const Contour& c : contours) {
        const double area = railArea(c);
        if (!(std::abs(area) > ringMinArea))
            return std::nullopt;
        const std::optional<bool> convex = isConvex(c, area > 0 ? 1.0 : -1.0);
        if (!convex || !*convex)
            return std::nullopt;
    }
    const bool firstOuter = std::abs(railArea(contours[0])) >= std::abs(railArea(contours[1]));
    const Contour& outer = firstOuter ? contours[0] : contours[1];
    Contour inner = firstOuter ? contours[1] : contours[0];
    const QList<Contour> outerOnly{outer};
    // With a convex outer contour, having all inner vertices inside is enough to place the whole
    // inner ring inside.
    for (const Point2D& p : inner)
        if (!pointInside(p, outerOnly))
            return std::nullopt;
    // Equal winding lets one index walk both rings in the same direction; the pairing below relies
    // on it.
    if (railArea(outer) * railArea(inner) < 0)
        std::reverse(inner.begin(), inner.end());

    // Tries every rotation of the inner ring and keeps the one with the smallest sum of squared
    // vertex distances, the lowest shift on a tie. In a four-corner ring whose inner[0] faces
    // outer[1], inner[3] faces outer[0] and shift 3 wins.
    qsizetype bestShift = 0;
    double bestSum = INFINITY;
    for (qsizetype k = 0; k < n; ++k) {
        double sum = 0.0;
        for (qsizetype m = 0; m < n; ++m) {
            const Point2D& o = outer[m];
            const Point2D& i = inner[(m + k) % n];
            sum += (o.x - i.x) * (o.x - i.x) + (o.y - i.y) * (o.y - i.y);
        }
        if (sum < bestSum) {
            bestSum = sum;
            bestShift = k;
        }
    }
    Contour aligned;
    aligned.reserve(n);
    for (qsizetype m = 0; m < n; ++m)
        aligned.append(inner[(m + bestShift) % n]);

    const InsideIndex index(contours);
    QList<Point2D> railA;
    QList<Point2D> railB;
    for (qsizetype m = 0; m < n; ++m) {
        const double r = pointDistance(outer[m], aligned[m]);
        if (!(r >= rungMin && r <= rungMax) || !index.segmentInside(outer[m], aligned[m]))
            return std::nullopt;
        // The inset as a share of the rung, capped at a quarter so the rails stay at least half a
        // rung apart. On a rung of 2, an inset of 0.2 gives 0.1, while 1 would give 0.5 and is cut
        // to 0.25. A negative inset counts as 0.
        const double f = std::min(std::max(inset, 0.0) / r, insetShareCap);
        railA.append(lerp(outer[m], aligned[m], f));
        railB.append(lerp(aligned[m], outer[m], f));
    }
    // Both rails share one distance scale, the mean of their side lengths: sides of 10 and 6 count
    // as 8. This keeps the two rails in step around corners.
    std::vector<double> lengths(static_cast<size_t>(n));
    std::vector<double> starts(static_cast<size_t>(n));
    double total = 0.0;
    for (qsizetype j = 0; j < n; ++j) {
        const qsizetype k = (j + 1) % n;
        lengths[size_t(j)] = (pointDistance(railA[j], railA[k]) + pointDistance(railB[j], railB[k])) / 2.0;
        starts[size_t(j)] = total;
        total += lengths[size_t(j)];
    }
    if (!(total > minCircumference) || !std::isfinite(total))
        return std::nullopt;
    // One point per half spacing, rounded up to a multiple of four. A total of 30.1 at spacing 0.4
    // gives 150.5, then 152. The even count puts the last point on railB, opposite the rail where
    // the path starts.
    const double count = 4.0 * std::ceil(total / std::max(spacing / 2.0, 0.08) / 4.0);
    // Must come before the cast, which is undefined for a double out of range; the negated test
    // also stops NaN.
    if (!(count <= double(maxPathPoints)))
        return std::nullopt;
    const qsizetype points = std::max<qsizetype>(8, qsizetype(count));
    if (Cancellation::isCancelled())
        return std::nullopt;

    QList<Point2D> path;
    path.reserve(points);
    qsizetype j = 0;
    for (qsizetype h = 0; h < points; ++h) {
        if (Cancellation::isCancelled())
            return std::nullopt;
        const double target = total * double(h) / double(points);
        // Targets only grow, so j never moves back. The bound on j and the clamp below absorb
        // rounding at the last side.
        while (target > starts[size_t(j)] + lengths[size_t(j)] && j < n - 1)
            ++j;
        const double fraction =
            std::clamp((target - starts[size_t(j)]) / std::max(lengths[size_t(j)], edgeTolerance), 0.0, 1.0);
        const QList<Point2D>& rail = h % 2 == 0 ? railA : railB;
        const Point2D p = lerp(rail[j], rail[(j + 1) % n], fraction);
        // Only the rungs at the vertices were checked above; the slanted steps between them are
        // checked here.
        if (!path.isEmpty() && !index.segmentInside(path.last(), p))
            return std::nullopt;
        path.append(p);
    }
    return path;
}

double adaptiveSatinAngle(const QList<Contour>& contours, double preferred)
{
    qsizetype total = 0;
    QList<Point2D> all;
    for (const Contour& c : contours) {
        total += c.size();
        all.append(c);
    }
    if (total < 1 || total > angleMaxPoints)
        return preferred;
    const Bounds2D box = Bounds2D::enclosing(all);
    const double side = std::max(box.width(), box.height());
    if (!(side <= angleMaxSide))
        return preferred;
    // The preferred angle goes first, so a later one has to beat it by more than scoreMargin. The
    // others cover half a turn in steps of 15 degrees.
    QList<double> candidates{preferred};
    for (int k = 0; k < 12; ++k)
        candidates.append(double(k) * std::numbers::pi / 12.0);
    // Coarser rows for large shapes bound the work: a side of 300 gives 1.2, and sides up to 150
    // use 0.6.
    const double trialSpacing = std::max(side / 250.0, 0.6);
    std::optional<double> bestScore;
    double bestAngle = preferred;
    for (double angle : candidates) {
        if (Cancellation::isCancelled())
            return preferred;
        const QList<ScanTrack> tracks = scanTracks(contours, angle, trialSpacing, true);
        double sum = 0.0, wide = 0.0, squares = 0.0;
        for (const ScanTrack& track : tracks)
            for (const ScanSpan& span : track) {
                const double w = span.right - span.left;
                sum += w;
                squares += w * w;
                if (w > satinWidthLimit)
                    wide += w;
            }
        if (!(sum > 0.0))
            continue;
        // The share of span length wider than the limit dominates, then the length-weighted mean
        // width, then the number of tracks. Two tracks with spans of 4 and 8 score 66.7 + 6.7 +
        // 0.2, about 73.5.
        const double score = 100.0 * wide / sum + squares / sum + 0.1 * double(tracks.size());
        if (!bestScore || score < *bestScore - scoreMargin) {
            bestScore = score;
            bestAngle = angle;
        }
    }
    return bestAngle;
}

} // namespace EmbroideryEngine
