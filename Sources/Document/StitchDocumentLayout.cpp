// Arranging the selected objects: align, distribute, mirror, rotate, centre, repeat,
// combine and separate.
#include "StitchDocument.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "Document/ShapeExtent.h"
#include "Generators/LetteringGroupEditor.h"
#include "Model/BezierGeometry.h"

namespace {

// Selected shapes that are hidden or locked are passed over, so the operations built on this test
// may touch fewer shapes than are selected.
bool isEditable(const EmbroideryShape& shape, const QSet<QUuid>& selected)
{
    return selected.contains(shape.id) && shape.visible && !shape.locked;
}

// An editable shape with a valid outline and its index in the shape list.
struct Placed {
    // Stays valid for a copy of the shape list only while nothing is inserted or removed, so the
    // layout methods edit or replace entries in place.
    qsizetype index;
    Bounds2D bounds;
};

// Meant for a non-empty list; the callers check the number of items first.
Bounds2D enclosing(const QList<Placed>& items)
{
    QList<Bounds2D> boxes;
    boxes.reserve(items.size());
    for (const Placed& item : items)
        boxes.append(item.bounds);
    return Bounds2D::enclosingBounds(boxes);
}

// Shapes without valid bounds drop out, so the result can be shorter than editableSelection. Items
// come in shape list order.
QList<Placed> measured(const ShapeList& shapes, const QSet<QUuid>& selected)
{
    QList<Placed> items;
    for (qsizetype i = 0; i < shapes.size(); ++i)
        if (isEditable(shapes[i], selected))
            if (std::optional<Bounds2D> b = ShapeExtent::validBounds(shapes[i]))
                items.append(Placed{i, *b});
    return items;
}

} // namespace

// Unlike measured, this keeps shapes whose outline is not valid. The order is that of the shape
// list, not the order of selecting.
QList<EmbroideryShape> StitchDocument::editableSelection() const
{
    QList<EmbroideryShape> out;
    for (const EmbroideryShape& shape : m_shapes)
        if (isEditable(shape, m_selectedIDs))
            out.append(shape);
    return out;
}

std::optional<Bounds2D> StitchDocument::selectionBounds() const
{
    const QList<Placed> items = measured(m_shapes, m_selectedIDs);
    if (items.isEmpty())
        return std::nullopt;
    return enclosing(items);
}

bool StitchDocument::canCombineSelection() const
{
    const QList<EmbroideryShape> editable = editableSelection();
    if (editable.size() < 2)
        return false;
    // Colours are compared in upper case, so "#ff0000" and "#FF0000" match. Outline validity is
    // not looked at here; combineSelection counts again with that test.
    const QString color = editable.first().colorHex.toUpper();
    return std::all_of(editable.cbegin(), editable.cend(),
                       [&](const EmbroideryShape& s) { return s.colorHex.toUpper() == color; });
}

void StitchDocument::alignSelection(LayoutAlignment alignment)
{
    const ChangeBatch batch(this);
    const QList<Placed> items = measured(m_shapes, m_selectedIDs);
    if (items.size() < 2)
        return;
    // Measured once before anything moves, so the result does not depend on the order of the
    // items. For boxes 0 to 10 and 20 to 50, S runs from 0 to 50: left shifts them by 0 and -20,
    // horizontalCenter by 20 and -10, right by 40 and 0.
    const Bounds2D S = enclosing(items);
    ShapeList shapes = m_shapes;
    for (const Placed& item : items) {
        const Bounds2D& b = item.bounds;
        EmbroideryShape& shape = shapes.edit(item.index);
        switch (alignment) {
        case LayoutAlignment::left: shape.offsetX += S.minX - b.minX; break;
        case LayoutAlignment::horizontalCenter: shape.offsetX += (S.minX + S.maxX) / 2 - (b.minX + b.maxX) / 2; break;
        case LayoutAlignment::right: shape.offsetX += S.maxX - b.maxX; break;
        case LayoutAlignment::top: shape.offsetY += S.minY - b.minY; break;
        case LayoutAlignment::verticalCenter: shape.offsetY += (S.minY + S.maxY) / 2 - (b.minY + b.maxY) / 2; break;
        case LayoutAlignment::bottom: shape.offsetY += S.maxY - b.maxY; break;
        }
    }
    commitShapes(std::move(shapes));
}

// Evens out the gaps between neighbours, not the distances between centres, and leaves the overall
// extent as it was.
void StitchDocument::distributeSelection(LayoutAxis axis)
{
    const ChangeBatch batch(this);
    const bool horizontal = axis == LayoutAxis::horizontal;
    auto low = [horizontal](const Bounds2D& b) { return horizontal ? b.minX : b.minY; };
    auto high = [horizontal](const Bounds2D& b) { return horizontal ? b.maxX : b.maxY; };

    QList<Placed> items = measured(m_shapes, m_selectedIDs);
    // Items starting at the same edge keep their shape list order, so the outcome is repeatable.
    std::stable_sort(items.begin(), items.end(),
                     [&](const Placed& a, const Placed& b) { return low(a.bounds) < low(b.bounds); });
    // Two items have no inner one to move, and this also keeps the divisor below from reaching
    // zero.
    if (items.size() < 3)
        return;
    const Bounds2D S = enclosing(items);
    double total = 0.0;
    for (const Placed& item : items)
        total += high(item.bounds) - low(item.bounds);
    // Boxes 0 to 10, 12 to 32 and 50 to 60 span 60 and fill 40, so the gap is 20 / 2 = 10; the
    // cursor goes 0, 20, 50 and only the middle one moves, by 8. If the items fill more than the
    // span, the gap is negative and they overlap evenly.
    const double gap = ((high(S) - low(S)) - total) / double(items.size() - 1);
    double cursor = low(S);
    ShapeList shapes = m_shapes;
    for (const Placed& item : items) {
        const double move = cursor - low(item.bounds);
        EmbroideryShape& shape = shapes.edit(item.index);
        (horizontal ? shape.offsetX : shape.offsetY) += move;
        cursor += gap + (high(item.bounds) - low(item.bounds));
    }
    commitShapes(std::move(shapes));
}

// Rewrites the geometry through GeometryTools instead of adding to the offsets. Each target is
// replaced one for one, so the collected indices hold throughout the loop. It opens no ChangeBatch
// itself; mirrorSelection and rotateSelection already hold one.
void StitchDocument::transformEditableSelection(const GeometryTools::PointTransform& transform)
{
    // A polygon outline that fails validation would come back empty: it stays as it is.
    QList<qsizetype> targets;
    for (qsizetype i = 0; i < m_shapes.size(); ++i)
        if (isEditable(m_shapes[i], m_selectedIDs)
            && (m_shapes[i].bezierContours || ShapeExtent::hasValidOutline(m_shapes[i])))
            targets.append(i);
    if (targets.isEmpty())
        return;
    ShapeList shapes = m_shapes;
    for (qsizetype i : targets)
        shapes.replace(i, GeometryTools::applying(transform, shapes[i]));
    commitShapes(std::move(shapes));
}

void StitchDocument::mirrorSelection(bool horizontal)
{
    const ChangeBatch batch(this);
    const std::optional<Bounds2D> S = selectionBounds();
    if (!S)
        return;
    // Mirroring about the middle of a box from 10 to 30 means x becomes 40 - x: 10 goes to 30 and
    // 15 to 25, so the box stays where it is.
    const double sx = S->minX + S->maxX, sy = S->minY + S->maxY;
    if (horizontal)
        transformEditableSelection([sx](const Point2D& p) { return Point2D{sx - p.x, p.y}; });
    else
        transformEditableSelection([sy](const Point2D& p) { return Point2D{p.x, sy - p.y}; });
}

void StitchDocument::rotateSelection(double degrees)
{
    const ChangeBatch batch(this);
    // A non-finite angle would turn every coordinate into NaN.
    if (!std::isfinite(degrees))
        return;
    const std::optional<Bounds2D> S = selectionBounds();
    if (!S)
        return;
    // All shapes turn about the centre of their common box, so the group keeps its arrangement.
    // With the centre at (10,10) and 90 degrees, the point (14,10) goes to (10,14).
    const Point2D c = S->center();
    const double a = degrees * std::numbers::pi / 180.0;
    const double cosA = std::cos(a), sinA = std::sin(a);
    transformEditableSelection([=](const Point2D& p) {
        const double x = p.x - c.x, y = p.y - c.y;
        return Point2D{c.x + cosA * x - sinA * y, c.y + sinA * x + cosA * y};
    });
}

// Moves the centre of the design to the origin, whatever is selected. In stitch form the needle
// commands are shifted; in outline form the offsets of visible, unlocked shapes are.
void StitchDocument::centerDesign()
{
    const ChangeBatch batch(this);
    if (m_rawStitches && !m_rawStitches->isEmpty()) {
        // The needle commands are what moves, so they are what is measured.
        QList<Point2D> needle;
        // Only real stitches are measured, so other commands cannot pull the centre aside, yet
        // every command is shifted below to keep the sequence together. Stitches from x 10 to 50
        // have their centre at 30 and end up from -20 to 20.
        for (const StitchPoint& p : *m_rawStitches)
            if (p.command == StitchCommand::stitch)
                needle.append(Point2D{p.x, p.y});
        if (needle.isEmpty())
            return;
        const Point2D c = Bounds2D::enclosing(needle).center();
        if (!std::isfinite(c.x) || !std::isfinite(c.y))
            return;
        StitchList moved = *m_rawStitches;
        moved.changeEach([c](StitchPoint& p) {
            p.x -= c.x;
            p.y -= c.y;
        });
        if (commitNeedleCommands(std::move(moved)))
            fitCanvas(false);
        return;
    }

    QList<qsizetype> movable;
    QList<Bounds2D> boxes;
    for (qsizetype i = 0; i < m_shapes.size(); ++i) {
        const EmbroideryShape& shape = m_shapes[i];
        if (!shape.visible || shape.locked)
            continue;
        // Added before the bounds are tested: a shape without valid bounds does not affect the
        // centre but still moves along, keeping its place relative to the others.
        movable.append(i);
        if (std::optional<Bounds2D> b = ShapeExtent::validBounds(shape))
            boxes.append(*b);
    }
    if (boxes.isEmpty())
        return;
    const Point2D c = Bounds2D::enclosingBounds(boxes).center();
    ShapeList shapes = m_shapes;
    for (qsizetype i : movable) {
        EmbroideryShape& shape = shapes.edit(i);
        shape.offsetX -= c.x;
        shape.offsetY -= c.y;
    }
    if (commitShapes(std::move(shapes)))
        fitCanvas(false);
}

// The grid includes the originals as its first cell, so 3 columns by 2 rows add five copies of the
// selection.
void StitchDocument::repeatSelection(int columns, int rows, double horizontalGap, double verticalGap)
{
    const ChangeBatch batch(this);
    const QList<EmbroideryShape> E = editableSelection();
    const std::optional<Bounds2D> S = selectionBounds();
    if (!S || E.isEmpty() || !std::isfinite(horizontalGap) || !std::isfinite(verticalGap))
        return;
    // Zero or negative counts become 1, and the upper limit keeps the product of the two small.
    const int C = std::clamp(columns, 1, maximumRepeatCells);
    const int R = std::clamp(rows, 1, maximumRepeatCells);
    // The limit counts the originals too: 4 shapes in a 3 by 2 grid count as 24.
    if (C * R == 1 || E.size() * C * R > maximumRepeatObjects)
        return;

    QSet<QUuid> selection;
    for (const EmbroideryShape& shape : E)
        selection.insert(shape.id);
    ShapeList shapes = m_shapes;
    // The gap lies between boxes, so the step adds the size of the selection: a width of 30 and a
    // gap of 5 put columns at 0, 35 and 70. A negative gap makes cells overlap.
    const double stepX = horizontalGap + S->width(), stepY = verticalGap + S->height();
    for (int r = 0; r < R; ++r)
        for (int k = 0; k < C; ++k) {
            if (r == 0 && k == 0)
                continue;
            // The groups are reidentified anew for each cell, so cells do not share one result.
            // The label gives the column first and counts from 1: the cell right of the originals
            // is " [2,1]".
            appendPlacedCopies(shapes, LetteringGroupEditor::reidentifyGroups(E),
                               QStringLiteral(" [%1,%2]").arg(k + 1).arg(r + 1), stepX * k, stepY * r, selection);
        }
    if (commitShapes(std::move(shapes), std::move(selection)))
        fitCanvas(false);
}

void StitchDocument::combineSelection()
{
    const ChangeBatch batch(this);
    if (!canCombineSelection())
        return;
    // A shape whose outline fails validation has nothing to contribute: it stays as it is.
    QList<EmbroideryShape> E;
    for (const EmbroideryShape& shape : m_shapes)
        if (isEditable(shape, m_selectedIDs) && ShapeExtent::hasValidOutline(shape))
            E.append(shape);
    if (E.size() < 2)
        return;
    // A reference into E, which must therefore not change from here on.
    const EmbroideryShape& F = E.first();

    // Whatever is not overwritten below, such as the colour, comes from the first shape in list
    // order.
    EmbroideryShape combined = F;
    combined.id = QUuid::createUuid();
    combined.name = QStringLiteral("Compound \u00B7 %1 objects").arg(E.size());
    // These belong to the single shape they were copied from and would not describe the merged
    // outline.
    combined.satinColumn.reset();
    combined.lettering.reset();
    const bool anyBezier =
        std::any_of(E.cbegin(), E.cend(), [](const EmbroideryShape& s) { return s.bezierContours.has_value(); });
    // One Bézier member is enough to make the whole result Bézier: polygons are converted to
    // curves, so no curve has to be flattened.
    if (anyBezier) {
        QList<BezierContour> curves;
        for (const EmbroideryShape& shape : E)
            curves += shape.bezierContours ? *shape.transformedBezierContours()
                                           : BezierGeometry::fromPolygons(shape.validatedTransformedContours());
        // Fresh ids keep the new shape from sharing contour or node ids with the shapes it
        // replaces.
        for (BezierContour& contour : curves) {
            contour.id = QUuid::createUuid();
            for (BezierNode& node : contour.nodes)
                node.id = QUuid::createUuid();
        }
        combined.bezierContours = std::move(curves);
        combined.polygonContours = {};
    } else {
        QList<Contour> contours;
        for (const EmbroideryShape& shape : E)
            contours += shape.validatedTransformedContours();
        combined.polygonContours = std::move(contours);
        combined.bezierContours.reset();
    }
    // The contours were gathered with their placement already applied, so keeping the copied
    // placement would apply it twice: a point at 2 with offset 5 is stored as 7 and would show at
    // 12.
    GeometryTools::resetPlacement(combined);

    QSet<QUuid> combinedIDs;
    for (const EmbroideryShape& shape : E)
        combinedIDs.insert(shape.id);
    // The first shape of E has no removed shape before it, so its old index still fits after the
    // removal. Combining B and D in A, B, C, D gives index 1 and the order A, combined, C.
    const qsizetype P = std::max<qsizetype>(shapeIndex(F.id), 0);

    ShapeList shapes = m_shapes;
    shapes.keepIf([&combinedIDs](const EmbroideryShape& shape) { return !combinedIDs.contains(shape.id); });
    shapes.insert(std::min(P, shapes.size()), combined);
    commitShapes(std::move(shapes), QSet<QUuid>{combined.id});
}

void StitchDocument::separateSelection()
{
    const ChangeBatch batch(this);
    QList<qsizetype> splits;
    // A shape that does not yield at least two parts is left alone. This result is only counted;
    // the parts are made again below.
    for (qsizetype i = 0; i < m_shapes.size(); ++i)
        if (isEditable(m_shapes[i], m_selectedIDs) && GeometryTools::separated(m_shapes[i]).size() >= 2)
            splits.append(i);
    if (splits.isEmpty())
        return;
    // The list is built anew so that parts take the place of their source: A, B, C with B in two
    // parts becomes A, B1, B2, C. Inserting into the old list would shift the indices held in
    // splits.
    ShapeList shapes;
    QSet<QUuid> selection;
    for (qsizetype i = 0; i < m_shapes.size(); ++i) {
        if (!splits.contains(i)) {
            shapes.appendShared(m_shapes, i);
            continue;
        }
        for (const EmbroideryShape& island : GeometryTools::separated(m_shapes[i])) {
            // The id comes from the same call that supplies the appended part, so the selection
            // matches what is in the list.
            selection.insert(island.id);
            shapes.append(island);
        }
    }
    // The selection becomes just the new parts; selected shapes that could not be split are no
    // longer selected.
    commitShapes(std::move(shapes), std::move(selection));
}
