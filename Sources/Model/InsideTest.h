#pragma once
#include <QList>
#include <vector>

#include "Model/Models.h"

// The inside tests of the whole system: the even-odd point rule, the edge tolerance and the
// segment test, plainly over all edges or through an index over fixed contours. The stitch
// engine and the contour nesting both decide with these, so they never disagree.
namespace InsideTest {

constexpr double edgeTolerance = 0.00001; // mm: touching an edge counts as inside

// Even-odd rule: a ray toward +x crosses the edges of all contours an odd number of times.
bool pointInside(const Point2D& p, const QList<Contour>& contours);
// Distance from p to the segment a–b (to a when the segment has no length).
double distanceToSegment(const Point2D& p, const Point2D& a, const Point2D& b);
// True when p lies within `tolerance` of some edge (closing edges included); edges of
// no length count as their point unless skipped.
bool nearEdge(const Point2D& p, const QList<Contour>& contours, double tolerance = edgeTolerance,
              bool skipZeroLength = false);
// Whether the straight segment a–b stays within the filled outline (touching allowed).
bool segmentInside(const Point2D& a, const Point2D& b, const QList<Contour>& contours);

// The same tests over fixed contours, answered from a grid over the edges so that a test
// costs the edges near the query instead of all edges. Results equal the plain functions.
// The grid holds at most a fixed number of entries per edge: outlines with tall edges (a
// sunburst's spokes) get coarser cells instead of listing every edge in hundreds of cells.
class InsideIndex {
public:
    explicit InsideIndex(QList<Contour> contours);
    const QList<Contour>& contours() const { return m_contours; }
    bool pointInside(const Point2D& p) const;
    bool nearEdge(const Point2D& p, double tolerance = edgeTolerance, bool skipZeroLength = false) const;
    bool segmentInside(const Point2D& a, const Point2D& b) const;
    qsizetype edgeCount() const { return qsizetype(m_edges.size()); }
    // Size of the grid: cells across and down and the edge entries stored in them
    // (0 when the contours are searched edge by edge).
    int gridColumns() const { return m_indexed ? m_nx : 0; }
    int gridRows() const { return m_indexed ? m_ny : 0; }
    qsizetype gridEntries() const { return qsizetype(m_cellEdges.size()); }

private:
    struct Edge {
        Point2D from;
        Point2D to;
    };
    void placeGrid(double cells, double width, double height);
    template <typename F> void forEachCellAlong(const Point2D& a, const Point2D& b, double pad, F&& f) const;
    bool insideOrNear(const Point2D& p) const;

    QList<Contour> m_contours;
    std::vector<Edge> m_edges;
    bool m_indexed = false;
    double m_minX = 0, m_minY = 0, m_cellW = 1, m_cellH = 1;
    int m_nx = 1, m_ny = 1;
    std::vector<int> m_cellStart; // CSR: edges of cell c are m_cellEdges[m_cellStart[c] .. m_cellStart[c + 1])
    std::vector<int> m_cellEdges;
    double m_maxY = 0, m_bandH = 1;
    int m_bands = 1;
    std::vector<int> m_bandStart; // edges whose y-range meets band r
    std::vector<int> m_bandEdges;
};

} // namespace InsideTest
