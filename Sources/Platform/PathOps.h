#pragma once
#include <QList>
#include <QPointF>

#include "Platform/GeometryPath.h"

// Path Boolean operations, normalisation and stroking on Clipper. Coordinates are
// millimetres; Clipper works on integers, so every path is scaled by `unitsPerMM`
// (10 000 units per mm keeps ±100 000 mm far inside Clipper's 62-bit range at 0.1 µm).
namespace PathOps {

constexpr double unitsPerMM = 10000.0;

enum class FillRule { evenOdd, nonZero };

// Curves flattened to closed polygons (one per subpath) within `tolerance` mm.
// Polls cancellation; throws CancellationError.
QList<QList<QPointF>> flatten(const GeometryPath& path, double tolerance);

// Simple outlines with holes covering what `path` covers under `rule`: outer
// boundaries and holes as closed polygon subpaths (line segments, explicit close).
GeometryPath normalized(const GeometryPath& path, FillRule rule, double tolerance = 0.02);

GeometryPath unite(const GeometryPath& a, FillRule ruleA, const GeometryPath& b, FillRule ruleB, double tolerance = 0.02);
GeometryPath intersect(const GeometryPath& a, FillRule ruleA, const GeometryPath& b, FillRule ruleB, double tolerance = 0.02);
GeometryPath subtract(const GeometryPath& a, FillRule ruleA, const GeometryPath& b, FillRule ruleB, double tolerance = 0.02);

// The area swept by a pen of `width` along the path, with round caps and joins
// (miterLimit applies only to miter joins, kept for callers that ask for them).
GeometryPath stroked(const GeometryPath& path, double width, double tolerance = 0.02);

// Signed area of the closed polygons of a path (even-odd independent: sums subpaths).
double area(const GeometryPath& path);

} // namespace PathOps
