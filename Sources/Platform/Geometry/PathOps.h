#pragma once
#include <QList>
#include <QPointF>

#include "Platform/Geometry/GeometryPath.h"

// Path Boolean operations, normalisation and stroking on Clipper. Coordinates are
// millimetres; Clipper works on integers, so every path is scaled by `unitsPerMM`
// (10 000 units per mm: 0.1 µm resolution, and the design's ±100 000 mm stay inside
// Clipper's fast 32-bit range of ±1 073 741 823 units; far beyond it Clipper switches
// to 128-bit arithmetic, and coordinates are clamped to ±1e9 mm before scaling).
//
// Paths are read like a drawing context reads them: elements before the first move are
// skipped, a drawing element after a close continues from the closed subpath's start,
// and points with a non-finite coordinate are dropped. Filling closes every subpath.
// A non-finite or non-positive tolerance means the standard 0.02 mm; tolerances below
// one integer unit (0.0001 mm) are raised to it.
//
// Results are polygon paths: each outline is a move, line elements and an explicit
// close (no repeated closing point); outlines do not cross or overlap, though two may
// touch at a vertex; every outer boundary is followed by its holes and each hole by the
// islands inside it. Outer boundaries have positive shoelace area
// (x right, y up), holes negative. `BezierGeometry::fromPath` and
// `BooleanGeometry::cleanNormalizedResult` accept them as they are.
//
// Every operation polls the current cancellation token while it flattens curves and
// between Clipper runs, and throws CancellationError with no partial result.
//
// Large inputs (more than 20 000 polygon vertices) are cut into vertical strips that
// are processed separately and joined again; the result covers the same region as one
// Clipper run, up to the rounding of intersection points to the integer grid.
namespace PathOps {

constexpr double unitsPerMM = 10000.0;
// Applies only to miter joins; strokes here always use round joins and caps.
constexpr double strokeMiterLimit = 2.0;

enum class FillRule { evenOdd, nonZero };

// Curves flattened to closed polygons (one per subpath, the closing point not repeated)
// within `tolerance` mm.
QList<QList<QPointF>> flatten(const GeometryPath& path, double tolerance);

// Simple outlines with holes covering what `path` covers under `rule`.
GeometryPath normalized(const GeometryPath& path, FillRule rule, double tolerance = 0.02);

// `normalized` of the path made of `polygons`, each added as a closed polygon, without
// building either path: the outlines of the result in path order, as point lists without
// the closing element.
QList<QList<QPointF>> normalizedPolygons(const QList<QList<QPointF>>& polygons, FillRule rule);

// Each operand is filled under its own rule, so overlapping parts of one operand merge
// (non-zero) instead of cancelling.
GeometryPath unite(const GeometryPath& a, FillRule ruleA, const GeometryPath& b, FillRule ruleB, double tolerance = 0.02);
GeometryPath intersect(const GeometryPath& a, FillRule ruleA, const GeometryPath& b, FillRule ruleB, double tolerance = 0.02);
GeometryPath subtract(const GeometryPath& a, FillRule ruleA, const GeometryPath& b, FillRule ruleB, double tolerance = 0.02);

// The area swept by a pen of `width` mm along the path, with round caps and joins.
// Open subpaths get round caps; closed ones are stroked all round. A width that is not
// finite and positive gives the empty path. Curves are flattened within `tolerance`;
// the round arcs stay within the tolerance and within 1% of the pen's radius.
GeometryPath stroked(const GeometryPath& path, double width, double tolerance = 0.02);

// Sum of the signed shoelace areas of the subpaths, each closed implicitly (so the
// outer-positive, hole-negative results above measure their covered area).
double area(const GeometryPath& path, double tolerance = 0.001);

// The anchor count of a path: every element except closes.
qsizetype nodeCount(const GeometryPath& path);

namespace detail {
enum class BooleanKind { unite, intersect, subtract };
// The operation with the plane cut into `strips` vertical strips (1: one Clipper run).
// Large inputs take this road on their own; exposed so tests can compare both roads.
GeometryPath booleanInStrips(BooleanKind kind, const GeometryPath& a, FillRule ruleA, const GeometryPath& b,
                             FillRule ruleB, qsizetype strips, double tolerance = 0.02);
} // namespace detail

} // namespace PathOps
