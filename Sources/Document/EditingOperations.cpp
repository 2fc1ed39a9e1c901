/*
 * Turns edited needle command lists into valid sewing sequences, judges whether a shape's placed
 * outline is usable and in range, and builds small change functions to run on shapes. Both
 * normalising functions push each command through one Normalizer, which carries the colour block
 * and last needle position forward, so commands must reach it in sewing order. Failure comes back
 * as an empty optional or false, and a GeometryError from polygon validation is caught here. The
 * extent checks read a shape's Bézier contours when it has them and its polygon contours
 * otherwise.
 */
#include "EditingOperations.h"

#include <algorithm>
#include <cmath>

#include "Document/ProjectValidation.h"
#include "Model/BezierGeometry.h"
#include "Model/GeometryTools.h"
#include "Model/ShapePlacement.h"
#include "Platform/Core/MemoryAdvice.h"

namespace NeedleCommandEditing {

qsizetype firstEndIndex(const QList<StitchPoint>& commands)
{
    const qsizetype n = commands.size();
    const StitchPoint* data = commands.constData();
    for (qsizetype i = 0; i < n; ++i)
        if (data[i].command == StitchCommand::end)
            return i;
    return n;
}

QList<StitchPoint> reachable(const QList<StitchPoint>& commands)
{
    const qsizetype end = firstEndIndex(commands);
    // Also true for an empty list (0 >= -1) and for one without an end, where the index equals the
    // size.
    if (end >= commands.size() - 1)
        return commands;
    return commands.first(end + 1);
}

namespace {

// The normalisation walk shared by both entry points.
struct Normalizer {
    std::int64_t block = 0;
    double lastX = 0.0, lastY = 0.0;

    // False when the command makes the list unusable.
    bool apply(StitchPoint& p)
    {
        // Checked before the position is replaced below, so even a trim with a non-finite position
        // rejects the whole list.
        if (!std::isfinite(p.x) || !std::isfinite(p.y))
            return false;
        // The count rises before the command is stamped, so a colour change carries the index of
        // the block it starts: the first one gets 1, and the 1000th is refused.
        if (p.command == StitchCommand::color && ++block > maximumColorChanges)
            return false;
        if (p.command == StitchCommand::stitch || p.command == StitchCommand::jump) {
            lastX = p.x;
            lastY = p.y;
        }
        // After a stitch at (5, 2), a trim stored at (9, 9) is rewritten to (5, 2).
        p.x = lastX;
        p.y = lastY;
        p.colorIndex = block;
        return true;
    }
    StitchPoint end() const { return StitchPoint{lastX, lastY, StitchCommand::end, block}; }
};

} // namespace

std::optional<QList<StitchPoint>> normalizedSplice(const QList<StitchPoint>& commands, qsizetype count, qsizetype at,
                                                   qsizetype removing, const StitchPoint* inserting)
{
    // The caller keeps at + removing within count, and count within the list; the indexing below
    // relies on it.
    const qsizetype size = count - removing + (inserting ? 1 : 0);
    QList<StitchPoint> out;
    // One extra place for the end command that may be appended.
    out.reserve(size + 1);
    // A plan of a million commands is a fresh 32 MB buffer for every edit.
    MemoryAdvice::adviseHugePages(out.constData(), out.capacity() * qsizetype(sizeof(StitchPoint)));
    const StitchPoint* source = commands.constData();
    Normalizer walk;
    // Takes a copy, because the walk rewrites the command and the source list must stay as it is.
    auto take = [&](StitchPoint p) {
        if (!walk.apply(p))
            return false;
        out.append(p);
        return true;
    };
    for (qsizetype i = 0; i < size; ++i) {
        // With count 5, at 2 and removing 1, an insertion gives source 0, 1, the new command, then
        // 3, 4; without one it gives 0, 1, 3, 4.
        const StitchPoint& p = i < at ? source[i] : (inserting ? (i == at ? *inserting : source[i - 1 + removing])
                                                               : source[i + removing]);
        if (!take(p))
            return std::nullopt;
        if (p.command == StitchCommand::end)
            return out;
    }
    // Reached when the edited sequence holds no end, for instance because the edit removed it.
    out.append(walk.end());
    return out;
}

std::optional<QList<StitchPoint>> normalized(QList<StitchPoint> commands)
{
    Normalizer walk;
    const qsizetype n = commands.size();
    // data() detaches a list that is still shared, so the caller's copy keeps its commands.
    StitchPoint* data = commands.data();
    for (qsizetype i = 0; i < n; ++i) {
        if (!walk.apply(data[i]))
            return std::nullopt;
        if (data[i].command == StitchCommand::end) {
            commands.resize(i + 1);
            return commands;
        }
    }
    commands.append(walk.end());
    return commands;
}

} // namespace NeedleCommandEditing

namespace ShapeExtent {

namespace {

bool placementIsFinite(const EmbroideryShape& s)
{
    return std::isfinite(s.offsetX) && std::isfinite(s.offsetY) && std::isfinite(s.rotation)
        && std::isfinite(s.scaleX) && std::isfinite(s.scaleY);
}

bool inRange(const Point2D& p)
{
    constexpr double limit = ProjectValidation::maximumCoordinateMM;
    return std::isfinite(p.x) && std::isfinite(p.y) && std::abs(p.x) <= limit && std::abs(p.y) <= limit;
}

bool finiteBox(const Bounds2D& b)
{
    return std::isfinite(b.minX) && std::isfinite(b.minY) && std::isfinite(b.maxX) && std::isfinite(b.maxY);
}

} // namespace

std::optional<Bounds2D> validBounds(const EmbroideryShape& shape)
{
    if (shape.bezierContours) {
        // The validation sees only the stored contours, so the placement is tested separately.
        if (shape.bezierContours->isEmpty() || !placementIsFinite(shape)
            || BezierGeometry::validationIssue(*shape.bezierContours))
            return std::nullopt;
        const Bounds2D b = shape.bounds();
        // Finite nodes under a finite but huge scale can still overflow to infinity, which leaves
        // no usable box.
        return finiteBox(b) ? std::optional<Bounds2D>(b) : std::nullopt;
    }
    QList<Contour> placed;
    try {
        placed = shape.validatedTransformedContours();
    } catch (const GeometryError&) {
        return std::nullopt;
    }
    PointBounds box;
    for (const Contour& contour : placed)
        for (const Point2D& p : contour)
            box.include(p);
    return box.box();
}

bool hasValidOutline(const EmbroideryShape& shape)
{
    // An empty Bézier outline passes whatever its placement, whereas validBounds returns nothing
    // for it.
    if (shape.bezierContours)
        return shape.bezierContours->isEmpty()
            || (placementIsFinite(shape) && !BezierGeometry::validationIssue(*shape.bezierContours));
    try {
        // The contours are discarded; only whether the call throws matters.
        shape.validatedTransformedContours();
        return true;
    } catch (const GeometryError&) {
        return false;
    }
}

bool withinCoordinateRange(const EmbroideryShape& shape)
{
    if (!placementIsFinite(shape))
        return false;
    if (shape.bezierContours) {
        // Handles are tested as well as anchors, since a handle can lie out of range while its
        // anchor is inside.
        const QList<BezierContour> placed = shape.transformedBezierContours().value_or(QList<BezierContour>{});
        for (const BezierContour& contour : placed)
            for (const BezierNode& node : contour.nodes)
                if (!inRange(node.anchor) || !inRange(node.incoming) || !inRange(node.outgoing))
                    return false;
    }
    const ShapePlacement placement(shape);
    if (!shape.bezierContours)
        for (const Contour& contour : shape.polygonContours)
            for (const Point2D& p : contour)
                if (!inRange(placement.apply(p)))
                    return false;
    // Rails are checked for both outline kinds, through the same placement as polygon points.
    if (shape.satinColumn)
        for (const SatinSection& section : shape.satinColumn->sections) {
            for (const Point2D& p : section.left)
                if (!inRange(placement.apply(p)))
                    return false;
            for (const Point2D& p : section.right)
                if (!inRange(placement.apply(p)))
                    return false;
        }
    return true;
}

} // namespace ShapeExtent

namespace SelectionChanges {

std::function<void(EmbroideryShape&)> underlay(bool on)
{
    // The flag is captured by value, so the function can outlive this call. Switching off leaves
    // the stored style alone, and a shape without stitch settings only has its flag set.
    return [on](EmbroideryShape& shape) {
        shape.underlay = on;
        if (on && shape.stitchSettings && shape.stitchSettings->underlayStyle == StitchSettings::UnderlayStyle::off)
            shape.stitchSettings->underlayStyle = StitchSettings::UnderlayStyle::zigzag;
    };
}

std::function<void(EmbroideryShape&)> resetTransform()
{
    return [](EmbroideryShape& shape) { GeometryTools::resetPlacement(shape); };
}

} // namespace SelectionChanges
