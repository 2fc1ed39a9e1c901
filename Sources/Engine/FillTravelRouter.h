#pragma once
#include <QList>
#include <functional>
#include <optional>
#include <utility>
#include <vector>

#include "Engine/EmbroideryEngine.h"
#include "Model/Models.h"

// Covered travel inside a fill island: a visibility graph over the island's contours drawn
// 0.35 mm inside the fill, searched with A* under a length budget; found paths are
// straightened. The router never changes after it is built.
class FillTravelRouter {
public:
    struct Edge {
        int to = 0;
        double length = 0;
    };

    // A binary min-heap of (distance, node) entries ordered by distance alone.
    class Heap {
    public:
        void push(std::pair<double, int> entry);
        std::optional<std::pair<double, int>> pop();
        bool isEmpty() const { return m_items.empty(); }

    private:
        std::vector<std::pair<double, int>> m_items;
    };

    // Which legs travel may take besides staying inside the coverage; none means every
    // inside leg. The fill rows pass one that refuses legs across rows already sewn.
    using LegFilter = std::function<bool(const Point2D&, const Point2D&)>;

    static constexpr qsizetype maxPoints = 2500;
    static constexpr qsizetype maxContours = 150;

    // The island's contours and the area travel must stay in (the island itself when absent).
    FillTravelRouter(const QList<Contour>& contours, const std::optional<QList<Contour>>& coverage = std::nullopt);
    // The same with a ready inside index over the coverage.
    FillTravelRouter(const QList<Contour>& contours, EmbroideryEngine::InsideIndexPtr coverage);
    // The router of a fill island. An island over the point limit is routed on a copy of its
    // outline simplified under the limit, no point of it moved by more than `tolerance`, while
    // every leg is still held inside the real outline (the coverage); the router is empty only
    // when no such copy exists.
    static FillTravelRouter forIsland(const QList<Contour>& island, EmbroideryEngine::InsideIndexPtr coverage,
                                      double tolerance);
    // The contours with every point dropped that lies within `tolerance` of the simplified
    // outline (each contour keeps at least three points).
    static QList<Contour> simplified(const QList<Contour>& contours, double tolerance);

    // Travel from `from` to `to`, every leg inside the coverage, or none. The search is
    // bounded by 3·d + 6 mm for points d apart (at least 12 mm), and by 60 mm or, for a larger
    // island, by the longest its shortest route can be (travelBound), whichever is more: a
    // way round a hole wider than about 38 mm is longer than 60 mm, and trimming there would
    // cut one island into pieces.
    // With a filter, every leg of the route, its links to the graph and its straightening
    // also pass the filter. `acrossIsland` lifts the budget to travelBound: travel that joins
    // one piece of the island to the next may go the long way round, along the outline out of
    // an arm, where the only other way is a trim.
    std::optional<QList<Point2D>> route(const Point2D& from, const Point2D& to, const LegFilter& allowed = {},
                                        bool acrossIsland = false) const;
    // The longest a shortest route through the graph can be: every graph edge once, plus a
    // link from each endpoint across the graph's bounds.
    double travelBound() const { return m_travelBound; }

    const QList<Point2D>& nodes() const { return m_nodes; }
    const std::vector<std::vector<Edge>>& edges() const { return m_edges; }
    const QList<std::pair<int, int>>& boundaries() const { return m_boundaries; }
    const QList<Contour>& contours() const { return m_coverage->contours(); }
    bool isEmpty() const { return m_nodes.isEmpty(); }

private:
    void build(const QList<Contour>& contours);
    void buildGrid();
    // The router's nodes nearest to p, nearest first (index order on equal distances).
    std::vector<int> nearestNodes(const Point2D& p, int count) const;
    // The boundary pair nearest to p (the first on equal distances) and its nearest point.
    std::optional<std::pair<int, Point2D>> nearestBoundary(const Point2D& p) const;
    template <typename F> void forEachCellInRing(long long cx, long long cy, long long ring, F&& f) const;
    long long cellCoordinate(double v, double origin) const;
    long long firstRing(long long cx, long long cy) const;
    void connect(int a, int b);
    template <typename Usable>
    std::optional<QList<Point2D>> detour(const Point2D& from, const Point2D& to, double budget, const Usable& usable) const;
    bool inside(const Point2D& a, const Point2D& b) const { return m_coverage->segmentInside(a, b); }

    QList<Point2D> m_nodes;
    std::vector<std::vector<Edge>> m_edges;
    QList<std::pair<int, int>> m_boundaries;
    EmbroideryEngine::InsideIndexPtr m_coverage;
    double m_travelBound = 0;

    // A uniform grid over the nodes and boundary edges, so that an endpoint looks at the
    // nodes and edges near it instead of all of them.
    double m_gridX = 0, m_gridY = 0, m_cell = 1;
    long long m_cellsX = 0, m_cellsY = 0;
    std::vector<int> m_nodeCellStart, m_nodeCellItems;
    std::vector<int> m_boundaryCellStart, m_boundaryCellItems;
};
