/*
 * Supplies the curve calculations of the outline editor: loading an object as placed contours, hit
 * testing and reshaping one segment. Segment i runs from node i to the next node and wraps from
 * the last to the first, so contours are treated as closed and have as many segments as nodes.
 * Evaluation and hit testing share the same cubic, while the reshaping functions change handles
 * and modes in place and leave anchors where they are.
 */
#include "Editors/BezierEditorGeometry.h"

#include <cmath>

#include "Model/BezierGeometry.h"
#include "Model/VantorError.h"

namespace BezierEditorGeometry {

namespace {

Point2D lerp(const Point2D& a, const Point2D& b, double t) { return {a.x + t * (b.x - a.x), a.y + t * (b.y - a.y)}; }

double distance(const Point2D& a, const Point2D& b) { return std::hypot(a.x - b.x, a.y - b.y); }

struct Cubic {
    Point2D p0, p1, p2, p3;
    Point2D at(double t) const
    {
        // Repeated interpolation shrinks four points to three, two and one. With x values 0, 0, 3,
        // 3 and t = 0.5 the rounds give 0, 1.5, 3, then 0.75, 2.25, then 1.5.
        const Point2D q0 = lerp(p0, p1, t), q1 = lerp(p1, p2, t), q2 = lerp(p2, p3, t);
        return lerp(lerp(q0, q1, t), lerp(q1, q2, t), t);
    }
};

// The index must name an existing node, and an empty contour would divide by zero. With 4 nodes,
// segment 3 joins node 3 to node 0.
Cubic segmentOf(const BezierContour& contour, qsizetype i)
{
    const qsizetype n = contour.nodes.size();
    const BezierNode& a = contour.nodes[i];
    const BezierNode& b = contour.nodes[(i + 1) % n];
    return {a.anchor, a.outgoing, b.incoming, b.anchor};
}

} // namespace

QList<BezierContour> initialContours(const EmbroideryShape& shape)
{
    // Counted first, so an oversized outline is refused before any conversion work.
    if (shape.canonicalPointCount() > maximumOutlinePoints)
        throw VantorError(QStringLiteral(
            "This object has more than 20,000 outline points. Simplify its outline or separate it into smaller objects "
            "before editing Bézier curves. The original artwork is unchanged."));
    QList<BezierContour> contours;
    // Existing curves take precedence over polygons, which keeps their handles.
    if (const auto placed = shape.transformedBezierContours()) {
        contours = *placed;
    } else {
        QList<Contour> polygons;
        try {
            polygons = shape.validatedTransformedContours();
        } catch (const UserFacingError&) {
            polygons.clear(); // an unusable placement leaves nothing to edit; the check below says so
        }
        for (const Contour& polygon : polygons)
            if (polygon.size() <= 2)
                throw VantorError(QStringLiteral(
                    "Each outline contour needs at least three points before curve editing. Repair the short contour "
                    "first; no contours have been removed."));
        contours = BezierGeometry::fromPolygons(polygons);
    }
    if (const std::optional<QString> issue = BezierGeometry::validationIssue(contours))
        throw VantorError(*issue);
    return contours;
}

Point2D pointOnSegment(const BezierContour& contour, qsizetype segment, double t) { return segmentOf(contour, segment).at(t); }

std::optional<SegmentHit> nearestSegment(const Point2D& point, const QList<BezierContour>& contours, double tolerance)
{
    if (!(std::isfinite(tolerance) && tolerance > 0.0) || contours.isEmpty())
        return std::nullopt;
    std::optional<SegmentHit> best;
    for (qsizetype c = 0; c < contours.size(); ++c) {
        const BezierContour& contour = contours[c];
        for (qsizetype i = 0; i < contour.nodes.size(); ++i) {
            const Cubic curve = segmentOf(contour, i);
            // Coarse search over 33 samples, then a ternary search around the best one.
            int k = 0;
            double nearest = distance(curve.at(0.0), point);
            for (int s = 1; s <= 32; ++s) {
                const double d = distance(curve.at(s / 32.0), point);
                if (d < nearest) {
                    nearest = d;
                    k = s;
                }
            }
            // The bracket reaches one sample to each side: k = 8 gives 0.21875 to 0.28125. At the
            // ends it is clamped, so k = 0 gives 0.0001 to 0.03125 and the result stays strictly
            // inside the segment.
            double lo = std::max((k - 1) / 32.0, 0.0001);
            double hi = std::min((k + 1) / 32.0, 0.9999);
            // Each round keeps two thirds of the bracket, so 20 rounds shrink a width of 0.0625 to
            // about 0.00002.
            for (int iteration = 0; iteration < 20; ++iteration) {
                const double m1 = lo + (hi - lo) / 3.0;
                const double m2 = hi - (hi - lo) / 3.0;
                if (distance(curve.at(m1), point) < distance(curve.at(m2), point))
                    hi = m2;
                else
                    lo = m1;
            }
            const double t = (lo + hi) / 2.0;
            const double d = distance(curve.at(t), point);
            if (d <= tolerance && (!best || d < best->distance))
                best = SegmentHit{c, i, t, d};
        }
    }
    return best;
}

void straightenNext(BezierContour& contour, qsizetype anchor)
{
    const qsizetype n = contour.nodes.size();
    // A bad index or a contour of fewer than three nodes is left unchanged without an error.
    if (anchor < 0 || anchor >= n || n < 3)
        return;
    BezierNode& a = contour.nodes[anchor];
    // A handle lying on its anchor gives no bend. Only the two handles facing this segment move,
    // so the neighbouring segments keep their shape.
    a.outgoing = a.anchor;
    a.mode = BezierNodeMode::corner;
    BezierNode& b = contour.nodes[(anchor + 1) % n];
    b.incoming = b.anchor;
    b.mode = BezierNodeMode::corner;
}

void makeNextCurve(BezierContour& contour, qsizetype anchor)
{
    const qsizetype n = contour.nodes.size();
    if (anchor < 0 || anchor >= n || n < 3)
        return;
    const Point2D a = contour.nodes[anchor].anchor;
    const Point2D b = contour.nodes[(anchor + 1) % n].anchor;
    // For anchors (0, 0) and (9, 3) this is (3, 1), which puts the handles at (3, 1) and (6, 2).
    // The segment is still straight, but now has handles apart from its anchors to drag.
    const Point2D d{(b.x - a.x) / 3.0, (b.y - a.y) / 3.0};
    BezierNode& first = contour.nodes[anchor];
    first.outgoing = {a.x + d.x, a.y + d.y};
    first.mode = BezierNodeMode::corner;
    BezierNode& second = contour.nodes[(anchor + 1) % n];
    second.incoming = {b.x - d.x, b.y - d.y};
    second.mode = BezierNodeMode::corner;
}

} // namespace BezierEditorGeometry
