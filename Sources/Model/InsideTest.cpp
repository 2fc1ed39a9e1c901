#include "Model/InsideTest.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace InsideTest {

namespace {

constexpr double parallelTolerance = 1e-7;
// Below this many edges a plain pass over all edges is as fast as the grid.
constexpr qsizetype indexThreshold = 48;
// Grid entries allowed per edge, and the most cells of a grid.
constexpr int entriesPerEdge = 8;
constexpr int maxCells = 1 << 20;
// Extra margin of grid queries: a crossing is found whenever its edge is listed in a
// cell the query visits, so the margin only has to outgrow the rounding of the formula.
constexpr double segmentQueryPad = 0.01;

// The row or column of a position measured in cells, clamped to the grid before it becomes
// an integer, so that far-away query points land in the outermost cells.
inline int gridSlot(double cellsFromOrigin, int count)
{
    return int(std::clamp(std::floor(cellsFromOrigin), 0.0, double(count - 1)));
}

inline double cross(double ax, double ay, double bx, double by) { return ax * by - ay * bx; }

bool finitePoint(const Point2D& p) { return std::isfinite(p.x) && std::isfinite(p.y); }

// The even-odd crossing of one edge by the ray from p toward +x.
inline bool rayCrosses(const Point2D& p, const Point2D& e, const Point2D& f)
{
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
    if (tt > 0.0 && tt < 1.0 && s >= 0.0 && s <= 1.0) {
        t = tt;
        return true;
    }
    return false;
}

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
    double t = 0.0;
    if (len2 > 0.0)
        t = std::clamp(((p.x - a.x) * dx + (p.y - a.y) * dy) / len2, 0.0, 1.0);
    // The engine's planar length, sqrt(dx² + dy²): every edge distance of the system is
    // measured alike, so that touching is decided the same everywhere.
    const double ox = p.x - (a.x + dx * t);
    const double oy = p.y - (a.y + dy * t);
    return std::sqrt(ox * ox + oy * oy);
}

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
    bool finite = true;
    double minX = INFINITY, minY = INFINITY, maxX = -INFINITY, maxY = -INFINITY;
    qsizetype total = 0;
    for (const Contour& c : m_contours)
        total += c.size();
    m_edges.reserve(size_t(total));
    forEachEdge(m_contours, [&](const Point2D& e, const Point2D& f) {
        m_edges.push_back(Edge{e, f});
        finite = finite && finitePoint(e);
        minX = std::min(minX, e.x);
        maxX = std::max(maxX, e.x);
        minY = std::min(minY, e.y);
        maxY = std::max(maxY, e.y);
    });
    // Coordinates whose spread overflows are searched edge by edge.
    if (!finite || qsizetype(m_edges.size()) < indexThreshold || !std::isfinite(maxX - minX)
        || !std::isfinite(maxY - minY))
        return;
    const double width = std::max(maxX - minX, 1e-6);
    const double height = std::max(maxY - minY, 1e-6);
    m_minX = minX;
    m_minY = minY;
    const double pad = 1e-6 + 1e-9 * std::max(width, height);
    // About two cells per edge, as fine as the entry budget allows: an edge is listed in
    // every cell it passes, so tall or long edges make the grid coarser. Every attempt stops
    // counting at the budget, and a grid of one cell lists every edge once. The counts of
    // the attempt that fits are the cell sizes.
    const std::uint64_t budget = std::uint64_t(entriesPerEdge) * std::uint64_t(m_edges.size());
    // Compressed rows, built in place: the count of cell c goes to m_cellStart[c + 2]; the
    // running sums make m_cellStart[c + 1] the first slot of cell c, a cursor that the fill
    // advances to the first slot of cell c + 1.
    for (double cells = std::min(double(m_edges.size()) * 2.0, double(maxCells));; cells /= 2.0) {
        placeGrid(cells, width, height);
        m_cellStart = std::vector<int>(size_t(m_nx) * m_ny + 2, 0); // frees a finer attempt's counts
        std::uint64_t entries = 0;
        for (size_t i = 0; i < m_edges.size() && entries <= budget; ++i)
            forEachCellAlong(m_edges[i].from, m_edges[i].to, pad, [&](int c) {
                ++m_cellStart[size_t(c) + 2];
                ++entries;
            });
        if (entries <= budget)
            break;
    }
    for (size_t k = 1; k < m_cellStart.size(); ++k)
        m_cellStart[k] += m_cellStart[k - 1];
    m_cellEdges.resize(size_t(m_cellStart.back()));
    for (int i = 0; i < int(m_edges.size()); ++i)
        forEachCellAlong(m_edges[size_t(i)].from, m_edges[size_t(i)].to, pad,
                         [&](int c) { m_cellEdges[size_t(m_cellStart[size_t(c) + 1]++)] = i; });
    m_cellStart.pop_back();

    // Row bands for the ray test: every edge whose height range meets the band. Bands are
    // about as tall as an average edge, so a band holds few edges besides those crossing it
    // (and an edge is listed in at most four bands on average). The band of a height is
    // computed by one monotone formula for edges and queries alike, so an edge spanning a
    // height is always listed in that height's band. Built in place like the cells.
    double rise = 0.0;
    for (const Edge& e : m_edges)
        rise += std::abs(e.to.y - e.from.y);
    const double meanRise = std::max(rise / double(m_edges.size()), height * 1e-6);
    m_bands = std::clamp(int(std::ceil(height / meanRise)), 1, 1 << 16);
    m_bandH = height / m_bands;
    auto bandOf = [&](double y) { return std::clamp(int(std::floor((y - m_minY) / m_bandH)), 0, m_bands - 1); };
    m_bandStart.assign(size_t(m_bands) + 2, 0);
    for (const Edge& e : m_edges) {
        if (e.from.y == e.to.y)
            continue;
        for (int r = bandOf(std::min(e.from.y, e.to.y)), hi = bandOf(std::max(e.from.y, e.to.y)); r <= hi; ++r)
            ++m_bandStart[size_t(r) + 2];
    }
    for (size_t k = 1; k < m_bandStart.size(); ++k)
        m_bandStart[k] += m_bandStart[k - 1];
    m_bandEdges.resize(size_t(m_bandStart.back()));
    for (int i = 0; i < int(m_edges.size()); ++i) {
        const Edge& e = m_edges[size_t(i)];
        if (e.from.y == e.to.y)
            continue;
        for (int r = bandOf(std::min(e.from.y, e.to.y)), hi = bandOf(std::max(e.from.y, e.to.y)); r <= hi; ++r)
            m_bandEdges[size_t(m_bandStart[size_t(r) + 1]++)] = i;
    }
    m_bandStart.pop_back();
    m_maxY = maxY;
    m_indexed = true;
}

void InsideIndex::placeGrid(double cells, double width, double height)
{
    m_nx = int(std::lround(std::clamp(std::sqrt(cells * width / height), 1.0, 1024.0)));
    m_ny = int(std::lround(std::clamp(std::sqrt(cells * height / width), 1.0, 1024.0)));
    m_cellW = width / m_nx;
    m_cellH = height / m_ny;
}

// Every grid cell that segment a–b, widened by `pad`, meets: f(cell).
template <typename F> void InsideIndex::forEachCellAlong(const Point2D& a, const Point2D& b, double pad, F&& f) const
{
    const double lowY = std::min(a.y, b.y) - pad;
    const double highY = std::max(a.y, b.y) + pad;
    const int r0 = gridSlot((lowY - m_minY) / m_cellH, m_ny);
    const int r1 = gridSlot((highY - m_minY) / m_cellH, m_ny);
    const double dy = b.y - a.y;
    for (int r = r0; r <= r1; ++r) {
        double xlo, xhi;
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
            xlo = std::min(x0, x1);
            xhi = std::max(x0, x1);
        }
        const int c0 = gridSlot((xlo - pad - m_minX) / m_cellW, m_nx);
        const int c1 = gridSlot((xhi + pad - m_minX) / m_cellW, m_nx);
        for (int c = c0; c <= c1; ++c)
            f(r * m_nx + c);
    }
}

bool InsideIndex::pointInside(const Point2D& p) const
{
    if (!m_indexed || !finitePoint(p))
        return InsideTest::pointInside(p, m_contours);
    if (!(p.y >= m_minY && p.y < m_maxY))
        return false; // no edge spans this height
    const int r = std::clamp(int(std::floor((p.y - m_minY) / m_bandH)), 0, m_bands - 1);
    bool inside = false;
    for (int k = m_bandStart[size_t(r)]; k < m_bandStart[size_t(r) + 1]; ++k) {
        const Edge& e = m_edges[size_t(m_bandEdges[size_t(k)])];
        if (rayCrosses(p, e.from, e.to))
            inside = !inside;
    }
    return inside;
}

bool InsideIndex::nearEdge(const Point2D& p, double tolerance, bool skipZeroLength) const
{
    if (!m_indexed || !finitePoint(p) || !(tolerance < 1.0))
        return InsideTest::nearEdge(p, m_contours, tolerance, skipZeroLength);
    bool near = false;
    forEachCellAlong(p, p, tolerance + 1e-6, [&](int c) {
        for (int k = m_cellStart[size_t(c)]; k < m_cellStart[size_t(c) + 1] && !near; ++k) {
            const Edge& e = m_edges[size_t(m_cellEdges[size_t(k)])];
            if (!(skipZeroLength && e.from == e.to) && distanceToSegment(p, e.from, e.to) <= tolerance)
                near = true;
        }
    });
    return near;
}

bool InsideIndex::insideOrNear(const Point2D& p) const
{
    return nearEdge(p) || pointInside(p);
}

bool InsideIndex::segmentInside(const Point2D& a, const Point2D& b) const
{
    if (!m_indexed || !finitePoint(a) || !finitePoint(b))
        return InsideTest::segmentInside(a, b, m_contours);
    const double dx = b.x - a.x;
    const double dy = b.y - a.y;
    // An edge listed in several cells along the segment adds its cut once per cell. A
    // repeated cut only makes a piece of no length, whose midpoint is the cut itself: on
    // an edge, so it passes; such pieces are skipped.
    thread_local std::vector<double> cuts;
    cuts.assign({0.0, 1.0});
    forEachCellAlong(a, b, segmentQueryPad, [&](int c) {
        for (int k = m_cellStart[size_t(c)]; k < m_cellStart[size_t(c) + 1]; ++k) {
            const Edge& e = m_edges[size_t(m_cellEdges[size_t(k)])];
            double t;
            if (cutParameter(a, dx, dy, e.from, e.to, t))
                cuts.push_back(t);
        }
    });
    std::sort(cuts.begin(), cuts.end());
    for (size_t i = 0; i + 1 < cuts.size(); ++i) {
        if (cuts[i] == cuts[i + 1])
            continue;
        const double m = (cuts[i] + cuts[i + 1]) / 2.0;
        if (!insideOrNear(Point2D{a.x + dx * m, a.y + dy * m}))
            return false;
    }
    return true;
}

} // namespace InsideTest
