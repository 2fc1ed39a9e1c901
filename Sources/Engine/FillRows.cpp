#include <algorithm>
#include <cmath>
#include <limits>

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

    QList<QList<Point2D>> polylines;
    polylines.reserve(tracks.size());
    for (const ScanTrack& track : tracks) {
        if (Cancellation::isCancelled())
            return;
        QList<Point2D> q;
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
                fillRow(e);
                e += 1;
            }
        }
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
