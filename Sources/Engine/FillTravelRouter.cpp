#include "Engine/FillTravelRouter.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "Platform/Cancellation.h"

namespace {

constexpr double routingInset = 0.35;
constexpr double bridgeMargin = 0.000001;
constexpr int candidateNodes = 40;
constexpr int maxLinks = 8;
constexpr double repeatDistance = 0.00001;

double distance(const Point2D& a, const Point2D& b) { return std::hypot(b.x - a.x, b.y - a.y); }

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

void FillTravelRouter::connect(int a, int b)
{
    const double length = distance(m_nodes[a], m_nodes[b]);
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

    // Bridges from each hole's rightmost vertex to the nearest contour to its right.
    for (qsizetype ci = 1; ci < inset.size(); ++ci) {
        if (Cancellation::isCancelled())
            return;
        const Contour& hole = inset[ci];
        if (hole.isEmpty())
            continue;
        int best = 0;
        for (int j = 1; j < int(hole.size()); ++j)
            if (hole[j].x > hole[best].x)
                best = j;
        const Point2D v = hole[best];
        const int vNode = firstNode[ci] + best;

        double hitX = std::numeric_limits<double>::infinity();
        int hitA = -1, hitB = -1;
        for (qsizetype oi = 0; oi < inset.size(); ++oi) {
            if (oi == ci)
                continue;
            const Contour& other = inset[oi];
            const int n = int(other.size());
            for (int j = 0; j < n; ++j) {
                const Point2D& p = other[j];
                const Point2D& q = other[(j + 1) % n];
                if (!((p.y <= v.y && v.y < q.y) || (q.y <= v.y && v.y < p.y)))
                    continue;
                const double x = p.x + (v.y - p.y) * (q.x - p.x) / (q.y - p.y);
                if (x > v.x + bridgeMargin && x < hitX) {
                    hitX = x;
                    hitA = firstNode[oi] + j;
                    hitB = firstNode[oi] + (j + 1) % n;
                }
            }
        }
        if (hitA < 0)
            continue;
        const Point2D hit{hitX, v.y};
        if (!inside(v, hit))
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

std::optional<QList<Point2D>> FillTravelRouter::route(const Point2D& from, const Point2D& to) const
{
    if (inside(from, to))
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
        const double length = distance(position(a), position(b));
        auto append = [&](int from_, int to_) {
            if (from_ >= base)
                extraEdges[size_t(from_ - base)].push_back(Edge{to_, length});
            else
                graphExtras.push_back({from_, Edge{to_, length}});
        };
        append(a, b);
        append(b, a);
    };
    std::vector<int> order;
    auto endpoint = [&](const Point2D& p) {
        const int node = addNode(p);
        double bestDistance = std::numeric_limits<double>::infinity();
        Point2D bestPoint;
        std::pair<int, int> bestPair{-1, -1};
        for (const auto& [a, b] : m_boundaries) {
            const Point2D& pa = m_nodes[a];
            const Point2D& pb = m_nodes[b];
            const double dx = pb.x - pa.x, dy = pb.y - pa.y;
            const double len2 = dx * dx + dy * dy;
            if (len2 == 0.0)
                continue;
            const double t = std::clamp(((p.x - pa.x) * dx + (p.y - pa.y) * dy) / len2, 0.0, 1.0);
            const Point2D q{pa.x + dx * t, pa.y + dy * t};
            const double dq = distance(p, q);
            if (dq < bestDistance) {
                bestDistance = dq;
                bestPoint = q;
                bestPair = {a, b};
            }
        }
        if (bestPair.first >= 0 && inside(p, bestPoint)) {
            const int projected = addNode(bestPoint);
            link(node, projected);
            link(projected, bestPair.first);
            link(projected, bestPair.second);
        }
        order.resize(size_t(base));
        for (int i = 0; i < base; ++i)
            order[size_t(i)] = i;
        std::vector<double> dist(static_cast<size_t>(base));
        for (int i = 0; i < base; ++i)
            dist[size_t(i)] = distance(p, m_nodes[i]);
        const int considered = std::min(candidateNodes, base);
        std::partial_sort(order.begin(), order.begin() + considered, order.end(), [&](int a, int b) {
            return dist[size_t(a)] < dist[size_t(b)] || (dist[size_t(a)] == dist[size_t(b)] && a < b);
        });
        int links = 0;
        for (int k = 0; k < considered && links < maxLinks; ++k) {
            const int candidate = order[size_t(k)];
            if (inside(p, m_nodes[candidate])) {
                link(node, candidate);
                ++links;
            }
        }
        return node;
    };
    const int a = endpoint(from);
    const int b = endpoint(to);

    const int total = base + int(extraNodes.size());
    const double straight = distance(from, to);
    const double budget = std::clamp(3.0 * straight + 6.0, 12.0, 60.0);
    std::vector<double> dist(size_t(total), std::numeric_limits<double>::infinity());
    std::vector<int> previous(size_t(total), -1);
    dist[size_t(a)] = 0.0;
    Heap heap;
    heap.push({straight, a});
    auto relax = [&](int u, const Edge& e) {
        const double o = dist[size_t(u)] + e.length;
        const double remaining = distance(position(e.to), to);
        if (dist[size_t(e.to)] > o && o + remaining <= budget) {
            dist[size_t(e.to)] = o;
            previous[size_t(e.to)] = u;
            heap.push({o + remaining, e.to});
        }
    };
    while (auto entry = heap.pop()) {
        if (Cancellation::isCancelled())
            return std::nullopt;
        const int u = entry->second;
        if (u == b)
            break;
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
    if (!std::isfinite(dist[size_t(b)]))
        return std::nullopt;

    std::vector<int> chain{b};
    while (chain.back() != a) {
        const int p = previous[size_t(chain.back())];
        if (p < 0 || int(chain.size()) > total)
            return std::nullopt;
        chain.push_back(p);
    }
    std::reverse(chain.begin(), chain.end());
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
            if (inside(path[h], path[candidate])) {
                k = candidate;
                break;
            }
        if (k < 0) {
            k = h + 1;
            if (!inside(path[h], path[k]))
                return std::nullopt;
        }
        if (distance(path[k], result.last()) > repeatDistance)
            result.append(path[k]);
        if (k == last)
            return result;
        h = k;
    }
}
