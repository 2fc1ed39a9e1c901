/*
 * Performs geometry on vector paths in millimetres: boolean operations, cleanup, stroke outlines,
 * signed area and node counts. Curves are first flattened to polylines within a tolerance; the
 * boolean, cleanup and stroke operations then scale the points to Clipper's integer grid, run
 * Clipper and turn its polygon tree back into a path of closed straight-edged subpaths. Curves
 * therefore do not survive these operations, and results are rounded to 1/unitsPerMM. Area works
 * on the unrounded polylines, and counting nodes needs no flattening at all.
 */
#include "PathOps.h"

#include <polyclipping/clipper.hpp>

#include <cmath>
#include <vector>

#include "Platform/Cancellation.h"

namespace PathOps {

namespace {

using ClipperLib::cInt;
using ClipperLib::IntPoint;

// Coordinates are clamped here before they are scaled. Anything within the design's
// ±100 000 mm stays below Clipper's 32-bit fast range (≈ ±107 374 mm at this scale);
// the clamp only keeps stray values inside the range Clipper accepts at all.
constexpr double clampMM = 1.0e9;
constexpr double minimumTolerance = 1.0 / unitsPerMM;
// Bounds the recursion when the tolerance cannot be met: one curve yields at most 2^16 = 65536
// segments.
constexpr int maxCurveDepth = 16;

// One flattened subpath; `closed` tells whether it ended with an explicit close.
struct Polyline {
    QList<QPointF> points;
    bool closed = false;
};

// A NaN, infinite, zero or negative tolerance becomes 0.02 mm. Smaller positive values are raised
// to one grid step, since finer detail would be lost in rounding.
double sanitizedTolerance(double tolerance)
{
    if (!std::isfinite(tolerance) || tolerance <= 0.0)
        return 0.02;
    return std::max(tolerance, minimumTolerance);
}

bool finite(QPointF p) { return std::isfinite(p.x()) && std::isfinite(p.y()); }

// Measures to the segment from a to b, not to the endless line, so a control point beyond an end
// still counts as far away. For a (0,0), b (10,0) and p (13,4), t is clamped from 1.3 to 1 and the
// distance is 5, where the line would give 4. A zero-length chord measures to a.
double distanceToChord(QPointF p, QPointF a, QPointF b)
{
    const double dx = b.x() - a.x(), dy = b.y() - a.y();
    const double len = dx * dx + dy * dy;
    double t = 0.0;
    if (len > 0.0)
        t = std::clamp(((p.x() - a.x()) * dx + (p.y() - a.y()) * dy) / len, 0.0, 1.0);
    return std::hypot(p.x() - a.x() - dx * t, p.y() - a.y() - dy * t);
}

// Appends the curve's points after p0, which the caller must already have in `out`. A Bézier curve
// stays within the hull of its control points, so once p1 and p2 are within tolerance of the
// chord, the whole curve is. The points are taken by value because callers pass the last element
// of the same list that grows here.
void flattenCubic(QList<QPointF>& out, QPointF p0, QPointF p1, QPointF p2, QPointF p3, double tolerance, int depth)
{
    Cancellation::checkCancelled();
    if (depth >= maxCurveDepth
        || std::max(distanceToChord(p1, p0, p3), distanceToChord(p2, p0, p3)) <= tolerance) {
        out.append(p3);
        return;
    }
    // Splits the curve at its middle by repeated averaging; both halves share s. Controls (0,0),
    // (0,4), (4,4), (4,0) give s = (2,3). The first half must be emitted first to keep the points
    // in order.
    const QPointF q0 = (p0 + p1) * 0.5, q1 = (p1 + p2) * 0.5, q2 = (p2 + p3) * 0.5;
    const QPointF r0 = (q0 + q1) * 0.5, r1 = (q1 + q2) * 0.5;
    const QPointF s = (r0 + r1) * 0.5;
    flattenCubic(out, p0, q0, r0, s, tolerance, depth + 1);
    flattenCubic(out, s, r1, q2, p3, tolerance, depth + 1);
}

// Walks the path like a drawing context: a drawing element after a close continues from
// the closed subpath's start; elements before the first move have no current point and
// are skipped; points with a non-finite coordinate are dropped.
QList<Polyline> flattenSubpaths(const GeometryPath& path, double tolerance)
{
    tolerance = sanitizedTolerance(tolerance);
    QList<Polyline> result;
    Polyline current;
    bool open = false;
    QPointF start;
    auto finish = [&] {
        if (open && !current.points.isEmpty())
            result.append(std::move(current));
        current = Polyline();
        open = false;
    };
    bool hasStart = false;
    // Resumes at the last move's point after a close. If that move was not finite, drawing
    // elements are skipped until the next move.
    auto ensureOpen = [&]() -> bool {
        if (open)
            return true;
        if (!hasStart || !finite(start))
            return false;
        current.points.append(start);
        open = true;
        return true;
    };
    for (const GeometryPath::Element& e : path.elements()) {
        switch (e.type) {
        case GeometryPath::ElementType::moveTo:
            finish();
            start = e.points[0];
            hasStart = true;
            if (finite(start)) {
                current.points.append(start);
                open = true;
            }
            break;
        case GeometryPath::ElementType::lineTo:
            if (ensureOpen() && finite(e.points[0]))
                current.points.append(e.points[0]);
            break;
        case GeometryPath::ElementType::quadTo:
            if (ensureOpen() && finite(e.points[0]) && finite(e.points[1])) {
                // Raises the quadratic to a cubic of identical shape: (0,0), (3,3), (6,0) gets the
                // inner controls (2,2) and (4,2).
                const QPointF p0 = current.points.last(), c = e.points[0], p = e.points[1];
                flattenCubic(current.points, p0, p0 + (c - p0) * (2.0 / 3.0), p + (c - p) * (2.0 / 3.0), p, tolerance, 0);
            }
            break;
        case GeometryPath::ElementType::cubicTo:
            if (ensureOpen() && finite(e.points[0]) && finite(e.points[1]) && finite(e.points[2]))
                flattenCubic(current.points, current.points.last(), e.points[0], e.points[1], e.points[2], tolerance, 0);
            break;
        case GeometryPath::ElementType::close:
            // A repeated start point is removed because `closed` already implies the last edge.
            // `start` is kept, so later elements can continue from it; a second close in a row
            // does nothing.
            if (open) {
                current.closed = true;
                if (current.points.size() > 1 && current.points.last() == current.points.first())
                    current.points.removeLast();
                finish();
            }
            break;
        }
    }
    finish();
    return result;
}

cInt toUnits(double mm) { return static_cast<cInt>(std::llround(std::clamp(mm, -clampMM, clampMM) * unitsPerMM)); }

// Rounding can make neighbouring points equal, so repeats are dropped here. The first and last
// point may still coincide, which callers handle.
ClipperLib::Path toClipper(const QList<QPointF>& points)
{
    ClipperLib::Path path;
    path.reserve(points.size());
    for (const QPointF& p : points) {
        const IntPoint q(toUnits(p.x()), toUnits(p.y()));
        if (path.empty() || !(path.back() == q))
            path.push_back(q);
    }
    return path;
}

// Every subpath as a closed polygon: filling closes open subpaths implicitly.
ClipperLib::Paths fillPolygons(const GeometryPath& path, double tolerance)
{
    ClipperLib::Paths polys;
    const QList<Polyline> lines = flattenSubpaths(path, tolerance);
    polys.reserve(lines.size());
    for (const Polyline& line : lines) {
        ClipperLib::Path p = toClipper(line.points);
        // The ends can meet only after rounding, so they are compared again on the grid. Fewer
        // than three points enclose nothing.
        if (p.size() > 1 && p.front() == p.back())
            p.pop_back();
        if (p.size() >= 3)
            polys.push_back(std::move(p));
    }
    return polys;
}

ClipperLib::PolyFillType clipperRule(FillRule rule)
{
    return rule == FillRule::evenOdd ? ClipperLib::pftEvenOdd : ClipperLib::pftNonZero;
}

void appendPolygon(GeometryPath& out, const ClipperLib::Path& polygon)
{
    if (polygon.size() < 3)
        return;
    out.moveTo(QPointF(double(polygon[0].X) / unitsPerMM, double(polygon[0].Y) / unitsPerMM));
    for (size_t i = 1; i < polygon.size(); ++i)
        out.lineTo(QPointF(double(polygon[i].X) / unitsPerMM, double(polygon[i].Y) / unitsPerMM));
    out.closeSubpath();
}

// Each outer boundary is followed by its holes, each hole by the islands inside it.
void appendTree(GeometryPath& out, const ClipperLib::PolyNode& node)
{
    for (const ClipperLib::PolyNode* child : node.Childs) {
        appendPolygon(out, child->Contour);
        appendTree(out, *child);
    }
}

GeometryPath toPath(const ClipperLib::PolyTree& tree)
{
    GeometryPath out;
    appendTree(out, tree);
    return out;
}

// Each operand is filled by its own rule, `a` as subject and `b` as clip, so the order matters for
// a difference. The tree output keeps the nesting that appendTree() walks.
GeometryPath boolean(ClipperLib::ClipType type, const GeometryPath& a, FillRule ruleA, const GeometryPath& b,
                     FillRule ruleB, double tolerance)
{
    const ClipperLib::Paths subject = fillPolygons(a, tolerance);
    const ClipperLib::Paths clip = fillPolygons(b, tolerance);
    Cancellation::checkCancelled();
    ClipperLib::Clipper clipper(ClipperLib::ioStrictlySimple);
    clipper.AddPaths(subject, ClipperLib::ptSubject, true);
    clipper.AddPaths(clip, ClipperLib::ptClip, true);
    ClipperLib::PolyTree tree;
    clipper.Execute(type, tree, clipperRule(ruleA), clipperRule(ruleB));
    Cancellation::checkCancelled();
    return toPath(tree);
}

} // namespace

QList<QList<QPointF>> flatten(const GeometryPath& path, double tolerance)
{
    QList<QList<QPointF>> result;
    QList<Polyline> lines = flattenSubpaths(path, tolerance);
    result.reserve(lines.size());
    for (Polyline& line : lines) {
        // Open subpaths that return to their start lose the repeated point too. The result does
        // not tell open from closed.
        if (line.points.size() > 1 && line.points.last() == line.points.first())
            line.points.removeLast();
        result.append(std::move(line.points));
    }
    return result;
}

// A union of the path with nothing else resolves overlaps and self-crossings under `rule`. There
// are no clip paths, so the second rule has no effect.
GeometryPath normalized(const GeometryPath& path, FillRule rule, double tolerance)
{
    const ClipperLib::Paths polys = fillPolygons(path, tolerance);
    Cancellation::checkCancelled();
    ClipperLib::Clipper clipper(ClipperLib::ioStrictlySimple);
    clipper.AddPaths(polys, ClipperLib::ptSubject, true);
    ClipperLib::PolyTree tree;
    clipper.Execute(ClipperLib::ctUnion, tree, clipperRule(rule), clipperRule(rule));
    Cancellation::checkCancelled();
    return toPath(tree);
}

GeometryPath unite(const GeometryPath& a, FillRule ruleA, const GeometryPath& b, FillRule ruleB, double tolerance)
{
    return boolean(ClipperLib::ctUnion, a, ruleA, b, ruleB, tolerance);
}

GeometryPath intersect(const GeometryPath& a, FillRule ruleA, const GeometryPath& b, FillRule ruleB, double tolerance)
{
    return boolean(ClipperLib::ctIntersection, a, ruleA, b, ruleB, tolerance);
}

GeometryPath subtract(const GeometryPath& a, FillRule ruleA, const GeometryPath& b, FillRule ruleB, double tolerance)
{
    return boolean(ClipperLib::ctDifference, a, ruleA, b, ruleB, tolerance);
}

GeometryPath stroked(const GeometryPath& path, double width, double tolerance)
{
    if (!std::isfinite(width) || width <= 0.0)
        return GeometryPath();
    tolerance = sanitizedTolerance(tolerance);
    const QList<Polyline> lines = flattenSubpaths(path, tolerance);
    // Round caps and joins of a narrow pen would turn visibly polygonal at the flattening
    // tolerance (0.02 mm on a 0.225 mm radius leaves 15 sides), so arcs also stay
    // within 1% of the radius.
    const double arcTolerance = std::max(std::min(tolerance, width * 0.5 * 0.01), minimumTolerance);
    // Clipper wants the arc tolerance in grid units. At tolerance 0.02, a pen 10 mm wide keeps
    // 0.02, as 1% of its radius is 0.05; a 0.45 mm pen gets 0.00225, unless minimumTolerance is
    // larger.
    ClipperLib::ClipperOffset offset(strokeMiterLimit, arcTolerance * unitsPerMM);
    for (const Polyline& line : lines) {
        // A lone move draws nothing; a zero-length segment still leaves a round dot.
        if (line.points.size() < 2)
            continue;
        ClipperLib::Path p = toClipper(line.points);
        if (line.closed && p.size() > 1 && p.front() == p.back())
            p.pop_back();
        // A closed subpath that rounding leaves with fewer than three points has no ring to
        // outline and is stroked as an open line with round ends.
        offset.AddPath(p, ClipperLib::jtRound, line.closed && p.size() >= 3 ? ClipperLib::etClosedLine : ClipperLib::etOpenRound);
    }
    Cancellation::checkCancelled();
    ClipperLib::PolyTree tree;
    offset.Execute(tree, width * 0.5 * unitsPerMM);
    Cancellation::checkCancelled();
    return toPath(tree);
}

// Signed sum over the subpaths, each taken as closed: (0,0), (4,0), (4,3) gives 6 and the reverse
// order -6. No fill rule is applied, so overlaps count twice and a hole subtracts only if it winds
// against its outer boundary.
double area(const GeometryPath& path, double tolerance)
{
    double total = 0.0;
    for (const Polyline& line : flattenSubpaths(path, tolerance)) {
        const QList<QPointF>& pts = line.points;
        const qsizetype n = pts.size();
        if (n < 3)
            continue;
        // Relative to the first point, so large offsets do not cost precision.
        const QPointF o = pts[0];
        double twice = 0.0;
        for (qsizetype i = 1; i + 1 < n; ++i) {
            const QPointF a = pts[i] - o, b = pts[i + 1] - o;
            twice += a.x() * b.y() - b.x() * a.y();
        }
        total += twice * 0.5;
    }
    return total;
}

// Counts elements, not points: a cubic adds one, and a move, three lines and a close make 4.
qsizetype nodeCount(const GeometryPath& path)
{
    qsizetype count = 0;
    for (const GeometryPath::Element& e : path.elements())
        if (e.type != GeometryPath::ElementType::close)
            ++count;
    return count;
}

} // namespace PathOps
