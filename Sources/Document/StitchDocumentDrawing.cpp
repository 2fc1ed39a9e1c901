// Direct manipulation of the outlines: drawing, outline point editing, nudging, layer order
// and the commit of the Bézier outline editor.
#include "StitchDocument.h"

#include <algorithm>
#include <cmath>

#include "Document/NeedleCommandEditing.h"
#include "Engine/GenerationPreflight.h"
#include "Model/BezierGeometry.h"
#include "Model/GeometryTools.h"
#include "Model/VantorError.h"

namespace {

// Used only when no shape is selected. Otherwise a drawn shape takes the colour of the one
// selectedShape() returns.
const QString drawnShapeColor = QStringLiteral("#C5C6CB");

// Having curves at all decides this, even an empty list of them. The point editing below works on
// polygon corners, so it skips such shapes or opens the curve editor instead.
bool isBezierShape(const EmbroideryShape& shape) { return shape.bezierContours.has_value(); }

// The placed polygon outline, or no contours when it fails its placement check.
QList<Contour> placedOutline(const EmbroideryShape& shape)
{
    // Turning the exception into an empty list lets the callers go on without handling it: the
    // edge search finds nothing to loop over, and addresses() rejects any node.
    try {
        return shape.validatedTransformedContours();
    } catch (const GeometryError&) {
        return {};
    }
}

bool addresses(const QList<Contour>& outline, const OutlineNode& node)
{
    // The contour index is checked before it is used to look up the contour's size. The order of
    // the conditions is what keeps that access in range.
    return node.contour >= 0 && node.contour < outline.size() && node.point >= 0
        && node.point < outline[node.contour].size();
}

EmbroideryShape newDrawnShape(const QString& name, const QString& color)
{
    EmbroideryShape shape;
    shape.name = name;
    shape.colorHex = color;
    shape.stitchType = StitchType::fill;
    shape.spacing = 0.4;
    shape.angle = 0.0;
    shape.underlay = true;
    return shape;
}

} // namespace

qsizetype StitchDocument::shapeIndex(const QUuid& id) const
{
    // The lookup table answers only when followShapeIndex() allows it. Otherwise the list is
    // scanned and the first match wins. Both ways give -1 for an unknown identifier, which callers
    // must test before indexing.
    if (followShapeIndex())
        return m_shapeIndex.value(id, -1);
    for (qsizetype i = 0; i < m_shapes.size(); ++i)
        if (m_shapes[i].id == id)
            return i;
    return -1;
}

// ---- Drawing and node editing ----

Point2D StitchDocument::snapped(const Point2D& point) const
{
    if (!m_snapToGrid)
        return point;
    // The lower limit keeps a spacing of zero from reaching the divisions below. With a step of
    // 0.5, x = 1.3 gives 2.6 steps, rounds to 3 and lands on 1.5.
    const double step = std::max(m_gridSpacing, 0.1);
    return Point2D{step * std::round(point.x / step), step * std::round(point.y / step)};
}

#pragma GCC diagnostic push
// GCC, after inlining, takes the first element of the one-element selection for a read of an
// empty set's missing table.
#pragma GCC diagnostic ignored "-Wnull-dereference"
bool StitchDocument::insertNode(const Point2D& near, double tolerance)
{
    const ChangeBatch batch(this);
    // A single selected curve shape has no polygon corner to add, so the curve editor opens
    // wherever the click was. The result is false because no point was inserted.
    if (m_selectedIDs.size() == 1) {
        const qsizetype only = shapeIndex(*m_selectedIDs.constBegin());
        if (only >= 0 && isBezierShape(m_shapes[only])) {
            setShowBezierEditor(true);
            return false;
        }
    }
    if (m_shapes.isEmpty() || !std::isfinite(near.x) || !std::isfinite(near.y))
        return false;

    // Starting at the tolerance makes it the search limit: with the strict comparison below, an
    // edge exactly that far away is not taken, and of two equally near edges the first found
    // stays.
    double best = tolerance;
    qsizetype bestShape = -1, bestContour = -1, bestEdge = -1;
    Point2D bestPoint;
    for (qsizetype s = 0; s < m_shapes.size(); ++s) {
        const EmbroideryShape& shape = m_shapes[s];
        if (!m_selectedIDs.contains(shape.id) || shape.locked || isBezierShape(shape))
            continue;
        const QList<Contour> outline = placedOutline(shape);
        for (qsizetype c = 0; c < outline.size(); ++c) {
            const Contour& contour = outline[c];
            const qsizetype n = contour.size();
            if (n <= 2)
                continue;
            for (qsizetype j = 0; j < n; ++j) {
                const Point2D a = contour[j];
                // The modulo closes the contour: with four points, edge 3 runs from point 3 back
                // to point 0. A point inserted there goes to index 4, the end of the list.
                const Point2D b = contour[(j + 1) % n];
                const double ex = b.x - a.x, ey = b.y - a.y;
                const double lengthSquared = ex * ex + ey * ey;
                // Edges up to 0.001 long are skipped, since the projection divides by the squared
                // length. The negated form also rejects NaN.
                if (!(lengthSquared > 1e-6))
                    continue;
                // This projects the click onto the edge. For a = (0, 0), b = (10, 0) and a click
                // at (3, 1), t is 30 / 100 = 0.3, the foot is (3, 0) and the distance is 1. The
                // clamp keeps the new point off both corners, which would otherwise be doubled.
                const double t = std::clamp(((near.x - a.x) * ex + (near.y - a.y) * ey) / lengthSquared,
                                            nodeInsertionMinimumT, 1.0 - nodeInsertionMinimumT);
                const Point2D q{a.x + t * ex, a.y + t * ey};
                const double d = std::hypot(q.x - near.x, q.y - near.y);
                if (d < best) {
                    best = d;
                    bestShape = s;
                    bestContour = c;
                    bestEdge = j;
                    bestPoint = q;
                }
            }
        }
    }
    if (bestShape < 0)
        return false;

    ShapeList shapes = m_shapes;
    EmbroideryShape& shape = shapes.edit(bestShape);
    // The identity mapping bakes the placement into the points. It has to come before the
    // insertion, because bestPoint was measured on the placed outline.
    shape = GeometryTools::applying([](const Point2D& p) { return p; }, shape);
    shape.polygonContours[bestContour].insert(bestEdge + 1, bestPoint);
    shape.bezierContours.reset();
    // Copied now because shape refers into the list that the commit moves away.
    const QUuid id = shape.id;
    if (!commitShapes(std::move(shapes)))
        return false;
    setSelectedNode(OutlineNode{id, bestContour, bestEdge + 1});
    return true;
}
#pragma GCC diagnostic pop

void StitchDocument::appendDrawnShape(const EmbroideryShape& shape)
{
    ShapeList shapes = m_shapes;
    shapes.append(shape);
    // The new shape becomes the whole selection in the same edit. The node selection is dropped
    // only if the shape was stored, so a refused drawing leaves it as it was.
    if (commitShapes(std::move(shapes), QSet<QUuid>{shape.id}))
        setSelectedNode(std::nullopt);
}

void StitchDocument::addDrawnShape(const QList<Point2D>& points, const QString& name)
{
    const ChangeBatch batch(this);
    if (m_rawStitches || points.size() < 3)
        return;
    for (const Point2D& p : points)
        if (!std::isfinite(p.x) || !std::isfinite(p.y))
            return;
    const Bounds2D box = Bounds2D::enclosing(points);
    // Both extents must exceed the minimum, so a long but nearly straight stroke is dropped
    // without a message. Written as negations, the tests also fail on NaN.
    if (!(box.width() > minimumDrawnExtentMM) || !(box.height() > minimumDrawnExtentMM))
        return;

    const std::optional<EmbroideryShape> selected = selectedShape();
    EmbroideryShape shape = newDrawnShape(name, selected ? selected->colorHex : drawnShapeColor);
    shape.polygonContours = {points};

    appendDrawnShape(shape);
}

void StitchDocument::addDrawnEllipse(const QRectF& rect)
{
    const ChangeBatch batch(this);
    if (m_rawStitches)
        return;
    if (!std::isfinite(rect.width()) || !std::isfinite(rect.height()) || !std::isfinite(rect.x())
        || !std::isfinite(rect.y()))
        return;
    if (!(rect.width() > minimumEllipseExtentMM) || !(rect.height() > minimumEllipseExtentMM))
        return;

    const EmbroideryShape primitive =
        GeometryTools::primitive(ShapePrimitive::ellipse, rect.width(), rect.height(), 3.0, 6, 1.5);
    const Bounds2D b = primitive.bounds();
    const Point2D from = b.center();
    const QPointF to = rect.center();
    // The primitive's measured box may differ from the size asked for, so it is stretched to fit
    // the rectangle exactly. If the box were 19.8 wide for a width of 20, a point 9.9 right of the
    // centre would move to 10.
    const double sx = rect.width() / b.width(), sy = rect.height() / b.height();
    EmbroideryShape shape = GeometryTools::applying(
        [&](const Point2D& p) { return Point2D{to.x() + (p.x - from.x) * sx, to.y() + (p.y - from.y) * sy}; },
        primitive);
    const std::optional<EmbroideryShape> selected = selectedShape();
    shape.colorHex = selected ? selected->colorHex : drawnShapeColor;

    appendDrawnShape(shape);
}

void StitchDocument::nudge(double dx, double dy)
{
    const ChangeBatch batch(this);
    if (!std::isfinite(dx) || !std::isfinite(dy))
        return;

    // The most specific selection wins: outline point, then stitch, then whole shapes. A node
    // whose shape is gone or locked does not end the call; it falls through to the next case.
    if (m_selectedNode) {
        const OutlineNode node = *m_selectedNode;
        const qsizetype index = shapeIndex(node.shapeID);
        if (index >= 0 && !m_shapes[index].locked) {
            const EmbroideryShape& shape = m_shapes[index];
            if (isBezierShape(shape)) {
                setShowBezierEditor(true);
                return;
            }
            // A reference left over from an earlier state addresses nothing: no undo step.
            if (!addresses(placedOutline(shape), node))
                return;
            ShapeList shapes = m_shapes;
            EmbroideryShape& moved = shapes.edit(index);
            // Baking first makes dx and dy apply to the outline as shown. Added to the unplaced
            // point, they would run through the placement as well.
            moved = GeometryTools::applying([](const Point2D& p) { return p; }, moved);
            Point2D& p = moved.polygonContours[node.contour][node.point];
            p.x += dx;
            p.y += dy;
            moved.bezierContours.reset();
            commitShapes(std::move(shapes));
            return;
        }
    }

    if (m_selectedStitch && m_rawStitches && *m_selectedStitch >= 0 && *m_selectedStitch < m_rawStitches->size()) {
        // Only stitches and jumps move the needle; the commands that sit at their place go
        // with them.
        const qsizetype index = *m_selectedStitch;
        const StitchList& raw = *m_rawStitches;
        const qsizetype count = NeedleCommandEditing::reachableCount(raw);
        std::optional<StitchList> commands =
            NeedleCommandEditing::movedNeedleSplice(raw, count, index, raw[index].x + dx, raw[index].y + dy);
        // An empty result must not be committed, because commitNeedleCommands() would take it as
        // removing all commands.
        if (commands)
            commitNeedleCommands(std::move(commands));
        // Returns even when nothing moved, so a nudge meant for a stitch never shifts the selected
        // shapes.
        return;
    }

    if (!m_selectedIDs.isEmpty())
        editSelected([dx, dy](EmbroideryShape& shape) {
            // Only the placement changes; the outline points stay as they are. editSelected()
            // passes over locked shapes.
            shape.offsetX += dx;
            shape.offsetY += dy;
        });
}

void StitchDocument::deleteNode(const OutlineNode& node)
{
    const ChangeBatch batch(this);
    const qsizetype index = shapeIndex(node.shapeID);
    if (index >= 0 && isBezierShape(m_shapes[index])) {
        setShowBezierEditor(true);
        return;
    }
    if (index < 0 || !m_selectedIDs.contains(node.shapeID) || m_shapes[index].locked)
        return;
    const QList<Contour> outline = placedOutline(m_shapes[index]);
    // Four points are the least that still leave a triangle after the removal. The address check
    // also catches a node that no longer fits the outline.
    if (!addresses(outline, node) || outline[node.contour].size() < 4)
        return;

    // The placement is baked into the outline first, so the point removed is the one shown.
    ShapeList shapes = m_shapes;
    EmbroideryShape& shape = shapes.edit(index);
    shape = GeometryTools::applying([](const Point2D& p) { return p; }, shape);
    shape.polygonContours[node.contour].removeAt(node.point);
    shape.bezierContours.reset();
    if (commitShapes(std::move(shapes)))
        setSelectedNode(std::nullopt);
}

void StitchDocument::moveLayer(const QUuid& id, int direction)
{
    const ChangeBatch batch(this);
    qsizetype index = -1;
    for (qsizetype i = 0; i < m_shapes.size(); ++i)
        if (m_shapes[i].id == id) {
            index = i;
            break;
        }
    if (index < 0)
        return;
    // The two layers trade places and those between stay put: in A, B, C, D, moving A by 2 gives
    // C, B, A, D. A target outside the list is ignored, not clamped.
    const qsizetype target = index + direction;
    if (target < 0 || target >= m_shapes.size())
        return;
    ShapeList shapes = m_shapes;
    shapes.swapItemsAt(index, target);
    commitShapes(std::move(shapes));
}

void StitchDocument::reorderLayer(const QUuid& id, const QUuid& before)
{
    const ChangeBatch batch(this);
    if (id == before)
        return;
    const qsizetype from = shapeIndex(id);
    const qsizetype target = shapeIndex(before);
    if (from < 0 || target < 0)
        return;
    ShapeList shapes = m_shapes;
    // Taking the shape out shifts later ones down by one, hence the correction. In A, B, C, D,
    // placing A before D moves 0 to 2 and gives B, C, A, D; placing D before B moves 3 to 1 and
    // gives A, D, B, C.
    shapes.move(from, from < target ? target - 1 : target);
    commitShapes(std::move(shapes));
}

// ---- Bézier outline commit ----

bool StitchDocument::applyBezierContours(const QList<BezierContour>& contours, const QUuid& shapeID,
                                         const std::optional<QString>& expectedFingerprint)
{
    const ChangeBatch batch(this);
    // A design with raw stitches is treated like an unknown shape, so both get the same refusal.
    const qsizetype index = m_rawStitches ? -1 : shapeIndex(shapeID);
    if (index < 0 || m_shapes[index].locked || !m_shapes[index].visible)
        return refuse(QStringLiteral("Select an unlocked visible outline before editing curves."));
    const EmbroideryShape& current = m_shapes[index];
    // The fingerprint covers this one shape, so changes to other shapes do not block the commit.
    // Without an expected fingerprint the comparison is skipped.
    if (expectedFingerprint
        && !ProjectFingerprint::matches(*expectedFingerprint, ProjectFingerprint::outlines({current})))
        return refuse(QStringLiteral("This object changed while its curve editor was open. Close and reopen "
                                     "the editor to keep those changes."));

    QList<Contour> newOutline;
    try {
        // Flattening comes before any change, so curves that cannot be flattened are refused with
        // the document untouched. The result is also needed for the comparison below.
        newOutline =
            BezierGeometry::flatten(contours, BezierGeometry::standardTolerance, BezierGeometry::standardMaxPoints);
    } catch (const GeometryError& error) {
        return refuse(error.message());
    }

    // With the placement baked in, the old outline lies in the same coordinates as the incoming
    // curves, which are stored as given.
    EmbroideryShape shape = GeometryTools::applying([](const Point2D& p) { return p; }, current);
    QList<Contour> oldOutline;
    if (shape.bezierContours) {
        try {
            oldOutline = BezierGeometry::flatten(*shape.bezierContours, BezierGeometry::standardTolerance,
                                                 BezierGeometry::standardMaxPoints);
        } catch (const GeometryError&) {
            // An empty old outline differs from any new one that has contours, so the satin column
            // is then dropped.
            oldOutline.clear();
        }
    } else {
        oldOutline = shape.polygonContours;
    }
    shape.bezierContours = contours;
    shape.polygonContours = {};
    // The satin column survives only if the flattened outline is exactly the same, as when the
    // editor is confirmed without a change.
    if (oldOutline != newOutline)
        shape.satinColumn.reset();

    ShapeList shapes = m_shapes;
    shapes.replace(index, std::move(shape));
    // The check covers the whole list with the new curves in place, and runs before an edit
    // exists.
    if (std::optional<QString> message = GenerationPreflight::issue(shapes))
        return refuse(*message);
    Edit edit(*this);
    edit.setShapes(std::move(shapes));
    // Asked separately because a refusal must return false, while the commit below may store or
    // find nothing changed and both count as success. The commit reuses this verdict.
    if (!edit.admitted())
        return false;
    edit.select({shapeID});
    // Contours equal to the stored ones take no step; the editor closes all the same.
    edit.commit();
    setSelectedNode(std::nullopt);
    return true;
}
