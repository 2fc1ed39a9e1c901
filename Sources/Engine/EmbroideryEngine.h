#pragma once
#include <QList>
#include <cmath>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "Model/EmbroideryShape.h"
#include "Model/InsideTest.h"
#include "Model/Models.h"
#include "Model/StitchSettings.h"

class FillTravelRouter;

// Stitch generation: shapes in, needle commands out. Pure functions of their inputs;
// the long-running ones poll the cancellation of the task they run in.
namespace EmbroideryEngine {

constexpr double edgeTolerance = InsideTest::edgeTolerance; // mm

// Length of the vector (dx, dy); every distance of the engine is measured with it.
inline double planarLength(double dx, double dy) { return std::sqrt(dx * dx + dy * dy); }

// The distance between two points, measured with planarLength.
inline double pointDistance(const Point2D& a, const Point2D& b) { return planarLength(b.x - a.x, b.y - a.y); }

// The point the fraction `f` of the way from `a` to `b`.
inline Point2D lerp(const Point2D& a, const Point2D& b, double f) { return Point2D{a.x + (b.x - a.x) * f, a.y + (b.y - a.y) * f}; }

// ceil(length / piece): the number of pieces of at most `piece` that cover `length`. A
// length within rounding error of a whole number of pieces gives that number: a 3 mm
// stitch rotated to 45 degrees measures 3.0000000000000004 mm and is still one stitch.
inline double pieceCount(double length, double piece)
{
    const double ratio = length / piece;
    return std::ceil(ratio - std::fabs(ratio) * 1e-9);
}

// ---- Inside tests and contour offsets -------------------------------------------------

// The inside tests are shared with the contour nesting of the design model, so that both
// decide alike: the even-odd rule, edge distance and tolerance, the segment test and the
// edge index over fixed contours.
using InsideTest::distanceToSegment;
using InsideTest::InsideIndex;
using InsideTest::nearEdge;
using InsideTest::pointInside;
using InsideTest::segmentInside;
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
    void setInsideIndex(InsideIndexPtr index) { m_index = std::move(index); }
    std::int64_t color = 0;
    double maxLength = 3.0;
    bool tieInOut = true;
    QList<StitchPoint> points;
    bool continuous = false;
    // The router of continuous mode. With `wholeIsland`, the travel that joins one polyline to
    // the next may go as far round the island as its router reaches (a fill island is sewn in
    // one run); otherwise it is held to the router's usual budget.
    void setRouter(std::shared_ptr<const FillTravelRouter> router, bool wholeIsland = false)
    {
        m_router = std::move(router);
        m_wholeIsland = wholeIsland;
    }
    const FillTravelRouter* router() const { return m_router.get(); }
    // Which legs the travel that joins one polyline to the next may take (none: every leg
    // inside); the fill rows refuse legs across the rows they have sewn. Where no route keeps
    // to the guarded legs, a plain route is still taken when `acceptable` passes it (none:
    // never), before the builder trims and jumps.
    using TravelGuard = std::function<bool(const Point2D&, const Point2D&)>;
    using RouteCheck = std::function<bool(const QList<Point2D>&)>;
    void setTravelGuard(TravelGuard guard, RouteCheck acceptable = {})
    {
        m_travelGuard = std::move(guard);
        m_routeCheck = std::move(acceptable);
    }

    void add(StitchCommand command, const Point2D& p);
    void lock(const Point2D& toward);
    void finish();
    void sew(const QList<Point2D>& polyline);
    void walkRoute(const QList<Point2D>& route, const QList<Point2D>& following);
    void outline(const Contour& contour, double stitchLength);

private:
    bool inside(const Point2D& a, const Point2D& b) const { return m_index->segmentInside(a, b); }
    Point2D needle() const;
    std::optional<QList<Point2D>> routeTo(const Point2D& target, const TravelGuard& guard = {},
                                          bool acrossIsland = false) const;
    // The route to the next polyline (under the travel guard, if any); on a fill island it
    // may go as far round as the router reaches before the builder trims.
    std::optional<QList<Point2D>> guardedRouteTo(const Point2D& target) const;

    InsideIndexPtr m_index;
    std::shared_ptr<const FillTravelRouter> m_router;
    TravelGuard m_travelGuard;
    RouteCheck m_routeCheck;
    bool m_wholeIsland = false;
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

// The same plan as the pieces it is joined from, in order: each shape's commands in their
// thread block, the colour changes between blocks, and the end. A caller that keeps most of
// the plan it had compares the pieces with it and copies only what differs, instead of
// holding a joined copy of the whole plan as well.
struct PlanPieces {
    std::vector<QList<StitchPoint>> pieces; // none for the empty plan
    qsizetype size() const;
    // The plan as one list (it empties the pieces).
    QList<StitchPoint> joined();
};
PlanPieces generatePieces(const QList<EmbroideryShape>& shapes);

} // namespace EmbroideryEngine
