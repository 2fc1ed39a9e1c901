/*
 * Turns pointer, keyboard, drop and menu input on the canvas into edits of the document, and
 * supplies the texts and flags of the canvas overlay. The first dragChanged of a gesture records
 * the starting state and lets beginDrag decide what was hit; later calls move the view, the
 * selection, a node or a needle command from that state, and finishDrag completes the gesture and
 * clears it. The steps of a drag share one undo step through commitDragStep. followDocument keeps
 * the gesture and viewport state in line with the document, whose pointer becomes null when the
 * document is destroyed.
 */
#include "Workspace/CanvasController.h"

#include <QMimeData>
#include <QPainterPath>
#include <cmath>

#include "Document/NeedleCommandEditing.h"
#include "Model/BezierGeometry.h"
#include "Model/GeometryTools.h"
#include "Platform/Core/NumberFormat.h"
#include "SharedViews/CanvasDraftPass.h"
#include "SharedViews/ShapeOutline.h"
#include "SharedViews/StitchPathCache.h"
#include "SharedViews/StitchSegmentIndex.h"

namespace {
double distance(Point2D a, Point2D b)
{
    return std::hypot(a.x - b.x, a.y - b.y);
}

// The placed outline points a shape offers as nodes; an invalid outline offers none.
QList<Contour> placedContours(const EmbroideryShape& shape)
{
    try {
        return shape.validatedTransformedContours();
    } catch (...) {
        return {};
    }
}

// The nearest of the stitch commands offered one by one, the first of equals: what a press
// selects when it lies within the tolerance.
struct NearestStitch {
    Point2D point;
    std::optional<qsizetype> index;
    // Has a meaning only once index is set; until then any stitch offered is taken.
    double nearestDistance = 0;

    void offer(const StitchPoint& p, qsizetype i)
    {
        // Jumps and other commands are passed over, so a press selects stitches alone.
        if (p.command != StitchCommand::stitch)
            return;
        const double d = ::distance(Point2D{p.x, p.y}, point);
        if (!index || d < nearestDistance) {
            index = i;
            nearestDistance = d;
        }
    }
};

// The stitch command nearest `point` within `tolerance`, the first of equals. Where the canvas
// holds the plan with its segments filed, only the commands whose segments reach the square
// around the point are read: a command within the tolerance ends a segment there, so the
// answer is the one a walk over every command gives. Otherwise (no canvas, a plan not drawn
// yet, its segments still being filed) the walk, chunk by chunk.
std::optional<qsizetype> stitchUnder(const StitchList& stitches, Point2D point, double tolerance,
                                     const StitchPathCache* drawn)
{
    NearestStitch nearest{point, std::nullopt, 0};
    const StitchSegmentIndex* index = drawn && drawn->holds(stitches) ? drawn->segmentIndex() : nullptr;
    if (index) {
        // A little wider than the tolerance, so rounding cannot leave a command at its edge out;
        // what lies beyond it is measured and not taken.
        const double reach = tolerance * (1 + 1e-9) + 1e-12;
        const QRectF area(QPointF(point.x - reach, point.y - reach), QPointF(point.x + reach, point.y + reach));
        const auto& commands = drawn->source();
        for (const qsizetype i : index->segmentsMeeting(commands, area))
            nearest.offer(commands.at(i), i);
    } else {
        // start is the position of the chunk in the whole list, so start + k is the index the
        // document uses.
        stitches.forEachSpan([&nearest](std::span<const StitchPoint> span, qsizetype start) {
            for (size_t k = 0; k < span.size(); ++k)
                nearest.offer(span[k], start + qsizetype(k));
        });
    }
    // The distance is compared here and not while offering, so both ways of searching share one
    // limit, and a stitch exactly at the tolerance counts.
    if (nearest.index && nearest.nearestDistance <= tolerance)
        return nearest.index;
    return std::nullopt;
}

Bounds2D placedBounds(const EmbroideryShape& shape)
{
    // The curve is measured when it can be placed. If placing it fails, the polygon outline below
    // is used, and if that is invalid too, the bounds are those of no points.
    if (shape.bezierContours) {
        if (const auto placed = shape.transformedBezierContours())
            return BezierGeometry::bounds(*placed);
    }
    QList<Point2D> points;
    for (const Contour& c : placedContours(shape))
        points.append(c);
    return Bounds2D::enclosing(points);
}
} // namespace

CanvasController::CanvasController(StitchDocument* document, QObject* parent)
    : QObject(parent), m_document(document), m_lastTool(document->tool()), m_lastFitRequest(document->fitRequest())
{
    connect(document, &StitchDocument::objectDidChange, this, &CanvasController::followDocument);
    // The document can go before this controller. The other methods test the pointer and then do
    // nothing or return an empty answer.
    connect(document, &QObject::destroyed, this, [this] { m_document = nullptr; });
}

void CanvasController::followDocument(StitchDocument::Fields fields, const StitchDocument::ContentChange& change)
{
    if (!m_document)
        return;
    // Changes that touch neither the tool nor the fit go straight on to the views.
    if (!fields.intersects(followedFields)) {
        Q_EMIT documentChanged(fields, change);
        return;
    }
    // Points collected with one tool mean nothing to another. The new tool is recorded first, so a
    // notice raised by setSelectedNode does not come through here again, and the views hear of the
    // change after the state is cleared.
    if (m_document->tool() != m_lastTool) {
        m_lastTool = m_document->tool();
        penPoints.clear();
        dragStart.reset();
        dragEnd.reset();
        if (m_document->selectedNode())
            m_document->setSelectedNode(std::nullopt);
    }
    // The viewport is taken again on a fit request and not on each edit, so the canvas does not
    // shift under the pointer while a design grows.
    if (m_document->fitRequest() != m_lastFitRequest) {
        m_lastFitRequest = m_document->fitRequest();
        updateViewport();
        zoomStart = 1.0;
    }
    Q_EMIT documentChanged(fields, change);
}

// ---- Viewport ------------------------------------------------------------------------

void CanvasController::updateViewport()
{
    if (!m_document)
        return;
    if (m_document->fitHoop()) {
        const MachineSettings& m = m_document->machineSettings();
        // The hoop is centred on the origin: one 100 wide and 80 high spans -50 to 50 and -40 to
        // 40.
        viewportBounds = Bounds2D{-m.hoopWidth / 2, -m.hoopHeight / 2, m.hoopWidth / 2, m.hoopHeight / 2};
    } else {
        viewportBounds = m_document->bounds();
    }
}

Bounds2D CanvasController::fittedBounds() const
{
    // Until the first fit has stored a viewport, the view follows the current bounds of the
    // design.
    if (viewportBounds)
        return *viewportBounds;
    return m_document ? m_document->bounds() : Bounds2D{};
}

CanvasTransform CanvasController::transform(QSizeF viewSize) const
{
    if (!m_document)
        return CanvasTransform(fittedBounds(), viewSize, 1.0, QSizeF());
    return CanvasTransform(fittedBounds(), viewSize, m_document->zoom(), m_document->pan());
}

// ---- Pointer -------------------------------------------------------------------------

Point2D CanvasController::pointerPoint(QPointF location, const CanvasTransform& t, bool snap) const
{
    // Needs a live document when snapping; dragChanged tests for one before it calls.
    const Point2D p = t.toModel(location);
    return snap ? m_document->snapped(p) : p;
}

void CanvasController::dragChanged(QPointF location, QPointF translation, bool shift, const CanvasTransform& t)
{
    if (!enabled || !m_document)
        return;
    // A step of a drag (its undo step, the selection it begins with, the move) reaches the
    // views as one change, before the canvas redraws.
    const StitchDocument::ChangeBatch batch(m_document);
    canvasFocused = true;
    const EditorTool tool = m_document->tool();
    // These tools place points, so their points snap. For the others the raw position is kept;
    // moveSelection snaps the displacement by itself.
    const bool snapTool = tool == EditorTool::rectangle || tool == EditorTool::ellipse || tool == EditorTool::pen
        || tool == EditorTool::nodes;
    const Point2D point = pointerPoint(location, t, snapTool);
    // There is no separate press event: the first change of a gesture is the press, and what it
    // records stays fixed until finishDrag.
    if (!dragging) {
        dragging = true;
        initialPan = m_document->pan();
        dragStart = point;
        dragEnd = point;
        selectionBefore = m_document->selectedIDs();
        // The hit test takes the unsnapped position, since snapping could shift the press off the
        // shape or node under the pointer.
        if (tool == EditorTool::select || tool == EditorTool::nodes)
            beginDrag(t.toModel(location), t.scale(), shift);
    }
    dragEnd = point;
    if (tool == EditorTool::pan) {
        // The translation counts from the start of the drag, so it is added to the pan at that
        // time; adding it to the current pan would count earlier steps again.
        m_document->setPan(QSizeF(initialPan.width() + translation.x(), initialPan.height() + translation.y()));
        Q_EMIT changed();
        return;
    }
    const double moved = std::abs(translation.x()) + std::abs(translation.y());
    // Small jitter during a click must not edit anything: a translation of (1, 1) adds up to 2 and
    // is ignored, (2, 1) moves.
    if (moved > 2) {
        if (tool == EditorTool::nodes) {
            if (draggedNode)
                dragNode(point);
            else
                dragNeedleCommand(point);
        } else if (tool == EditorTool::select) {
            moveSelection(translation, t.scale());
        }
    }
    Q_EMIT changed();
}

// Decides what a press means, with the first match winning. The nodes tool tries a Bézier shape,
// then a polygon node, then a needle command, and falls back to selecting shapes as the select
// tool does. What it leaves in draggedNode, marquee, initialOffsets and the document's selection
// determines what the later drag steps do.
void CanvasController::beginDrag(Point2D point, double scale, bool shift)
{
    StitchDocument& doc = *m_document;
    doc.setSelectedNode(std::nullopt);
    doc.setSelectedStitch(std::nullopt);
    marquee = false;
    // Ten view units expressed in the design's units, so the reach looks the same at each zoom: at
    // scale 4 it is 2.5.
    const double tolerance = 10.0 / scale;
    const ShapeList shapes = doc.shapes();

    if (doc.tool() == EditorTool::nodes) {
        // A Bézier shape under the pointer (or near an anchor of a selected one) opens its editor.
        for (qsizetype i = shapes.size() - 1; i >= 0; --i) {
            const EmbroideryShape& s = shapes[i];
            if (!s.visible || s.locked || !s.bezierContours)
                continue;
            const auto placed = s.transformedBezierContours();
            bool hit = ShapeOutline::path(s).contains(QPointF(point.x, point.y));
            // The press may lie just outside the outline and still be near an anchor. That
            // widening is for selected shapes, so an unselected neighbour is not opened by
            // accident.
            if (!hit && doc.selectedIDs().contains(s.id) && placed) {
                for (const BezierContour& c : *placed)
                    for (const BezierNode& n : c.nodes)
                        if (distance(n.anchor, point) < tolerance)
                            hit = true;
            }
            if (hit) {
                doc.setSelectedIDs({s.id});
                doc.setShowBezierEditor(true);
                // Leaves with no node, stitch or offsets recorded, so dragging on from here
                // changes nothing.
                return;
            }
        }
        // The nearest polygon node of a selected shape, strictly within the tolerance.
        double best = tolerance;
        for (const EmbroideryShape& s : shapes) {
            // Bézier shapes are left out because their nodes belong to the editor opened above.
            if (!doc.selectedIDs().contains(s.id) || s.locked || s.bezierContours)
                continue;
            const QList<Contour> contours = placedContours(s);
            for (qsizetype c = 0; c < contours.size(); ++c)
                for (qsizetype i = 0; i < contours[c].size(); ++i) {
                    const double d = distance(contours[c][i], point);
                    // Each closer node lowers the limit for the next one, so the last one stored
                    // is the nearest, and the first of equals stays.
                    if (d < best) {
                        best = d;
                        draggedNode = OutlineNode{s.id, c, i};
                    }
                }
        }
        if (draggedNode) {
            doc.setSelectedNode(draggedNode);
            return;
        }
        // Needle commands, when the design is edited as commands.
        if (doc.rawStitches()) {
            if (const std::optional<qsizetype> hit = stitchUnder(doc.stitches(), point, tolerance, drawnStitches))
                doc.setSelectedStitch(hit);
            // Leaves also when no stitch was hit, so shapes are not selected in a design that is
            // edited as commands.
            return;
        }
    }

    // Shape hit test, topmost first, even-odd.
    std::optional<QUuid> hit;
    for (qsizetype i = shapes.size() - 1; i >= 0; --i) {
        if (shapes[i].visible && ShapeOutline::path(shapes[i]).contains(QPointF(point.x, point.y))) {
            hit = shapes[i].id;
            break;
        }
    }
    // Shift toggles the shape. Without Shift, pressing a shape that is already selected leaves the
    // selection alone, so several selected shapes can be dragged together by one of them.
    if (hit) {
        QSet<QUuid> selection = doc.selectedIDs();
        if (shift) {
            if (selection.contains(*hit))
                selection.remove(*hit);
            else
                selection.insert(*hit);
            doc.setSelectedIDs(selection);
        } else if (!selection.contains(*hit)) {
            doc.setSelectedIDs({*hit});
        }
    } else {
        // Shift keeps the selection, to which finishDrag adds what the marquee covers.
        if (!shift)
            doc.setSelectedIDs({});
        marquee = doc.tool() == EditorTool::select;
    }
    // Taken after the selection is settled. Locked shapes get no entry, which is how they stay in
    // place while the rest of the selection moves.
    for (const EmbroideryShape& s : doc.shapes())
        if (doc.selectedIDs().contains(s.id) && !s.locked)
            initialOffsets.insert(s.id, Point2D{s.offsetX, s.offsetY});
}

// Commits one step of a drag, or returns false when the edit is refused, leaving the last accepted
// step in place. The first stored step takes an undo step and sets didCheckpoint, later ones join
// it: a drag of 40 steps is undone at once.
bool CanvasController::commitDragStep(StitchDocument::Edit& edit, EditEnd end)
{
    // A drag beyond what a design can hold stops, silently, where it still could be saved.
    if (edit.refusal())
        return false;
    // The first step that changes the design takes the undo step; the end of the drag requests
    // the plan once.
    if (edit.commit({end, didCheckpoint ? EditStep::join : EditStep::take}) == EditResult::stored)
        didCheckpoint = true;
    return true;
}

void CanvasController::moveSelection(QPointF translation, double scale)
{
    // After a Shift press on empty canvas the old selection still has offsets, so the marquee must
    // be tested as well, or drawing it would move those shapes.
    if (marquee || initialOffsets.isEmpty())
        return;
    // From view units to design units: 30 across at scale 10 is 3.
    Point2D d{translation.x() / scale, translation.y() / scale};
    // The displacement is snapped and not the position, so shapes keep their distances from each
    // other, and one that sat off the grid stays off it by the same amount.
    if (m_document->snapToGrid())
        d = m_document->snapped(d);
    ShapeList shapes = m_document->shapes();
    for (qsizetype i = 0; i < shapes.size(); ++i) {
        const auto it = initialOffsets.constFind(shapes[i].id);
        if (it == initialOffsets.constEnd() || shapes[i].locked)
            continue;
        EmbroideryShape& s = shapes.edit(i);
        // Counted from the offset at the press and not from the last step, so rounding and
        // snapping do not add up over a long drag.
        s.offsetX = it->x + d.x;
        s.offsetY = it->y + d.y;
    }
    StitchDocument::Edit edit(*m_document);
    edit.setShapes(std::move(shapes));
    commitDragStep(edit);
}

// Moves the node picked by beginDrag to the given point. Requires draggedNode to be set, which
// dragChanged tests. The shape is looked up by its identifier at each step, because its place in
// the list may have changed or it may be gone.
void CanvasController::dragNode(Point2D point)
{
    const ShapeList& current = m_document->shapes();
    qsizetype index = -1;
    for (qsizetype i = 0; i < current.size(); ++i)
        if (current[i].id == draggedNode->shapeID) {
            index = i;
            break;
        }
    if (index < 0 || current[index].locked)
        return;
    ShapeList shapes = current;
    EmbroideryShape& shape = shapes.edit(index);
    // The first step bakes the placement into the outline, as flattening the shape does.
    if (!didCheckpoint)
        shape = GeometryTools::applying([](const Point2D& q) { return q; }, shape);
    QList<Contour> contours = shape.polygonContours;
    if (shape.bezierContours) {
        try {
            // A curve that cannot be flattened leaves no contours, and the range test below then
            // ends the step without an edit.
            contours = BezierGeometry::flatten(*shape.bezierContours, 0.02, 100000);
        } catch (...) {
            contours.clear();
        }
    }
    const qsizetype c = draggedNode->contour;
    const qsizetype p = draggedNode->point;
    // The indexes date from the press, and the outline may have changed since.
    if (c < 0 || c >= contours.size() || p < 0 || p >= contours[c].size())
        return;
    // The pointer's position can be stored as it is, because the first step has baked the
    // placement into the outline.
    contours[c][p] = point;
    shape.polygonContours = contours;
    // A curve left in place would take precedence over the polygon, as it does in placedBounds,
    // and hide the moved node.
    shape.bezierContours.reset();
    StitchDocument::Edit edit(*m_document);
    edit.setShapes(std::move(shapes));
    commitDragStep(edit);
}

void CanvasController::dragNeedleCommand(Point2D point)
{
    const auto index = m_document->selectedStitch();
    const auto& raw = m_document->rawStitches();
    if (!index || !raw)
        return;
    // As a key move does it: only a stitch or jump moves, the commands that sit at its place
    // follow it, and the edit names the commands it replaced, so the views and the measures
    // take just those.
    const qsizetype count = NeedleCommandEditing::reachableCount(*raw);
    // Yields nothing when the command cannot be moved; the step is then dropped and the drag goes
    // on.
    std::optional<StitchList> commands = NeedleCommandEditing::movedNeedleSplice(*raw, count, *index, point.x, point.y);
    if (!commands)
        return;
    StitchDocument::Edit edit(*m_document);
    edit.setRawStitches(std::move(commands));
    // The plan of a design edited as commands is its commands, followed at once without a
    // generation: the moved command shows on every step.
    commitDragStep(edit, EditEnd::regenerate);
}

// Ends the gesture: creates the drawn shape, places a pen point or applies the marquee, then
// closes the undo step and clears the drag state. Edits made while dragging are already in the
// document by now.
void CanvasController::finishDrag(bool shift)
{
    if (!m_document)
        return;
    StitchDocument& doc = *m_document;
    const StitchDocument::ChangeBatch batch(&doc);
    const EditorTool tool = doc.tool();
    if (enabled && dragStart && dragEnd) {
        const QRectF r = CanvasDraftPass::draftRect(*dragStart, *dragEnd, shift, tool);
        // Both sides must exceed 0.1, so a click or a mere line draws no shape.
        if ((tool == EditorTool::rectangle || tool == EditorTool::ellipse) && r.width() > 0.1 && r.height() > 0.1) {
            if (tool == EditorTool::rectangle)
                doc.addDrawnShape({Point2D{r.left(), r.top()}, Point2D{r.right(), r.top()}, Point2D{r.right(), r.bottom()},
                                   Point2D{r.left(), r.bottom()}},
                                  QStringLiteral("Rectangle"));
            else
                doc.addDrawnEllipse(r);
        } else if (tool == EditorTool::pen && !doc.rawStitches()) {
            // Ending near the first point closes the path without adding the closing point. It
            // takes three points, so with two a click beside the first one is stored as the third.
            if (penPoints.size() >= 3 && distance(*dragEnd, penPoints.first()) < 0.8) {
                doc.addDrawnShape(penPoints, QStringLiteral("Custom path"));
                penPoints.clear();
            } else {
                penPoints.append(*dragEnd);
            }
        } else if (marquee && (r.width() > 0.2 || r.height() > 0.2)) {
            QSet<QUuid> selection;
            for (const EmbroideryShape& s : doc.shapes()) {
                if (!s.visible)
                    continue;
                // The bounding box is tested and not the outline, so a marquee over an empty
                // corner of a round shape's box selects that shape too.
                const Bounds2D b = placedBounds(s);
                if (QRectF(QPointF(b.minX, b.minY), QPointF(b.maxX, b.maxY)).intersects(r))
                    selection.insert(s.id);
            }
            // The selection from before the press is used, so Shift extends it.
            if (shift)
                selection.unite(selectionBefore);
            doc.setSelectedIDs(selection);
        }
    }
    // The drag's steps end together: an edit that changes nothing more finishes them.
    if (didCheckpoint)
        StitchDocument::Edit(doc).commit({EditEnd::regenerate, EditStep::join});
    dragging = false;
    // Cleared so that the next drag takes an undo step of its own instead of joining this one.
    didCheckpoint = false;
    initialOffsets.clear();
    draggedNode.reset();
    marquee = false;
    // A measurement stays on the canvas after the button is released; its two points are what the
    // overlay reads. The next drag or a change of tool replaces or clears them.
    if (tool != EditorTool::measure) {
        dragStart.reset();
        dragEnd.reset();
    }
    Q_EMIT changed();
}

void CanvasController::doubleClicked(QPointF location, const CanvasTransform& t)
{
    if (!enabled || !m_document || m_document->tool() != EditorTool::nodes)
        return;
    m_document->insertNode(t.toModel(location), 9.0 / t.scale());
}

void CanvasController::magnifyChanged(double magnification)
{
    // std::clamp passes NaN through, so a broken gesture value has to be stopped here.
    if (!m_document || !std::isfinite(magnification))
        return;
    // The magnification counts from the start of the gesture, so the zoom at that time is kept as
    // its base: from 1.2, the values 1.5 and then 2 give 1.8 and then 2.4, within the limits.
    if (!magnifying) {
        zoomStart = m_document->zoom();
        magnifying = true;
    }
    m_document->setZoom(std::clamp(magnification * zoomStart, CanvasTransform::minimumZoom, CanvasTransform::maximumZoom));
}

void CanvasController::magnifyEnded()
{
    if (!m_document)
        return;
    zoomStart = m_document->zoom();
    magnifying = false;
}

// ---- Keyboard and drop ---------------------------------------------------------------

bool CanvasController::handleKey(int key, Qt::KeyboardModifiers modifiers)
{
    // False tells the caller that the key was not used here, so it can be handled elsewhere.
    if (!enabled || !m_document)
        return false;
    StitchDocument& doc = *m_document;
    const double step = modifiers.testFlag(Qt::ShiftModifier) ? 1.0 : 0.1;
    switch (key) {
    case Qt::Key_Escape: {
        // One change for the views: the selection and the playback stop together.
        const StitchDocument::ChangeBatch batch(&doc);
        penPoints.clear();
        doc.setSelectedNode(std::nullopt);
        doc.setSelectedIDs({});
        doc.setIsPlaying(false);
        Q_EMIT changed();
        return true;
    }
    case Qt::Key_Return:
    case Qt::Key_Enter:
        // Return belongs to the pen tool; with another tool it is left to the caller.
        if (doc.tool() != EditorTool::pen)
            return false;
        doc.addDrawnShape(penPoints, QStringLiteral("Custom path"));
        penPoints.clear();
        Q_EMIT changed();
        return true;
    case Qt::Key_Space:
        doc.setIsPlaying(!doc.isPlaying());
        // Playback that has reached the end goes back to the beginning, as there would be nothing
        // left to play.
        if (doc.stitchProgress() >= 1)
            doc.setStitchProgress(0);
        return true;
    case Qt::Key_Left:
        doc.nudge(-step, 0);
        return true;
    case Qt::Key_Right:
        doc.nudge(step, 0);
        return true;
    // Up is negative, because y grows downwards in the design.
    case Qt::Key_Up:
        doc.nudge(0, -step);
        return true;
    case Qt::Key_Down:
        doc.nudge(0, step);
        return true;
    default:
        return false;
    }
}

QList<QUrl> CanvasController::droppedFiles(const QMimeData* data)
{
    QList<QUrl> urls;
    if (!data || !data->hasUrls())
        return urls;
    // Web addresses are dropped from the list, so it may come back empty although the data held
    // URLs.
    for (const QUrl& url : data->urls())
        if (url.isLocalFile())
            urls.append(url);
    return urls;
}

bool CanvasController::drop(const QList<QUrl>& urls)
{
    if (urls.isEmpty())
        return false;
    QList<QUrl> files;
    for (const QUrl& url : urls)
        if (url.isValid() && !url.isEmpty())
            files.append(url);
    if (!files.isEmpty() && openURLs)
        openURLs(files);
    // A list that was not empty counts as taken, even if none of its addresses was usable or no
    // handler is set.
    return true;
}

// ---- Overlay -------------------------------------------------------------------------

bool CanvasController::showsEmptyState() const
{
    if (!m_document)
        return false;
    // The callback is optional; without it no import is assumed to be running.
    const bool importing = isImporting ? isImporting() : false;
    return m_document->shapes().isEmpty() && m_document->stitches().isEmpty() && !importing
        && m_document->tool() == EditorTool::select;
}

CanvasController::Status CanvasController::status() const
{
    if (!m_document)
        return Status::none;
    // The error is tested first, so it stays visible while stitches are being generated again.
    if (m_document->generationError())
        return Status::error;
    if (m_document->isGenerating())
        return Status::generating;
    return Status::none;
}

QString CanvasController::statusText() const
{
    switch (status()) {
    case Status::error:
        // Present here, since status gives error only when the document holds a generation error.
        return *m_document->generationError();
    case Status::generating:
        return QStringLiteral("Updating stitches");
    case Status::none:
        break;
    }
    return {};
}

QString CanvasController::hint(EditorTool tool)
{
    switch (tool) {
    case EditorTool::select:
        return QStringLiteral("Drag to select · Shift adds objects · Arrow keys nudge");
    case EditorTool::nodes:
        return QStringLiteral("Drag nodes · Double-click an edge to insert · Delete removes a node");
    case EditorTool::pan:
        return QStringLiteral("Drag to move the canvas");
    case EditorTool::rectangle:
        return QStringLiteral("Drag a rectangle · Shift makes a square");
    case EditorTool::ellipse:
        return QStringLiteral("Drag an ellipse · Shift makes a circle");
    case EditorTool::pen:
        return QStringLiteral("Click to place points · Return closes the shape · Escape cancels");
    case EditorTool::measure:
        return QStringLiteral("Drag to measure a distance");
    }
    return {};
}

QString CanvasController::zoomLabel(double zoom)
{
    // Truncated, so 0.999 shows 99% and not 100%. The small addend undoes binary rounding: 1.15 *
    // 100 comes out just under 115 and would otherwise show 114%.
    const double percent = std::trunc(CanvasTransform::clampedZoom(zoom) * 100.0 + 1e-9);
    return QString::number(qint64(percent)) + QLatin1Char('%');
}

void CanvasController::zoomIn()
{
    // Clamped before the step as well, so a stored zoom outside the limits starts from the nearest
    // limit. Steps multiply: 1, 1.2, 1.44.
    if (m_document)
        m_document->setZoom(std::min(CanvasTransform::clampedZoom(m_document->zoom()) * 1.2, CanvasTransform::maximumZoom));
}

void CanvasController::zoomOut()
{
    if (m_document)
        m_document->setZoom(std::max(CanvasTransform::clampedZoom(m_document->zoom()) / 1.2, CanvasTransform::minimumZoom));
}

void CanvasController::fit(bool hoop)
{
    // The viewport is not touched here; followDocument updates it once the document's fit request
    // has changed.
    if (m_document)
        m_document->fitCanvas(hoop);
}

bool CanvasController::showsClosePath() const
{
    return m_document && m_document->tool() == EditorTool::pen && !penPoints.isEmpty();
}

void CanvasController::closePath()
{
    if (!m_document || !closePathEnabled())
        return;
    m_document->addDrawnShape(penPoints, QStringLiteral("Custom path"));
    // Cleared after the shape has taken them, so the next click begins a new path.
    penPoints.clear();
    Q_EMIT changed();
}

bool CanvasController::showsMeasurement() const
{
    return m_document && m_document->tool() == EditorTool::measure && dragStart && dragEnd && !showsClosePath();
}

QString CanvasController::measureDistanceText() const
{
    if (!dragStart || !dragEnd)
        return {};
    const double d = distance(*dragStart, *dragEnd);
    // An inch is 25.4 mm, so 50.8 mm reads as 2 inches.
    return NumberFormat::fixed(d, 2) + QStringLiteral(" mm · ") + NumberFormat::fixed(d / 25.4, 3) + QStringLiteral(" in");
}

QString CanvasController::measureOffsetText() const
{
    if (!dragStart || !dragEnd)
        return {};
    // Signed, from the start to the end of the drag: measuring leftwards or upwards gives negative
    // values.
    return QStringLiteral("ΔX ") + NumberFormat::fixed(dragEnd->x - dragStart->x, 2) + QStringLiteral("   ΔY ")
        + NumberFormat::fixed(dragEnd->y - dragStart->y, 2);
}

// ---- Context menu --------------------------------------------------------------------

bool CanvasController::canEditBezierOutline() const
{
    // Refused for a design edited as commands, where the outlines are not what is being edited.
    if (!m_document || m_document->selectedIDs().size() != 1 || m_document->rawStitches())
        return false;
    const auto shape = m_document->selectedShape();
    return shape && !shape->locked && shape->visible;
}

bool CanvasController::canDuplicateSelection() const
{
    return m_document && !m_document->selectedIDs().isEmpty();
}

bool CanvasController::canDeleteSelection() const
{
    // A single node or needle command can be deleted too, so an empty shape selection is not
    // enough to say no.
    return m_document
        && (!m_document->selectedIDs().isEmpty() || m_document->selectedNode() || m_document->selectedStitch());
}

void CanvasController::editBezierOutline()
{
    if (canEditBezierOutline())
        m_document->setShowBezierEditor(true);
}

void CanvasController::duplicateSelection()
{
    if (canDuplicateSelection())
        m_document->duplicateSelection();
}

void CanvasController::deleteSelection()
{
    if (canDeleteSelection())
        m_document->deleteSelection();
}

void CanvasController::toggleSnapToGrid()
{
    if (m_document)
        m_document->setSnapToGrid(!m_document->snapToGrid());
}
