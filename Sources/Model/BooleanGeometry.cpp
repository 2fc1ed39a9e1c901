/*
 * Converts a path to contours, weeds out those with next to no area, and throws when the outcome
 * is doubtful. The path is taken apart twice, into subpaths and into contours, and position k must
 * mean the same piece in both lists. That lets the indices of the kept contours select the
 * subpaths from which the path is rebuilt.
 */
#include "BooleanGeometry.h"

#include <cmath>

#include "Model/BezierGeometry.h"
#include "Model/VantorError.h"
#include "Platform/Core/Cancellation.h"

namespace BooleanGeometry {

namespace {

constexpr qsizetype maxContours = 10000;
constexpr qsizetype maxNodes = 200000;
constexpr double coordinateLimit = 100000.0;
// The first two limits decide whether one contour is a sliver; the next two cap what a whole call
// may drop.
constexpr double sliverArea = 1e-6;
constexpr double sliverWidth = 1e-5;
constexpr qsizetype maxDropped = 4096;
constexpr double maxDroppedArea = 1e-4;

VantorError topologyError()
{
    return VantorError(QStringLiteral(
        "This pattern has uncertain Boolean topology. Use its original outline before changing the pattern."));
}

VantorError invalidGeometryError()
{
    return VantorError(QStringLiteral("The pattern Boolean result contains invalid geometry. No edits were applied."));
}

bool coordinateOK(double v) { return std::isfinite(v) && std::fabs(v) <= coordinateLimit; }
bool pointOK(const Point2D& p) { return coordinateOK(p.x) && coordinateOK(p.y); }

// ∫ x·y′ − y·x′ dt over one cubic in power basis: Σ a_i·b_j·(j − i)/(i + j), i + j ≥ 1.
double segmentIntegral(const Point2D& p0, const Point2D& p1, const Point2D& p2, const Point2D& p3)
{
    // The arrays hold the coefficients of 1, t, t² and t³ for x and y. Evenly spaced controls from
    // (1,0) to (0,1) give 1, twice the area of the triangle this line forms with the origin.
    const double a[4] = {p0.x, 3.0 * (p1.x - p0.x), 3.0 * (p2.x - 2.0 * p1.x + p0.x), p3.x - p0.x + 3.0 * (p1.x - p2.x)};
    const double b[4] = {p0.y, 3.0 * (p1.y - p0.y), 3.0 * (p2.y - 2.0 * p1.y + p0.y), p3.y - p0.y + 3.0 * (p1.y - p2.y)};
    double sum = 0.0;
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            if (i + j >= 1 && i != j)
                sum += a[i] * b[j] * double(j - i) / double(i + j);
    return sum;
}

} // namespace

Measure measure(const BezierContour& contour)
{
    const QList<BezierNode>& nodes = contour.nodes;
    const qsizetype n = nodes.size();
    if (n == 0)
        return {};
    // The area of a closed contour does not depend on the origin. Measuring from its own first
    // anchor keeps the products small, so a tiny contour far from zero does not lose its area to
    // rounding.
    const Point2D o = nodes[0].anchor;
    auto rel = [&o](const Point2D& p) { return Point2D{p.x - o.x, p.y - o.y}; };
    double integral = 0.0, perimeter = 0.0;
    for (qsizetype i = 0; i < n; ++i) {
        const BezierNode& s = nodes[i];
        const BezierNode& e = nodes[(i + 1) % n];
        const Point2D p0 = rel(s.anchor), p1 = rel(s.outgoing), p2 = rel(e.incoming), p3 = rel(e.anchor);
        perimeter += std::hypot(p1.x - p0.x, p1.y - p0.y) + std::hypot(p2.x - p1.x, p2.y - p1.y)
            + std::hypot(p3.x - p2.x, p3.y - p2.y);
        integral += segmentIntegral(p0, p1, p2, p3);
    }
    return {integral * 0.5, perimeter};
}

Cleanup cleanNormalizedContours(const QList<BezierContour>& contours)
{
    if (contours.size() > maxContours)
        throw topologyError();
    Cleanup result;
    if (contours.isEmpty())
        return result;
    qsizetype total = 0;
    for (const BezierContour& c : contours)
        total += c.nodes.size();
    if (total > maxNodes)
        throw topologyError();

    for (qsizetype k = 0; k < contours.size(); ++k) {
        Cancellation::checkCancelled();
        const BezierContour& contour = contours[k];
        // Coordinates are checked before measuring, so the measure works on finite, bounded
        // numbers.
        for (const BezierNode& node : contour.nodes)
            if (!pointOK(node.anchor) || !pointOK(node.incoming) || !pointOK(node.outgoing))
                throw invalidGeometryError();
        const Measure m = measure(contour);
        if (!std::isfinite(m.signedAreaMM2) || !std::isfinite(m.controlPerimeterMM))
            throw invalidGeometryError();
        const double a = std::fabs(m.signedAreaMM2);
        const double perimeter = m.controlPerimeterMM;
        // Twice the area over the perimeter approximates the width of a thin strip, and both tests
        // must hold. A strip of 0.1 by 0.000005 has area 5e-7 and width about 5e-6, so it is
        // dropped; a square of side 0.0005 has less area but width 2.5e-4 and is kept. The
        // perimeter test comes first to avoid dividing by zero.
        const bool sliver = a <= sliverArea && (perimeter <= 0.0 || 2.0 * a / perimeter <= sliverWidth);
        if (sliver) {
            // Harmless drops can add up to a real loss, so the 4097th sliver, or a dropped total
            // above 1e-4, refuses the whole result.
            if (++result.droppedCount > maxDropped)
                throw topologyError();
            result.droppedAreaMM2 += a;
            if (result.droppedAreaMM2 > maxDroppedArea)
                throw topologyError();
            continue;
        }
        result.contours.append(contour);
        result.keptIndices.append(k);
    }
    return result;
}

QList<GeometryPath> splitSubpaths(const GeometryPath& path)
{
    QList<GeometryPath> subpaths;
    GeometryPath current;
    bool open = false;
    bool malformed = false;
    auto finish = [&] {
        // A subpath counts even if it holds only its move. BezierGeometry::fromPath also makes a
        // contour from such a move, which keeps the two lists aligned.
        if (open)
            subpaths.append(current);
        current = GeometryPath();
        open = false;
    };
    for (const GeometryPath::Element& e : path.elements()) {
        switch (e.type) {
        case GeometryPath::ElementType::moveTo:
            finish();
            current.moveTo(e.points[0]);
            open = true;
            break;
        case GeometryPath::ElementType::lineTo:
            if (open)
                current.lineTo(e.points[0]);
            else
                malformed = true;
            break;
        case GeometryPath::ElementType::quadTo:
            if (open)
                current.quadTo(e.points[0], e.points[1]);
            else
                malformed = true;
            break;
        case GeometryPath::ElementType::cubicTo:
            if (open)
                current.cubicTo(e.points[0], e.points[1], e.points[2]);
            else
                malformed = true;
            break;
        case GeometryPath::ElementType::close:
            if (open) {
                current.closeSubpath();
                // Closing ends the subpath, so a drawing element that follows needs a new move or
                // the path is malformed.
                finish();
            } else {
                malformed = true;
            }
            break;
        }
    }
    finish();
    if (malformed)
        throw topologyError();
    return subpaths;
}

Cleanup cleanNormalizedResult(const GeometryPath& path)
{
    if (path.isEmpty())
        return Cleanup{};
    const QList<GeometryPath> subpaths = splitSubpaths(path);
    const QList<BezierContour> contours = BezierGeometry::fromPath(path);
    // With different counts, index k could pick the wrong subpath below.
    if (subpaths.size() != contours.size())
        throw topologyError();
    Cleanup result = cleanNormalizedContours(contours);
    // The path is rebuilt only after a drop; otherwise the input is passed on unchanged. If every
    // contour was dropped, the path is present but empty.
    if (result.droppedCount > 0) {
        GeometryPath rebuilt;
        for (qsizetype k : result.keptIndices)
            rebuilt.append(subpaths[k]);
        result.path = rebuilt;
    } else {
        result.path = path;
    }
    return result;
}

} // namespace BooleanGeometry
