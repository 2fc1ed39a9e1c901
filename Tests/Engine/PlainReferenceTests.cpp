/*
 * Repeats row scanning, the sewing order of tracks and travel routing in slow, direct form and
 * compares the results with the engine's on random input. Coordinates are compared without
 * tolerance, so a reference must do its arithmetic in the same order as the engine, not merely use
 * an equivalent formula. Ties are part of the contract too: loop order, stable sorts and strict
 * comparisons decide which of two equal choices wins. The routing reference takes its graph from
 * the router under test, so it checks the search and not how the graph was built.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>
#include <numbers>
#include <random>

#include "Engine/EmbroideryEngine.h"
#include "Engine/FillTravelRouter.h"
#include "Fixtures.h"

using namespace EmbroideryEngine;
using namespace EngineFixtures;

// The fast paths of the fill rows (active-edge table, sweep over overlapping spans, grid of
// polyline ends) must give exactly what the plain quadratic procedures give.

namespace {

// Rotates the contours so that rows lie horizontal, cuts each row into spans and hangs each span
// on the track from the previous row that it overlaps most. The spans returned stay in the rotated
// frame.
QList<ScanTrack> plainScanTracks(const QList<Contour>& contours, double angle, double spacing, bool splitBranches)
{
    const double c = std::cos(angle), s = std::sin(angle);
    QList<Contour> rotated;
    double minY = INFINITY, maxY = -INFINITY;
    for (const Contour& k : contours) {
        Contour r;
        for (const Point2D& p : k) {
            // Turns the point by minus angle: at 90 degrees (3, 4) becomes (4, -3).
            r.append(Point2D{p.x * c + p.y * s, -p.x * s + p.y * c});
            minY = std::min(minY, r.last().y);
            maxY = std::max(maxY, r.last().y);
        }
        rotated.append(r);
    }
    const double h = maxY - minY;
    // Written as a negation so that empty input is caught as well: with no points h is minus
    // infinity, and a NaN height also ends here.
    if (!(h > 0.05))
        return {};
    // Rounding up keeps rows no further apart than spacing: height 10 at spacing 3 gives 4 rows,
    // 2.5 apart.
    const qsizetype rows = std::max<qsizetype>(1, qsizetype(std::ceil(h / spacing)));
    QList<ScanTrack> tracks;
    QList<int> open;
    for (qsizetype r = 0; r < rows; ++r) {
        // Rows run through the middle of their bands: height 10 in 5 rows gives offsets 1, 3, 5, 7
        // and 9, never the top or bottom edge itself.
        const double y = minY + h * (double(r) + 0.5) / double(rows);
        QList<double> crossings;
        for (const Contour& k : rotated)
            for (qsizetype j = 0; j < k.size(); ++j) {
                const Point2D& a = k[j];
                const Point2D& b = k[(j + 1) % k.size()];
                // The lower end of an edge counts and the upper does not. A vertex the outline
                // passes through is thus counted once, a local bottom twice and a local top not at
                // all, which keeps the number of crossings even. Horizontal edges never match, so
                // the division is never by zero.
                if ((a.y <= y && y < b.y) || (b.y <= y && y < a.y))
                    crossings.append(a.x + (y - a.y) * (b.x - a.x) / (b.y - a.y));
            }
        std::sort(crossings.begin(), crossings.end());
        QList<ScanSpan> spans;
        // Crossings pair up by the even-odd rule: 0, 4, 6, 10 gives spans 0 to 4 and 6 to 10, with
        // the hole between them. Pairs narrower than 0.08 are dropped.
        for (qsizetype i = 0; i + 1 < crossings.size(); i += 2)
            if (crossings[i + 1] - crossings[i] >= 0.08)
                spans.append(ScanSpan{crossings[i], crossings[i + 1], y});
        struct Candidate {
            double overlap;
            int span;
            int track;
        };
        QList<Candidate> candidates;
        for (int si = 0; si < spans.size(); ++si)
            for (int ti = 0; ti < open.size(); ++ti) {
                // An open track was extended or started in the row just before, so its last span
                // is the neighbour to compare with. Spans 0 to 4 and 3 to 9 overlap by 4 - 3 = 1;
                // merely touching gives 0 and does not link them.
                const ScanSpan& t = tracks[open[ti]].last();
                const double overlap = std::min(spans[si].right, t.right) - std::max(spans[si].left, t.left);
                if (overlap > 0)
                    candidates.append(Candidate{overlap, si, ti});
            }
        if (splitBranches) {
            // Keeps links that are one to one. If a track spanning 0 to 10 meets spans 0 to 4 and
            // 6 to 10, perTrack is 2 for both, so both links go and each span starts a track of
            // its own. The counts read the full candidate list, hence the separate kept list.
            QList<Candidate> kept;
            for (const Candidate& x : candidates) {
                int perSpan = 0, perTrack = 0;
                for (const Candidate& y2 : candidates) {
                    perSpan += y2.span == x.span;
                    perTrack += y2.track == x.track;
                }
                if (perSpan == 1 && perTrack == 1)
                    kept.append(x);
            }
            candidates = kept;
        }
        // Equal overlaps must stay in the order they were found, by span and then by track; an
        // unstable sort would leave the choice between them open.
        std::stable_sort(candidates.begin(), candidates.end(),
                         [](const Candidate& a, const Candidate& b) { return a.overlap > b.overlap; });
        QList<bool> spanTaken(spans.size(), false), trackTaken(open.size(), false);
        QList<int> next;
        for (const Candidate& x : candidates) {
            if (spanTaken[x.span] || trackTaken[x.track])
                continue;
            spanTaken[x.span] = trackTaken[x.track] = true;
            tracks[open[x.track]].append(spans[x.span]);
            // Tracks are listed in the order they were matched, widest overlap first, not from
            // left to right. That order feeds the tie-breaking of the next row.
            next.append(open[x.track]);
        }
        // Spans without a partner start new tracks. An open track that found no span is simply not
        // carried into next: it stays in the result but can no longer grow.
        for (int si = 0; si < spans.size(); ++si)
            if (!spanTaken[si]) {
                tracks.append(ScanTrack{spans[si]});
                next.append(int(tracks.size()) - 1);
            }
        open = next;
    }
    return tracks;
}

// The order of tracks counts as well as their spans, and no tolerance is allowed.
bool sameTracks(const QList<ScanTrack>& a, const QList<ScanTrack>& b)
{
    if (a.size() != b.size())
        return false;
    for (qsizetype i = 0; i < a.size(); ++i) {
        if (a[i].size() != b[i].size())
            return false;
        for (qsizetype k = 0; k < a[i].size(); ++k)
            if (a[i][k].left != b[i][k].left || a[i][k].right != b[i][k].right || a[i][k].y != b[i][k].y)
                return false;
    }
    return true;
}

// Random star-shaped blobs, some with a star-shaped hole, some overlapping each other.
QList<Contour> randomOutline(std::mt19937& rng)
{
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    QList<Contour> out;
    const int blobs = 1 + int(unit(rng) * 4);
    for (int b = 0; b < blobs; ++b) {
        const double cx = unit(rng) * 30, cy = unit(rng) * 30, radius = 3 + unit(rng) * 12;
        const int n = 5 + int(unit(rng) * 40);
        Contour c;
        for (int i = 0; i < n; ++i) {
            const double a = 2 * std::numbers::pi * i / n;
            // Angles rise steadily and the radius stays between 0.45 and 1 times the full one, so
            // a single star never crosses itself, although neighbouring blobs may cross each
            // other.
            const double r = radius * (0.45 + 0.55 * unit(rng));
            c.append(Point2D{cx + r * std::cos(a), cy + r * std::sin(a)});
        }
        out.append(c);
        if (unit(rng) < 0.5)
            out.append(regularPolygon(4 + int(unit(rng) * 8), radius * 0.3, cx, cy, unit(rng)));
    }
    return out;
}

} // namespace

TEST(PlainReference, ScanTracksMatchThePlainScan)
{
    // The seed is fixed, so the same build meets the same outlines again and the round number in a
    // failure message is enough to find the case.
    std::mt19937 rng(20261214);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    for (int round = 0; round < 200; ++round) {
        const QList<Contour> outline = randomOutline(rng);
        // Every fifth round leaves the outline unrotated, where sine is 0 and cosine 1 and
        // coordinates come through unchanged.
        const double angle = round % 5 == 0 ? 0.0 : unit(rng) * std::numbers::pi;
        const double spacing = 0.1 + unit(rng) * 1.5;
        for (bool split : {false, true})
            ASSERT_TRUE(sameTracks(scanTracks(outline, angle, spacing, split),
                                   plainScanTracks(outline, angle, spacing, split)))
                << "round " << round << " split " << split;
    }
    // Whole-millimetre outlines of height 10 scanned at spacing 2 put rows exactly through
    // vertices and along horizontal edges.
    std::uniform_int_distribution<int> step(0, 10);
    for (int round = 0; round < 200; ++round) {
        QList<Contour> outline;
        for (int k = 0; k < 1 + round % 3; ++k) {
            Contour c;
            const int n = 4 + step(rng);
            for (int i = 0; i < n; ++i) {
                const double a = 2 * std::numbers::pi * i / n;
                const double r = 2 + step(rng) * 0.3;
                // Rounding to whole numbers can make neighbouring points coincide, which adds
                // edges of no length to the cases covered.
                c.append(Point2D{std::round(20 + r * std::cos(a)), std::round(5 + 5 * std::sin(a))});
            }
            outline.append(c);
        }
        // This rectangle spans y from 0 to 10, and the polygons stay within that range, so the
        // height is exactly 10 and the rows fall on 1, 3, 5, 7 and 9. Without it a shorter polygon
        // would shift them off the vertices.
        outline.append(rect(0, 0, 10 + step(rng), 10));
        for (bool split : {false, true})
            ASSERT_TRUE(sameTracks(scanTracks(outline, 0, 2.0, split), plainScanTracks(outline, 0, 2.0, split)))
                << "grid round " << round << " split " << split;
    }
}

// Narrow spans get no needle grid, so each track's polyline is its row ends, alternating
// direction from row to row; the plain order takes the nearest remaining end each time.
TEST(PlainReference, ContinuousTrackOrderMatchesThePlainNearestEnd)
{
    std::mt19937 rng(7);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    // Tracks lie between 0 and 40.5 across and 0 and 42 along y, so moves from one to another stay
    // inside this square.
    const QList<Contour> everything{rect(-100, -100, 200, 200)};
    for (int round = 0; round < 40; ++round) {
        QList<ScanTrack> tracks;
        const int count = 1 + int(unit(rng) * 300);
        for (int t = 0; t < count; ++t) {
            ScanTrack track;
            // Coarse positions make equal distances (ties) common; every fourth round puts all
            // ends on one vertical line, a box of no width.
            const double x = round % 4 == 0 ? 0.0 : std::round(unit(rng) * 40), y = std::round(unit(rng) * 40);
            // An alternating polyline with two rows starts and finishes on the left, so both its
            // ends share x = 0. With a single row the last end would lie at 0.5.
            const int spans = round % 4 == 0 ? 2 : 1 + int(unit(rng) * 3);
            for (int k = 0; k < spans; ++k)
                track.append(ScanSpan{x, x + 0.5, y + k});
            tracks.append(track);
        }
        QList<QList<Point2D>> polylines;
        for (const ScanTrack& track : tracks) {
            QList<Point2D> q;
            for (qsizetype e = 0; e < track.size(); ++e) {
                const Point2D l{track[e].left, track[e].y}, r{track[e].right, track[e].y};
                // Rows at y = 3 and 4 with x = 0 give (0, 3), (0.5, 3), (0.5, 4), (0, 4).
                q << (e % 2 == 0 ? l : r) << (e % 2 == 0 ? r : l);
            }
            polylines.append(q);
        }
        // The needle may also wait far away, as after an island at the other end of a design.
        const Point2D start = round % 2 == 0 ? Point2D{1500, std::round(unit(rng) * 40)}
                                             : Point2D{std::round(unit(rng) * 40), std::round(unit(rng) * 40)};

        PathBuilder fast(everything, 0, 100, false);
        fast.continuous = true;
        fast.add(StitchCommand::jump, start);
        sewTracks(tracks, 0, 0.4, false, 0, StitchSettings{}, fast);

        // Set up exactly like the other builder, including the opening jump, so a difference in
        // the points comes from the order or direction in which tracks are sewn.
        PathBuilder plain(everything, 0, 100, false);
        plain.continuous = true;
        plain.add(StitchCommand::jump, start);
        QList<bool> used(polylines.size(), false);
        for (qsizetype left = polylines.size(); left > 0; --left) {
            // Read from the builder after each sew and not from the polyline, because the builder
            // may drop points. It is a copy, since sewing adds to the list it comes from.
            const Point2D needle{plain.points.last().x, plain.points.last().y};
            qsizetype pick = -1;
            bool reverse = false;
            double best = INFINITY;
            for (qsizetype i = 0; i < polylines.size(); ++i) {
                if (used[i])
                    continue;
                for (bool last : {false, true}) {
                    const Point2D& e = last ? polylines[i].last() : polylines[i].first();
                    const double d = planarLength(e.x - needle.x, e.y - needle.y);
                    // The strict comparison lets the first candidate win a tie: the lower index,
                    // and within one polyline its first end before its last.
                    if (d < best) {
                        best = d;
                        pick = i;
                        reverse = last;
                    }
                }
            }
            used[pick] = true;
            QList<Point2D> q = polylines[pick];
            if (reverse)
                std::reverse(q.begin(), q.end());
            plain.sew(q);
        }
        ASSERT_EQ(fast.points.size(), plain.points.size()) << "round " << round;
        for (qsizetype i = 0; i < fast.points.size(); ++i)
            ASSERT_TRUE(fast.points[i].x == plain.points[i].x && fast.points[i].y == plain.points[i].y
                        && fast.points[i].command == plain.points[i].command)
                << "round " << round << " command " << i;
    }
}

namespace {

// The router's query answered on a copied graph with every nearest-node and nearest-edge
// question asked of all nodes and edges, and every inside test by the plain function.
std::optional<QList<Point2D>> plainRoute(const FillTravelRouter& router, const Point2D& s, const Point2D& t)
{
    const QList<Contour>& coverage = router.contours();
    auto inside = [&](const Point2D& a, const Point2D& b) { return segmentInside(a, b, coverage); };
    auto dist = [](const Point2D& a, const Point2D& b) { return planarLength(b.x - a.x, b.y - a.y); };
    if (inside(s, t))
        return QList<Point2D>{s, t};
    if (router.nodes().isEmpty())
        return std::nullopt;
    // The query adds its own nodes and edges, so it works on copies and leaves the router's graph
    // as it was.
    QList<Point2D> nodes = router.nodes();
    std::vector<std::vector<FillTravelRouter::Edge>> edges = router.edges();
    // Counts the router's own nodes. Searching for neighbours below this number keeps the second
    // endpoint from linking to the first one or to its projection.
    const int base = int(nodes.size());
    auto connect = [&](int a, int b) {
        const double length = dist(nodes[a], nodes[b]);
        edges[size_t(a)].push_back({b, length});
        edges[size_t(b)].push_back({a, length});
    };
    // Adds p to the graph, joined to the nearest boundary point and to at most eight of its 40
    // nearest nodes, in each case if the straight line stays inside. Edges are searched in the
    // order they are added here, which matters when two paths are equally long.
    auto endpoint = [&](const Point2D& p) {
        const int node = int(nodes.size());
        nodes.append(p);
        edges.emplace_back();
        int best = -1;
        double bestDistance = INFINITY;
        Point2D bestPoint;
        for (int i = 0; i < router.boundaries().size(); ++i) {
            const Point2D& a = nodes[router.boundaries()[i].first];
            const Point2D& b = nodes[router.boundaries()[i].second];
            const double dx = b.x - a.x, dy = b.y - a.y, len2 = dx * dx + dy * dy;
            if (len2 == 0)
                continue;
            // Projects p on the edge and clamps to its ends: for an edge from (0, 0) to (10, 0)
            // and p = (12, 3), f is 1.2, cut to 1, so q is (10, 0).
            const double f = std::clamp(((p.x - a.x) * dx + (p.y - a.y) * dy) / len2, 0.0, 1.0);
            const Point2D q{a.x + dx * f, a.y + dy * f};
            if (dist(p, q) < bestDistance) {
                bestDistance = dist(p, q);
                best = i;
                bestPoint = q;
            }
        }
        if (best >= 0 && inside(p, bestPoint)) {
            const int projected = int(nodes.size());
            nodes.append(bestPoint);
            edges.emplace_back();
            connect(node, projected);
            connect(projected, router.boundaries()[best].first);
            connect(projected, router.boundaries()[best].second);
        }
        std::vector<int> order(static_cast<size_t>(base), 0);
        std::iota(order.begin(), order.end(), 0);
        std::stable_sort(order.begin(), order.end(),
                         [&](int a, int b) { return dist(p, nodes[a]) < dist(p, nodes[b]); });
        int links = 0;
        for (size_t i = 0; i < order.size() && i < 40 && links < 8; ++i)
            if (inside(p, nodes[order[i]])) {
                connect(node, order[i]);
                ++links;
            }
        return node;
    };
    const int a = endpoint(s);
    const int b = endpoint(t);
    // The longest detour allowed: 12 for points 1 apart, 36 for 10 apart, and capped at 60 or the
    // router's bound, whichever is larger. That maximum also keeps the upper limit above the
    // lower, as std::clamp requires.
    const double budget = std::clamp(3 * dist(s, t) + 6, 12.0, std::max(60.0, router.travelBound()));
    std::vector<double> d(size_t(nodes.size()), INFINITY);
    std::vector<int> previous(size_t(nodes.size()), -1);
    d[size_t(a)] = 0;
    FillTravelRouter::Heap heap;
    // Entries are ordered by length so far plus the straight distance to the target, which never
    // overstates what is left, so the search can stop once the target is taken from the heap.
    heap.push({dist(s, t), a});
    while (auto entry = heap.pop()) {
        const int u = entry->second;
        if (u == b)
            break;
        for (const FillTravelRouter::Edge& e : edges[size_t(u)]) {
            const double o = d[size_t(u)] + e.length;
            // A step is taken if it is strictly shorter than the known way and could still meet
            // the budget in a straight line from there. Of two equally long ways the first one
            // found stays.
            if (d[size_t(e.to)] > o && o + dist(nodes[e.to], t) <= budget) {
                d[size_t(e.to)] = o;
                previous[size_t(e.to)] = u;
                heap.push({o + dist(nodes[e.to], t), e.to});
            }
        }
    }
    if (!std::isfinite(d[size_t(b)]))
        return std::nullopt;
    QList<Point2D> path;
    for (int n = b; n != a; n = previous[size_t(n)]) {
        if (n < 0 || path.size() > nodes.size())
            return std::nullopt;
        path.prepend(nodes[n]);
    }
    path.prepend(s);
    path.last() = t;
    // Shortens the path by jumping from each kept point to the farthest later one in direct sight.
    // On points 0 to 4, if 4 is hidden from 0 but 3 is visible, 1 and 2 are dropped and the walk
    // goes on from 3. Without a shortcut it takes the next point, and the route fails if even that
    // line leaves the fill.
    QList<Point2D> result{s};
    int h = 0;
    const int last = int(path.size()) - 1;
    for (;;) {
        int k = -1;
        for (int c = last; c >= h + 2 && k < 0; --c)
            if (inside(path[h], path[c]))
                k = c;
        if (k < 0) {
            k = h + 1;
            if (!inside(path[h], path[k]))
                return std::nullopt;
        }
        if (dist(path[k], result.last()) > 0.00001)
            result.append(path[k]);
        if (k == last)
            return result;
        h = k;
    }
}

} // namespace

TEST(PlainReference, RoutesMatchThePlainRouter)
{
    std::mt19937 rng(99);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    int routed = 0;
    for (int round = 0; round < 30; ++round) {
        QList<Contour> island;
        const double radius = 8 + unit(rng) * 15;
        island.append(wobblyRing(40 + int(unit(rng) * 200), radius, 0, 0, 0.05 + unit(rng) * 0.2));
        const int holes = int(unit(rng) * 4);
        for (int k = 0; k < holes; ++k) {
            // The random shift is at most half a sector. With three holes the first lies between 0
            // and 60 degrees and the second between 120 and 180, so they stay apart.
            const double a = 2 * std::numbers::pi * (k + unit(rng) * 0.5) / std::max(holes, 1);
            island.append(regularPolygon(3 + int(unit(rng) * 6), radius * 0.15, radius * 0.5 * std::cos(a),
                                         radius * 0.5 * std::sin(a), unit(rng)));
        }
        const FillTravelRouter router(island);
        for (int q = 0; q < 30; ++q) {
            // Draws points from the square around the ring until one falls in the fill, so both
            // ends of a query start inside and outside any hole.
            auto pick = [&] {
                for (;;) {
                    const Point2D p{(unit(rng) * 2 - 1) * radius, (unit(rng) * 2 - 1) * radius};
                    if (pointInside(p, island))
                        return p;
                }
            };
            const Point2D from = pick(), to = pick();
            const auto fast = router.route(from, to);
            const auto plain = plainRoute(router, from, to);
            ASSERT_EQ(fast.has_value(), plain.has_value()) << "round " << round << " query " << q;
            if (fast) {
                ASSERT_EQ(*fast, *plain) << "round " << round << " query " << q;
                // A direct line has two points, so more than two means the route had to bend
                // around something.
                routed += fast->size() > 2;
            }
        }
    }
    EXPECT_GT(routed, 50); // the comparison covered real searches, not only straight segments
}
