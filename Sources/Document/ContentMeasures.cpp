/*
 * Works out a design's stitch, trim and colour counts, thread blocks, palette and box, and keeps
 * them until the content changes. The getters call measurePlan() or measureShapes(), which return
 * at once while the list still shares its storage with the one last measured. The plan is kept as
 * sums per chunk, so follow() can read again just the chunks round an edit before sumPlan() adds
 * them up; shapes have one entry apiece, in list order. With raw stitches, palette and colour
 * count come from the plan. The const getters rewrite these caches, so one object must not serve
 * two threads at once.
 */
#include "Document/ContentMeasures.h"

#include <QSet>
#include <algorithm>
#include <cstring>

#include "Model/BezierGeometry.h"
#include "Model/ShapeEntries.h"
#include "Platform/Core/UserFacingError.h"

namespace {

// Compares bits, not values: a NaN equals itself, so it does not force a new measurement each
// time, while 0.0 and -0.0 count as different.
bool sameMeasureBits(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// The box of the plain stitches at `box` grown by `other`'s, as Bounds2D::enclosing grows it
// point by point.
void growStitchBox(std::optional<Bounds2D>& box, const std::optional<Bounds2D>& other)
{
    if (!other)
        return;
    if (!box) {
        box = other;
        return;
    }
    if (other->minX < box->minX) box->minX = other->minX;
    if (other->minY < box->minY) box->minY = other->minY;
    // The negated test also takes an equal value, as measuredChunk() does, so joining chunk boxes
    // in order gives what one pass over all the points would.
    if (!(other->maxX < box->maxX)) box->maxX = other->maxX;
    if (!(other->maxY < box->maxY)) box->maxY = other->maxY;
}

} // namespace

ContentMeasures::ContentMeasures(const ShapeList& shapes, const StitchList& plan,
                                 const std::optional<StitchList>& rawStitches,
                                 const QStringList& rawThreadColors)
    : m_shapes(shapes)
    , m_plan(plan)
    , m_rawStitches(rawStitches)
    , m_rawThreadColors(rawThreadColors)
{
}

// ---- The plan ----

ContentMeasures::Chunk ContentMeasures::measuredChunk(const StitchList& list, qsizetype from, qsizetype count)
{
    // Everything in a chunk is relative to its own start, so a chunk stays true when an edit
    // before it moves it along the plan.
    Chunk chunk;
    chunk.size = count;
    list.forEachSpan(from, from + count, [&chunk, from](std::span<const StitchPoint> commands, qsizetype start) {
        for (size_t k = 0; k < commands.size(); ++k) {
            const StitchPoint& p = commands[k];
            chunk.highestColor = std::max(chunk.highestColor, p.colorIndex);
            switch (p.command) {
            case StitchCommand::stitch:
                ++chunk.stitches;
                // Counted apart from the total, because thread blocks end at the first end command
                // while the stitch count goes on past it.
                if (!chunk.hasEnd)
                    ++chunk.stitchesBeforeEnd;
                if (!chunk.stitchBox) {
                    chunk.stitchBox = Bounds2D{p.x, p.y, p.x, p.y};
                } else {
                    Bounds2D& b = *chunk.stitchBox;
                    if (p.x < b.minX) b.minX = p.x;
                    if (p.y < b.minY) b.minY = p.y;
                    if (!(p.x < b.maxX)) b.maxX = p.x;
                    if (!(p.y < b.maxY)) b.maxY = p.y;
                }
                break;
            case StitchCommand::trim: ++chunk.trims; break;
            case StitchCommand::color:
                // `start` is the span's place in the whole list, so taking `from` off gives the
                // index within the chunk: a change at 205 in a chunk that begins at 200 is kept as
                // 5.
                chunk.colorChanges.append(ColorChange{start - from + qsizetype(k), p.colorIndex});
                if (!chunk.hasEnd)
                    ++chunk.colorChangesBeforeEnd;
                break;
            case StitchCommand::end: chunk.hasEnd = true; break;
            case StitchCommand::jump: break;
            }
        }
    });
    return chunk;
}

// Measures the whole plan in chunks of chunkSize, the last one shorter when the length does not
// divide evenly. Runs when nothing was measured yet, when follow() gave up, or when the plan no
// longer shares its storage with the measured copy.
void ContentMeasures::measurePlan() const
{
    if (m_planMeasured && m_measuredPlan.isSharedWith(m_plan) && m_measuredPlan.size() == m_plan.size())
        return;
    m_chunks.clear();
    const qsizetype n = m_plan.size();
    m_chunks.reserve(size_t((n + chunkSize - 1) / chunkSize));
    for (qsizetype start = 0; start < n; start += chunkSize)
        m_chunks.push_back(measuredChunk(m_plan, start, std::min(chunkSize, n - start)));
    m_measuredPlan = m_plan;
    m_planMeasured = true;
    m_lastMeasuredCommands = n;
    sumPlan();
}

// Rebuilds the totals from the chunks without reading a command, so it must run after every change
// to m_chunks.
void ContentMeasures::sumPlan() const
{
    m_stitchCount = 0;
    m_trimCount = 0;
    m_highestColor = 0;
    m_stitchBox.reset();
    m_colorChanges.clear();
    qsizetype start = 0;
    qsizetype sewn = 0, changes = 0;
    bool ended = false;
    for (const Chunk& chunk : m_chunks) {
        // Chunks add to the thread blocks up to and including the first that holds an end; that
        // chunk's own counts already stop there. For stitch, colour, stitch, end, colour, stitch
        // this gives 2 stitches and 1 change, so 2 blocks, though the stitch count is 3.
        if (!ended) {
            sewn += chunk.stitchesBeforeEnd;
            changes += chunk.colorChangesBeforeEnd;
            ended = chunk.hasEnd;
        }
        m_stitchCount += chunk.stitches;
        m_trimCount += chunk.trims;
        m_highestColor = std::max(m_highestColor, chunk.highestColor);
        growStitchBox(m_stitchBox, chunk.stitchBox);
        // Back from an index in the chunk to one in the plan; changes after an end are listed too.
        for (const ColorChange& change : chunk.colorChanges)
            m_colorChanges.append(ColorChange{start + change.index, change.colorIndex});
        start += chunk.size;
    }
    m_threadBlocks = sewn > 0 ? changes + 1 : 0;
}

// Carries the chunks over from `before` to `after` when `before` is the plan measured last;
// otherwise it marks the plan unmeasured and leaves the work to the next getter. If chunkSize were
// 100, replacing 10 commands at 150 by 30 in three full chunks would measure only the middle one
// again: a run of 100 - 10 + 30 = 120, cut into two chunks of 60.
void ContentMeasures::follow(const StitchList& before, const StitchList& after,
                             const QList<StitchReplacement>& replacements)
{
    // Several replacements are measured whole when asked: a chunk measured for one of them
    // would be read at places the next one moves.
    if (!m_planMeasured || !m_measuredPlan.isSharedWith(before) || m_measuredPlan.size() != before.size()
        || replacements.size() > 1) {
        m_planMeasured = false;
        return;
    }
    m_lastMeasuredCommands = 0;
    for (const StitchReplacement& replacement : replacements) {
        // The chunks the removed commands lie in (the one the replacement starts in when it
        // removes none) become one run of the new commands, measured again and cut into chunks.
        qsizetype first = 0, firstStart = 0;
        // A start exactly on a boundary belongs to the chunk after it, but one at the very end of
        // the plan stays with the last chunk, since the search never steps past it.
        while (first + 1 < qsizetype(m_chunks.size()) && firstStart + m_chunks[size_t(first)].size <= replacement.start) {
            firstStart += m_chunks[size_t(first)].size;
            ++first;
        }
        qsizetype last = first, end = firstStart + (m_chunks.empty() ? 0 : m_chunks[size_t(first)].size);
        while (last + 1 < qsizetype(m_chunks.size()) && end < replacement.start + replacement.removed) {
            ++last;
            end += m_chunks[size_t(last)].size;
        }
        // A run too short to stand alone takes its next chunk along.
        qsizetype runSize = end - firstStart - replacement.removed + replacement.inserted;
        if (runSize < chunkSize / 4 && last + 1 < qsizetype(m_chunks.size())) {
            ++last;
            runSize += m_chunks[size_t(last)].size;
        }
        if (runSize < 0 || firstStart + runSize > after.size()) {
            m_planMeasured = false; // replacements that do not fit the plan: measured whole when asked
            return;
        }
        // Rounded up, so no piece exceeds chunkSize; a run left with no commands gives no pieces,
        // and its old chunks simply go.
        const qsizetype pieces = std::max<qsizetype>((runSize + chunkSize - 1) / chunkSize, runSize > 0 ? 1 : 0);
        std::vector<Chunk> run;
        run.reserve(size_t(pieces));
        for (qsizetype k = 0, at = 0; k < pieces; ++k) {
            // Cutting by proportion keeps the pieces nearly equal and ends the last exactly at
            // runSize: 250 commands in 3 pieces are cut at 83, 166 and 250.
            const qsizetype next = runSize * (k + 1) / pieces;
            run.push_back(measuredChunk(after, firstStart + at, next - at));
            at = next;
        }
        m_lastMeasuredCommands += runSize;
        if (!m_chunks.empty())
            m_chunks.erase(m_chunks.begin() + first, m_chunks.begin() + last + 1);
        m_chunks.insert(m_chunks.begin() + first, run.begin(), run.end());
    }
    m_measuredPlan = after;
    sumPlan();
}

qsizetype ContentMeasures::stitchCount() const
{
    measurePlan();
    return m_stitchCount;
}

qsizetype ContentMeasures::trimCount() const
{
    measurePlan();
    return m_trimCount;
}

// The reference is to the cache itself: its content changes when the plan is next measured or
// followed.
const QList<ContentMeasures::ColorChange>& ContentMeasures::colorChanges() const
{
    measurePlan();
    return m_colorChanges;
}

// ---- The shapes ----

bool ContentMeasures::ShapeBox::sameOutline(const EmbroideryShape& shape) const
{
    const double now[5] = {shape.offsetX, shape.offsetY, shape.rotation, shape.scaleX, shape.scaleY};
    for (int k = 0; k < 5; ++k)
        if (!sameMeasureBits(placement[k], now[k]))
            return false;
    return polygonContours == shape.polygonContours && bezierContours == shape.bezierContours;
}

// Box of the shape where its offset, rotation and scale put it. Curves take precedence over
// polygons; polygons that fail validation give the box of no points instead of passing the error
// on.
Bounds2D ContentMeasures::placedBox(const EmbroideryShape& shape)
{
    if (std::optional<QList<BezierContour>> curves = shape.transformedBezierContours())
        return BezierGeometry::bounds(*curves);
    QList<Point2D> points;
    try {
        for (const Contour& c : shape.validatedTransformedContours())
            points.append(c);
    } catch (const UserFacingError&) {
        points.clear();
    }
    return Bounds2D::enclosing(points);
}

// Makes a fresh entry with its counted colour and visibility blank; measureShapes() puts the
// earlier ones back, since they tell what the palette was last gathered from.
ContentMeasures::ShapeBox ContentMeasures::measuredShape(const EmbroideryShape& shape)
{
    ShapeBox entry{shape.id,
                   shape.polygonContours,
                   shape.bezierContours,
                   {shape.offsetX, shape.offsetY, shape.rotation, shape.scaleX, shape.scaleY},
                   placedBox(shape),
                   false,
                   true,
                   QString(),
                   false,
                   false};
    if (shape.bezierContours) {
        try {
            // Curves count as an outline only if flattening them yields something; curves that
            // cannot be flattened count as none.
            entry.hasOutline = !BezierGeometry::flatten(*shape.bezierContours).isEmpty();
        } catch (const UserFacingError&) {
            entry.hasOutline = false;
        }
    } else {
        entry.hasOutline = !shape.polygonContours.isEmpty();
    }
    return entry;
}

// Brings the entries in line with the shapes, one per shape in the same order, then joins the
// visible boxes and, if needed, gathers the colours again.
void ContentMeasures::measureShapes() const
{
    if (m_shapesMeasured && m_measuredShapes.isSharedWith(m_shapes))
        return;
    // The shapes both ends of the list share with the list measured are the same shapes in
    // the same places: their entries stand. Only the stretch between them is matched by
    // identifier, and a box in it is measured again only when its shape's outline or
    // placement changed.
    const qsizetype was = qsizetype(m_shapeBoxes.size());
    const qsizetype now = m_shapes.size();
    const ShapeList::SharedEnds ends = m_shapesMeasured && was == m_measuredShapes.size()
                                           ? m_shapes.sharedEnds(m_measuredShapes)
                                           : ShapeList::SharedEnds{};
    const qsizetype head = ends.head, tail = ends.tail;
    // In place means the stretch has the same length and the same identifiers in the same order,
    // so entries can be updated where they are. One shape inserted at index 4 of 10 gives head 4
    // and tail 6: no old entries against one new shape, so the entries are realigned.
    bool inPlace = was - head - tail == now - head - tail;
    for (qsizetype i = head; inPlace && i < now - tail; ++i)
        inPlace = m_shapeBoxes[size_t(i)].id == m_shapes[i].id;
    if (!inPlace) {
        std::vector<ShapeBox> stretch;
        stretch.reserve(size_t(was - head - tail));
        for (qsizetype i = head; i < was - tail; ++i)
            stretch.push_back(std::move(m_shapeBoxes[size_t(i)]));
        ShapeEntries::alignByID(stretch, ShapeEntries::Stretch<ShapeList>{m_shapes, head, now - head - tail});
        m_shapeBoxes.erase(m_shapeBoxes.begin() + head, m_shapeBoxes.begin() + (was - tail));
        m_shapeBoxes.insert(m_shapeBoxes.begin() + head, std::make_move_iterator(stretch.begin()),
                            std::make_move_iterator(stretch.end()));
    }
    // The palette and the colour count are gathered again only when a shape came, went, moved
    // or changed its colour, visibility or whether it has an outline: a shape moved or
    // reshaped, the usual edit, leaves them as they were.
    bool colorsChanged = !m_shapesMeasured || !inPlace;
    m_lastMeasuredShapes = 0;
    for (qsizetype i = head; i < now - tail; ++i) {
        const EmbroideryShape& shape = m_shapes[i];
        ShapeBox& entry = m_shapeBoxes[size_t(i)];
        // New shapes have no measured entry yet; for the others the outline and placement decide.
        if (!entry.measured || !entry.sameOutline(shape)) {
            const bool hadOutline = entry.hasOutline;
            const bool wasMeasured = entry.measured;
            QString counted = std::move(entry.counted);
            const bool countedVisible = entry.countedVisible;
            entry = measuredShape(shape);
            entry.counted = std::move(counted);
            entry.countedVisible = countedVisible;
            colorsChanged = colorsChanged || !wasMeasured || hadOutline != entry.hasOutline;
            ++m_lastMeasuredShapes;
        }
        // Visibility is not part of sameOutline(), so it is refreshed even when the box stands;
        // the join below reads it.
        entry.visible = shape.visible;
        // Compared with what the last gathering saw, not with the previous list, so a changed
        // colour is noticed even though its box is not measured again.
        if (entry.countedVisible != shape.visible || entry.counted != shape.colorHex)
            colorsChanged = true;
    }
    Bounds2D box{0, 0, 0, 0};
    bool anyBox = false;
    // Joined anew on each pass over all entries, because a box that shrank or was hidden cannot be
    // taken out of a union.
    for (const ShapeBox& entry : m_shapeBoxes) {
        if (!entry.visible)
            continue;
        if (!anyBox) {
            box = entry.box;
            anyBox = true;
        } else {
            box.minX = std::min(box.minX, entry.box.minX);
            box.minY = std::min(box.minY, entry.box.minY);
            box.maxX = std::max(box.maxX, entry.box.maxX);
            box.maxY = std::max(box.maxY, entry.box.maxY);
        }
    }
    m_shapesBox = anyBox ? box : Bounds2D{}; // as the box of no boxes
    if (colorsChanged) {
        m_shapePalette.clear();
        // Shapes of one colour mostly share its text: a text already counted is passed over by
        // its address before its characters are hashed.
        QSet<const void*> seenTexts;
        QSet<QString> colors;
        for (qsizetype i = 0; i < m_shapes.size(); ++i) {
            const EmbroideryShape& shape = m_shapes[i];
            ShapeBox& entry = m_shapeBoxes[size_t(i)];
            // Recorded for hidden shapes as well, or they would look changed at each later pass.
            entry.counted = shape.colorHex;
            entry.countedVisible = shape.visible;
            if (!shape.visible)
                continue;
            // Only neighbours of one colour merge, as they would be sewn without a thread change:
            // visible red, red, blue, red give the palette red, blue, red but a colour count of 2.
            // A shape without an outline adds nothing to the palette, yet its colour is counted.
            if (entry.hasOutline && (m_shapePalette.isEmpty() || m_shapePalette.last() != shape.colorHex))
                m_shapePalette.append(shape.colorHex);
            const void* text = shape.colorHex.constData();
            if (!seenTexts.contains(text)) {
                seenTexts.insert(text);
                // Equal texts at different addresses both get here; the set of strings keeps one.
                colors.insert(shape.colorHex);
            }
        }
        m_colorCount = colors.size();
    }
    m_measuredShapes = m_shapes;
    m_shapesMeasured = true;
}

qsizetype ContentMeasures::threadBlockCount() const
{
    measurePlan();
    return m_threadBlocks;
}

// With raw stitches this is the number of thread blocks, so a colour that comes back after another
// counts again.
qsizetype ContentMeasures::colorCount() const
{
    if (m_rawStitches)
        return threadBlockCount();
    measureShapes();
    return m_colorCount;
}

// Shapes win over the plan even when all are hidden, which gives an empty box. A plan without
// stitches, such as one of jumps alone, gives the box of no points; with neither shapes nor plan,
// a default box 101.6 wide and 50.8 high, centred on the origin.
Bounds2D ContentMeasures::bounds() const
{
    if (!m_shapes.isEmpty()) {
        measureShapes();
        return m_shapesBox;
    }
    if (!m_plan.isEmpty()) {
        measurePlan();
        return m_stitchBox.value_or(Bounds2D::enclosing({}));
    }
    return Bounds2D{-50.8, -25.4, 50.8, 25.4};
}

const QStringList& ContentMeasures::threadPalette() const
{
    if (!m_rawStitches) {
        measureShapes();
        return m_shapePalette;
    }
    measurePlan();
    // The highest colour index sets the length and the raw colours the content, so the list made
    // earlier stands while both are the same, even if the stitches moved.
    if (m_rawPaletteMade && m_rawPaletteHighest == m_highestColor && m_rawPaletteColors == m_rawThreadColors)
        return m_rawPalette;
    static const QString placeholder = QStringLiteral("#A8A8A8");
    // Saturating: a colour index near the 64-bit maximum must not overflow.
    const qsizetype n =
        qsizetype(m_highestColor >= 1000 ? 1000 : std::max<std::int64_t>(m_highestColor + 1, 1));
    m_rawPalette.clear();
    m_rawPalette.reserve(n);
    for (qsizetype i = 0; i < n; ++i)
        m_rawPalette.append(i < m_rawThreadColors.size() ? m_rawThreadColors[i] : placeholder);
    m_rawPaletteColors = m_rawThreadColors;
    m_rawPaletteHighest = m_highestColor;
    m_rawPaletteMade = true;
    return m_rawPalette;
}
