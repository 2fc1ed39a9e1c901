#pragma once
#include <QList>
#include <memory>
#include <optional>
#include <vector>

#include "Model/EmbroideryShape.h"
#include "Model/Models.h"
#include "Model/StitchSettings.h"

class FillTravelRouter;

// Stitch generation: shapes in, needle commands out. Pure functions of their inputs;
// the long-running ones poll the cancellation of the task they run in.
namespace EmbroideryEngine {

constexpr double edgeTolerance = 0.00001; // mm

// ---- Inside tests and contour offsets -------------------------------------------------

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
class InsideIndex {
public:
    explicit InsideIndex(QList<Contour> contours);
    const QList<Contour>& contours() const { return m_contours; }
    bool pointInside(const Point2D& p) const;
    bool nearEdge(const Point2D& p, double tolerance = edgeTolerance, bool skipZeroLength = false) const;
    bool segmentInside(const Point2D& a, const Point2D& b) const;
    qsizetype edgeCount() const { return qsizetype(m_edges.size()); }

private:
    struct Edge {
        Point2D from;
        Point2D to;
    };
    template <typename F> void forEachCellAlong(const Point2D& a, const Point2D& b, double pad, F&& f) const;
    void collectEdges(const Point2D& a, const Point2D& b, double pad, std::vector<int>& out) const;
    bool insideOrNear(const Point2D& p) const;

    QList<Contour> m_contours;
    std::vector<Edge> m_edges;
    bool m_indexed = false;
    double m_minX = 0, m_minY = 0, m_cellW = 1, m_cellH = 1;
    int m_nx = 1, m_ny = 1;
    std::vector<int> m_cellStart; // CSR: edges of cell c are m_cellEdges[m_cellStart[c] .. m_cellStart[c + 1])
    std::vector<int> m_cellEdges;
    std::vector<int> m_bandStart; // edges whose y-range meets row band r
    std::vector<int> m_bandEdges;
};
using InsideIndexPtr = std::shared_ptr<const InsideIndex>;

// The placed, cleaned outline of a shape. Throws the shape's placement errors.
QList<Contour> transformedContours(const EmbroideryShape& shape);
// Every contour moved toward the fill (positive) or away from it (negative).
QList<Contour> offsetContours(const QList<Contour>& contours, double towardFill);

// ---- Path builder ----------------------------------------------------------------------

// Collects the needle commands of one shape: splits long stitches, drops tiny moves,
// ties in and off, trims and jumps, and in continuous mode travels inside the fill.
class PathBuilder {
public:
    PathBuilder(QList<Contour> contours, std::int64_t color, double maxLength, bool tieInOut);
    PathBuilder(InsideIndexPtr index, std::int64_t color, double maxLength, bool tieInOut);
    ~PathBuilder();
    PathBuilder(PathBuilder&&) noexcept;
    PathBuilder& operator=(PathBuilder&&) noexcept;

    const QList<Contour>& contours() const { return m_index->contours(); }
    const InsideIndexPtr& insideIndex() const { return m_index; }
    std::int64_t color = 0;
    double maxLength = 3.0;
    bool tieInOut = true;
    QList<StitchPoint> points;
    bool continuous = false;
    void setRouter(std::shared_ptr<const FillTravelRouter> router) { m_router = std::move(router); }
    const FillTravelRouter* router() const { return m_router.get(); }

    void add(StitchCommand command, const Point2D& p);
    void lock(const Point2D& toward);
    void finish();
    void sew(const QList<Point2D>& polyline);
    void walkRoute(const QList<Point2D>& route, const QList<Point2D>& following);
    void outline(const Contour& contour, double stitchLength);

private:
    bool inside(const Point2D& a, const Point2D& b) const { return m_index->segmentInside(a, b); }
    Point2D needle() const;
    std::optional<QList<Point2D>> routeTo(const Point2D& target) const;

    InsideIndexPtr m_index;
    std::shared_ptr<const FillTravelRouter> m_router;
};

// ---- Fill rows -------------------------------------------------------------------------

// One piece of one scan line inside the fill, in the rotated scan frame.
struct ScanSpan {
    double left = 0;
    double right = 0;
    double y = 0;
};
using ScanTrack = QList<ScanSpan>;

QList<Contour> normalizedFillContours(const QList<Contour>& contours);
// Islands: each an outer contour followed by the holes directly inside it.
QList<QList<Contour>> fillComponents(const QList<Contour>& contours);
QList<ScanTrack> scanTracks(const QList<Contour>& contours, double angle, double spacing, bool splitBranches);
void sewTracks(const QList<ScanTrack>& tracks, double angle, double spacing, bool satin, double inset,
               const StitchSettings& settings, PathBuilder& builder);

// ---- Contour satin and satin angle -----------------------------------------------------

std::optional<QList<Point2D>> contourSatinPath(const QList<Contour>& contours, double spacing, double inset);
double adaptiveSatinAngle(const QList<Contour>& contours, double preferred);
double railArea(const Contour& contour);

// ---- Driver ----------------------------------------------------------------------------

// The stitch plan of the shapes; the empty plan when cancelled or when a shape fails.
QList<StitchPoint> generate(const QList<EmbroideryShape>& shapes);

} // namespace EmbroideryEngine
