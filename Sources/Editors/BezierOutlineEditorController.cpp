/*
 * Holds the working copy of an outline together with its selection, undo history, view and drag
 * state, and carries out the edits asked for by the canvas, the keys and the inspector.
 * initialize() loads the copy and must come before apply(), which hands the contours to the
 * document. Single edits run through mutate(), which records an undo step when something changed;
 * drags and splits record their own. The selection names a node by contour index and ID, and
 * nodeIndex() resolves it anew before use, so a stale selection does nothing. State changes are
 * announced through the changed signal.
 */
#include "Editors/BezierOutlineEditorController.h"

#include <algorithm>
#include <cmath>

#include "Document/ProjectHistory.h"
#include "Document/StitchDocument.h"
#include "Editors/BezierEditorGeometry.h"
#include "Editors/BezierEditorKeyboard.h"
#include "Model/BezierGeometry.h"
#include "Platform/Core/UserFacingError.h"

namespace {

constexpr double handleEpsilon = 0.0000001; // a handle this close to its anchor is no handle

// An exact comparison, unlike the tolerance in setMode(), so hit() offers precisely the handles
// that the canvas draws.
bool isHandle(const Point2D& handle, const Point2D& anchor) { return handle != anchor; }

double lengthOf(double x, double y) { return std::hypot(x, y); }

} // namespace

// Stores the state from before an edit. At the limit the oldest state goes first, so the history
// keeps the latest steps. A new edit clears redo, since those states no longer follow from the
// current one. QList shares its data until one side is written to, which keeps the snapshots
// cheap.
void BezierDraftHistory::record(const QList<BezierContour>& before)
{
    if (undoStack.size() >= limit)
        undoStack.removeFirst();
    undoStack.append(before);
    redoStack.clear();
}

QString BezierOutlineEditorController::rawValue(Part part)
{
    switch (part) {
    case Part::anchor: return QStringLiteral("Anchor");
    case Part::incoming: return QStringLiteral("Incoming handle");
    case Part::outgoing: return QStringLiteral("Outgoing handle");
    }
    // Reached only by a value outside the enumeration; it yields an empty string.
    return {};
}

const QList<BezierOutlineEditorController::Part>& BezierOutlineEditorController::allParts()
{
    static const QList<Part> parts{Part::anchor, Part::incoming, Part::outgoing};
    return parts;
}

// Maps millimetres to canvas points, with y growing downwards in both. With centre (200, 150),
// scale 10 and middle (5, 5), the point (7, 4) lands on (220, 140).
QPointF BezierOutlineEditorController::CanvasMapping::toCanvas(const Point2D& p) const
{
    return {center.x() + scale * (p.x - middle.x), center.y() + scale * (p.y - middle.y)};
}

// The exact inverse of toCanvas, up to rounding. It divides by the scale, which mapping() keeps
// above zero.
Point2D BezierOutlineEditorController::CanvasMapping::world(const QPointF& p) const
{
    return {(p.x() - center.x()) / scale + middle.x, (p.y() - center.y()) / scale + middle.y};
}

// Keeps the shape but loads nothing yet. Until initialize() runs there is no initial shape, and
// apply() returns false.
BezierOutlineEditorController::BezierOutlineEditorController(StitchDocument* document, EmbroideryShape shape, QObject* parent)
    : QObject(parent)
    , m_document(document)
    , m_shape(std::move(shape))
{
}

// ---- Draft, history and commit ----

void BezierOutlineEditorController::initialize()
{
    // Set outside the try block, so the name and the original shape are available even when the
    // outline can't be edited.
    m_initialShape = m_shape;
    try {
        m_contours = BezierEditorGeometry::initialContours(m_shape);
        // Taken from the shape as it was at opening and handed back in apply() along with the
        // edited contours.
        m_fingerprint = ProjectFingerprint::outlines({m_shape});
        m_snap = m_document && m_document->snapToGrid();
        m_initializationError.reset();
        // Comes after the contours are loaded because it frames their bounds. It sends changed
        // itself, so listeners may be called before this function has finished.
        fit();
    } catch (const UserFacingError& error) {
        // After a failure there are no contours to edit. The message is kept twice:
        // m_initializationError stays as the mark of a failed load, while m_issue is the current
        // notice and can be replaced.
        m_contours.clear();
        m_showOriginal = false;
        m_initializationError = error.message();
        m_issue = error.message();
    }
    Q_EMIT changed();
}

// Lets the callback work on a copy and compares the result, so an edit that changes nothing adds
// no undo step, sends no signal and leaves the current notice standing. If the callback throws,
// the working contours are untouched.
void BezierOutlineEditorController::mutate(const std::function<void(QList<BezierContour>&)>& change)
{
    const QList<BezierContour> before = m_contours;
    QList<BezierContour> edited = m_contours;
    change(edited);
    if (edited == before)
        return;
    m_contours = std::move(edited);
    m_history.record(before);
    m_issue.reset();
    Q_EMIT changed();
}

void BezierOutlineEditorController::undo() { restore(m_history.undoStack, m_history.redoStack); }

void BezierOutlineEditorController::redo() { restore(m_history.redoStack, m_history.undoStack); }

// Serves undo and redo with the stacks swapped. With undo states A and B and the current state C,
// undo puts C on the redo stack, makes B current and leaves A. It bypasses record(), which would
// clear the redo stack it is filling.
void BezierOutlineEditorController::restore(QList<QList<BezierContour>>& from, QList<QList<BezierContour>>& to)
{
    if (from.isEmpty())
        return;
    to.append(m_contours);
    m_contours = from.takeLast();
    // The restored contours may not contain the selected node, so the selection is dropped.
    m_selection.reset();
    m_issue.reset();
    Q_EMIT changed();
}

bool BezierOutlineEditorController::apply()
{
    if (!m_initialShape || !m_document)
        return false;
    // The sheet shows a refusal in place and stays open with the working copy.
    const StitchDocument::RefusalCapture refusal(m_document);
    // The capture above must be alive during this call for the refusal to be read from it
    // afterwards. A refusal without a sentence leaves an empty notice.
    if (m_document->applyBezierContours(m_contours, m_initialShape->id, m_fingerprint))
        return true;
    m_issue = refusal.sentence().value_or(QString());
    Q_EMIT changed();
    return false;
}

// ---- Node operations and keys ----

bool BezierOutlineEditorController::handleKey(int key, Qt::KeyboardModifiers modifiers, const QString& characters)
{
    // Returns whether the key was used; the canvas passes unused ones on. Undo, redo and delete
    // count as used even when there is nothing to undo or delete, so those keys don't travel on to
    // the dialog.
    if ((modifiers & Qt::ControlModifier) && key == Qt::Key_Z) {
        if (modifiers & Qt::ShiftModifier)
            redo();
        else
            undo();
        return true;
    }
    if (BezierEditorKeyboard::isDelete(key, characters)) {
        deleteSelected();
        return true;
    }
    // Arrow keys nudge by 0.1 mm, or by 1 mm with Shift, whatever the snap setting. Each press
    // that moves something is one undo step.
    const double step = (modifiers & Qt::ShiftModifier) ? 1.0 : 0.1;
    double dx = 0.0, dy = 0.0;
    switch (key) {
    case Qt::Key_Left: dx = -step; break;
    case Qt::Key_Right: dx = step; break;
    case Qt::Key_Up: dy = -step; break;
    case Qt::Key_Down: dy = step; break;
    default: return false;
    }
    // With nothing selected the arrows are left for others to handle.
    if (!m_selection)
        return false;
    const Part part = m_selection->part;
    editNode([part, dx, dy](BezierNode& node) {
        switch (part) {
        case Part::anchor: BezierGeometry::moveAnchor(node, {node.anchor.x + dx, node.anchor.y + dy}); break;
        case Part::incoming: BezierGeometry::moveHandle(node, true, {node.incoming.x + dx, node.incoming.y + dy}); break;
        case Part::outgoing: BezierGeometry::moveHandle(node, false, {node.outgoing.x + dx, node.outgoing.y + dy}); break;
        }
    });
    return true;
}

void BezierOutlineEditorController::editNode(const std::function<void(BezierNode&)>& change)
{
    editSelectedContour([&](BezierContour& contour, qsizetype node) { change(contour.nodes[node]); });
}

// The common path for edits to the selected contour; without a valid selection it does nothing.
// The indexes are taken from the current contours and stay valid in the copy mutate() passes on,
// since nothing changes in between.
void BezierOutlineEditorController::editSelectedContour(const std::function<void(BezierContour&, qsizetype node)>& change)
{
    const std::optional<qsizetype> index = nodeIndex();
    if (!index)
        return;
    const qsizetype contour = m_selection->contour;
    const qsizetype node = *index;
    mutate([&](QList<BezierContour>& contours) { change(contours[contour], node); });
}

// Removes the selected node, after which its two neighbours share an edge shaped by the handles
// they already have. A contour keeps at least three nodes, because with two it encloses nothing
// and the canvas wouldn't draw it.
void BezierOutlineEditorController::deleteSelected()
{
    const std::optional<qsizetype> index = nodeIndex();
    if (!index)
        return;
    const qsizetype contour = m_selection->contour;
    if (m_contours[contour].nodes.size() <= 3)
        return;
    const qsizetype node = *index;
    mutate([contour, node](QList<BezierContour>& contours) {
        QList<BezierNode>& nodes = contours[contour].nodes;
        if (nodes.size() > 3 && node >= 0 && node < nodes.size())
            nodes.removeAt(node);
    });
    // mutate() has already signalled once with the old selection in place. Listeners cope with
    // that, since the ID is no longer found; the second signal reports the empty selection.
    m_selection.reset();
    Q_EMIT changed();
}

void BezierOutlineEditorController::selectNeighbor(int offset)
{
    const std::optional<qsizetype> index = nodeIndex();
    if (!index)
        return;
    const QList<BezierNode>& nodes = m_contours[m_selection->contour].nodes;
    const qsizetype n = nodes.size();
    // The remainder of a negative number is negative in C++, so n is added and the remainder taken
    // again. With 5 nodes, index 0 and offset -1 give -1, then 4; index 4 and offset 1 give 0. n
    // can't be zero, as a node was just found.
    const qsizetype next = ((*index + offset) % n + n) % n;
    m_selection = Selection{m_selection->contour, nodes[next].id, Part::anchor};
    Q_EMIT changed();
}

// Adds an anchor on an edge and selects it. It doesn't use mutate() because the new selection must
// be in place before changed is sent. The limit is tested at one below the maximum, to leave room
// for the anchor about to be added.
void BezierOutlineEditorController::split(qsizetype contour, qsizetype segment, double t)
{
    if (contour < 0 || contour >= m_contours.size() || totalAnchors() > BezierEditorGeometry::maximumOutlinePoints - 1)
        return;
    QList<BezierContour> edited = m_contours;
    if (!BezierGeometry::split(edited[contour], segment, t))
        return;
    // Recorded only once the split has succeeded and before the contours are replaced, so a
    // refused split leaves no empty undo step.
    m_history.record(m_contours);
    m_contours = std::move(edited);
    // The new anchor sits directly after the start node of the split edge, so splitting edge 2
    // selects node 3.
    m_selection = Selection{contour, m_contours[contour].nodes[segment + 1].id, Part::anchor};
    m_issue.reset();
    Q_EMIT changed();
}

// ---- Canvas ----

BezierOutlineEditorController::CanvasMapping BezierOutlineEditorController::mapping(const QSizeF& canvasSize) const
{
    // The viewport changes in fit() and not while editing, so dragging an anchor beyond it doesn't
    // rescale the view under the pointer. The lower limit on its size keeps a flat or tiny outline
    // from giving a division by zero or an extreme scale.
    const double vw = std::max(m_viewport.maxX - m_viewport.minX, minimumViewportMM);
    const double vh = std::max(m_viewport.maxY - m_viewport.minY, minimumViewportMM);
    double fitted = std::min((canvasSize.width() - canvasMargin) / vw, (canvasSize.height() - canvasMargin) / vh);
    // Catches canvases smaller than the margin, where the result is negative, and NaN as well,
    // because the comparison is negated.
    if (!(fitted >= 0.01))
        fitted = 0.01;
    CanvasMapping m;
    m.scale = fitted * m_zoom;
    // The pan is in canvas points and is added after scaling, so zooming works about the middle of
    // the viewport, wherever the pan has put it.
    m.center = QPointF(canvasSize.width() / 2.0 + m_pan.width(), canvasSize.height() / 2.0 + m_pan.height());
    m.middle = Point2D{(m_viewport.minX + m_viewport.maxX) / 2.0, (m_viewport.minY + m_viewport.maxY) / 2.0};
    return m;
}

// Takes a point and a tolerance in design units. The selected node's handles are tried before any
// anchor, even a nearer one, since a handle close to an anchor could otherwise not be grabbed.
// Handles of unselected nodes aren't drawn and can't be hit.
std::optional<BezierOutlineEditorController::Selection> BezierOutlineEditorController::hit(const Point2D& point,
                                                                                          double tolerance) const
{
    const auto distanceTo = [&point](const Point2D& p) { return lengthOf(p.x - point.x, p.y - point.y); };
    if (const std::optional<BezierNode> node = selectedNode()) {
        if (isHandle(node->incoming, node->anchor) && distanceTo(node->incoming) <= tolerance)
            return Selection{m_selection->contour, m_selection->nodeID, Part::incoming};
        if (isHandle(node->outgoing, node->anchor) && distanceTo(node->outgoing) <= tolerance)
            return Selection{m_selection->contour, m_selection->nodeID, Part::outgoing};
    }
    std::optional<Selection> best;
    double bestDistance = 0.0;
    for (qsizetype c = 0; c < m_contours.size(); ++c) {
        for (const BezierNode& node : m_contours[c].nodes) {
            const double d = distanceTo(node.anchor);
            // Among equally near anchors the last one measured wins.
            if (d <= tolerance && (!best || d <= bestDistance)) {
                best = Selection{c, node.id, Part::anchor};
                bestDistance = d;
            }
        }
    }
    return best;
}

// Called for the press and again for each move, with the translation counted from the press. The
// first call fixes what is being dragged and the later ones apply the whole translation to that
// starting state.
void BezierOutlineEditorController::dragChanged(const QPointF& pressLocation, const QPointF& translation,
                                                const QSizeF& canvasSize)
{
    m_canvasFocused = true;
    const CanvasMapping map = mapping(canvasSize);
    if (!m_dragging) {
        m_dragging = true;
        m_dragPan = m_pan;
        m_dragRecorded = false;
        if (!m_panTool) {
            // Dividing by the scale turns the tolerance into design units, so the target stays
            // equally large on screen: 10 points at a scale of 5 are 2 mm.
            m_selection = hit(map.world(pressLocation), hitTolerancePoints / map.scale);
            m_dragSelection = m_selection;
            // A copy of the node as it was at the press; the moves below start from it and not
            // from the current node.
            m_dragNode = selectedNode();
        }
        Q_EMIT changed();
    }
    if (m_panTool) {
        m_pan = QSizeF(m_dragPan.width() + translation.x(), m_dragPan.height() + translation.y());
        Q_EMIT changed();
        return;
    }
    // A small tremor during a click must not move the node or add an undo step.
    if (lengthOf(translation.x(), translation.y()) <= dragDeadZonePoints)
        return;
    if (!m_dragSelection || !m_dragNode || m_dragSelection->contour < 0 || m_dragSelection->contour >= m_contours.size())
        return;
    const QList<BezierNode>& nodes = m_contours[m_dragSelection->contour].nodes;
    qsizetype index = -1;
    // Looked up by ID on each move, since the node's position in the list may have changed since
    // the press. If it is gone, the drag has no effect.
    for (qsizetype i = 0; i < nodes.size(); ++i)
        if (nodes[i].id == m_dragSelection->nodeID) {
            index = i;
            break;
        }
    if (index < 0)
        return;
    // Recorded at the first real movement, so the whole drag is undone in one step. Going through
    // mutate() would add a step for each mouse move.
    if (!m_dragRecorded) {
        m_history.record(m_contours);
        m_dragRecorded = true;
    }
    // With a start at x = 10, 30 points at scale 10 give 13; snapping at a spacing of 5 turns that
    // into 15. Snapping applies to the resulting position, not to the distance, and as the start
    // never changes, its rounding doesn't build up over the moves.
    const Point2D start = pointOf(*m_dragNode, m_dragSelection->part);
    Point2D target{start.x + translation.x() / map.scale, start.y + translation.y() / map.scale};
    if (m_snap)
        target = snappedToGrid(target, gridSpacing());
    // Works on the copy from the press, so whatever the geometry call does to the other handle is
    // also worked out from the starting state.
    BezierNode node = *m_dragNode;
    switch (m_dragSelection->part) {
    case Part::anchor: BezierGeometry::moveAnchor(node, target); break;
    case Part::incoming: BezierGeometry::moveHandle(node, true, target); break;
    case Part::outgoing: BezierGeometry::moveHandle(node, false, target); break;
    }
    m_contours[m_dragSelection->contour].nodes[index] = node;
    m_issue.reset();
    Q_EMIT changed();
}

void BezierOutlineEditorController::dragEnded()
{
    // Clears the drag state so that the next dragChanged() begins a new drag. The selection stays.
    m_dragging = false;
    m_dragSelection.reset();
    m_dragNode.reset();
    m_dragRecorded = false;
    Q_EMIT changed();
}

// Splits the edge nearest to the pointer if it lies within the tolerance, again converted from
// points to design units. With the pan tool active a double-click doesn't edit.
void BezierOutlineEditorController::doubleClicked(const QPointF& location, const QSizeF& canvasSize)
{
    if (m_panTool)
        return;
    const CanvasMapping map = mapping(canvasSize);
    if (const auto found = BezierEditorGeometry::nearestSegment(map.world(location), m_contours,
                                                                splitTolerancePoints / map.scale))
        split(found->contour, found->segment, found->t);
}

void BezierOutlineEditorController::fit()
{
    m_viewport = BezierGeometry::bounds(m_contours);
    m_zoom = 1.0;
    m_pan = QSizeF(0, 0);
    Q_EMIT changed();
}

void BezierOutlineEditorController::zoomIn()
{
    m_zoom = std::min(m_zoom * zoomFactor, maximumZoom);
    Q_EMIT changed();
}

void BezierOutlineEditorController::zoomOut()
{
    m_zoom = std::max(m_zoom / zoomFactor, minimumZoom);
    Q_EMIT changed();
}

QString BezierOutlineEditorController::zoomLabel() const
{
    // Cuts the fraction off instead of rounding: a zoom of 1.5625 reads 156%.
    return QString::number(static_cast<long long>(std::trunc(m_zoom * 100.0))) + QLatin1Char('%');
}

// Rounds each coordinate to the nearest multiple of the spacing, counted from the design origin:
// at 0.5, 2.34 becomes 2.5. Halves go away from zero. A spacing that is not finite or not above
// 0.1 is replaced by 0.1, which also rules out a division by zero.
Point2D BezierOutlineEditorController::snappedToGrid(const Point2D& target, double gridSpacing)
{
    const double s = (std::isfinite(gridSpacing) && gridSpacing > 0.1) ? gridSpacing : 0.1;
    return {s * std::round(target.x / s), s * std::round(target.y / s)};
}

BezierOutlineEditorController::GridStep BezierOutlineEditorController::gridStep(double gridSpacing, double scale)
{
    double s = (gridSpacing >= 0.1) ? gridSpacing : 0.1; // below 0.1 mm or not a number
    double step = scale * s;
    // A non-positive scale would never reach the minimum spacing; the mapping never gives one.
    if (!(scale > 0.0))
        return {minimumGridDotSpacing, s};
    // Widens the interval fivefold until the dots are far enough apart. At spacing 1 and scale 0.5
    // the step runs through 0.5, 2.5 and 12.5 points as far as needed. The dots that remain are
    // still multiples of the chosen spacing, so each is a place that snapping can reach.
    while (step < minimumGridDotSpacing) {
        s *= 5.0;
        step = scale * s;
    }
    return {step, s};
}

void BezierOutlineEditorController::setPanTool(bool on)
{
    m_panTool = on;
    Q_EMIT changed();
}

void BezierOutlineEditorController::setSnap(bool on)
{
    m_snap = on;
    Q_EMIT changed();
}

void BezierOutlineEditorController::setShowOriginal(bool on)
{
    m_showOriginal = on;
    Q_EMIT changed();
}

void BezierOutlineEditorController::setCanvasFocused(bool focused)
{
    // Focus events may repeat what dragChanged() has already set; this saves a needless signal.
    if (m_canvasFocused == focused)
        return;
    m_canvasFocused = focused;
    Q_EMIT changed();
}

// Read from the document at each call, so a changed spacing takes effect at the next paint or drag
// step.
double BezierOutlineEditorController::gridSpacing() const { return m_document ? m_document->gridSpacing() : 1.0; }

// ---- Inspector bindings ----

BezierOutlineEditorController::Part BezierOutlineEditorController::part() const
{
    return m_selection ? m_selection->part : Part::anchor;
}

void BezierOutlineEditorController::setPart(Part part)
{
    if (!m_selection)
        return;
    // Changes only which point of the node is being edited; it isn't an edit and adds no undo
    // step.
    m_selection->part = part;
    Q_EMIT changed();
}

double BezierOutlineEditorController::coordinate(bool y) const
{
    const std::optional<BezierNode> node = selectedNode();
    if (!node)
        return 0.0;
    // A selected node implies a selection, so m_selection can be read here. Without a node the
    // result is 0.
    const Point2D p = pointOf(*node, m_selection->part);
    return y ? p.y : p.x;
}

void BezierOutlineEditorController::setCoordinate(bool y, double value)
{
    // Refuses infinite, NaN and out-of-range values and leaves the node as it is; the limit itself
    // is accepted. Typed values are not snapped to the grid.
    if (!std::isfinite(value) || std::abs(value) > coordinateLimitMM || !m_selection)
        return;
    const Part part = m_selection->part;
    editNode([part, y, value](BezierNode& node) {
        // Starts from the present position, so the coordinate that wasn't typed keeps its value.
        Point2D target = pointOf(node, part);
        (y ? target.y : target.x) = value;
        switch (part) {
        case Part::anchor: BezierGeometry::moveAnchor(node, target); break;
        case Part::incoming: BezierGeometry::moveHandle(node, true, target); break;
        case Part::outgoing: BezierGeometry::moveHandle(node, false, target); break;
        }
    });
}

// A corner keeps both handles exactly as they are. For the other modes the mode is stored first,
// then one handle is moved to where it already is, so that the geometry code adjusts the opposite
// one under the new mode.
void BezierOutlineEditorController::setMode(BezierNodeMode mode)
{
    editNode([mode](BezierNode& node) {
        node.mode = mode;
        if (mode == BezierNodeMode::corner)
            return;
        // Keep the outgoing handle and bring the incoming one in line with it; without an
        // outgoing handle, the other way round.
        if (lengthOf(node.outgoing.x - node.anchor.x, node.outgoing.y - node.anchor.y) > handleEpsilon)
            BezierGeometry::moveHandle(node, false, node.outgoing);
        else
            BezierGeometry::moveHandle(node, true, node.incoming);
    });
}

void BezierOutlineEditorController::createSmoothHandles()
{
    editSelectedContour([](BezierContour& contour, qsizetype node) { BezierGeometry::makeHandles(contour, node); });
}

void BezierOutlineEditorController::straightenNextSegment()
{
    editSelectedContour([](BezierContour& contour, qsizetype node) { BezierEditorGeometry::straightenNext(contour, node); });
}

void BezierOutlineEditorController::curveNextSegment()
{
    editSelectedContour([](BezierContour& contour, qsizetype node) { BezierEditorGeometry::makeNextCurve(contour, node); });
}

void BezierOutlineEditorController::splitNextSegment()
{
    if (const std::optional<qsizetype> index = nodeIndex())
        split(m_selection->contour, *index, 0.5);
}

void BezierOutlineEditorController::selectFirstAnchor()
{
    // Looks at the first contour alone: if that one is empty, the selection stays as it was.
    if (m_contours.isEmpty() || m_contours.first().nodes.isEmpty())
        return;
    m_selection = Selection{0, m_contours.first().nodes.first().id, Part::anchor};
    Q_EMIT changed();
}

void BezierOutlineEditorController::setSelection(std::optional<Selection> selection)
{
    // Stored without checking; nodeIndex() decides at each use whether it still refers to a node.
    m_selection = std::move(selection);
    Q_EMIT changed();
}

// ---- Menu bridge ----

BezierEditorCommands BezierOutlineEditorController::commands()
{
    // The actions may be kept and called after the controller is gone, so they hold a guarded
    // pointer and then do nothing. The can flags are values of this moment; the canvas fetches a
    // new set when they change.
    QPointer<BezierOutlineEditorController> self(this);
    BezierEditorCommands c;
    c.undo = [self] {
        if (self)
            self->undo();
    };
    c.redo = [self] {
        if (self)
            self->redo();
    };
    c.canUndo = !m_history.undoStack.isEmpty();
    c.canRedo = !m_history.redoStack.isEmpty();
    c.deleteSelection = [self] {
        if (self)
            self->deleteSelected();
    };
    c.canDelete = canDelete();
    return c;
}

// ---- Derived values ----

std::optional<qsizetype> BezierOutlineEditorController::nodeIndex() const
{
    if (!m_selection || m_selection->contour < 0 || m_selection->contour >= m_contours.size())
        return std::nullopt;
    const QList<BezierNode>& nodes = m_contours[m_selection->contour].nodes;
    for (qsizetype i = 0; i < nodes.size(); ++i)
        if (nodes[i].id == m_selection->nodeID)
            return i;
    return std::nullopt;
}

std::optional<BezierNode> BezierOutlineEditorController::selectedNode() const
{
    const std::optional<qsizetype> index = nodeIndex();
    if (!index)
        return std::nullopt;
    // Returned by value, so changing it doesn't touch the working copy; edits go through
    // editNode().
    return m_contours[m_selection->contour].nodes[*index];
}

bool BezierOutlineEditorController::canDelete() const
{
    // The same minimum of three nodes as in deleteSelected(), so the menu item is disabled just
    // when deleting would do nothing.
    return nodeIndex().has_value() && m_contours[m_selection->contour].nodes.size() > 3;
}

qsizetype BezierOutlineEditorController::totalAnchors() const
{
    qsizetype total = 0;
    for (const BezierContour& c : m_contours)
        total += c.nodes.size();
    return total;
}

QString BezierOutlineEditorController::applyTitle() const
{
    // Depends on what the shape held at opening, not on later edits: a shape that already had
    // Bézier contours is changed, another one gets them for the first time.
    return m_initialShape && m_initialShape->bezierContours ? QStringLiteral("Apply changes")
                                                           : QStringLiteral("Apply Bézier outline");
}

QString BezierOutlineEditorController::displayName() const
{
    // Before initialize() there is no initial shape, so the name comes from the shape given to the
    // constructor.
    return m_initialShape ? m_initialShape->name : m_shape.name;
}

Point2D BezierOutlineEditorController::pointOf(const BezierNode& node, Part part)
{
    switch (part) {
    case Part::anchor: return node.anchor;
    case Part::incoming: return node.incoming;
    case Part::outgoing: return node.outgoing;
    }
    return node.anchor;
}
