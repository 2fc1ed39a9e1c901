#include "Engine/FillTravelRouter.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <tuple>

#include "Platform/Core/Cancellation.h"

namespace {

using EmbroideryEngine::pointDistance;

constexpr double routingInset = 0.35;
constexpr double bridgeMargin = 0.000001;
constexpr int candidateNodes = 40;
constexpr int maxLinks = 8;
constexpr double repeatDistance = 0.00001;

} // namespace

void FillTravelRouter::Heap::push(std::pair<double, int> entry)
{
    m_items.push_back(entry);
    size_t i = m_items.size() - 1;
    while (i > 0) {
        const size_t parent = (i - 1) / 2;
        if (!(m_items[parent].first > m_items[i].first))
            break;
        std::swap(m_items[parent], m_items[i]);
        i = parent;
    }
}

std::optional<std::pair<double, int>> FillTravelRouter::Heap::pop()
{
    if (m_items.empty())
        return std::nullopt;
    const std::pair<double, int> root = m_items.front();
    m_items.front() = m_items.back();
    m_items.pop_back();
    size_t i = 0;
    const size_t n = m_items.size();
    for (;;) {
        const size_t left = 2 * i + 1;
        const size_t right = left + 1;
        if (left >= n)
            break;
        size_t child = left;
        if (right < n && m_items[right].first < m_items[left].first)
            child = right;
        if (!(m_items[i].first > m_items[child].first))
            break;
        std::swap(m_items[i], m_items[child]);
        i = child;
    }
    return root;
}

FillTravelRouter::FillTravelRouter(const QList<Contour>& contours, const std::optional<QList<Contour>>& coverage)
    : m_coverage(std::make_shared<EmbroideryEngine::InsideIndex>(coverage ? *coverage : contours))
{
    build(contours);
}

FillTravelRouter::FillTravelRouter(const QList<Contour>& contours, EmbroideryEngine::InsideIndexPtr coverage)
    : m_coverage(std::move(coverage))
{
    build(contours);
}

FillTravelRouter FillTravelRouter::forIsland(const QList<Contour>& island, EmbroideryEngine::InsideIndexPtr coverage,
                                             double tolerance)
{
    auto total = [](const QList<Contour>& contours) {
        qsizetype n = 0;
        for (const Contour& c : contours)
            n += c.size();
        return n;
    };
    if (total(island) <= maxPoints || island.size() > maxContours || !(tolerance > 0.0))
        return FillTravelRouter(island, std::move(coverage));
    // The finest copy under the limit: a traced outline's points lie far closer together
    // than its shape needs, so a small fraction of a row's spacing usually suffices.
    for (double t = std::min(0.01, tolerance);; t = std::min(2.0 * t, tolerance)) {
        const QList<Contour> copy = simplified(island, t);
        if (total(copy) <= maxPoints || t >= tolerance)
            return FillTravelRouter(copy, std::move(coverage));
    }
}

QList<Contour> FillTravelRouter::simplified(const QList<Contour>& contours, double tolerance)
{
    QList<Contour> result;
    result.reserve(contours.size());
    std::vector<char> keep;
    std::vector<std::pair<int, int>> stack;
    for (const Contour& c : contours) {
        const int n = int(c.size());
        if (n <= 3) {
            result.append(c);
            continue;
        }
        // Split the closed contour at its first point and the point farthest from it, then
        // keep, in each half, the point farthest from its chord while it lies beyond the
        // tolerance.
        int far = 1;
        for (int i = 2; i < n; ++i)
            if (pointDistance(c[0], c[i]) > pointDistance(c[0], c[far]))
                far = i;
        keep.assign(size_t(n), 0);
        keep[0] = keep[size_t(far)] = 1;
        stack.clear();
        stack.push_back({0, far});
        stack.push_back({far, n});
        while (!stack.empty()) {
            const auto [from, to] = stack.back();
            stack.pop_back();
            const Point2D& a = c[from];
            const Point2D& b = c[to % n];
            int worst = -1;
            double worstDistance = tolerance;
            for (int i = from + 1; i < to; ++i) {
                const double d = EmbroideryEngine::distanceToSegment(c[i], a, b);
                if (d > worstDistance) {
                    worstDistance = d;
                    worst = i;
                }
            }
            if (worst < 0)
                continue;
            keep[size_t(worst)] = 1;
            stack.push_back({from, worst});
            stack.push_back({worst, to});
        }
        Contour kept;
        for (int i = 0; i < n; ++i)
            if (keep[size_t(i)])
                kept.append(c[i]);
        if (kept.size() < 3) {
            // A sliver within the tolerance: its first point, the farthest and the point
            // farthest from the line through them.
            int third = -1;
            double thirdDistance = -1.0;
            for (int i = 1; i < n; ++i)
                if (i != far) {
                    const double d = EmbroideryEngine::distanceToSegment(c[i], c[0], c[far]);
                    if (d > thirdDistance) {
                        thirdDistance = d;
                        third = i;
                    }
                }
            kept = third < far ? Contour{c[0], c[third], c[far]} : Contour{c[0], c[far], c[third]};
        }
        result.append(std::move(kept));
    }
    return result;
}

void FillTravelRouter::connect(int a, int b)
{
    const double length = pointDistance(m_nodes[a], m_nodes[b]);
    m_edges[size_t(a)].push_back(Edge{b, length});
    m_edges[size_t(b)].push_back(Edge{a, length});
}

void FillTravelRouter::build(const QList<Contour>& contours)
{
    qsizetype total = 0;
    for (const Contour& c : contours)
        total += c.size();
    if (total > maxPoints || contours.size() > maxContours)
        return;
    const QList<Contour> inset = EmbroideryEngine::offsetContours(contours, routingInset);

    QList<int> firstNode;
    for (const Contour& c : inset) {
        firstNode.append(int(m_nodes.size()));
        m_nodes.append(c);
    }
    m_edges.resize(size_t(m_nodes.size()));

    for (qsizetype ci = 0; ci < inset.size(); ++ci) {
        const Contour& c = inset[ci];
        const int n = int(c.size());
        if (n <= 2)
            continue;
        for (int j = 0; j < n; ++j) {
            const int a = firstNode[ci] + j;
            const int b = firstNode[ci] + (j + 1) % n;
            if (inside(m_nodes[a], m_nodes[b])) {
                connect(a, b);
                m_boundaries.append({a, b});
            }
        }
    }

    // Bridges from each hole to the contours around it: from its rightmost vertex to the
    // nearest contour to its right, then likewise leftward, upward and downward. One
    // bridge would leave travel round a wide hole only one way across to the outline,
    // often half the hole's circumference away; four keep every side of it within reach.
    struct Direction {
        double ux, uy; // along the ray
        bool horizontal;
    };
    const Direction directions[] = {{1, 0, true}, {-1, 0, true}, {0, 1, false}, {0, -1, false}};
    for (qsizetype ci = 1; ci < inset.size(); ++ci) {
        if (Cancellation::isCancelled())
            break;
        const Contour& hole = inset[ci];
        if (hole.isEmpty())
            continue;
        for (const Direction& d : directions) {
            const auto along = [&d](const Point2D& p) { return p.x * d.ux + p.y * d.uy; };
            const auto across = [&d](const Point2D& p) { return d.horizontal ? p.y : p.x; };
            int best = 0;
            for (int j = 1; j < int(hole.size()); ++j)
                if (along(hole[j]) > along(hole[best]))
                    best = j;
            const Point2D v = hole[best];
            const int vNode = firstNode[ci] + best;

            double hitDistance = std::numeric_limits<double>::infinity();
            Point2D hit;
            int hitA = -1, hitB = -1;
            for (qsizetype oi = 0; oi < inset.size(); ++oi) {
                if (oi == ci)
                    continue;
                const Contour& other = inset[oi];
                const int n = int(other.size());
                for (int j = 0; j < n; ++j) {
                    const Point2D& p = other[j];
                    const Point2D& q = other[(j + 1) % n];
                    const double wp = across(p), wq = across(q), wv = across(v);
                    if (!((wp <= wv && wv < wq) || (wq <= wv && wv < wp)))
                        continue;
                    const double t = (wv - wp) / (wq - wp);
                    const Point2D crossing = d.horizontal ? Point2D{p.x + t * (q.x - p.x), v.y}
                                                          : Point2D{v.x, p.y + t * (q.y - p.y)};
                    const double ahead = along(crossing) - along(v);
                    if (ahead > bridgeMargin && ahead < hitDistance) {
                        hitDistance = ahead;
                        hit = crossing;
                        hitA = firstNode[oi] + j;
                        hitB = firstNode[oi] + (j + 1) % n;
                    }
                }
            }
            if (hitA < 0 || !inside(v, hit))
                continue;
            const int hitNode = int(m_nodes.size());
            m_nodes.append(hit);
            m_edges.emplace_back();
            if (inside(hit, m_nodes[hitA]))
                connect(hitNode, hitA);
            if (inside(hit, m_nodes[hitB]))
                connect(hitNode, hitB);
            connect(vNode, hitNode);
        }
    }
    if (!m_nodes.isEmpty()) {
        double edgeLength = 0;
        for (const std::vector<Edge>& adjacent : m_edges)
            for (const Edge& e : adjacent)
                edgeLength += e.length;
        const Bounds2D box = Bounds2D::enclosing(m_nodes);
        // Each edge is stored in both directions.
        m_travelBound = edgeLength / 2.0 + 2.0 * std::hypot(box.width(), box.height());
    }
    buildGrid();
}

long long FillTravelRouter::cellCoordinate(double v, double origin) const
{
    return static_cast<long long>(std::floor((v - origin) / m_cell));
}

void FillTravelRouter::buildGrid()
{
    if (m_nodes.isEmpty())
        return;
    const Bounds2D box = Bounds2D::enclosing(m_nodes);
    const double width = std::max(box.width(), 1e-6);
    const double height = std::max(box.height(), 1e-6);
    m_cell = std::max(std::sqrt(width * height / std::max(1.0, double(m_nodes.size()) / 2.0)), 1e-6);
    m_gridX = box.minX;
    m_gridY = box.minY;
    m_cellsX = std::min<long long>(cellCoordinate(box.maxX, m_gridX) + 1, 4096);
    m_cellsY = std::min<long long>(cellCoordinate(box.maxY, m_gridY) + 1, 4096);
    m_cell = std::max(m_cell, std::max(width / double(m_cellsX), height / double(m_cellsY)) * (1.0 + 1e-12));
    auto clampX = [&](long long c) { return std::clamp<long long>(c, 0, m_cellsX - 1); };
    auto clampY = [&](long long c) { return std::clamp<long long>(c, 0, m_cellsY - 1); };
    const size_t cells = size_t(m_cellsX * m_cellsY);

    auto fill = [&](int items, auto&& cellRange, std::vector<int>& start, std::vector<int>& list) {
        std::vector<int> counts(cells + 1, 0);
        for (int i = 0; i < items; ++i)
            cellRange(i, [&](size_t c) { ++counts[c]; });
        start.assign(cells + 1, 0);
        for (size_t c = 0; c < cells; ++c)
            start[c + 1] = start[c] + counts[c];
        list.assign(size_t(start.back()), 0);
        std::vector<int> next(start.begin(), start.end() - 1);
        for (int i = 0; i < items; ++i)
            cellRange(i, [&](size_t c) { list[size_t(next[c]++)] = i; });
    };
    fill(int(m_nodes.size()),
         [&](int i, auto&& f) {
             const Point2D& p = m_nodes[i];
             f(size_t(clampY(cellCoordinate(p.y, m_gridY)) * m_cellsX + clampX(cellCoordinate(p.x, m_gridX))));
         },
         m_nodeCellStart, m_nodeCellItems);
    fill(int(m_boundaries.size()),
         [&](int i, auto&& f) {
             const Point2D& a = m_nodes[m_boundaries[i].first];
             const Point2D& b = m_nodes[m_boundaries[i].second];
             const long long x0 = clampX(cellCoordinate(std::min(a.x, b.x), m_gridX));
             const long long x1 = clampX(cellCoordinate(std::max(a.x, b.x), m_gridX));
             const long long y0 = clampY(cellCoordinate(std::min(a.y, b.y), m_gridY));
             const long long y1 = clampY(cellCoordinate(std::max(a.y, b.y), m_gridY));
             for (long long y = y0; y <= y1; ++y)
                 for (long long x = x0; x <= x1; ++x)
                     f(size_t(y * m_cellsX + x));
         },
         m_boundaryCellStart, m_boundaryCellItems);
}

template <typename F> void FillTravelRouter::forEachCellInRing(long long cx, long long cy, long long ring, F&& f) const
{
    // Only the ring's cells on the grid are visited, so a query far outside costs no more
    // than one inside.
    auto row = [&](long long y, long long x0, long long x1) {
        if (y < 0 || y >= m_cellsY)
            return;
        for (long long x = std::max(x0, 0LL); x <= std::min(x1, m_cellsX - 1); ++x)
            f(size_t(y * m_cellsX + x));
    };
    auto column = [&](long long x, long long y0, long long y1) {
        if (x < 0 || x >= m_cellsX)
            return;
        for (long long y = std::max(y0, 0LL); y <= std::min(y1, m_cellsY - 1); ++y)
            f(size_t(y * m_cellsX + x));
    };
    if (ring == 0) {
        row(cy, cx, cx);
        return;
    }
    row(cy - ring, cx - ring, cx + ring);
    row(cy + ring, cx - ring, cx + ring);
    column(cx - ring, cy - ring + 1, cy + ring - 1);
    column(cx + ring, cy - ring + 1, cy + ring - 1);
}

// The first ring that holds a cell of the grid; nearer rings are empty.
long long FillTravelRouter::firstRing(long long cx, long long cy) const
{
    return std::max({0LL, -cx, cx - (m_cellsX - 1), -cy, cy - (m_cellsY - 1)});
}

// Rings of cells are searched outward; a node in ring r + 1 or beyond lies more than
// r cells from p, so the search stops once the wanted nodes are all nearer than that.
std::vector<int> FillTravelRouter::nearestNodes(const Point2D& p, int count) const
{
    std::vector<std::pair<double, int>> found;
    const long long cx = cellCoordinate(p.x, m_gridX);
    const long long cy = cellCoordinate(p.y, m_gridY);
    const long long lastRing =
        std::max({std::abs(cx), std::abs(cx - (m_cellsX - 1)), std::abs(cy), std::abs(cy - (m_cellsY - 1))});
    auto byDistance = [](const std::pair<double, int>& a, const std::pair<double, int>& b) {
        return a.first < b.first || (a.first == b.first && a.second < b.second);
    };
    for (long long ring = firstRing(cx, cy); ring <= lastRing; ++ring) {
        forEachCellInRing(cx, cy, ring, [&](size_t c) {
            for (int k = m_nodeCellStart[c]; k < m_nodeCellStart[c + 1]; ++k) {
                const int node = m_nodeCellItems[size_t(k)];
                found.push_back({pointDistance(p, m_nodes[node]), node});
            }
        });
        if (int(found.size()) >= count) {
            std::nth_element(found.begin(), found.begin() + (count - 1), found.end(), byDistance);
            if (found[size_t(count - 1)].first < double(ring) * m_cell - 1e-9)
                break;
        }
    }
    // Only the nearest `count` are put in order (the order is total: distance, then index).
    const auto end = found.begin() + std::min<std::ptrdiff_t>(count, std::ptrdiff_t(found.size()));
    std::partial_sort(found.begin(), end, found.end(), byDistance);
    std::vector<int> nodes;
    nodes.reserve(size_t(end - found.begin()));
    for (auto it = found.begin(); it != end; ++it)
        nodes.push_back(it->second);
    return nodes;
}

std::optional<std::pair<int, Point2D>> FillTravelRouter::nearestBoundary(const Point2D& p) const
{
    if (m_boundaries.isEmpty())
        return std::nullopt;
    std::vector<char> seen(size_t(m_boundaries.size()), 0);
    double bestDistance = std::numeric_limits<double>::infinity();
    int best = -1;
    Point2D bestPoint;
    const long long cx = cellCoordinate(p.x, m_gridX);
    const long long cy = cellCoordinate(p.y, m_gridY);
    const long long lastRing =
        std::max({std::abs(cx), std::abs(cx - (m_cellsX - 1)), std::abs(cy), std::abs(cy - (m_cellsY - 1))});
    for (long long ring = firstRing(cx, cy); ring <= lastRing; ++ring) {
        forEachCellInRing(cx, cy, ring, [&](size_t c) {
            for (int k = m_boundaryCellStart[c]; k < m_boundaryCellStart[c + 1]; ++k) {
                const int i = m_boundaryCellItems[size_t(k)];
                if (seen[size_t(i)])
                    continue;
                seen[size_t(i)] = 1;
                const Point2D& pa = m_nodes[m_boundaries[i].first];
                const Point2D& pb = m_nodes[m_boundaries[i].second];
                const double dx = pb.x - pa.x, dy = pb.y - pa.y;
                const double len2 = dx * dx + dy * dy;
                if (len2 == 0.0)
                    continue;
                const double t = std::clamp(((p.x - pa.x) * dx + (p.y - pa.y) * dy) / len2, 0.0, 1.0);
                const Point2D q{pa.x + dx * t, pa.y + dy * t};
                const double d = pointDistance(p, q);
                if (d < bestDistance || (d == bestDistance && i < best)) {
                    bestDistance = d;
                    best = i;
                    bestPoint = q;
                }
            }
        });
        if (best >= 0 && bestDistance < double(ring) * m_cell - 1e-9)
            break;
    }
    if (best < 0)
        return std::nullopt;
    return std::make_pair(best, bestPoint);
}

std::optional<QList<Point2D>> FillTravelRouter::route(const Point2D& from, const Point2D& to, const LegFilter& allowed,
                                                      bool acrossIsland) const
{
    // The filter first: it is cheaper than the inside test.
    const auto usable = [&](const Point2D& a, const Point2D& b) { return (!allowed || allowed(a, b)) && inside(a, b); };
    if (usable(from, to))
        return QList<Point2D>{from, to};
    if (m_nodes.isEmpty() || Cancellation::isCancelled())
        return std::nullopt;

    // The query's own nodes and links live beside the shared graph, which stays unchanged;
    // links added to graph nodes come after their own edges, as in a copied graph.
    const int base = int(m_nodes.size());
    QList<Point2D> extraNodes;
    std::vector<std::vector<Edge>> extraEdges;     // adjacency of the query's nodes
    std::vector<std::pair<int, Edge>> graphExtras; // links added to graph nodes, in order
    auto position = [&](int i) -> const Point2D& { return i < base ? m_nodes[i] : extraNodes[i - base]; };
    auto addNode = [&](const Point2D& p) {
        extraNodes.append(p);
        extraEdges.emplace_back();
        return base + int(extraNodes.size()) - 1;
    };
    auto link = [&](int a, int b) {
        const double length = pointDistance(position(a), position(b));
        auto append = [&](int from_, int to_) {
            if (from_ >= base)
                extraEdges[size_t(from_ - base)].push_back(Edge{to_, length});
            else
                graphExtras.push_back({from_, Edge{to_, length}});
        };
        append(a, b);
        append(b, a);
    };
    auto endpoint = [&](const Point2D& p) {
        const int node = addNode(p);
        if (const auto nearest = nearestBoundary(p); nearest && usable(p, nearest->second)) {
            const int projected = addNode(nearest->second);
            const auto& [ea, eb] = m_boundaries[nearest->first];
            link(node, projected);
            if (!allowed || allowed(nearest->second, m_nodes[ea]))
                link(projected, ea);
            if (!allowed || allowed(nearest->second, m_nodes[eb]))
                link(projected, eb);
        }
        int links = 0;
        for (int candidate : nearestNodes(p, candidateNodes)) {
            if (links >= maxLinks)
                break;
            if (usable(p, m_nodes[candidate])) {
                link(node, candidate);
                ++links;
            }
        }
        return node;
    };
    const int a = endpoint(from);
    const int b = endpoint(to);

    const int total = base + int(extraNodes.size());
    const double straight = pointDistance(from, to);
    const double budget = acrossIsland ? std::max(m_travelBound, 12.0)
                                       : std::clamp(3.0 * straight + 6.0, 12.0, std::max(60.0, m_travelBound));
    struct Search {
        std::vector<double> dist;
        std::vector<int> previous;
    };
    // A* from `start` toward `goal` (at `target`); whether the goal was reached. With a
    // filter, where the graph's own edges give out (its contours shut off by rows sewn along
    // them), the goal is also reached by one straight usable leg from a node the search did
    // reach: along the outline to where the rows still to come begin, then across them.
    auto search = [&](int start, int goal, const Point2D& target, Search& found) {
        found.dist.assign(size_t(total), std::numeric_limits<double>::infinity());
        found.previous.assign(size_t(total), -1);
        std::vector<double> remainingTo(size_t(total), -1.0);
        auto& dist = found.dist;
        auto& previous = found.previous;
        dist[size_t(start)] = 0.0;
        Heap heap;
        heap.push({straight, start});
        auto relax = [&](int u, const Edge& e) {
            const double o = dist[size_t(u)] + e.length;
            double& remaining = remainingTo[size_t(e.to)];
            if (remaining < 0.0)
                remaining = pointDistance(position(e.to), target);
            if (dist[size_t(e.to)] > o && o + remaining <= budget && (!allowed || allowed(position(u), position(e.to)))) {
                dist[size_t(e.to)] = o;
                previous[size_t(e.to)] = u;
                heap.push({o + remaining, e.to});
            }
        };
        while (auto entry = heap.pop()) {
            if (Cancellation::isCancelled())
                return false;
            const int u = entry->second;
            if (u == goal)
                return true;
            if (u < base) {
                for (const Edge& e : m_edges[size_t(u)])
                    relax(u, e);
                for (const auto& [owner, e] : graphExtras)
                    if (owner == u)
                        relax(u, e);
            } else {
                for (const Edge& e : extraEdges[size_t(u - base)])
                    relax(u, e);
            }
        }
        return false;
    };
    // The reached nodes nearest to `target` by way of the search, at most `count`, within
    // the budget: (length, node).
    auto nearestReached = [&](const Search& found, int start, const Point2D& target, size_t count) {
        std::vector<std::pair<double, int>> reached;
        for (int n = 0; n < total; ++n)
            if (n != start && std::isfinite(found.dist[size_t(n)])) {
                const double length = found.dist[size_t(n)] + pointDistance(position(n), target);
                if (length <= budget)
                    reached.push_back({length, n});
            }
        count = std::min(count, reached.size());
        std::partial_sort(reached.begin(), reached.begin() + std::ptrdiff_t(count), reached.end());
        reached.resize(count);
        return reached;
    };
    // The node path from `start` to `goal` as the search left it (from the goal back), or none.
    auto chainBack = [&](const Search& found, int start, int goal) -> std::optional<std::vector<int>> {
        std::vector<int> chain{goal};
        while (chain.back() != start) {
            const int p = found.previous[size_t(chain.back())];
            if (p < 0 || int(chain.size()) > total)
                return std::nullopt;
            chain.push_back(p);
        }
        return chain;
    };
    std::optional<std::vector<int>> found;
    Search forward;
    if (search(a, b, to, forward)) {
        found = chainBack(forward, a, b);
        if (found)
            std::reverse(found->begin(), found->end());
    } else if (allowed && !Cancellation::isCancelled()) {
        // Where the graph's own edges give out (its contours shut off by rows sewn along
        // them), the two ends are joined across the open fill: by the searches from both
        // ends (along the outline to where the rows still to come begin), then one straight
        // usable leg across those rows between what each reached. The joins are tried
        // shortest first, and only the most promising of them.
        constexpr size_t single = 256; // nodes tried for one straight leg to the other end
        constexpr size_t perSide = 64;  // nodes of each side paired for a leg between them
        constexpr size_t tried = 256;
        Search backward;
        search(b, a, from, backward);
        struct Join {
            double length;
            int u, v; // u reached from a, v from b
        };
        std::vector<Join> joins;
        const std::vector<std::pair<double, int>> ends = nearestReached(forward, a, to, single);
        const std::vector<std::pair<double, int>> starts = nearestReached(backward, b, from, single);
        // One leg into the target first, or out of the needle, then a leg between the two.
        for (const auto& [length, u] : ends)
            joins.push_back({length, u, b});
        for (const auto& [length, v] : starts)
            joins.push_back({length, a, v});
        std::stable_sort(joins.begin(), joins.end(), [](const Join& x, const Join& y) { return x.length < y.length; });
        const size_t singles = joins.size();
        for (size_t i = 0; i < std::min(perSide, ends.size()); ++i)
            for (size_t j = 0; j < std::min(perSide, starts.size()); ++j) {
                const int u = ends[i].second, v = starts[j].second;
                const double length = forward.dist[size_t(u)] + pointDistance(position(u), position(v)) + backward.dist[size_t(v)];
                if (length <= budget)
                    joins.push_back({length, u, v});
            }
        const size_t count = std::min(singles + tried, joins.size());
        std::partial_sort(joins.begin() + std::ptrdiff_t(singles), joins.begin() + std::ptrdiff_t(count), joins.end(),
                          [](const Join& x, const Join& y) {
                              return std::tie(x.length, x.u, x.v) < std::tie(y.length, y.u, y.v);
                          });
        for (size_t k = 0; k < count && !found; ++k) {
            if (Cancellation::isCancelled())
                return std::nullopt;
            const Join& j = joins[k];
            if (!usable(position(j.u), position(j.v)))
                continue;
            std::optional<std::vector<int>> head = j.u == a ? std::vector<int>{a} : chainBack(forward, a, j.u);
            std::optional<std::vector<int>> tail = j.v == b ? std::vector<int>{b} : chainBack(backward, b, j.v);
            if (!head || !tail)
                continue;
            std::reverse(head->begin(), head->end());
            head->insert(head->end(), tail->begin(), tail->end());
            found = std::move(head);
        }
    }
    if (!found)
        return allowed ? detour(from, to, budget, usable) : std::nullopt;
    const std::vector<int>& chain = *found;
    QList<Point2D> path;
    path.reserve(qsizetype(chain.size()));
    for (int node : chain)
        path.append(position(node));
    path.first() = from;
    path.last() = to;

    QList<Point2D> result{from};
    const int last = int(path.size()) - 1;
    int h = 0;
    for (;;) {
        int k = -1;
        for (int candidate = last; candidate >= h + 2; --candidate)
            if (usable(path[h], path[candidate])) {
                k = candidate;
                break;
            }
        if (k < 0) {
            k = h + 1;
            if (!usable(path[h], path[k]))
                return std::nullopt;
        }
        if (pointDistance(path[k], result.last()) > repeatDistance)
            result.append(path[k]);
        if (k == last)
            return result;
        h = k;
    }
}

// With a leg filter the graph's own edges may all be refused where the filter shuts off
// the contours (rows sewn along them), though a way across the open fill exists: the
// shortest way through one node of the graph, within the budget.
template <typename Usable>
std::optional<QList<Point2D>> FillTravelRouter::detour(const Point2D& from, const Point2D& to, double budget,
                                                       const Usable& usable) const
{
    constexpr size_t tried = 64;
    std::vector<std::pair<double, int>> byLength;
    for (int i = 0; i < int(m_nodes.size()); ++i) {
        const double length = pointDistance(from, m_nodes[i]) + pointDistance(m_nodes[i], to);
        if (length <= budget)
            byLength.push_back({length, i});
    }
    const size_t count = std::min(tried, byLength.size());
    std::partial_sort(byLength.begin(), byLength.begin() + std::ptrdiff_t(count), byLength.end());
    for (size_t k = 0; k < count; ++k) {
        if (Cancellation::isCancelled())
            return std::nullopt;
        const Point2D& via = m_nodes[byLength[k].second];
        if (usable(from, via) && usable(via, to))
            return QList<Point2D>{from, via, to};
    }
    return std::nullopt;
}
