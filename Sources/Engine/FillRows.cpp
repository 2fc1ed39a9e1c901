#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <tuple>

#include "Engine/EmbroideryEngine.h"
#include "Model/GeometryTools.h"
#include "Platform/Core/Cancellation.h"

namespace EmbroideryEngine {

namespace {

constexpr double minimumHeight = 0.05;
constexpr double minimumSpan = 0.08;
constexpr double widestSatin = 7.0;
constexpr double pullInShare = 0.2;
constexpr double gridEndClearance = 0.35;
constexpr double gridEndMargin = 0.08;

struct ScanFrame {
    double c;
    double s;
    explicit ScanFrame(double angle) : c(std::cos(angle)), s(std::sin(angle)) {}
    Point2D into(const Point2D& p) const { return Point2D{p.x * c + p.y * s, -p.x * s + p.y * c}; }
    Point2D back(double x, double y) const { return Point2D{x * c - y * s, y * c + x * s}; }
};

struct RotatedEdge {
    double x0, y0, x1, y1;
    double low() const { return std::min(y0, y1); }
    double high() const { return std::max(y0, y1); }
};

// The ends of the polylines still to sew, on a grid, so that the end nearest to the needle
// is found by looking at nearby cells only. Ties go to the earlier polyline, and within a
// polyline to its first point, as in a pass over all of them in order.
class PolylineEnds {
public:
    explicit PolylineEnds(const QList<QList<Point2D>>& polylines) : m_polylines(polylines)
    {
        QList<Point2D> ends;
        for (const QList<Point2D>& q : polylines)
            if (q.size() >= 2)
                ends << q.first() << q.last();
        m_removed.assign(size_t(polylines.size()), 0);
        if (ends.isEmpty())
            return;
        const Bounds2D box = Bounds2D::enclosing(ends);
        const double width = std::max(box.width(), 1e-6);
        const double height = std::max(box.height(), 1e-6);
        m_cell = std::max(std::sqrt(width * height / double(ends.size())), 1e-6);
        m_x = box.minX;
        m_y = box.minY;
        m_nx = std::clamp<long long>(cellOf(box.maxX, m_x) + 1, 1, 2048);
        m_ny = std::clamp<long long>(cellOf(box.maxY, m_y) + 1, 1, 2048);
        m_cell = std::max(m_cell, std::max(width / double(m_nx), height / double(m_ny)) * (1.0 + 1e-12));
        m_cells.resize(size_t(m_nx * m_ny));
        for (qsizetype i = 0; i < polylines.size(); ++i) {
            const QList<Point2D>& q = polylines[i];
            if (q.size() < 2)
                continue;
            m_cells[cellIndex(q.first())].push_back(2 * i);
            m_cells[cellIndex(q.last())].push_back(2 * i + 1);
        }
    }

    void remove(qsizetype polyline) { m_removed[size_t(polyline)] = 1; }

    // The nearest end of a remaining polyline of at least two points: (polyline, last end).
    std::optional<std::pair<qsizetype, bool>> nearest(const Point2D& p) const
    {
        if (m_cells.empty())
            return std::nullopt;
        const long long cx = cellOf(p.x, m_x);
        const long long cy = cellOf(p.y, m_y);
        const long long lastRing = std::max({std::abs(cx), std::abs(cx - (m_nx - 1)), std::abs(cy), std::abs(cy - (m_ny - 1))});
        double bestDistance = std::numeric_limits<double>::infinity();
        qsizetype best = -1;
        auto visit = [&](long long x, long long y) {
            for (qsizetype entry : m_cells[size_t(y * m_nx + x)]) {
                const qsizetype polyline = entry / 2;
                if (m_removed[size_t(polyline)])
                    continue;
                const Point2D& e = entry % 2 ? m_polylines[polyline].last() : m_polylines[polyline].first();
                const double d = planarLength(e.x - p.x, e.y - p.y);
                if (d < bestDistance || (d == bestDistance && entry < best)) {
                    bestDistance = d;
                    best = entry;
                }
            }
        };
        // Rings nearer than the grid hold no cell, and of every ring only its cells on the
        // grid are visited, so a needle far from the ends costs no more than one near them.
        const long long firstRing = std::max({0LL, -cx, cx - (m_nx - 1), -cy, cy - (m_ny - 1)});
        auto row = [&](long long y, long long x0, long long x1) {
            if (y < 0 || y >= m_ny)
                return;
            for (long long x = std::max(x0, 0LL); x <= std::min(x1, m_nx - 1); ++x)
                visit(x, y);
        };
        auto column = [&](long long x, long long y0, long long y1) {
            if (x < 0 || x >= m_nx)
                return;
            for (long long y = std::max(y0, 0LL); y <= std::min(y1, m_ny - 1); ++y)
                visit(x, y);
        };
        for (long long ring = firstRing; ring <= lastRing; ++ring) {
            if (ring == 0) {
                visit(cx, cy);
            } else {
                row(cy - ring, cx - ring, cx + ring);
                row(cy + ring, cx - ring, cx + ring);
                column(cx - ring, cy - ring + 1, cy + ring - 1);
                column(cx + ring, cy - ring + 1, cy + ring - 1);
            }
            if (best >= 0 && bestDistance < double(ring) * m_cell - 1e-9)
                break;
        }
        if (best < 0)
            return std::nullopt;
        return std::make_pair(best / 2, best % 2 == 1);
    }

private:
    long long cellOf(double v, double origin) const { return static_cast<long long>(std::floor((v - origin) / m_cell)); }
    size_t cellIndex(const Point2D& p) const
    {
        return size_t(std::clamp<long long>(cellOf(p.y, m_y), 0, m_ny - 1) * m_nx
                      + std::clamp<long long>(cellOf(p.x, m_x), 0, m_nx - 1));
    }

    const QList<QList<Point2D>>& m_polylines;
    std::vector<char> m_removed;
    std::vector<std::vector<qsizetype>> m_cells;
    double m_x = 0, m_y = 0, m_cell = 1;
    long long m_nx = 0, m_ny = 0;
};

// The spans of one pass in one list, track after track, and by scan row from left to right.
struct RowSpans {
    explicit RowSpans(const QList<ScanTrack>& tracks)
    {
        for (const ScanTrack& track : tracks) {
            trackStart.push_back(int(spans.size()));
            spans.insert(spans.end(), track.begin(), track.end());
        }
        for (const ScanSpan& span : spans)
            ys.push_back(span.y);
        std::sort(ys.begin(), ys.end());
        ys.erase(std::unique(ys.begin(), ys.end()), ys.end());
        rowStart.assign(ys.size() + 1, 0);
        rowOfSpan.reserve(spans.size());
        for (const ScanSpan& span : spans) {
            rowOfSpan.push_back(rowOf(span.y));
            ++rowStart[size_t(rowOfSpan.back()) + 1];
        }
        for (size_t r = 1; r < rowStart.size(); ++r)
            rowStart[r] += rowStart[r - 1];
        byRow.resize(spans.size());
        std::vector<int> next(rowStart.begin(), rowStart.end() - 1);
        for (int i = 0; i < int(spans.size()); ++i)
            byRow[size_t(next[size_t(rowOfSpan[size_t(i)])]++)] = i;
        for (size_t r = 0; r + 1 < rowStart.size(); ++r)
            std::sort(byRow.begin() + rowStart[r], byRow.begin() + rowStart[r + 1],
                      [&](int a, int b) { return spans[size_t(a)].left < spans[size_t(b)].left; });
    }

    int rowOf(double y) const { return int(std::lower_bound(ys.begin(), ys.end(), y) - ys.begin()); }
    int id(int track, int index) const { return trackStart[size_t(track)] + index; }

    std::vector<ScanSpan> spans;
    std::vector<int> trackStart; // per track, the place of its first span
    std::vector<double> ys;      // the rows, upward
    std::vector<int> rowOfSpan;
    std::vector<int> byRow;    // span places, row after row, each row from left to right
    std::vector<int> rowStart; // per row, where its spans begin in byRow; one more at the end
};

// Rows sewn so far in one pass, per scan line, so that travel can tell where it would lie on
// finished rows. Travel across the rows shows on the sewn fill; travel along them, within 3°,
// sinks into the row it follows; travel near where it starts and ends crosses no more than
// the row it leaves or the row it joins; and travel along the outline, within the band where
// the rows turn at the edge, shows no more than their turns.
class SewnRows {
public:
    SewnRows(const ScanFrame& frame, const RowSpans& rows, const InsideIndex& outline)
        : m_frame(frame), m_rows(rows), m_outline(outline), m_sewn(rows.spans.size(), 0)
    {
    }

    void mark(int span) { m_sewn[size_t(span)] = 1; }
    // The row the needle has just finished: travel that leaves it runs off its end.
    void setNeedleSpan(int span) { m_needleSpan = span; }
    void setEnds(const Point2D& from, const Point2D& to)
    {
        m_from = m_frame.into(from);
        m_to = m_frame.into(to);
    }

    // Whether the leg a–b stays off the sewn rows, apart from its ends' neighbourhood.
    bool clear(const Point2D& a, const Point2D& b) const { return !(onRows(a, b, allowance, true) > allowance); }
    // Whether a route that leaves the guarded legs may be taken: the short hop round a notch
    // of the outline from one row to the next, where no covered way exists. Its thread on the
    // sewn rows is measured as it lies, ends included, and the hops of one island together
    // stay within what one such hop is worth; a route taken is counted.
    bool takeHop(const QList<Point2D>& route)
    {
        double total = m_hops;
        for (qsizetype k = 1; k < route.size(); ++k) {
            total += onRows(route[k - 1], route[k], islandHopAllowance - total, false);
            if (total > islandHopAllowance)
                return false;
        }
        m_hops = total;
        return true;
    }

private:
    // How much of the leg a–b lies across sewn rows, apart from the edge band and, with
    // `freeEnds`, its ends' neighbourhood; the count stops once it passes `limit`.
    double onRows(const Point2D& a, const Point2D& b, double limit, bool freeEnds) const
    {
        const Point2D pa = m_frame.into(a), pb = m_frame.into(b);
        const double dx = pb.x - pa.x, dy = pb.y - pa.y;
        const double length = planarLength(dx, dy);
        if (!(length > 0.0) || std::abs(dy) <= length * alongRows || m_rows.ys.empty())
            return 0.0;
        // Along the leg p(t) = pa + t·(pb − pa), t in 0…1: where it lies within reach of
        // either end, and for every row thread it crosses, where it lies on a sewn stretch.
        auto nearEnd = [&](const Point2D& c) {
            if (!freeEnds)
                return std::pair<double, double>{1.0, 0.0};
            const double ox = pa.x - c.x, oy = pa.y - c.y;
            const double half = (ox * dx + oy * dy) / (length * length);
            const double disc = half * half - (ox * ox + oy * oy - endReach * endReach) / (length * length);
            if (!(disc > 0.0))
                return std::pair<double, double>{1.0, 0.0};
            const double root = std::sqrt(disc);
            return std::pair<double, double>{-half - root, -half + root};
        };
        const std::pair<double, double> exempt[2] = {nearEnd(m_from), nearEnd(m_to)};
        auto overlap = [](double a0, double a1, double b0, double b1) {
            return std::max(0.0, std::min(a1, b1) - std::max(a0, b0));
        };
        // The share of t0…t1 outside both ends' reach.
        auto open = [&](double t0, double t1) {
            const auto& [e0, e1] = exempt[0];
            const auto& [f0, f1] = exempt[1];
            return (t1 - t0) - overlap(t0, t1, e0, e1) - overlap(t0, t1, f0, f1)
                + overlap(std::max(t0, e0), std::min(t1, e1), f0, f1);
        };
        // The share of t0…t1 on `span` that lies off the edge band, judged in short steps. The
        // span's ends lie on the outline, so a step within the band's width of either end,
        // along the row, is within the band without asking the outline.
        auto offEdge = [&](double t0, double t1, const ScanSpan& span) {
            const int steps = std::max(1, int(std::ceil((t1 - t0) * length / bandStep)));
            double share = 0.0;
            for (int k = 0; k < steps; ++k) {
                const double s0 = t0 + (t1 - t0) * double(k) / steps, s1 = t0 + (t1 - t0) * double(k + 1) / steps;
                const double m = (s0 + s1) / 2.0;
                const double x = pa.x + dx * m;
                if (x - span.left <= edgeBand || span.right - x <= edgeBand)
                    continue;
                if (!m_outline.nearEdge(Point2D{a.x + (b.x - a.x) * m, a.y + (b.y - a.y) * m}, edgeBand))
                    share += open(s0, s1);
            }
            return share;
        };
        const double low = std::min(pa.y, pb.y) - threadHalfWidth, high = std::max(pa.y, pb.y) + threadHalfWidth;
        double on = 0.0;
        const auto& ys = m_rows.ys;
        for (int r = m_rows.rowOf(low); r < int(ys.size()) && ys[size_t(r)] <= high; ++r) {
            const double y = ys[size_t(r)];
            double t0 = (y - threadHalfWidth - pa.y) / dy, t1 = (y + threadHalfWidth - pa.y) / dy;
            if (t0 > t1)
                std::swap(t0, t1);
            t0 = std::max(t0, 0.0);
            t1 = std::min(t1, 1.0);
            if (!(t0 < t1))
                continue;
            for (int k = m_rows.rowStart[size_t(r)]; k < m_rows.rowStart[size_t(r) + 1]; ++k) {
                const int id = m_rows.byRow[size_t(k)];
                if (!m_sewn[size_t(id)] || id == m_needleSpan)
                    continue;
                const ScanSpan& span = m_rows.spans[size_t(id)];
                double s0 = t0, s1 = t1;
                if (std::abs(dx) > 0.0) {
                    double x0 = (span.left - pa.x) / dx, x1 = (span.right - pa.x) / dx;
                    if (x0 > x1)
                        std::swap(x0, x1);
                    s0 = std::max(s0, x0);
                    s1 = std::min(s1, x1);
                } else if (pa.x < span.left || pa.x > span.right) {
                    continue;
                }
                if (!(s0 < s1) || !(open(s0, s1) > 0.0))
                    continue;
                on += offEdge(s0, s1, span) * length;
                if (on > limit)
                    return on;
            }
        }
        return on;
    }

    static constexpr double threadHalfWidth = 0.175; // half the width of a sewn thread
    static constexpr double endReach = 0.6;
    // The band along the outline where rows turn, kept a little narrower than the 0.6 mm a
    // sample shows as turns, so that a leg along it never strays past.
    static constexpr double edgeBand = 0.5;
    static constexpr double bandStep = 0.25;
    static constexpr double allowance = 0.1;
    static constexpr double islandHopAllowance = 2.5;
    static constexpr double alongRows = 0.052335956242943835; // sin 3°

    ScanFrame m_frame;
    const RowSpans& m_rows;
    const InsideIndex& m_outline;
    std::vector<char> m_sewn; // per span
    Point2D m_from, m_to;
    int m_needleSpan = -1;
    double m_hops = 0.0; // thread on sewn rows of the hops taken so far
};

// The tracks of one pass cut where the fill forks or joins, so that each piece touches others
// only at its first and last row, and the order in which the pieces are sewn.
//
// Nearest-end order alone can sew round a hole or down an arm and leave a strip beside it
// that the needle can then reach only across finished rows. So a piece is sewn next only
// when every piece still to sew stays reachable from where it ends, through pieces still
// to sew (travel there runs under their rows to come) or across the end row of a sewn piece
// that two of them share. Among such pieces the order is the old one: the piece that
// continues the rows just sewn, then the nearest end.
class PieceOrder {
public:
    struct End {
        int piece;
        int end; // 0: its first row, 1: its last row
    };

    PieceOrder(const QList<ScanTrack>& tracks, const RowSpans& rows)
    {
        const auto& spans = rows.spans;
        // Overlapping spans of neighbouring rows, found by a sweep over both sorted rows.
        std::vector<std::pair<int, int>> pairs; // (below, above)
        std::vector<int> up(spans.size(), 0), down(spans.size(), 0);
        for (size_t r = 0; r + 2 < rows.rowStart.size(); ++r) {
            int i = rows.rowStart[r], j = rows.rowStart[r + 1];
            const int lowerEnd = rows.rowStart[r + 1], upperEnd = rows.rowStart[r + 2];
            while (i < lowerEnd && j < upperEnd) {
                const int below = rows.byRow[size_t(i)], above = rows.byRow[size_t(j)];
                const ScanSpan& a = spans[size_t(below)];
                const ScanSpan& b = spans[size_t(above)];
                if (std::min(a.right, b.right) - std::max(a.left, b.left) > 0.0) {
                    pairs.push_back({below, above});
                    ++up[size_t(below)];
                    ++down[size_t(above)];
                }
                if (a.right < b.right)
                    ++i;
                else
                    ++j;
            }
        }
        // A track's span is cut off from the next where either overlaps more than each other;
        // the next span of a track is the next place in the list.
        std::vector<char> cutAfter(spans.size(), 0);
        for (const auto& [below, above] : pairs)
            if (above == below + 1 && (up[size_t(below)] > 1 || down[size_t(above)] > 1))
                cutAfter[size_t(below)] = 1;
        std::vector<int> pieceOfSpan(spans.size(), -1);
        for (int t = 0; t < int(tracks.size()); ++t) {
            for (int e = 0; e < int(tracks[t].size()); ++e) {
                const int id = rows.id(t, e);
                if (e == 0 || cutAfter[size_t(id) - 1])
                    m_pieces.push_back(Piece{t, e, e});
                m_pieces.back().last = e;
                pieceOfSpan[size_t(id)] = int(m_pieces.size()) - 1;
            }
        }
        m_touches.resize(m_pieces.size());
        for (const auto& [below, above] : pairs) {
            const int a = pieceOfSpan[size_t(below)];
            const int b = pieceOfSpan[size_t(above)];
            if (a == b)
                continue;
            m_touches[size_t(a)][1].push_back({b, 0});
            m_touches[size_t(b)][0].push_back({a, 1});
        }
        m_sewn.assign(m_pieces.size(), 0);
    }

    struct Piece {
        int track;
        int first, last; // span indices within the track
    };
    const std::vector<Piece>& pieces() const { return m_pieces; }
    void markSewn(int piece) { m_sewn[size_t(piece)] = 1; }
    bool isSewn(int piece) const { return m_sewn[size_t(piece)] != 0; }

    // The pieces still to sew that the needle reaches from `from`, an end of a sewn piece
    // (or of `excluded`, which counts as sewn): into a piece whose end row lies beside it,
    // through pieces still to sew, and along a sewn piece's end row to another piece that
    // shares it (travel along a row lies in it). They are marked in `seen`; their count is
    // returned.
    qsizetype reachable(const End& from, int excluded, std::vector<char>& seen) const
    {
        seen.assign(m_pieces.size(), 0);
        m_queue.clear();
        auto open = [&](int p) { return !m_sewn[size_t(p)] && p != excluded; };
        auto add = [&](int p) {
            if (open(p) && !seen[size_t(p)]) {
                seen[size_t(p)] = 1;
                m_queue.push_back(p);
            }
        };
        auto visitEnd = [&](const End& end) {
            for (const End& touch : touches(end)) {
                if (open(touch.piece))
                    add(touch.piece);
                else
                    for (const End& across : touches(touch))
                        add(across.piece);
            }
        };
        visitEnd(from);
        for (size_t k = 0; k < m_queue.size(); ++k) {
            visitEnd({m_queue[k], 0});
            visitEnd({m_queue[k], 1});
        }
        return qsizetype(m_queue.size());
    }

    // Whether, with `piece` sewn to its end `finish`, every other piece still to sew is
    // reachable from there.
    bool leavesRestReachable(int piece, int finish, qsizetype remaining) const
    {
        return remaining <= 1 || reachable({piece, finish}, piece, m_scratch) == remaining - 1;
    }

    const std::vector<End>& touches(const End& end) const { return m_touches[size_t(end.piece)][size_t(end.end)]; }
private:
    std::vector<Piece> m_pieces;
    std::vector<std::array<std::vector<End>, 2>> m_touches;
    std::vector<char> m_sewn;
    mutable std::vector<int> m_queue; // buffers of the reachability search, kept between searches
    mutable std::vector<char> m_scratch;
};

} // namespace

QList<QList<Contour>> fillComponents(const QList<Contour>& contours)
{
    QList<Contour> usable;
    for (const Contour& c : contours)
        if (c.size() >= 3)
            usable.append(c);
    const QList<QList<qsizetype>> parents = GeometryTools::contourParents(usable);
    QList<QList<Contour>> components;
    for (qsizetype i = 0; i < usable.size(); ++i) {
        const qsizetype depth = parents[i].size();
        if (depth % 2 != 0)
            continue;
        QList<Contour> component{usable[i]};
        for (qsizetype j = 0; j < usable.size(); ++j)
            if (parents[j].size() == depth + 1 && parents[j].contains(i))
                component.append(usable[j]);
        components.append(component);
    }
    return components;
}

QList<ScanTrack> scanTracks(const QList<Contour>& contours, double angle, double spacing, bool splitBranches)
{
    if (!(spacing > 0.0) || !std::isfinite(spacing) || !std::isfinite(angle))
        return {};
    const ScanFrame frame(angle);
    std::vector<RotatedEdge> edges;
    qsizetype totalPoints = 0;
    for (const Contour& c : contours)
        totalPoints += c.size();
    edges.reserve(size_t(totalPoints));
    std::vector<Point2D> rotated;
    double minY = std::numeric_limits<double>::infinity();
    double maxY = -std::numeric_limits<double>::infinity();
    bool anyPoint = false;
    for (const Contour& c : contours) {
        const qsizetype n = c.size();
        rotated.clear();
        for (const Point2D& p : c) {
            const Point2D r = frame.into(p);
            rotated.push_back(r);
            minY = std::min(minY, r.y);
            maxY = std::max(maxY, r.y);
            anyPoint = true;
        }
        for (qsizetype j = 0; j < n; ++j) {
            const Point2D& p = rotated[size_t(j)];
            const Point2D& q = rotated[size_t((j + 1) % n)];
            if (p.y != q.y)
                edges.push_back(RotatedEdge{p.x, p.y, q.x, q.y});
        }
    }
    if (!anyPoint)
        return {};
    const double h = maxY - minY;
    if (!(h > minimumHeight))
        return {};
    const qsizetype rows = std::max<qsizetype>(1, qsizetype(pieceCount(h, spacing)));

    // Active-edge table: edges enter when the scan line reaches their lower end and leave
    // when it reaches their upper end, so each row visits only the edges it can cross.
    std::sort(edges.begin(), edges.end(), [](const RotatedEdge& a, const RotatedEdge& b) { return a.low() < b.low(); });
    size_t nextEdge = 0;
    std::vector<const RotatedEdge*> active;
    std::vector<double> crossings;

    QList<ScanTrack> tracks;
    std::vector<int> open; // track indices, in open-list order
    QList<ScanSpan> spans;
    struct Candidate {
        double overlap;
        int span;
        int openPosition;
    };
    std::vector<Candidate> candidates;
    std::vector<int> openByLeft;

    for (qsizetype r = 0; r < rows; ++r) {
        if (Cancellation::isCancelled())
            return {};
        const double y = minY + h * (double(r) + 0.5) / double(rows);
        while (nextEdge < edges.size() && edges[nextEdge].low() <= y)
            active.push_back(&edges[nextEdge++]);
        active.erase(std::remove_if(active.begin(), active.end(), [&](const RotatedEdge* e) { return e->high() <= y; }),
                     active.end());
        crossings.clear();
        for (const RotatedEdge* e : active)
            crossings.push_back(e->x0 + (y - e->y0) * (e->x1 - e->x0) / (e->y1 - e->y0));
        std::sort(crossings.begin(), crossings.end());
        spans.clear();
        for (size_t i = 0; i + 1 < crossings.size(); i += 2)
            if (crossings[i + 1] - crossings[i] >= minimumSpan)
                spans.append(ScanSpan{crossings[i], crossings[i + 1], y});

        // Overlapping pairs of (span, open track). The spans of one row are disjoint and
        // sorted, and so are the open tracks' last spans, so overlaps are found by a sweep;
        // sorting then restores the order of a full pairwise enumeration.
        candidates.clear();
        openByLeft.resize(open.size());
        for (size_t i = 0; i < open.size(); ++i)
            openByLeft[i] = int(i);
        std::sort(openByLeft.begin(), openByLeft.end(), [&](int a, int b) {
            return tracks[open[size_t(a)]].last().left < tracks[open[size_t(b)]].last().left;
        });
        size_t firstOpen = 0;
        for (int si = 0; si < int(spans.size()); ++si) {
            const ScanSpan& s = spans[si];
            while (firstOpen < openByLeft.size() && tracks[open[size_t(openByLeft[firstOpen])]].last().right <= s.left)
                ++firstOpen;
            for (size_t k = firstOpen; k < openByLeft.size(); ++k) {
                const ScanSpan& t = tracks[open[size_t(openByLeft[k])]].last();
                if (t.left >= s.right)
                    break;
                const double overlap = std::min(s.right, t.right) - std::max(s.left, t.left);
                if (overlap > 0.0)
                    candidates.push_back(Candidate{overlap, si, openByLeft[k]});
            }
        }
        if (splitBranches) {
            std::vector<int> perSpan(size_t(spans.size()), 0);
            std::vector<int> perTrack(open.size(), 0);
            for (const Candidate& c : candidates) {
                ++perSpan[size_t(c.span)];
                ++perTrack[size_t(c.openPosition)];
            }
            candidates.erase(std::remove_if(candidates.begin(), candidates.end(),
                                            [&](const Candidate& c) {
                                                return perSpan[size_t(c.span)] != 1
                                                    || perTrack[size_t(c.openPosition)] != 1;
                                            }),
                             candidates.end());
        }
        std::sort(candidates.begin(), candidates.end(), [](const Candidate& a, const Candidate& b) {
            if (a.overlap != b.overlap)
                return a.overlap > b.overlap;
            if (a.span != b.span)
                return a.span < b.span;
            return a.openPosition < b.openPosition;
        });
        std::vector<char> spanTaken(size_t(spans.size()), 0);
        std::vector<char> trackTaken(open.size(), 0);
        std::vector<int> nextOpen;
        for (const Candidate& c : candidates) {
            if (spanTaken[size_t(c.span)] || trackTaken[size_t(c.openPosition)])
                continue;
            spanTaken[size_t(c.span)] = 1;
            trackTaken[size_t(c.openPosition)] = 1;
            const int track = open[size_t(c.openPosition)];
            tracks[track].append(spans[c.span]);
            nextOpen.push_back(track);
        }
        for (int si = 0; si < int(spans.size()); ++si) {
            if (spanTaken[size_t(si)])
                continue;
            tracks.append(ScanTrack{spans[si]});
            nextOpen.push_back(int(tracks.size()) - 1);
        }
        open = std::move(nextOpen);
    }
    return tracks;
}

namespace {

// Sews the top rows of a fill piece by piece (see PieceOrder); travel between pieces stays
// off the rows already sewn or the builder trims and jumps.
void sewPieces(const QList<ScanTrack>& tracks, const QList<QList<Point2D>>& polylines,
               const std::vector<std::vector<qsizetype>>& rowStarts, const ScanFrame& frame, PathBuilder& builder)
{
    const RowSpans rows(tracks);
    SewnRows sewn(frame, rows, *builder.insideIndex());
    PieceOrder order(tracks, rows);
    const auto& pieces = order.pieces();
    QList<QList<Point2D>> parts;
    parts.reserve(qsizetype(pieces.size()));
    for (const PieceOrder::Piece& piece : pieces) {
        const auto& starts = rowStarts[size_t(piece.track)];
        const qsizetype from = starts[size_t(piece.first)];
        parts.append(polylines[piece.track].mid(from, starts[size_t(piece.last) + 1] - from));
    }
    // Reachability is weighed for up to this many pieces, and for each piece sewn among
    // this many nearest candidates; beyond, the order is nearest-end alone.
    constexpr qsizetype weighedPieces = 400;
    constexpr int weighedCandidates = 12;
    const bool weigh = qsizetype(pieces.size()) <= weighedPieces;

    builder.setTravelGuard([&sewn](const Point2D& a, const Point2D& b) { return sewn.clear(a, b); },
                           [&sewn](const QList<Point2D>& route) { return sewn.takeHop(route); });
    std::optional<PieceOrder::End> at; // the end of the piece the needle is on
    qsizetype remaining = 0;
    for (const QList<Point2D>& part : parts)
        remaining += part.size() >= 2 ? 1 : 0;
    for (int p = 0; p < int(parts.size()); ++p)
        if (parts[p].size() < 2)
            order.markSewn(p);
    PolylineEnds ends(parts);
    struct Candidate {
        int piece;
        bool reverse;
        double distance;
        int rank = 0; // 0: continues the rows just sewn, 1: any other
        int index = 0; // place in the list, so that equal candidates keep their order
    };
    std::vector<Candidate> candidates;
    std::vector<char> reach, continues;
    while (remaining > 0) {
        if (Cancellation::isCancelled())
            break;
        std::optional<Point2D> needle;
        if (!builder.points.isEmpty())
            needle = Point2D{builder.points.last().x, builder.points.last().y};
        auto distanceTo = [&](const Point2D& p) { return needle ? pointDistance(*needle, p) : 0.0; };
        Candidate pick{-1, false, 0};
        if (!weigh) {
            if (needle) {
                const auto nearest = ends.nearest(*needle);
                pick = Candidate{int(nearest->first), nearest->second, 0};
            } else {
                for (int p = 0; p < int(parts.size()) && pick.piece < 0; ++p)
                    if (!order.isSewn(p))
                        pick = Candidate{p, false, 0};
            }
        } else {
            // The pieces that continue the rows just sewn come first (those that start on
            // the row just finished, or beside it on the end row of a sewn piece, where
            // travel runs along the rows), then the nearest ends (without a needle, the
            // pieces in order, each forward first).
            candidates.clear();
            continues.assign(pieces.size(), 0);
            if (at)
                for (const PieceOrder::End& touch : order.touches(*at)) {
                    if (!order.isSewn(touch.piece))
                        continues[size_t(touch.piece)] = char(1 + touch.end);
                    else
                        for (const PieceOrder::End& across : order.touches(touch))
                            if (!order.isSewn(across.piece) && !continues[size_t(across.piece)])
                                continues[size_t(across.piece)] = char(1 + across.end);
                }
            for (int p = 0; p < int(parts.size()); ++p) {
                if (order.isSewn(p))
                    continue;
                candidates.push_back({p, false, distanceTo(parts[p].first())});
                candidates.push_back({p, true, distanceTo(parts[p].last())});
            }
            for (int k = 0; k < int(candidates.size()); ++k) {
                Candidate& c = candidates[size_t(k)];
                c.rank = continues[size_t(c.piece)] == (c.reverse ? 2 : 1) ? 0 : 1;
                c.index = k;
            }
            // Only the first few are weighed: they alone are put in order.
            const auto weighedEnd =
                candidates.begin() + std::min<std::ptrdiff_t>(weighedCandidates, std::ptrdiff_t(candidates.size()));
            std::partial_sort(candidates.begin(), weighedEnd, candidates.end(), [](const Candidate& a, const Candidate& b) {
                return std::tie(a.rank, a.distance, a.index) < std::tie(b.rank, b.distance, b.index);
            });
            reach.clear();
            if (at)
                order.reachable(*at, -1, reach);
            std::optional<Candidate> restOnly;
            for (int k = 0; k < int(candidates.size()) && k < weighedCandidates; ++k) {
                const Candidate& c = candidates[size_t(k)];
                if (!order.leavesRestReachable(c.piece, c.reverse ? 0 : 1, remaining))
                    continue;
                if (reach.empty() || reach[size_t(c.piece)]) {
                    pick = c;
                    break;
                }
                if (!restOnly)
                    restOnly = c;
            }
            if (pick.piece < 0)
                pick = restOnly ? *restOnly : candidates.front();
        }
        const QList<Point2D>& part = parts[pick.piece];
        QList<Point2D> sewnPart = pick.reverse ? QList<Point2D>(part.rbegin(), part.rend()) : part;
        if (needle)
            sewn.setEnds(*needle, sewnPart.first());
        builder.sew(sewnPart);
        const PieceOrder::Piece& piece = pieces[size_t(pick.piece)];
        for (int e = piece.first; e <= piece.last; ++e)
            sewn.mark(rows.id(piece.track, e));
        sewn.setNeedleSpan(rows.id(piece.track, pick.reverse ? piece.first : piece.last));
        order.markSewn(pick.piece);
        ends.remove(pick.piece);
        at = PieceOrder::End{pick.piece, pick.reverse ? 0 : 1};
        --remaining;
    }
    builder.setTravelGuard({});
}

} // namespace

void sewTracks(const QList<ScanTrack>& tracks, double angle, double spacing, bool satin, double inset,
               const StitchSettings& settings, PathBuilder& builder)
{
    const ScanFrame frame(angle);
    const bool tips = satin && inset == 0.0;
    QList<Point2D> bottomExtremes; // in the scan frame
    QList<Point2D> topExtremes;
    if (tips) {
        for (const Contour& c : builder.contours()) {
            const qsizetype n = c.size();
            for (qsizetype j = 0; j < n; ++j) {
                const Point2D p = frame.into(c[j]);
                const Point2D before = frame.into(c[(j + n - 1) % n]);
                const Point2D after = frame.into(c[(j + 1) % n]);
                if (p.y < before.y - edgeTolerance && p.y < after.y - edgeTolerance)
                    bottomExtremes.append(p);
                else if (p.y > before.y + edgeTolerance && p.y > after.y + edgeTolerance)
                    topExtremes.append(p);
            }
        }
    }
    double gridLength = settings.maxStitchLength;
    if (!std::isfinite(gridLength))
        gridLength = 3.0;
    gridLength = std::clamp(gridLength, 0.8, 7.0);
    const double L = gridLength;

    // Top rows of a fill joined by covered travel: the travel must not run across rows
    // already sewn, so the tracks are sewn piece by piece in an order that keeps a covered
    // way to the rest (see PieceOrder). An island too large for a router has no travel but
    // straight joins; it keeps the plain order.
    const bool guarded = builder.continuous && builder.router() && !builder.router()->isEmpty() && !satin && inset == 0.0
        && tracks.size() > 1;
    QList<QList<Point2D>> polylines;
    std::vector<std::vector<qsizetype>> rowStarts; // per track, where each span's points begin
    polylines.reserve(tracks.size());
    for (const ScanTrack& track : tracks) {
        if (Cancellation::isCancelled())
            return;
        QList<Point2D> q;
        if (guarded)
            rowStarts.emplace_back();
        auto fillRow = [&](qsizetype index) {
            const ScanSpan& span = track[index];
            const qsizetype row = satin ? index / 2 : index;
            const double w = span.right - span.left;
            const double m = std::min(pullInShare * w, inset);
            const double a = span.left + m;
            const double b = span.right - m;
            double phase = 0.0;
            switch (settings.fillPattern) {
            case StitchSettings::FillPattern::staggered:
                phase = L * double(row % 4) * 0.25;
                break;
            case StitchSettings::FillPattern::brick:
                phase = L * double(row % 2) * 0.5;
                break;
            case StitchSettings::FillPattern::aligned:
                break;
            }
            QList<double> grid;
            for (double k = std::ceil((a - phase) / L);; k += 1.0) {
                const double x = phase + k * L;
                if (!(x < b - gridEndMargin))
                    break;
                if (a + gridEndClearance < x && x < b - gridEndClearance)
                    grid.append(x);
            }
            if (row % 2 == 0) {
                q.append(frame.back(a, span.y));
                for (double x : grid)
                    q.append(frame.back(x, span.y));
                q.append(frame.back(b, span.y));
            } else {
                q.append(frame.back(b, span.y));
                for (qsizetype i = grid.size() - 1; i >= 0; --i)
                    q.append(frame.back(grid[i], span.y));
                q.append(frame.back(a, span.y));
            }
        };
        auto satinPoint = [&](const ScanSpan& span, bool leftEnd) {
            const double m = std::min(pullInShare * (span.right - span.left), inset);
            q.append(frame.back(leftEnd ? span.left + m : span.right - m, span.y));
        };
        const qsizetype count = track.size();
        qsizetype e = 0;
        while (e < count) {
            if (Cancellation::isCancelled())
                return;
            const ScanSpan& span = track[e];
            const double w = span.right - span.left;
            if (satin && w <= widestSatin) {
                satinPoint(span, e % 2 == 0);
                if (count == 1)
                    satinPoint(span, false);
                e += 1;
            } else if (satin && e % 2 == 1) {
                if (e == count - 1)
                    break;
                const ScanSpan& nextSpan = track[e + 1];
                if (nextSpan.right - nextSpan.left <= widestSatin)
                    satinPoint(nextSpan, true);
                else
                    fillRow(e + 1);
                e += 2;
            } else {
                if (guarded)
                    rowStarts.back().push_back(q.size());
                fillRow(e);
                e += 1;
            }
        }
        if (guarded)
            rowStarts.back().push_back(q.size());
        if (tips && !q.isEmpty()) {
            const double tolerance = spacing + edgeTolerance;
            auto nearestTip = [&](const QList<Point2D>& extremes, const ScanSpan& span, bool below,
                                  const Point2D& end) -> std::optional<Point2D> {
                std::optional<Point2D> best;
                double bestDistance = 0.0;
                for (const Point2D& x : extremes) {
                    const double gap = below ? span.y - x.y : x.y - span.y;
                    if (!(gap > 0.0 && gap <= tolerance))
                        continue;
                    const Point2D design = frame.back(x.x, x.y);
                    const double dist = EmbroideryEngine::planarLength(design.x - end.x, design.y - end.y);
                    if (dist > tolerance || (best && !(dist < bestDistance)))
                        continue;
                    if (!builder.insideIndex()->segmentInside(design, end))
                        continue;
                    best = design;
                    bestDistance = dist;
                }
                return best;
            };
            if (track.first().right - track.first().left <= widestSatin)
                if (auto tip = nearestTip(bottomExtremes, track.first(), true, q.first()))
                    q.prepend(*tip);
            if (track.last().right - track.last().left <= widestSatin)
                if (auto tip = nearestTip(topExtremes, track.last(), false, q.last()))
                    q.append(*tip);
        }
        polylines.append(std::move(q));
    }

    if (guarded) {
        sewPieces(tracks, polylines, rowStarts, frame, builder);
        return;
    }

    QList<bool> used(polylines.size(), false);
    PolylineEnds ends(polylines);
    qsizetype remaining = polylines.size();
    qsizetype firstUnused = 0;
    while (remaining > 0) {
        if (Cancellation::isCancelled())
            return;
        while (used[firstUnused])
            ++firstUnused;
        qsizetype pick = firstUnused;
        bool reverse = false;
        if (builder.continuous && !builder.points.isEmpty()) {
            const StitchPoint& last = builder.points.last();
            if (const auto nearest = ends.nearest(Point2D{last.x, last.y})) {
                pick = nearest->first;
                reverse = nearest->second;
            }
        }
        used[pick] = true;
        ends.remove(pick);
        --remaining;
        if (reverse) {
            QList<Point2D> reversed(polylines[pick].rbegin(), polylines[pick].rend());
            builder.sew(reversed);
        } else {
            builder.sew(polylines[pick]);
        }
    }
}

} // namespace EmbroideryEngine
