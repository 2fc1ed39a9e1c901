// Duplicating and deleting the selection, resizing the selection or the whole design, and
// replacing the design with traced artwork.
#include "StitchDocument.h"

#include <algorithm>
#include <cmath>

#include "Document/ShapeExtent.h"
#include "Document/ProjectValidation.h"
#include "Generators/LetteringGroupEditor.h"

namespace {

// Edits the selected shapes and the size of the whole design. The edits work on a changed copy of
// the shapes or needle commands and store it in one commit, so a resize refused on the way leaves
// the document as it was. The selection is a set of shape ids, which an index from id to position,
// refreshed on demand, turns into ordered list positions. Both resizes measure a bounding box,
// derive a factor per axis from it, and go on only when both factors are finite and above zero.
bool usableFactor(double f) { return std::isfinite(f) && f > 0.0; }

// The limit itself is still in range, on either side of zero. NaN and infinite coordinates fail.
bool pointInRange(double x, double y)
{
    constexpr double limit = ProjectValidation::maximumCoordinateMM;
    return std::isfinite(x) && std::isfinite(y) && std::abs(x) <= limit && std::abs(y) <= limit;
}

// The box of the visible shapes with a valid outline; nothing when there are none.
std::optional<Bounds2D> visibleBounds(const ShapeList& shapes)
{
    QList<Bounds2D> boxes;
    for (const EmbroideryShape& shape : shapes)
        if (shape.visible)
            if (std::optional<Bounds2D> b = ShapeExtent::validBounds(shape))
                boxes.append(*b);
    if (boxes.isEmpty())
        return std::nullopt;
    return Bounds2D::enclosingBounds(boxes);
}

} // namespace

// Brings the id index up to date and returns whether the ids are unique. It keeps a copy of the
// list it was built from, so a list that still shares its storage needs no comparison.
bool StitchDocument::followShapeIndex() const
{
    if (m_shapeIndexMade && m_indexedShapes.isSharedWith(m_shapes))
        return m_shapeIndexUnique;
    if (m_shapeIndexMade) {
        // Shapes changed where they stand keep their places: only the stretch an edit changed
        // is compared.
        const auto [head, tail] = m_shapes.sharedEnds(m_indexedShapes);
        // Positions hold when the length is the same and the ids between the shared ends match.
        // With 100 shapes, 40 shared at the head and 59 at the tail, only index 40 is compared.
        bool inPlace = m_shapes.size() == m_indexedShapes.size();
        for (qsizetype i = head; inPlace && i < m_shapes.size() - tail; ++i)
            inPlace = m_shapes[i].id == m_indexedShapes[i].id;
        if (inPlace) {
            // No id has moved, so the index and its uniqueness still hold; only the copy follows,
            // to shorten the next comparison.
            m_indexedShapes = m_shapes;
            return m_shapeIndexUnique;
        }
    }
    m_shapeIndex.clear();
    m_shapeIndex.reserve(m_shapes.size());
    for (qsizetype i = 0; i < m_shapes.size(); ++i)
        m_shapeIndex.insert(m_shapes[i].id, i);
    // A repeated id overwrites its earlier entry, so five shapes of which two share an id give
    // four entries.
    m_shapeIndexUnique = m_shapeIndex.size() == m_shapes.size();
    m_indexedShapes = m_shapes;
    m_shapeIndexMade = true;
    return m_shapeIndexUnique;
}

QList<qsizetype> StitchDocument::selectedIndices() const
{
    QList<qsizetype> indices;
    if (m_selectedIDs.isEmpty())
        return indices;
    // With repeated ids the index knows only the last position of each, so the list is scanned to
    // find them all.
    if (!followShapeIndex()) {
        for (qsizetype i = 0; i < m_shapes.size(); ++i)
            if (m_selectedIDs.contains(m_shapes[i].id))
                indices.append(i);
        return indices;
    }
    indices.reserve(m_selectedIDs.size());
    // Selected ids that no shape carries are skipped.
    for (const QUuid& id : m_selectedIDs)
        if (const auto found = m_shapeIndex.constFind(id); found != m_shapeIndex.cend())
            indices.append(*found);
    // A set has no fixed order; sorting gives the same list order as the scan above.
    std::sort(indices.begin(), indices.end());
    return indices;
}

QByteArray StitchDocument::selectionKey() const
{
    QByteArray key = m_id.toRfc4122();
    // Numbers are widened to 64 bits and appended as raw bytes, so each takes eight bytes whatever
    // its own type.
    const auto append = [&key](std::int64_t value) { key.append(reinterpret_cast<const char*>(&value), sizeof value); };
    // The set's hash does not depend on its order; its size guards the hash.
    append(std::int64_t(m_selectedIDs.size()));
    append(std::int64_t(qHash(m_selectedIDs)));
    if (m_selectedNode) {
        key.append(m_selectedNode->shapeID.toRfc4122());
        append(m_selectedNode->contour);
        append(m_selectedNode->point);
    }
    append(m_selectedStitch.value_or(-1));
    return key;
}

// Returns false so that a caller can report the reason and fail in one statement.
bool StitchDocument::refuse(const QString& message)
{
    Q_EMIT editRefused(message);
    return false;
}

void StitchDocument::appendPlacedCopies(ShapeList& shapes, QList<EmbroideryShape> copies, const QString& nameSuffix,
                                        double dx, double dy, QSet<QUuid>& selection)
{
    for (EmbroideryShape& copy : copies) {
        copy.id = QUuid::createUuid();
        copy.name += nameSuffix;
        copy.offsetX += dx;
        copy.offsetY += dy;
        // The id must be taken before the next line moves the copy away. The selection thus names
        // the copies, not their sources.
        selection.insert(copy.id);
        shapes.append(std::move(copy));
    }
}

void StitchDocument::duplicateSelection()
{
    const ChangeBatch batch(this);
    if (m_selectedIDs.isEmpty())
        return;
    // Gathered in list order, not in the arbitrary order of the set.
    QList<EmbroideryShape> sources;
    for (const EmbroideryShape& shape : m_shapes)
        if (m_selectedIDs.contains(shape.id)) {
            sources.append(shape);
            sources.back().locked = false; // a duplicate is always editable
        }

    ShapeList shapes = m_shapes;
    QSet<QUuid> selection;
    // The copies go to the end of the list, shifted by 3 on both axes, and become the new
    // selection.
    appendPlacedCopies(shapes, LetteringGroupEditor::reidentifyGroups(sources), QStringLiteral(" copy"), 3.0, 3.0,
                       selection);
    commitShapes(std::move(shapes), std::move(selection));
}

void StitchDocument::deleteSelection()
{
    const ChangeBatch batch(this);
    // One kind of thing is deleted per call: a selected node first, then a selected stitch, then
    // shapes. With a node and shapes both selected, only the node goes.
    if (m_selectedNode) {
        deleteNode(*m_selectedNode);
        return;
    }
    // A selected jump, trim or other command that is not a stitch falls through to the shapes, as
    // does an index outside the list.
    if (m_selectedStitch && m_rawStitches && *m_selectedStitch >= 0 && *m_selectedStitch < m_rawStitches->size()
        && (*m_rawStitches)[*m_selectedStitch].command == StitchCommand::stitch) {
        deleteNeedleCommand(*m_selectedStitch);
        return;
    }
    if (m_selectedIDs.isEmpty())
        return;
    ShapeList shapes = m_shapes;
    // Locked shapes stay even when selected, but the selection is emptied all the same.
    shapes.keepIf([this](const EmbroideryShape& shape) { return !m_selectedIDs.contains(shape.id) || shape.locked; });
    commitShapes(std::move(shapes), QSet<QUuid>{});
}

bool StitchDocument::resizeSelected(std::optional<double> width, std::optional<double> height, bool keepAspect)
{
    const ChangeBatch batch(this);
    // Shapes whose outline fails validation have no size to measure and are left as they are.
    QList<qsizetype> targets;
    QList<Bounds2D> boxes;
    for (qsizetype i = 0; i < m_shapes.size(); ++i) {
        const EmbroideryShape& shape = m_shapes[i];
        if (!m_selectedIDs.contains(shape.id) || shape.locked || !shape.visible)
            continue;
        if (std::optional<Bounds2D> b = ShapeExtent::validBounds(shape)) {
            targets.append(i);
            boxes.append(*b);
        }
    }
    if (targets.isEmpty())
        return false;
    const Bounds2D B = Bounds2D::enclosingBounds(boxes);

    // The floor of 0.01 keeps the division finite for a selection without extent. A box 10 wide
    // asked to be 20 gives a factor of 2.
    double sx = width ? *width / std::max(B.width(), 0.01) : 1.0;
    double sy = 1.0;
    if (height) {
        sy = *height / std::max(B.height(), 0.01);
        // When both sizes are given the width decides: factors of 2 for width and 3 for height
        // become 2 on both axes.
        if (keepAspect) {
            if (width)
                sy = sx;
            else
                sx = sy;
        }
    } else if (keepAspect) {
        sy = sx;
    }
    if (!usableFactor(sx) || !usableFactor(sy))
        return false;

    // The targets share one fixed point, the centre of their common box, so the gaps between them
    // scale too. With the centre at 50 and a factor of 2, x = 60 moves to 70.
    const Point2D P = B.center();
    ShapeList shapes = m_shapes;
    for (qsizetype i : targets) {
        shapes.replace(i, GeometryTools::applying(
                              [=](const Point2D& q) { return Point2D{P.x + sx * (q.x - P.x), P.y + sy * (q.y - P.y)}; },
                              shapes[i]));
        // Shapes already scaled exist only in the local list, so refusing here changes none of
        // them.
        if (!ShapeExtent::withinCoordinateRange(shapes[i]))
            return refuse(coordinateLimitMessage());
    }
    return commitShapes(std::move(shapes));
}

bool StitchDocument::resize(std::optional<double> width, std::optional<double> height, bool keepAspect)
{
    const ChangeBatch batch(this);
    // Measure what is scaled: the needle commands of a stitch design, else the visible
    // shapes. A design with nothing visible to measure is not resized.
    const std::optional<Bounds2D> B = m_rawStitches ? needleBounds(*m_rawStitches) : visibleBounds(m_shapes);
    if (!B)
        return false;
    const double W = B->width(), H = B->height();
    // A design that is flat in either direction is refused, even if only the other size was asked
    // for. The negated test catches NaN as well.
    if (!(W > 0.0) || !(H > 0.0))
        return false;

    double sx = 1.0, sy = 1.0;
    // With the aspect kept the width again comes before the height: 100 by 50 asked to be 200 wide
    // gives 2 on both axes.
    if (keepAspect) {
        sx = sy = width ? *width / W : (height ? *height / H : 1.0);
    } else {
        sx = width ? *width / W : 1.0;
        sy = height ? *height / H : 1.0;
    }
    if (!usableFactor(sx) || !usableFactor(sy))
        return false;

    Edit edit(*this);
    std::optional<Bounds2D> after;
    if (m_rawStitches) {
        StitchList rawStitches = *m_rawStitches;
        bool inRange = true;
        // Scaling is about the origin, not the centre: factors of 2 move (30, -10) to (60, -20).
        // One point out of range keeps the flag false for the rest of the pass.
        rawStitches.changeEach([sx, sy, &inRange](StitchPoint& p) {
            p.x *= sx;
            p.y *= sy;
            inRange = inRange && pointInRange(p.x, p.y);
        });
        if (!inRange)
            return refuse(coordinateLimitMessage());
        after = needleBounds(rawStitches);
        edit.setRawStitches(std::move(rawStitches));
    } else {
        ShapeList shapes = m_shapes;
        // Only visible shapes were measured, but hidden and locked ones are scaled too, so they
        // keep their place in the design.
        for (qsizetype i = 0; i < shapes.size(); ++i) {
            // A polygon outline that fails validation would come back empty: it stays.
            if (!shapes[i].bezierContours && !ShapeExtent::hasValidOutline(shapes[i]))
                continue;
            shapes.replace(i, GeometryTools::applying([=](const Point2D& q) { return Point2D{sx * q.x, sy * q.y}; }, shapes[i]));
            if (!ShapeExtent::withinCoordinateRange(shapes[i]))
                return refuse(coordinateLimitMessage());
        }
        after = visibleBounds(shapes);
        edit.setShapes(std::move(shapes));
    }
    DigitizationOptions options = m_options;
    // The option takes the width measured after scaling and falls back to the computed one when
    // nothing can be measured.
    options.widthMM = after ? after->width() : W * sx;
    edit.setOptions(options);
    // The source image is drawn in the box the design had when it was traced: it scales along.
    if (std::optional<Bounds2D> source = m_sourceBounds) {
        // Both factors are above zero, so minimum and maximum cannot change places.
        source->minX *= sx;
        source->maxX *= sx;
        source->minY *= sy;
        source->maxY *= sy;
        edit.setSourceBounds(source);
    }
    return edit.commit() == EditResult::stored;
}

void StitchDocument::replaceWith(const QList<EmbroideryShape>& shapes, const QByteArray& data, const QString& source)
{
    const ChangeBatch batch(this);
    Edit edit(*this);
    // The shapes are set first because the source box below is asked of this edit, not of the
    // document.
    edit.setShapes(shapes);
    edit.setImageData(data);
    edit.setSourceName(source);
    edit.setRawStitches(std::nullopt);
    edit.setRawThreadColors({});
    // The source image is drawn in the box of the artwork traced from it.
    edit.setSourceBounds(edit.bounds());
    edit.select({});
    if (edit.commit() != EditResult::stored)
        return;
    // The selected stitch was an index into the needle commands just dropped, so it cannot stay.
    setSelectedStitch(std::nullopt);
    fitCanvas(false);
}

void StitchDocument::addCentred(EmbroideryShape shape)
{
    // A design made of needle commands takes no shapes here.
    if (rawStitches())
        return;
    if (!shapes().isEmpty()) {
        const Bounds2D b = bounds();
        // The middle of the design becomes the shape's offset, replacing the one it came with: a
        // box from 10 to 50 gives 30. In an empty design the shape keeps its own offset.
        shape.offsetX = (b.minX + b.maxX) / 2;
        shape.offsetY = (b.minY + b.maxY) / 2;
    }
    const ChangeBatch batch(this);
    Edit edit(*this);
    ShapeList list = edit.shapes();
    list.append(shape);
    edit.setShapes(std::move(list));
    edit.select({shape.id});
    if (edit.commit() == EditResult::stored)
        fitCanvas(false);
}
