#include "Platform/Geometry/PathOps.h"

#include <polyclipping/clipper.hpp>

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#include "Platform/Core/Cancellation.h"

namespace PathOps {

namespace {

using ClipperLib::cInt;
using ClipperLib::IntPoint;

// Coordinates are clamped here before they are scaled. Anything within the design's
// ±100 000 mm stays below Clipper's 32-bit fast range (≈ ±107 374 mm at this scale);
// the clamp only keeps stray values inside the range Clipper accepts at all.
constexpr double clampMM = 1.0e9;
constexpr double minimumTolerance = 1.0 / unitsPerMM;
constexpr int maxCurveDepth = 16;

// One flattened subpath; `closed` tells whether it ended with an explicit close.
struct Polyline {
    QList<QPointF> points;
    bool closed = false;
};

double sanitizedTolerance(double tolerance)
{
    if (!std::isfinite(tolerance) || tolerance <= 0.0)
        return 0.02;
    return std::max(tolerance, minimumTolerance);
}

bool finite(QPointF p) { return std::isfinite(p.x()) && std::isfinite(p.y()); }

double distanceToChord(QPointF p, QPointF a, QPointF b)
{
    const double dx = b.x() - a.x(), dy = b.y() - a.y();
    const double len = dx * dx + dy * dy;
    double t = 0.0;
    if (len > 0.0)
        t = std::clamp(((p.x() - a.x()) * dx + (p.y() - a.y()) * dy) / len, 0.0, 1.0);
    return std::hypot(p.x() - a.x() - dx * t, p.y() - a.y() - dy * t);
}

void flattenCubic(QList<QPointF>& out, QPointF p0, QPointF p1, QPointF p2, QPointF p3, double tolerance, int depth)
{
    Cancellation::checkCancelled();
    if (depth >= maxCurveDepth
        || std::max(distanceToChord(p1, p0, p3), distanceToChord(p2, p0, p3)) <= tolerance) {
        out.append(p3);
        return;
    }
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
                const QPointF p0 = current.points.last(), c = e.points[0], p = e.points[1];
                flattenCubic(current.points, p0, p0 + (c - p0) * (2.0 / 3.0), p + (c - p) * (2.0 / 3.0), p, tolerance, 0);
            }
            break;
        case GeometryPath::ElementType::cubicTo:
            if (ensureOpen() && finite(e.points[0]) && finite(e.points[1]) && finite(e.points[2]))
                flattenCubic(current.points, current.points.last(), e.points[0], e.points[1], e.points[2], tolerance, 0);
            break;
        case GeometryPath::ElementType::close:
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
        if (p.size() > 1 && p.front() == p.back())
            p.pop_back();
        if (p.size() >= 3)
            polys.push_back(std::move(p));
    }
    return polys;
}

// The polygons `fillPolygons` makes of a path of closed polygons (`addPolygon` with
// closing), read from the polygons without the path: a polygon whose first point is not
// finite has no current point and draws nothing, other non-finite points are dropped,
// and a last point equal to the first is the one the close removes.
ClipperLib::Paths closedPolygons(const QList<QList<QPointF>>& polygons)
{
    ClipperLib::Paths polys;
    polys.reserve(size_t(polygons.size()));
    for (const QList<QPointF>& polygon : polygons) {
        if (polygon.isEmpty() || !finite(polygon.first()))
            continue;
        qsizetype end = polygon.size();
        while (end > 1 && !finite(polygon[end - 1]))
            --end;
        if (end > 1 && polygon[end - 1] == polygon.first())
            --end;
        ClipperLib::Path p;
        p.reserve(size_t(end));
        for (qsizetype i = 0; i < end; ++i) {
            if (!finite(polygon[i]))
                continue;
            const IntPoint q(toUnits(polygon[i].x()), toUnits(polygon[i].y()));
            if (p.empty() || !(p.back() == q))
                p.push_back(q);
        }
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

// The outlines `appendTree` writes, in its order, as point lists.
void appendTreePolygons(QList<QList<QPointF>>& out, const ClipperLib::PolyNode& node)
{
    for (const ClipperLib::PolyNode* child : node.Childs) {
        const ClipperLib::Path& polygon = child->Contour;
        if (polygon.size() >= 3) {
            QList<QPointF> points;
            points.reserve(qsizetype(polygon.size()));
            for (const IntPoint& v : polygon)
                points.append(QPointF(double(v.X) / unitsPerMM, double(v.Y) / unitsPerMM));
            out.append(std::move(points));
        }
        appendTreePolygons(out, *child);
    }
}

GeometryPath toPath(const ClipperLib::PolyTree& tree)
{
    GeometryPath out;
    appendTree(out, tree);
    return out;
}

// --- Strip decomposition ------------------------------------------------------------
//
// Clipper's sweep costs (vertices + intersections) × (edges crossing a scan line), so a
// large, wide input (tens of thousands of overlapping motifs) is slow as one run. Above
// a size threshold the plane is cut into vertical strips at x positions that no input
// vertex has. Each strip runs the operation on the polygons that reach it, clipped to a
// slightly wider window, and keeps the part of the result inside the strip; one union
// of the strips' pieces, which touch only along the cuts, joins them again.
//
// The polygons crossing one cut are each clipped at their own distance beyond it (1, 2,
// 3 … units) because Clipper miscounts windings where many polygons share one collinear
// edge; everything between a window's edge and the strip is thrown away, so winding
// numbers inside the strip are exact.

constexpr size_t stripThresholdVertices = 20000;
constexpr size_t verticesPerStrip = 30000;
constexpr size_t maxStrips = 512;

size_t vertexCount(const ClipperLib::Paths& paths)
{
    size_t n = 0;
    for (const ClipperLib::Path& p : paths)
        n += p.size();
    return n;
}

// Where the edge p–q crosses the vertical line at x (strictly between its ends). The
// endpoints are put in one canonical order so the answer never depends on direction.
IntPoint crossing(IntPoint p, IntPoint q, cInt x)
{
    if (q.X < p.X || (q.X == p.X && q.Y < p.Y))
        std::swap(p, q);
    const double t = double(x - p.X) / double(q.X - p.X);
    return IntPoint(x, p.Y + static_cast<cInt>(std::llround(double(q.Y - p.Y) * t)));
}

// Sutherland–Hodgman against one vertical half-plane (x >= bound, or x <= bound).
void clipHalf(const ClipperLib::Path& in, cInt bound, bool keepRight, ClipperLib::Path& out)
{
    out.clear();
    const size_t n = in.size();
    auto inside = [&](const IntPoint& p) { return keepRight ? p.X >= bound : p.X <= bound; };
    for (size_t i = 0; i < n; ++i) {
        const IntPoint p = in[i];
        const IntPoint q = in[(i + 1) % n];
        const bool pIn = inside(p), qIn = inside(q);
        if (pIn != qIn && p.X != bound && q.X != bound)
            out.push_back(crossing(p, q, bound));
        if (qIn)
            out.push_back(q);
    }
}

// Cut positions near quantiles of the vertices' x (so strips hold similar work), each
// moved to an x that no vertex has.
std::vector<cInt> stripCuts(const ClipperLib::Paths& a, const ClipperLib::Paths& b, size_t strips)
{
    std::vector<cInt> xs;
    xs.reserve(vertexCount(a) + vertexCount(b));
    for (const ClipperLib::Paths* set : {&a, &b})
        for (const ClipperLib::Path& p : *set)
            for (const IntPoint& v : p)
                xs.push_back(v.X);
    std::sort(xs.begin(), xs.end());
    std::vector<cInt> cuts;
    for (size_t s = 1; s < strips; ++s) {
        cInt x = xs[s * xs.size() / strips];
        while (std::binary_search(xs.begin(), xs.end(), x))
            ++x;
        if (x < xs.back() && (cuts.empty() || x > cuts.back()))
            cuts.push_back(x);
    }
    return cuts;
}

// Hands each polygon to the strips its x range reaches, clipped to a window a little
// wider than the strip where it crosses a cut.
void distribute(const ClipperLib::Paths& polys, const std::vector<cInt>& cuts, std::vector<cInt>& crossingsPerCut,
                std::vector<ClipperLib::Paths>& strips)
{
    ClipperLib::Path half, piece;
    for (size_t i = 0; i < polys.size(); ++i) {
        const ClipperLib::Path& p = polys[i];
        cInt minX = p.front().X, maxX = p.front().X;
        for (const IntPoint& v : p) {
            minX = std::min(minX, v.X);
            maxX = std::max(maxX, v.X);
        }
        // Strip s spans cuts[s - 1] … cuts[s]; no vertex lies on a cut.
        const size_t first = size_t(std::lower_bound(cuts.begin(), cuts.end(), minX) - cuts.begin());
        const size_t last = size_t(std::lower_bound(cuts.begin(), cuts.end(), maxX) - cuts.begin());
        if (first == last) {
            strips[first].push_back(p);
            continue;
        }
        // Polygon number k to cross a cut is clipped k + 1 units beyond it on either side.
        for (size_t c = first; c < last; ++c)
            ++crossingsPerCut[c];
        for (size_t s = first; s <= last; ++s) {
            const ClipperLib::Path* current = &p;
            if (s > first) {
                clipHalf(*current, cuts[s - 1] - crossingsPerCut[s - 1], true, half);
                current = &half;
            }
            if (s < last) {
                clipHalf(*current, cuts[s] + crossingsPerCut[s], false, piece);
                current = &piece;
            }
            if (current->size() >= 3)
                strips[s].push_back(*current);
        }
    }
}

// An outline that crosses a cut keeps a vertex on it, off its original straight edge by
// at most the rounding of the crossings (a unit or two); such vertices are removed again.
void dropSeamVertices(ClipperLib::Path& polygon, const std::vector<cInt>& cuts)
{
    if (polygon.size() <= 3)
        return;
    ClipperLib::Path out;
    out.reserve(polygon.size());
    const size_t n = polygon.size();
    for (size_t i = 0; i < n; ++i) {
        const IntPoint& v = polygon[i];
        if (std::binary_search(cuts.begin(), cuts.end(), v.X) && n - (i - out.size()) > 3) {
            const IntPoint& a = out.empty() ? polygon[n - 1] : out.back();
            const IntPoint& b = polygon[(i + 1) % n];
            // The neighbours straddle the cut (one may lie on it: the two pieces' crossings
            // can differ by a unit) and the vertex is within two units of their chord.
            if ((a.X - v.X) * (b.X - v.X) <= 0 && a.X != b.X) {
                const double dx = double(b.X - a.X), dy = double(b.Y - a.Y);
                const double cross = std::fabs(dx * double(v.Y - a.Y) - dy * double(v.X - a.X));
                if (cross <= std::hypot(dx, dy) * 2.0)
                    continue;
            }
        }
        out.push_back(v);
    }
    polygon.swap(out);
}

void executeTree(ClipperLib::ClipType type, const ClipperLib::Paths& subject, FillRule ruleA,
                 const ClipperLib::Paths& clip, FillRule ruleB, ClipperLib::PolyTree& tree, size_t forcedStrips = 0)
{
    Cancellation::checkCancelled();
    const size_t total = vertexCount(subject) + vertexCount(clip);
    size_t strips = forcedStrips;
    if (strips == 0 && total > stripThresholdVertices)
        strips = std::min(maxStrips, total / verticesPerStrip + 1);
    std::vector<cInt> cuts;
    if (strips > 1 && total > 0)
        cuts = stripCuts(subject, clip, strips);

    if (cuts.empty()) {
        ClipperLib::Clipper clipper;
        clipper.AddPaths(subject, ClipperLib::ptSubject, true);
        clipper.AddPaths(clip, ClipperLib::ptClip, true);
        clipper.Execute(type, tree, clipperRule(ruleA), clipperRule(ruleB));
    } else {
        std::vector<ClipperLib::Paths> subjects(cuts.size() + 1), clips(cuts.size() + 1);
        std::vector<cInt> crossingsPerCut(cuts.size(), 0);
        distribute(subject, cuts, crossingsPerCut, subjects);
        distribute(clip, cuts, crossingsPerCut, clips);
        ClipperLib::Paths pieces, finished;
        for (size_t s = 0; s < subjects.size(); ++s) {
            Cancellation::checkCancelled();
            ClipperLib::Clipper clipper;
            clipper.AddPaths(subjects[s], ClipperLib::ptSubject, true);
            clipper.AddPaths(clips[s], ClipperLib::ptClip, true);
            ClipperLib::Paths result;
            clipper.Execute(type, result, clipperRule(ruleA), clipperRule(ruleB));
            if (result.empty())
                continue;
            cInt minY = result.front().front().Y, maxY = minY;
            // Outer strips are open on one side: there the result's own extent bounds them.
            cInt minX = result.front().front().X, maxX = minX;
            for (const ClipperLib::Path& p : result)
                for (const IntPoint& v : p) {
                    minX = std::min(minX, v.X);
                    maxX = std::max(maxX, v.X);
                    minY = std::min(minY, v.Y);
                    maxY = std::max(maxY, v.Y);
                }
            const cInt lo = s == 0 ? minX - 1 : cuts[s - 1];
            const cInt hi = s == cuts.size() ? maxX + 1 : cuts[s];
            const ClipperLib::Path window{IntPoint(lo, minY - 1), IntPoint(hi, minY - 1), IntPoint(hi, maxY + 1),
                                          IntPoint(lo, maxY + 1)};
            ClipperLib::Clipper trim;
            trim.AddPaths(result, ClipperLib::ptSubject, true);
            trim.AddPath(window, ClipperLib::ptClip, true);
            ClipperLib::Paths kept;
            trim.Execute(ClipperLib::ctIntersection, kept, ClipperLib::pftEvenOdd, ClipperLib::pftNonZero);
            // Only pieces that reach a cut can continue in the next strip.
            for (ClipperLib::Path& p : kept) {
                const bool onCut = std::any_of(p.begin(), p.end(), [&](const IntPoint& v) {
                    return (s > 0 && v.X <= lo) || (s < cuts.size() && v.X >= hi);
                });
                (onCut ? pieces : finished).push_back(std::move(p));
            }
        }
        Cancellation::checkCancelled();
        // Joining the pieces that reach a cut merges many shared edges; Clipper's nesting
        // upkeep during such merges is quadratic, so the join returns plain outlines and a
        // second, cheap run over all outlines (which no longer share edges) nests them.
        ClipperLib::Paths joined;
        {
            ClipperLib::Clipper join;
            join.AddPaths(pieces, ClipperLib::ptSubject, true);
            join.Execute(ClipperLib::ctUnion, joined, ClipperLib::pftEvenOdd, ClipperLib::pftEvenOdd);
        }
        ClipperLib::Paths().swap(pieces);
        for (ClipperLib::Path& p : joined)
            dropSeamVertices(p, cuts);
        Cancellation::checkCancelled();
        ClipperLib::Clipper nest;
        nest.AddPaths(joined, ClipperLib::ptSubject, true);
        nest.AddPaths(finished, ClipperLib::ptSubject, true);
        nest.Execute(ClipperLib::ctUnion, tree, ClipperLib::pftEvenOdd, ClipperLib::pftEvenOdd);
    }
    Cancellation::checkCancelled();
}

GeometryPath execute(ClipperLib::ClipType type, const ClipperLib::Paths& subject, FillRule ruleA,
                     const ClipperLib::Paths& clip, FillRule ruleB, size_t forcedStrips = 0)
{
    ClipperLib::PolyTree tree;
    executeTree(type, subject, ruleA, clip, ruleB, tree, forcedStrips);
    return toPath(tree);
}

GeometryPath boolean(ClipperLib::ClipType type, const GeometryPath& a, FillRule ruleA, const GeometryPath& b,
                     FillRule ruleB, double tolerance)
{
    return execute(type, fillPolygons(a, tolerance), ruleA, fillPolygons(b, tolerance), ruleB);
}

} // namespace

QList<QList<QPointF>> flatten(const GeometryPath& path, double tolerance)
{
    QList<QList<QPointF>> result;
    QList<Polyline> lines = flattenSubpaths(path, tolerance);
    result.reserve(lines.size());
    for (Polyline& line : lines) {
        if (line.points.size() > 1 && line.points.last() == line.points.first())
            line.points.removeLast();
        result.append(std::move(line.points));
    }
    return result;
}

GeometryPath normalized(const GeometryPath& path, FillRule rule, double tolerance)
{
    return execute(ClipperLib::ctUnion, fillPolygons(path, tolerance), rule, {}, rule);
}

QList<QList<QPointF>> normalizedPolygons(const QList<QList<QPointF>>& polygons, FillRule rule)
{
    ClipperLib::PolyTree tree;
    executeTree(ClipperLib::ctUnion, closedPolygons(polygons), rule, {}, rule, tree);
    QList<QList<QPointF>> out;
    out.reserve(qsizetype(tree.Total()));
    appendTreePolygons(out, tree);
    return out;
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
    const double delta = width * 0.5 * unitsPerMM;

    // With round joins and caps the stroke is the union of the round-capped strokes of
    // its segments, so a subpath can be stroked in chunks that share their end points
    // and the pieces joined by one union, which scales to large inputs (see `execute`).
    // A closed subpath is the open chain that returns to its start.
    constexpr size_t chunkPoints = 512;
    ClipperLib::Paths pieces;
    ClipperLib::Path chunk;
    for (const Polyline& line : lines) {
        Cancellation::checkCancelled();
        // A lone move draws nothing; a zero-length segment still leaves a round dot.
        if (line.points.size() < 2)
            continue;
        ClipperLib::Path p = toClipper(line.points);
        if (line.closed && p.size() > 2 && !(p.front() == p.back()))
            p.push_back(p.front());
        for (size_t start = 0;; start += chunkPoints) {
            const size_t end = std::min(p.size(), start + chunkPoints + 1);
            chunk.assign(p.begin() + std::ptrdiff_t(start), p.begin() + std::ptrdiff_t(end));
            ClipperLib::ClipperOffset offset(strokeMiterLimit, arcTolerance * unitsPerMM);
            offset.AddPath(chunk, ClipperLib::jtRound, ClipperLib::etOpenRound);
            ClipperLib::Paths out;
            offset.Execute(out, delta);
            pieces.insert(pieces.end(), std::make_move_iterator(out.begin()), std::make_move_iterator(out.end()));
            if (end >= p.size())
                break;
        }
    }
    return execute(ClipperLib::ctUnion, pieces, FillRule::nonZero, {}, FillRule::nonZero);
}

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

namespace detail {
GeometryPath booleanInStrips(BooleanKind kind, const GeometryPath& a, FillRule ruleA, const GeometryPath& b,
                             FillRule ruleB, qsizetype strips, double tolerance)
{
    const ClipperLib::ClipType types[] = {ClipperLib::ctUnion, ClipperLib::ctIntersection, ClipperLib::ctDifference};
    return execute(types[int(kind)], fillPolygons(a, tolerance), ruleA, fillPolygons(b, tolerance), ruleB,
                   size_t(std::max<qsizetype>(strips, 1)));
}
} // namespace detail

qsizetype nodeCount(const GeometryPath& path)
{
    qsizetype count = 0;
    for (const GeometryPath::Element& e : path.elements())
        if (e.type != GeometryPath::ElementType::close)
            ++count;
    return count;
}

} // namespace PathOps
