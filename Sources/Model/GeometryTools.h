#pragma once
#include <QList>
#include <QString>
#include <algorithm>
#include <cstdint>
#include <functional>
#include <optional>

#include "Model/EmbroideryShape.h"
#include "Model/Models.h"

// The kinds of shape GeometryTools::primitive builds; raw values are also the shapes' names.
enum class ShapePrimitive : std::uint8_t { rectangle, ellipse, polygon, frame };
QString rawValue(ShapePrimitive p);
std::optional<ShapePrimitive> shapePrimitiveFromRaw(const QString& raw);
const QList<ShapePrimitive>& allShapePrimitives();

// The edge or centre line that aligning the selection lines objects up on.
enum class LayoutAlignment : std::uint8_t { left, horizontalCenter, right, top, verticalCenter, bottom };
QString rawValue(LayoutAlignment a);
std::optional<LayoutAlignment> layoutAlignmentFromRaw(const QString& raw);
const QList<LayoutAlignment>& allLayoutAlignments();

// The axis along which distributing the selection spaces objects.
enum class LayoutAxis : std::uint8_t { horizontal, vertical };

// Side-effect-free functions over design shapes.
namespace GeometryTools {

using PointTransform = std::function<Point2D(const Point2D&)>;

// The box around the placed bounds of every shape of a list (ShapeList or QList); the
// default box for none.
template <typename Shapes>
Bounds2D enclosingBounds(const Shapes& shapes)
{
    QList<Bounds2D> boxes;
    boxes.reserve(shapes.size());
    for (const EmbroideryShape& shape : shapes)
        boxes.append(shape.bounds());
    return Bounds2D::enclosingBounds(boxes);
}

// The shape with its placement baked into its geometry and every outline point, handle and
// satin rail point passed through `transform`; placement reset to identity. A polygon outline
// that fails its placement check comes back empty. Never fails.
EmbroideryShape applying(const PointTransform& transform, const EmbroideryShape& shape);

// Sets the placement to identity (no offset, rotation or scale), for a shape whose outline
// already holds it.
void resetPlacement(EmbroideryShape& shape);

// A new rectangle, ellipse, polygon or frame centred on the origin; every argument is clamped.
EmbroideryShape primitive(ShapePrimitive kind, double width, double height, double cornerRadius, std::int64_t sides,
                          double thickness);

// For every contour, the ascending indices of the contours that enclose it; the list's
// length is the nesting depth (even: an outer boundary, odd: a hole).
QList<QList<qsizetype>> contourParents(const QList<Contour>& contours);

// One shape per island (an outer boundary with the holes directly inside it), or the
// input alone when there is nothing to split. Never fails.
QList<EmbroideryShape> separated(const EmbroideryShape& shape);

// The even-odd rule: a ray toward increasing x crosses the edges of all contours an odd
// number of times (an edge counts when exactly one of its ends lies above the point's y).
bool pointInside(const Point2D& p, const QList<Contour>& contours);

} // namespace GeometryTools
