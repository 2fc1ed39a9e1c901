#pragma once
#include <QList>
#include <QString>
#include <functional>
#include <optional>

#include "Model/BezierContour.h"
#include "Model/Models.h"
#include "Platform/Geometry/GeometryPath.h"

// Pure functions on Bézier outlines: the curve budget check, flattening, exact bounds,
// drawing paths, mapping, conversion from paths and polygons, and node editing.
namespace BezierGeometry {

constexpr double standardTolerance = 0.02;  // mm
constexpr qsizetype standardMaxPoints = 100000;

// The first curve-budget message for the contours, or nothing when they are valid.
std::optional<QString> validationIssue(const QList<BezierContour>& contours);
// An absent list has no issue.
std::optional<QString> validationIssue(const std::optional<QList<BezierContour>>& contours);

// One closed polyline per contour. Throws GeometryError or CancellationError.
QList<Contour> flatten(const QList<BezierContour>& contours, double tolerance = standardTolerance,
                       qsizetype maxPoints = standardMaxPoints);

// Exact curve extent; the default bounds for no contours. Never fails.
Bounds2D bounds(const QList<BezierContour>& contours);

// Move, cubic per segment, close, for every contour of more than two nodes.
GeometryPath path(const QList<BezierContour>& contours);

QList<BezierContour> mapped(const QList<BezierContour>& contours, const std::function<Point2D(const Point2D&)>& transform);

double segmentDistance(const Point2D& p, const Point2D& a, const Point2D& b);

QList<BezierContour> fromPath(const GeometryPath& path);
QList<BezierContour> fromPolygons(const QList<Contour>& polygons);
bool split(BezierContour& contour, qsizetype segment, double t);
void moveAnchor(BezierNode& node, const Point2D& to);
void moveHandle(BezierNode& node, bool incoming, const Point2D& to);
void makeHandles(BezierContour& contour, qsizetype index);

} // namespace BezierGeometry
