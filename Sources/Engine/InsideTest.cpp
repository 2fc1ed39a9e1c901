/*
 * Answers whether points and segments lie inside a set of closed contours under the even-odd rule,
 * and moves contours toward or away from the fill on top of those answers. The free functions pass
 * over every edge; InsideIndex gives the same tests from a grid of cells and row bands built once
 * in its constructor, and hands a query to the free functions when it has no grid or the input is
 * unsuited to it. A segment is judged by cutting it where edges cross it and testing the middle of
 * each piece. The offset builds one index over the untouched input and uses it both to find the
 * fill side of each edge and to check moved points.
 */
#include <algorithm>
#include <cmath>

#include "Engine/EmbroideryEngine.h"
#include "Platform/Cancellation.h"

namespace EmbroideryEngine {

namespace {

// Compared with a cross product of unnormalised vectors, so it scales with both lengths; a
// zero-length edge or segment gives 0 and counts as parallel, which keeps the divisions in
// cutParameter defined.
constexpr double parallelTolerance = 1e-7;
constexpr double probeDistance = 0.001;
constexpr double holeShrinkShare = 0.2;
constexpr double cornerDivisorFloor = 0.2;
constexpr double miterLimit = 2.5;
// Below this many edges a plain pass over all edges is as fast as the grid.
constexpr qsizetype indexThreshold = 48;
// Extra margin of grid queries: a crossing is found whenever its edge is listed in a
// cell the query visits, so the margin only has to outgrow the rounding of the formula.
constexpr double segmentQueryPad = 0.01;

inline double cross(double ax, double ay, double bx, double by) { return ax * by - ay * bx; }

bool finitePoint(const Point2D& p) { return std::isfinite(p.x) && std::isfinite(p.y); }

// The even-odd crossing of one edge by the ray from p toward +x.
inline bool rayCrosses(const Point2D& p, const Point2D& e, const Point2D& f)
{
    // The half-open comparison counts a vertex once when the outline passes through it: at p.y =
    // 1, an edge from y 0 to 1 is skipped and the next from 1 to 2 is counted. It also rejects
    // horizontal edges, so the division below never has a zero divisor.
    if ((e.y > p.y) == (f.y > p.y))
        return false;
    const double x = e.x + (p.y - e.y) * (f.x - e.x) / (f.y - e.y);
    return p.x < x;
}

// The cut parameter of edge e–f along a + d·t, when the segment crosses it.
inline bool cutParameter(const Point2D& a, double dx, double dy, const Point2D& e, const Point2D& f, double& t)
{
    const double ex = f.x - e.x;
    const double ey = f.y - e.y;
    const double c = cross(dx, dy, ex, ey);
    if (std::abs(c) < parallelTolerance)
        return false;
    const double ax = e.x - a.x;
    const double ay = e.y - a.y;
    const double tt = cross(ax, ay, ex, ey) / c;
    const double s = cross(ax, ay, dx, dy) / c;
    // The segment's own ends are excluded because callers already start with cuts 0 and 1. The
    // edge's ends are included, so a cut through a vertex may be reported twice; that only adds an
    // empty piece whose middle lies on the outline.
    if (tt > 0.0 && tt < 1.0 && s >= 0.0 && s <= 1.0) {
        t = tt;
        return true;
    }
    return false;
}

// The modulo closes each contour from its last point to its first. An empty contour yields no
// edge, a single point yields one zero-length edge.
template <typename F> void forEachEdge(const QList<Contour>& contours, F&& f)
{
    for (const Contour& c : contours) {
        const qsizetype n = c.size();
        for (qsizetype j = 0; j < n; ++j)
            f(c[j], c[(j + 1) % n]);
    }
}

} // namespace

double distanceToSegment(const Point2D& p, const Point2D& a, const Point2D& b)
{
    const double dx = b.x - a.x;
    const double dy = b.y - a.y;
    const double len2 = dx * dx + dy * dy;
    // With t left at 0, a zero-length segment is measured as the point a.
    double t = 0.0;
    if (len2 > 0.0)
        t = std::clamp(((p.x - a.x) * dx + (p.y - a.y) * dy) / len2, 0.0, 1.0);
    return std::hypot(p.x - (a.x + dx * t), p.y - (a.y + dy * t));
}

// Parity runs across all contours together, so a hole cancels its surrounding outline whichever
// way either is wound.
bool pointInside(const Point2D& p, const QList<Contour>& contours)
{
    bool inside = false;
    forEachEdge(contours, [&](const Point2D& e, const Point2D& f) {
        if (rayCrosses(p, e, f))
            inside = !inside;
    });
    return inside;
}

bool nearEdge(const Point2D& p, const QList<Contour>& contours, double tolerance, bool skipZeroLength)
{
    for (const Contour& c : contours) {
        const qsizetype n = c.size();
        for (qsizetype j = 0; j < n; ++j) {
            const Point2D& e = c[j];
            const Point2D& f = c[(j + 1) % n];
            if (skipZeroLength && e == f)
                continue;
            if (distanceToSegment(p, e, f) <= tolerance)
                return true;
        }
    }
    return false;
}

// Between neighbouring cuts a segment cannot change sides, so one midpoint speaks for the piece.
// In a square 0 to 10 with a hole 4 to 6, the segment (1,5) to (9,5) is cut at 0.375 and 0.625;
// the middle piece is tested at (5,5), in the hole, and fails. When a equals b there are no
// crossings and the point itself is tested.
bool segmentInside(const Point2D& a, const Point2D& b, const QList<Contour>& contours)
{
    if (contours.isEmpty())
        return false;
    const double dx = b.x - a.x;
    const double dy = b.y - a.y;
    std::vector<double> cuts{0.0, 1.0};
    forEachEdge(contours, [&](const Point2D& e, const Point2D& f) {
        double t;
        if (cutParameter(a, dx, dy, e, f, t))
            cuts.push_back(t);
    });
    std::sort(cuts.begin(), cuts.end());
    for (size_t i = 0; i + 1 < cuts.size(); ++i) {
        const double m = (cuts[i] + cuts[i + 1]) / 2.0;
        const Point2D mid{a.x + dx * m, a.y + dy * m};
        if (!nearEdge(mid, contours) && !pointInside(mid, contours))
            return false;
    }
    return true;
}

// ---- InsideIndex -----------------------------------------------------------------------

InsideIndex::InsideIndex(QList<Contour> contours) : m_contours(std::move(contours))
{
    // Checking only the start of each edge covers every point, since each point starts exactly one
    // edge.
    bool finite = true;
    double minX = INFINITY, minY = INFINITY, maxX = -INFINITY, maxY = -INFINITY;
    forEachEdge(m_contours, [&](const Point2D& e, const Point2D& f) {
        m_edges.push_back(Edge{e, f});
        finite = finite && finitePoint(e);
        minX = std::min(minX, e.x);
        maxX = std::max(maxX, e.x);
        minY = std::min(minY, e.y);
        maxY = std::max(maxY, e.y);
    });
    // Returning here skips setting m_indexed, so the queries take the plain pass over m_contours;
    // non-finite bounds could not be divided into cells.
    if (!finite || qsizetype(m_edges.size()) < indexThreshold)
        return;
    // The floor keeps the cell sizes above zero when all points lie on one horizontal or vertical
    // line.
    const double width = std::max(maxX - minX, 1e-6);
    const double height = std::max(maxY - minY, 1e-6);
    // Aims at two cells per edge, shared out so that cells are roughly square. For 200 edges over
    // 40 by 10, 400 cells become 40 columns and 10 rows of 1 by 1.
    const double cells = std::min(double(m_edges.size()) * 2.0, 1048576.0);
    m_nx = std::clamp(int(std::lround(std::sqrt(cells * width / height))), 1, 1024);
    m_ny = std::clamp(int(std::lround(std::sqrt(cells * height / width))), 1, 1024);
    m_minX = minX;
    m_minY = minY;
    m_cellW = width / m_nx;
    m_cellH = height / m_ny;

    // Widens each edge's reach a little, growing with the outline's size, so an edge on a cell
    // border is listed on both sides despite rounding.
    const double pad = 1e-6 + 1e-9 * std::max(width, height);
    // Cells: count, then fill (compressed rows).
    std::vector<int> counts(size_t(m_nx) * m_ny + 1, 0);
    for (const Edge& e : m_edges)
        forEachCellAlong(e.from, e.to, pad, [&](int c) { ++counts[size_t(c)]; });
    // Running sums turn counts into ranges: counts 2, 0, 3 give starts 0, 2, 2, 5, and cell c owns
    // the items from start c up to start c + 1. The spare last count supplies the closing end.
    m_cellStart.assign(counts.size(), 0);
    for (size_t c = 0; c + 1 < counts.size(); ++c)
        m_cellStart[c + 1] = m_cellStart[c] + counts[c];
    m_cellEdges.assign(size_t(m_cellStart.back()), 0);
    // A moving write position per cell. The second walk must visit the same cells as the counting
    // walk, hence the same pad, or entries would spill into the next cell's range.
    std::vector<int> fill(m_cellStart.begin(), m_cellStart.end() - 1);
    for (int i = 0; i < int(m_edges.size()); ++i)
        forEachCellAlong(m_edges[size_t(i)].from, m_edges[size_t(i)].to, pad,
                         [&](int c) { m_cellEdges[size_t(fill[size_t(c)]++)] = i; });

    // Row bands for the ray test: every edge that can cross a horizontal line in the band.
    std::vector<int> bandCounts(size_t(m_ny) + 1, 0);
    // Reaches one band further on both sides than the edge does, so a rounding difference when
    // pointInside picks its band cannot lose a crossing.
    auto bandRange = [&](const Edge& e, int& lo, int& hi) {
        const double y0 = std::min(e.from.y, e.to.y);
        const double y1 = std::max(e.from.y, e.to.y);
        lo = std::clamp(int(std::floor((y0 - m_minY) / m_cellH)) - 1, 0, m_ny - 1);
        hi = std::clamp(int(std::floor((y1 - m_minY) / m_cellH)) + 1, 0, m_ny - 1);
    };
    for (const Edge& e : m_edges) {
        // A horizontal edge never passes rayCrosses, so it is left out of the bands, in both
        // passes alike.
        if (e.from.y == e.to.y)
            continue;
        int lo, hi;
        bandRange(e, lo, hi);
        for (int r = lo; r <= hi; ++r)
            ++bandCounts[size_t(r)];
    }
    m_bandStart.assign(bandCounts.size(), 0);
    for (size_t r = 0; r + 1 < bandCounts.size(); ++r)
        m_bandStart[r + 1] = m_bandStart[r] + bandCounts[r];
    m_bandEdges.assign(size_t(m_bandStart.back()), 0);
    std::vector<int> bandFill(m_bandStart.begin(), m_bandStart.end() - 1);
    for (int i = 0; i < int(m_edges.size()); ++i) {
        const Edge& e = m_edges[size_t(i)];
        if (e.from.y == e.to.y)
            continue;
        int lo, hi;
        bandRange(e, lo, hi);
        for (int r = lo; r <= hi; ++r)
            m_bandEdges[size_t(bandFill[size_t(r)]++)] = i;
    }
    // Set last, once all the arrays that the queries read are complete.
    m_indexed = true;
}

// Clips the segment to each row it touches and visits the columns of that part, each cell at most
// once. With 1 by 1 cells, (0.5,0.5) to (2.5,1.5) visits columns 0 and 1 in row 0, then 1 and 2 in
// row 1, instead of all six cells of its box. Whatever lies beyond the grid is clamped to the
// border cells.
template <typename F> void InsideIndex::forEachCellAlong(const Point2D& a, const Point2D& b, double pad, F&& f) const
{
    const double lowY = std::min(a.y, b.y) - pad;
    const double highY = std::max(a.y, b.y) + pad;
    const int r0 = std::clamp(int(std::floor((lowY - m_minY) / m_cellH)), 0, m_ny - 1);
    const int r1 = std::clamp(int(std::floor((highY - m_minY) / m_cellH)), 0, m_ny - 1);
    const double dy = b.y - a.y;
    for (int r = r0; r <= r1; ++r) {
        double xlo, xhi;
        // A nearly level segment would be divided by almost zero, so its whole x range is taken in
        // each row.
        if (std::abs(dy) < 1e-12) {
            xlo = std::min(a.x, b.x);
            xhi = std::max(a.x, b.x);
        } else {
            const double y0 = m_minY + r * m_cellH - pad;
            const double y1 = m_minY + (r + 1) * m_cellH + pad;
            double t0 = std::clamp((y0 - a.y) / dy, 0.0, 1.0);
            double t1 = std::clamp((y1 - a.y) / dy, 0.0, 1.0);
            const double x0 = a.x + (b.x - a.x) * t0;
            const double x1 = a.x + (b.x - a.x) * t1;
            // The clipped ends come in either order, depending on the segment's direction up or
            // down and left or right.
            xlo = std::min(x0, x1);
            xhi = std::max(x0, x1);
        }
        const int c0 = std::clamp(int(std::floor((xlo - pad - m_minX) / m_cellW)), 0, m_nx - 1);
        const int c1 = std::clamp(int(std::floor((xhi + pad - m_minX) / m_cellW)), 0, m_nx - 1);
        for (int c = c0; c <= c1; ++c)
            f(r * m_nx + c);
    }
}

void InsideIndex::collectEdges(const Point2D& a, const Point2D& b, double pad, std::vector<int>& out) const
{
    out.clear();
    forEachCellAlong(a, b, pad, [&](int c) {
        for (int k = m_cellStart[size_t(c)]; k < m_cellStart[size_t(c) + 1]; ++k)
            out.push_back(m_cellEdges[size_t(k)]);
    });
    // A long edge is listed in several cells; sorting brings its copies together so that unique
    // can drop them.
    std::sort(out.begin(), out.end());
    out.erase(std::unique(out.begin(), out.end()), out.end());
}

bool InsideIndex::pointInside(const Point2D& p) const
{
    if (!m_indexed || !finitePoint(p))
        return EmbroideryEngine::pointInside(p, m_contours);
    // The range is checked while still a double, since a far-off height might not fit an int. One
    // band of slack at either end leaves heights at the very border to the edge test.
    const double band = std::floor((p.y - m_minY) / m_cellH);
    if (band < -1.0 || band > double(m_ny))
        return false; // no edge spans this height
    const int r = std::clamp(int(band), 0, m_ny - 1);
    bool inside = false;
    // A band lists an edge once, so no edge can flip the parity twice.
    for (int k = m_bandStart[size_t(r)]; k < m_bandStart[size_t(r) + 1]; ++k) {
        const Edge& e = m_edges[size_t(m_bandEdges[size_t(k)])];
        if (rayCrosses(p, e.from, e.to))
            inside = !inside;
    }
    return inside;
}

bool InsideIndex::nearEdge(const Point2D& p, double tolerance, bool skipZeroLength) const
{
    // Written as a negation so that a NaN tolerance also takes the plain pass, as do tolerances of
    // 1 or more, which would gather many cells.
    if (!m_indexed || !finitePoint(p) || !(tolerance < 1.0))
        return EmbroideryEngine::nearEdge(p, m_contours, tolerance, skipZeroLength);
    // One list per thread keeps its memory between calls without concurrent queries writing to the
    // same list.
    thread_local std::vector<int> candidates;
    collectEdges(p, p, tolerance + 1e-6, candidates);
    for (int i : candidates) {
        const Edge& e = m_edges[size_t(i)];
        if (skipZeroLength && e.from == e.to)
            continue;
        if (distanceToSegment(p, e.from, e.to) <= tolerance)
            return true;
    }
    return false;
}

bool InsideIndex::insideOrNear(const Point2D& p) const
{
    // Points on the outline count as inside; the ray test alone could put them on either side.
    return nearEdge(p) || pointInside(p);
}

bool InsideIndex::segmentInside(const Point2D& a, const Point2D& b) const
{
    if (!m_indexed || !finitePoint(a) || !finitePoint(b))
        return EmbroideryEngine::segmentInside(a, b, m_contours);
    const double dx = b.x - a.x;
    const double dy = b.y - a.y;
    thread_local std::vector<int> candidates;
    thread_local std::vector<double> cuts;
    // Edges outside the visited cells cannot cross the segment, so the cuts match those of the
    // plain pass.
    collectEdges(a, b, segmentQueryPad, candidates);
    cuts.assign({0.0, 1.0});
    for (int i : candidates) {
        const Edge& e = m_edges[size_t(i)];
        double t;
        if (cutParameter(a, dx, dy, e.from, e.to, t))
            cuts.push_back(t);
    }
    std::sort(cuts.begin(), cuts.end());
    for (size_t i = 0; i + 1 < cuts.size(); ++i) {
        const double m = (cuts[i] + cuts[i + 1]) / 2.0;
        if (!insideOrNear(Point2D{a.x + dx * m, a.y + dy * m}))
            return false;
    }
    return true;
}

// ---- Offsets ---------------------------------------------------------------------------

QList<Contour> offsetContours(const QList<Contour>& contours, double towardFill)
{
    const double d = towardFill;
    // A NaN distance or one within the edge tolerance returns the contours unchanged.
    if (std::isnan(d) || std::abs(d) <= edgeTolerance)
        return contours;
    if (contours.isEmpty())
        return {};
    const InsideIndex index(contours);
    QList<Contour> result;
    result.reserve(contours.size());
    for (const Contour& c : contours) {
        if (Cancellation::isCancelled()) {
            // An empty contour takes the place of one cut short, so results keep the same
            // positions as the input contours.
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
            // The floor avoids dividing by zero; a zero-length edge then gets a zero normal and
            // leaves the shift of its ends to the neighbouring edges.
            const double h = std::max(std::hypot(q.x - p.x, q.y - p.y), edgeTolerance);
            Point2D normal{-(q.y - p.y) / h, (q.x - p.x) / h};
            const Point2D mid{(p.x + q.x) / 2.0, (p.y + q.y) / 2.0};
            Point2D probe{mid.x + probeDistance * normal.x, mid.y + probeDistance * normal.y};
            // The winding is not relied on: the normal is tried on one side of the edge's middle
            // and turned round if that side is not fill. This makes a positive distance move outer
            // outlines inward and widen holes.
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
        // The first probe lies on the fill side, so if it is outside this contour taken alone, the
        // contour is a hole. Growing the fill narrows a hole, and the cap keeps it from closing: a
        // 2 by 5 hole with d = -1 moves by only 0.4, a fifth of its shorter side.
        if (d < 0.0 && n > 1 && !pointInside(probes[0], QList<Contour>{c})) {
            const Bounds2D box = Bounds2D::enclosing(c);
            e = -std::min(holeShrinkShare * std::min(box.width(), box.height()), std::abs(d));
        }
        Contour moved;
        moved.reserve(n);
        for (qsizetype j = 0; j < n; ++j) {
            const Point2D& a = normals[size_t((j + n - 1) % n)];
            const Point2D& b = normals[size_t(j)];
            // For unit normals, this shift puts the corner e away from both edge lines: a right
            // angle with normals (0,1) and (1,0) moves by (e, e), a straight run by e. The floor
            // keeps the divisor from reaching zero where the outline doubles back.
            const double divisor = std::max(1.0 + a.x * b.x + a.y * b.y, cornerDivisorFloor);
            double sx = e * (a.x + b.x) / divisor;
            double sy = e * (a.y + b.y) / divisor;
            const double len = std::hypot(sx, sy);
            const double limit = miterLimit * std::abs(e);
            // Keeps sharp corners from shooting out: with a dot product of -0.8 the shift would be
            // about 3.16 times e and is scaled to 2.5, direction unchanged.
            if (len > limit) {
                sx *= limit / len;
                sy *= limit / len;
            }
            const Point2D candidate{c[j].x + sx, c[j].y + sy};
            // An inset point that would leave the original fill, as in a part narrower than the
            // shift, stays where it was, so the contour keeps its point count. Outward moves skip
            // this check because they are meant to leave the fill.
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
