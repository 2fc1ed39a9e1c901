// The silhouette of a stitch-only design (an imported DST), rebuilt as one editable fill
// object so that AI edits can work on it.
#include "AIEditing.h"

#include <cmath>

#include "AIModel/SewnSegments.h"
#include "Model/BezierGeometry.h"
#include "Model/VantorError.h"
#include "Platform/Core/Cancellation.h"
#include "Platform/Geometry/PathOps.h"

namespace VantorAIEditing {

namespace {

// Thread width: fill rows closer than this merge into one solid area.
constexpr double threadWidthMM = 0.45;

} // namespace

QList<EmbroideryShape> outlines(const QList<StitchPoint>& stitches)
{
    if (stitches.size() > 50000)
        throw VantorError(QStringLiteral(
            "This stitch file is too large for AI outline reconstruction. Use its source project or a smaller design."));

    // Consecutive segments are kept as one open polyline: stroked with round joins and caps
    // it covers exactly the union of its segments' round-capped strokes, at a fraction of
    // the stroking work for dense fills.
    GeometryPath segments;
    bool open = false;
    Point2D end;
    SewnSegments::walk(
        stitches,
        [](qsizetype index, const StitchPoint& p) {
            if (index % 1024 == 0)
                Cancellation::checkCancelled();
            if (!std::isfinite(p.x) || !std::isfinite(p.y) || std::fabs(p.x) > 10000.0 || std::fabs(p.y) > 10000.0)
                throw VantorError(QStringLiteral("The stitch file contains invalid coordinates."));
        },
        [&](const Point2D& from, const Point2D& to) {
            if (!open || !(from == end))
                segments.moveTo(QPointF(from.x, from.y));
            segments.lineTo(QPointF(to.x, to.y));
            open = true;
            end = to;
        });

    const GeometryPath area =
        PathOps::normalized(PathOps::stroked(segments, threadWidthMM), PathOps::FillRule::nonZero);
    const QList<BezierContour> contours = BezierGeometry::fromPath(area);
    qsizetype nodes = 0;
    for (const BezierContour& contour : contours)
        nodes += contour.nodes.size();
    if (contours.isEmpty() || nodes >= 50001)
        throw VantorError(QStringLiteral("The stitched silhouette is too complex. Use the original image or editable "
                                         "project for pattern fills."));

    // Every other field keeps the shape's defaults: the silhouette is a plain grey fill.
    EmbroideryShape shape;
    shape.name = QStringLiteral("Reconstructed DST silhouette");
    shape.bezierContours = contours;
    shape.colorHex = QStringLiteral("#A8A8A8");
    return {shape};
}

} // namespace VantorAIEditing
