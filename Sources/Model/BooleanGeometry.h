#pragma once
#include <QList>
#include <optional>

#include "Model/BezierContour.h"
#include "Platform/Geometry/GeometryPath.h"

// Turns the result of a path Boolean operation into Bézier contours fit to replace a
// design's geometry: drops negligible slivers, refuses doubtful topology and invalid
// coordinates (VantorError), and keeps a path holding exactly the surviving subpaths.
namespace BooleanGeometry {

struct Cleanup {
    QList<BezierContour> contours;      // kept contours, in path order
    qsizetype droppedCount = 0;         // contours dropped as slivers
    double droppedAreaMM2 = 0.0;        // sum of their absolute areas
    QList<qsizetype> keptIndices;       // position of each kept contour in the input, ascending
    std::optional<GeometryPath> path;   // absent for contour input and for empty input
};

struct Measure {
    double signedAreaMM2 = 0.0;      // exact enclosed area; positive counter-clockwise with y up
    double controlPerimeterMM = 0.0; // length of the control polygon
};

// Throws VantorError or CancellationError; nothing partial is returned.
Cleanup cleanNormalizedResult(const GeometryPath& path);
Cleanup cleanNormalizedContours(const QList<BezierContour>& contours);

Measure measure(const BezierContour& contour);

// One path per subpath, each starting with its move. Throws VantorError (topology) for a
// drawing element without an open subpath.
QList<GeometryPath> splitSubpaths(const GeometryPath& path);

} // namespace BooleanGeometry
