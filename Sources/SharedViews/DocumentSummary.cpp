/*
 * Caches figures derived from a document, each beside the lists it was computed from. A getter
 * first asks whether the document's current list still shares storage with the held one and
 * recomputes only if not, so there is no invalidation call to make after an edit. The palette and
 * the bounds choose between shapes and commands as their source, and the bounds keep a second
 * cache with one box per shape.
 */
#include "SharedViews/DocumentSummary.h"

#include <QHash>
#include <QSet>
#include <cstring>

#include "Document/StitchDocument.h"
#include "Model/ShapeEntries.h"
#include "Platform/Core/UserFacingError.h"

DocumentSummary& DocumentSummary::of(const StitchDocument& document)
{
    // The summary is stored as a QObject child of the document, which is how the next call finds
    // it and why it is deleted with the document. Adding a child needs a non-const parent, hence
    // the cast.
    auto* owner = const_cast<StitchDocument*>(&document);
    if (auto* summary = owner->findChild<DocumentSummary*>(QString(), Qt::FindDirectChildrenOnly))
        return *summary;
    return *new DocumentSummary(owner);
}

DocumentSummary::DocumentSummary(StitchDocument* document)
    : QObject(document)
    , m_document(document)
{
}

const QStringList& DocumentSummary::threadPalette()
{
    // The palette of an imported plan follows its commands' colour indices and the stored
    // colours; otherwise it follows the shapes alone.
    const bool raw = m_document->rawStitches().has_value();
    // The mode is compared before the lists, so switching between an imported plan and shapes
    // rebuilds the palette even if the lists themselves stayed the same.
    const bool same = m_paletteBuilt && m_paletteRaw == raw
        && (raw ? m_paletteStitches.isSharedWith(m_document->stitches()) && m_paletteRawColors == m_document->rawThreadColors()
                : m_paletteShapes.isSharedWith(m_document->shapes()));
    if (!same) {
        m_palette = m_document->threadPalette();
        m_paletteRaw = raw;
        // The source not in use is held as an empty list, so the cache does not keep the storage
        // of an unrelated list alive.
        m_paletteShapes = raw ? ShapeList() : m_document->shapes();
        m_paletteStitches = raw ? m_document->stitches() : StitchList();
        m_paletteRawColors = raw ? m_document->rawThreadColors() : QStringList();
        m_paletteBuilt = true;
    }
    return m_palette;
}

void DocumentSummary::countCommands()
{
    const StitchList& stitches = m_document->stitches();
    // Compares storage, not contents: an equal list in other storage is merely counted again. Both
    // counts come from the same pass, so asking for one makes the other ready.
    if (m_commandsCounted && m_countedStitches.isSharedWith(stitches))
        return;
    qsizetype sewn = 0;
    qsizetype trims = 0;
    for (const StitchPoint& p : stitches) {
        // Each comparison adds 0 or 1; other commands enter neither count.
        sewn += p.command == StitchCommand::stitch;
        trims += p.command == StitchCommand::trim;
    }
    m_stitchCount = sewn;
    m_trimCount = trims;
    m_countedStitches = stitches;
    m_commandsCounted = true;
}

qsizetype DocumentSummary::stitchCount()
{
    countCommands();
    return m_stitchCount;
}

qsizetype DocumentSummary::trimCount()
{
    countCommands();
    return m_trimCount;
}

qsizetype DocumentSummary::colorCount()
{
    const ShapeList& shapes = m_document->shapes();
    if (m_colorsCounted && m_colorShapes.isSharedWith(shapes))
        return m_colorCount;
    // As StitchDocument::colorCount(). Shapes of one colour mostly share its text: a text
    // already counted is passed over by its address before its characters are hashed.
    QSet<const void*> seenTexts;
    // Equal texts in separate storage get past the address check and are merged here: three shapes
    // sharing one "#FF0000" and a fourth with its own copy cause two inserts and a count of 1. The
    // comparison is by character, so "#ff0000" would count as another colour.
    QSet<QString> colors;
    for (const EmbroideryShape& shape : shapes) {
        if (!shape.visible)
            continue;
        const void* text = shape.colorHex.constData();
        if (seenTexts.contains(text))
            continue;
        seenTexts.insert(text);
        colors.insert(shape.colorHex);
    }
    m_colorCount = colors.size();
    m_colorShapes = shapes;
    m_colorsCounted = true;
    return m_colorCount;
}

namespace {
// Comparing bits makes a NaN equal to itself, so a shape with one is not measured on every call.
// 0.0 and -0.0 differ, which costs only an extra measurement.
bool sameBits(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }
} // namespace

bool DocumentSummary::ShapeBox::sameOutline(const EmbroideryShape& shape) const
{
    const double now[5] = {shape.offsetX, shape.offsetY, shape.rotation, shape.scaleX, shape.scaleY};
    for (int k = 0; k < 5; ++k)
        if (!sameBits(placement[k], now[k]))
            return false;
    return polygonContours == shape.polygonContours && bezierContours == shape.bezierContours;
}

DocumentSummary::ShapeBox DocumentSummary::measured(const EmbroideryShape& shape)
{
    return ShapeBox{shape.id,
                    shape.polygonContours,
                    shape.bezierContours,
                    {shape.offsetX, shape.offsetY, shape.rotation, shape.scaleX, shape.scaleY},
                    StitchDocument::placedBox(shape),
                    true};
}

Bounds2D DocumentSummary::bounds()
{
    const ShapeList& shapes = m_document->shapes();
    const StitchList& stitches = m_document->stitches();
    // The commands count only for a design without shapes.
    if (m_boundsMeasured && m_boundsShapes.isSharedWith(shapes)
        && (!shapes.isEmpty() || m_boundsStitches.isSharedWith(stitches)))
        return m_bounds;
    m_boundsShapes = shapes;
    m_boundsStitches = shapes.isEmpty() ? stitches : StitchList();
    m_boundsMeasured = true;
    m_lastMeasuredShapes = 0;
    if (shapes.isEmpty()) {
        m_shapeBoxes.clear();
        if (stitches.isEmpty()) {
            // An empty design gets a box of 101.6 by 50.8 mm centred on the origin.
            m_bounds = Bounds2D{-50.8, -25.4, 50.8, 25.4};
        } else {
            QList<Point2D> points;
            // Only sewn points widen the box; trims and other commands are left out.
            for (const StitchPoint& p : stitches)
                if (p.command == StitchCommand::stitch)
                    points.append(Point2D{p.x, p.y});
            m_bounds = Bounds2D::enclosing(points);
        }
        return m_bounds;
    }
    // A box is measured again only when its shape's outline or placement changed.
    ShapeEntries::alignByID(m_shapeBoxes, shapes);
    QList<Bounds2D> boxes;
    boxes.reserve(shapes.size());
    for (qsizetype i = 0; i < shapes.size(); ++i) {
        const EmbroideryShape& shape = shapes[i];
        // A hidden shape's entry is left as it is and is checked against the outline once the
        // shape is visible again.
        if (!shape.visible)
            continue;
        ShapeBox& entry = m_shapeBoxes[size_t(i)];
        if (!entry.measured || !entry.sameOutline(shape)) {
            entry = measured(shape);
            ++m_lastMeasuredShapes;
        }
        boxes.append(entry.box);
    }
    m_bounds = Bounds2D::enclosingBounds(boxes);
    return m_bounds;
}
