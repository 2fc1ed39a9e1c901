#pragma once
#include <QList>
#include <optional>

#include "Model/BezierContour.h"
#include "Model/EmbroideryShape.h"
#include "Model/Models.h"

// The geometry of the Bézier outline editor: loading an object as editable curves, finding
// the curve segment under a point, and reshaping the segment that follows an anchor.
namespace BezierEditorGeometry {

// Objects with more outline points than this do not open in the editor.
inline constexpr qsizetype maximumOutlinePoints = 20000;

// The placed contours to edit: the object's Bézier contours, or its polygons as corner
// anchors. Throws VantorError with the reason when the object cannot be edited as curves.
QList<BezierContour> initialContours(const EmbroideryShape& shape);

// The segment nearest to a searched point.
struct SegmentHit {
    qsizetype contour = 0;
    qsizetype segment = 0; // index of the node the segment starts at
    double t = 0.5;        // curve parameter of the nearest point, within [0.0001, 0.9999]
    double distance = 0.0; // millimetres
};

// The point of segment `segment` of `contour` at parameter t (de Casteljau).
Point2D pointOnSegment(const BezierContour& contour, qsizetype segment, double t);

// The nearest segment within `tolerance` mm of `point`; the first visited wins a tie.
// Nothing for a tolerance that is not positive and finite.
std::optional<SegmentHit> nearestSegment(const Point2D& point, const QList<BezierContour>& contours, double tolerance);

// Makes the segment from anchor `anchor` to the next one a straight line (both corner).
void straightenNext(BezierContour& contour, qsizetype anchor);
// Puts handles on that segment's chord at one and two thirds (both corner).
void makeNextCurve(BezierContour& contour, qsizetype anchor);

} // namespace BezierEditorGeometry
