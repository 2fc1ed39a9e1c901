#include "Workspace/DesignCanvas.h"

#include <algorithm>

#include <QApplication>
#include <QContextMenuEvent>
#include <QDragEnterEvent>
#include <QFontDatabase>
#include <QFrame>
#include <QImage>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QMimeData>
#include <QNativeGestureEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QPushButton>
#include <QStyle>
#include <QToolButton>
#include <QVBoxLayout>
#include <QtMath>
#include <cmath>

#include "Document/ContentMeasures.h"
#include "Document/StitchDocument.h"
#include "Platform/UI/AccessibleNames.h"
#include "Platform/UI/BoxLayouts.h"
#include "Platform/UI/IconRegistry.h"
#include "Platform/UI/MaterialFrame.h"
#include "Platform/UI/Theme.h"
#include "Platform/UI/PushButtons.h"
#include "SharedViews/CanvasRulerPass.h"
#include "SharedViews/CanvasDesignLayer.h"
#include "SharedViews/CanvasStyle.h"
#include "SharedViews/StitchSegmentIndex.h"

namespace {
// The space between the overlay's bottom row and what lies above it.
constexpr int bottomRowSpacing = 10;

bool isDark(const QPalette& palette)
{
    return palette.color(QPalette::Window).lightness() < 128;
}

QFrame* materialFrame(QWidget* parent) { return new MaterialFrame(parent); }

void setMaterial(QFrame* frame, const QPalette& palette, int radius)
{
    static_cast<MaterialFrame*>(frame)->setMaterial(palette, radius);
}

QFont sizedFont(double points, QFont::Weight weight = QFont::Normal)
{
    QFont f = QApplication::font();
    f.setPointSizeF(points);
    f.setWeight(weight);
    return f;
}

bool sameTransform(const CanvasTransform& a, const CanvasTransform& b)
{
    return a.scale() == b.scale() && a.center().x() == b.center().x() && a.center().y() == b.center().y()
        && a.middle() == b.middle() && a.viewSize().width() == b.viewSize().width()
        && a.viewSize().height() == b.viewSize().height();
}

bool sameBox(const std::optional<Bounds2D>& a, const std::optional<Bounds2D>& b)
{
    if (!a || !b)
        return !a && !b;
    return a->minX == b->minX && a->minY == b->minY && a->maxX == b->maxX && a->maxY == b->maxY;
}

// The model box a shape's pixels can reach: its filled outline and its selection outline,
// drawn 0.7 mm outside its bounds.
QRectF drawnBox(const EmbroideryShape& shape)
{
    const Bounds2D placed = StitchDocument::placedBox(shape);
    const Bounds2D selected = shape.bounds();
    return QRectF(QPointF(placed.minX, placed.minY), QPointF(placed.maxX, placed.maxY))
        .normalized()
        .united(QRectF(QPointF(selected.minX - 0.7, selected.minY - 0.7), QPointF(selected.maxX + 0.7, selected.maxY + 0.7))
                    .normalized());
}

// A model box in view points, widened by `margin` points on every side and kept to the view;
// nothing when a corner is not a number.
std::optional<QRect> viewBox(const CanvasTransform& t, const QRectF& box, int margin)
{
    const QPointF a = t.toView(Point2D{box.left(), box.top()});
    const QPointF b = t.toView(Point2D{box.right(), box.bottom()});
    if (!std::isfinite(a.x()) || !std::isfinite(a.y()) || !std::isfinite(b.x()) || !std::isfinite(b.y()))
        return std::nullopt;
    // Clamped first, so a box far outside the view stays a small integer one.
    const QRectF limit = QRectF(QPointF(0, 0), t.viewSize()).adjusted(-2.0 * margin, -2.0 * margin, 2.0 * margin, 2.0 * margin);
    const QRectF corners = QRectF(a, b).normalized();
    const QRectF view(QPointF(std::max(corners.left(), limit.left()), std::max(corners.top(), limit.top())),
                      QPointF(std::min(corners.right(), limit.right()), std::min(corners.bottom(), limit.bottom())));
    if (view.left() > view.right() || view.top() > view.bottom())
        return QRect();
    const QRect whole(QPoint(qFloor(view.left()), qFloor(view.top())), QPoint(qCeil(view.right()), qCeil(view.bottom())));
    return whole.adjusted(-margin, -margin, margin, margin);
}

// A notice's needle-command ranges as one stretch from the list before to `now`; nothing
// when the notice has none or its ranges do not lead from the one list to the other.
std::optional<StitchListChange> replacementOf(const std::optional<StitchDocument::ContentChange::Commands>& change,
                                              const StitchList& now)
{
    if (!change || change->ranges.isEmpty())
        return std::nullopt;
    qsizetype reached = 0; // the ranges stand in ascending order, apart
    for (const StitchReplacement& r : change->ranges) {
        if (r.start < reached || r.removed < 0 || r.inserted < 0)
            return std::nullopt;
        reached = r.afterEnd();
    }
    const StitchReplacement covering = StitchReplacement::covering(change->ranges);
    const qsizetype shift = covering.inserted - covering.removed;
    if (change->before.size() + shift != now.size() || covering.afterEnd() > now.size()
        || covering.beforeEnd() > change->before.size())
        return std::nullopt;
    return StitchListChange{change->before, now, covering};
}

// The last stitch among the first n commands (the needle's mark), looked for a short way back.
std::optional<Point2D> needleMark(const StitchList& commands, qsizetype n, bool& found)
{
    found = true;
    for (qsizetype i = std::min(n, commands.size()) - 1, steps = 0; i >= 0; --i, ++steps) {
        if (steps > 4096) {
            found = false;
            return std::nullopt;
        }
        if (commands[i].command == StitchCommand::stitch)
            return Point2D{commands[i].x, commands[i].y};
    }
    return std::nullopt;
}
} // namespace

DesignCanvas::DesignCanvas(StitchDocument* document, QWidget* parent)
    : QWidget(parent), m_document(document), m_controller(new CanvasController(document, this))
{
    setObjectName(QStringLiteral("DesignCanvas"));
    AccessibleNames::describe(this, QStringLiteral("Design canvas"), QAccessible::Canvas);
    setFocusPolicy(Qt::StrongFocus);
    setAcceptDrops(true);
    setMouseTracking(false);
    setAttribute(Qt::WA_OpaquePaintEvent, true);
    setAttribute(Qt::WA_AcceptTouchEvents, false);
    grabGesture(Qt::PinchGesture);
    setMinimumSize(240, 160);
    buildOverlay();
    m_controller->drawnStitches = &m_renderer.stitchCache();
    connect(document, &QObject::destroyed, this, [this] { m_document = nullptr; });
    connect(m_controller, &CanvasController::changed, this, [this] {
        refreshOverlay();
        draftChanged();
    });
    connect(m_controller, &CanvasController::documentChanged, this, &DesignCanvas::documentChanged);
    m_later.setSingleShot(true);
    m_later.setInterval(0);
    connect(&m_later, &QTimer::timeout, this, &DesignCanvas::drawLater);
    // The design of a large view is drawn in the background after a zoom or pan; the canvas
    // takes it in when it is ready, and repaints when the view shows something else then (the
    // margin drawn around it changes nothing shown). The layer forgets this callback before
    // the canvas goes.
    m_renderer.setBackgroundDrawing([this] {
        QMetaObject::invokeMethod(
            this,
            [this] {
                if (m_renderer.takeBackgroundWork())
                    update();
            },
            Qt::QueuedConnection);
    });
    rememberShown();
}

CanvasTransform DesignCanvas::currentTransform() const
{
    return m_controller->transform(QSizeF(size()));
}

CanvasFrame DesignCanvas::frame() const
{
    CanvasFrame f;
    f.transform = currentTransform();
    f.dark = isDark(palette());
    f.enabled = isEnabled();
    f.dragStart = m_controller->dragStart;
    // Shift constrains only a shape being dragged out. Asking the display server is a round
    // trip, which every paint would otherwise wait for, so it is asked only while dragging.
    f.shiftHeld = f.dragStart && QGuiApplication::queryKeyboardModifiers().testFlag(Qt::ShiftModifier);
    f.dragEnd = m_controller->dragEnd;
    f.marquee = m_controller->marquee;
    f.penPoints = m_controller->penPoints;
    f.dropTarget = m_controller->dropTarget;
    f.accent = palette().color(QPalette::Highlight);
    f.secondary = palette().color(QPalette::PlaceholderText);
    f.controlBackground = palette().color(QPalette::Button);
    return f;
}

void DesignCanvas::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    if (!m_appeared) {
        m_appeared = true;
        m_controller->updateViewport();
    }
    refreshOverlay();
    rememberShown();
}

// ---- Repaints ------------------------------------------------------------------------

DesignCanvas::ViewState DesignCanvas::viewState() const
{
    const StitchDocument& d = *m_document;
    ViewState v;
    v.transform = currentTransform();
    v.showGrid = d.showGrid();
    v.gridSpacing = d.gridSpacing();
    v.showHoop = d.showHoop();
    const MachineSettings& m = d.machineSettings();
    v.hoop[0] = m.hoopWidth;
    v.hoop[1] = m.hoopHeight;
    v.hoop[2] = m.margin;
    v.showSource = d.showSource();
    v.source = d.sourcePreview().cacheKey();
    v.sourceBounds = d.sourceBounds();
    v.showRulers = d.showRulers();
    v.mode = d.mode();
    v.tool = d.tool();
    v.needleCommands = d.rawStitches().has_value();
    v.selectedStitch = d.selectedStitch();
    // Drawn as the selection pass draws it: at the plan's command of that index.
    if (const StitchList& plan = d.stitches(); v.selectedStitch && *v.selectedStitch >= 0 && *v.selectedStitch < plan.size())
        v.stitchMark = Point2D{plan[*v.selectedStitch].x, plan[*v.selectedStitch].y};
    if (v.mode != CanvasMode::artwork) {
        v.stitches = d.stitches();
        v.stitchProgress = d.stitchProgress();
        v.showJumps = d.showJumps();
        v.showNeedlePoints = d.showNeedlePoints();
        v.rawThreadColors = d.rawThreadColors();
    }
    return v;
}

bool DesignCanvas::sameView(const ViewState& a, const ViewState& b)
{
    const auto sameList = [](const StitchList& x, const StitchList& y) {
        return x.isSharedWith(y) || (x.isEmpty() && y.isEmpty());
    };
    return sameTransform(a.transform, b.transform) && a.showGrid == b.showGrid && a.gridSpacing == b.gridSpacing
        && a.showHoop == b.showHoop && std::equal(std::begin(a.hoop), std::end(a.hoop), std::begin(b.hoop))
        && a.showSource == b.showSource && a.source == b.source && sameBox(a.sourceBounds, b.sourceBounds)
        && a.showRulers == b.showRulers && a.mode == b.mode && a.tool == b.tool && a.needleCommands == b.needleCommands
        && sameList(a.stitches, b.stitches) && a.stitchProgress == b.stitchProgress
        && a.showJumps == b.showJumps && a.showNeedlePoints == b.showNeedlePoints && a.rawThreadColors == b.rawThreadColors;
}

void DesignCanvas::rememberShown()
{
    if (!m_document)
        return;
    m_shown.shapes = m_document->shapes();
    m_shown.selection = m_document->selectedIDs();
    m_shown.node = m_document->selectedNode();
    m_shown.view = viewState();
    // The thread colours the plan is drawn in come from the shapes while the plan is generated.
    const bool paletteFromShapes = m_document->mode() != CanvasMode::artwork && !m_document->rawStitches();
    m_shown.palette = paletteFromShapes ? m_document->measures().threadPalette() : QStringList();
    m_shownDraft = draftArea();
}

void DesignCanvas::documentChanged(Fields fields, const StitchDocument::ContentChange& change)
{
    if (!m_document)
        return;
    std::optional<StitchListChange> replacement;
    if (fields.contains(Field::stitches)) {
        replacement = replacementOf(change.stitches, m_document->stitches());
        m_renderer.commandsReplaced(replacement);
    }
    if (fields.intersects(overlayFields))
        refreshOverlay();
    if (!fields.intersects(drawnFields))
        return;
    ViewState now = viewState();
    // Commands replaced where the notice says: the area of what they changed, and the view
    // compared as it was in every other way.
    std::optional<QRegion> commandsArea;
    if (replacement && !m_shown.view.stitches.isEmpty() && m_shown.view.stitches.isSharedWith(replacement->before)
        && now.stitches.isSharedWith(replacement->after)) {
        commandsArea = changedCommands(*replacement, now);
        if (commandsArea) {
            now.stitches = m_shown.view.stitches;
            now.stitchProgress = m_shown.view.stitchProgress;
        }
    }
    std::optional<QRegion> area;
    if (sameView(now, m_shown.view))
        area = changedObjects(fields, change);
    if (area && commandsArea)
        *area += *commandsArea;
    if (area) {
        if (const std::optional<QRegion> marks = changedMark(now))
            *area += *marks;
        else
            area.reset();
    }
    if (!area) {
        update();
    } else {
        // The drawing in progress may have changed with the objects (a drag's step is one).
        *area += m_shownDraft;
        *area += draftArea();
        if (!area->isEmpty())
            update(*area);
    }
    rememberShown();
}

std::optional<QRegion> DesignCanvas::changedCommands(const StitchListChange& given, const ViewState& now) const
{
    const ViewState& was = m_shown.view;
    const StitchList& before = given.before;
    const StitchList& after = given.after;
    // The commands drawn follow the playback position: every command whose drawing differs.
    const qsizetype drawnBefore = CanvasDesignLayer::drawnCount(was.stitchProgress, before.size());
    const qsizetype drawnAfter = CanvasDesignLayer::drawnCount(now.stitchProgress, after.size());
    const StitchReplacement r = given.drawing(drawnBefore, drawnAfter).replaced;
    if (r.removed > maximumRepaintCommands || r.inserted > maximumRepaintCommands)
        return std::nullopt;
    QList<QRectF> boxes;
    // The segments of the stretch, and the one behind it, which starts from its last point:
    // the areas the design layer draws again.
    for (const auto& [commands, end] : {std::pair{&before, r.beforeEnd()}, std::pair{&after, r.afterEnd()}})
        if (const std::optional<QRectF> box = StitchSegmentIndex::segmentsBox(*commands, r.start, end))
            boxes.append(*box);
    // The needle's mark on the last stitch drawn, and the mark of the selected command.
    bool found = true;
    for (const auto& [commands, drawn, progress] :
         {std::tuple{&before, drawnBefore, was.stitchProgress}, std::tuple{&after, drawnAfter, now.stitchProgress}}) {
        if (progress < 0.999) {
            if (const std::optional<Point2D> mark = needleMark(*commands, drawn, found))
                boxes.append(QRectF(mark->x, mark->y, 0, 0));
            if (!found)
                return std::nullopt;
        }
        if (now.selectedStitch && *now.selectedStitch >= 0 && *now.selectedStitch < commands->size()) {
            const StitchPoint& p = (*commands)[*now.selectedStitch];
            boxes.append(QRectF(p.x, p.y, 0, 0));
        }
    }
    const CanvasTransform t = now.transform;
    const int margin = std::max(objectMargin, int(std::ceil(CanvasDesignLayer::strokeReach(t.scale()))) + 1);
    QRegion region;
    const QRect view = rect();
    for (const QRectF& box : std::as_const(boxes)) {
        const std::optional<QRect> part = viewBox(t, box, margin);
        if (!part)
            return std::nullopt;
        region += part->intersected(view);
        if (region.rectCount() > maximumRepaintBoxes)
            return std::nullopt;
    }
    return region;
}

std::optional<QRegion> DesignCanvas::changedMark(const ViewState& now) const
{
    const ViewState& was = m_shown.view;
    const auto samePoint = [](const std::optional<Point2D>& a, const std::optional<Point2D>& b) {
        return a.has_value() == b.has_value() && (!a || (a->x == b->x && a->y == b->y));
    };
    QRegion region;
    if (samePoint(was.stitchMark, now.stitchMark))
        return region;
    const QRect view = rect();
    for (const auto& [mark, t] : {std::pair{&was.stitchMark, &was.transform}, std::pair{&now.stitchMark, &now.transform}}) {
        if (!*mark)
            continue;
        const std::optional<QRect> part = viewBox(*t, QRectF((*mark)->x, (*mark)->y, 0, 0), objectMargin);
        if (!part)
            return std::nullopt;
        region += part->intersected(view);
    }
    return region;
}

void DesignCanvas::drawLater()
{
    if (m_renderer.drawLater())
        m_later.start();
}

std::optional<QRegion> DesignCanvas::changedObjects(Fields fields, const StitchDocument::ContentChange& change) const
{
    const StitchDocument& document = *m_document;
    const ShapeList& now = document.shapes();
    const ShapeList& was = m_shown.shapes;
    const bool shapesChanged = fields.contains(Field::shapes) && !now.isSharedWith(was);
    // The change set names the shapes inserted, removed, changed and moved, as long as it starts
    // from the shapes shown.
    const StitchDocument::ContentChange::Shapes* named =
        change.shapes && !change.isWhole(Field::shapes)
            && (change.shapes->before.isSharedWith(was) || (was.isEmpty() && change.shapes->before.isEmpty()))
            ? &*change.shapes
            : nullptr;
    // An image without a place of its own is placed on the design's box, and the plan's
    // colours may come from the shapes: both draw the whole view.
    const bool planChanged = fields.contains(Field::stitches);
    if ((shapesChanged || planChanged) && document.showSource() && !document.sourcePreview().isNull() && !document.sourceBounds())
        return std::nullopt;
    if (shapesChanged && document.mode() != CanvasMode::artwork && !document.rawStitches()
        && document.measures().threadPalette() != m_shown.palette)
        return std::nullopt;

    QList<QRectF> boxes;
    const auto tooMany = [&boxes] { return boxes.size() > maximumRepaintBoxes; };
    if (shapesChanged && named) {
        const StitchDocument::ContentChange::Shapes& c = *named;
        if (c.inserted.size() + c.removed.size() + 2 * (c.changed.size() + c.moved.size()) > maximumRepaintBoxes)
            return std::nullopt;
        const auto boxAt = [&boxes](const ShapeList& list, qsizetype i) {
            if (i < 0 || i >= list.size())
                return false;
            boxes.append(drawnBox(list[i]));
            return true;
        };
        for (const StitchDocument::ContentChange::ShapeAt& at : c.removed)
            if (!boxAt(c.before, at.index))
                return std::nullopt;
        for (const StitchDocument::ContentChange::ShapeAt& at : c.inserted)
            if (!boxAt(now, at.index))
                return std::nullopt;
        // A shape moved among the others repaints its box, where the shapes over and under it changed.
        QSet<QUuid> changedIDs;
        for (const StitchDocument::ContentChange::ShapeMove& move : c.moved)
            if (!boxAt(c.before, move.from) || !boxAt(now, move.to))
                return std::nullopt;
        for (const StitchDocument::ContentChange::ShapeAt& at : c.changed) {
            if (!boxAt(now, at.index))
                return std::nullopt;
            changedIDs.insert(at.id);
        }
        // The old box of each shape changed, found in the list before: at the same place when
        // nothing came, went or moved (the usual edit), else by its identifier.
        const bool samePlaces = c.inserted.isEmpty() && c.removed.isEmpty() && c.moved.isEmpty();
        const bool foundInPlace = samePlaces && std::all_of(c.changed.cbegin(), c.changed.cend(), [&c](const auto& at) {
            return at.index >= 0 && at.index < c.before.size() && c.before[at.index].id == at.id;
        });
        if (foundInPlace) {
            for (const StitchDocument::ContentChange::ShapeAt& at : c.changed)
                boxes.append(drawnBox(c.before[at.index]));
        } else {
            for (const EmbroideryShape& shape : c.before)
                if (changedIDs.contains(shape.id))
                    boxes.append(drawnBox(shape));
        }
    } else if (shapesChanged) {
        // A list marked whole (or one the change set does not start from) is drawn whole.
        return std::nullopt;
    }
    // The shapes whose selection outline or outline points appear or go.
    QSet<QUuid> touched;
    const QSet<QUuid>& selection = document.selectedIDs();
    if (selection != m_shown.selection) {
        for (const QUuid& id : selection)
            if (!m_shown.selection.contains(id))
                touched.insert(id);
        for (const QUuid& id : m_shown.selection)
            if (!selection.contains(id))
                touched.insert(id);
    }
    if (document.selectedNode() != m_shown.node) {
        for (const std::optional<OutlineNode>& node : {document.selectedNode(), m_shown.node})
            if (node)
                touched.insert(node->shapeID);
    }
    if (touched.size() > maximumRepaintBoxes)
        return std::nullopt;
    if (!touched.isEmpty()) {
        for (const ShapeList* list : {&now, &was})
            for (const EmbroideryShape& shape : *list)
                if (touched.contains(shape.id))
                    boxes.append(drawnBox(shape));
    }
    if (tooMany())
        return std::nullopt;
    const CanvasTransform t = m_shown.view.transform;
    QRegion region;
    const QRect view = rect();
    for (const QRectF& box : std::as_const(boxes)) {
        const std::optional<QRect> r = viewBox(t, box, objectMargin);
        if (!r)
            return std::nullopt; // a box that cannot be told in view points
        region += r->intersected(view);
    }
    return region;
}

QRect DesignCanvas::draftArea() const
{
    if (!m_document)
        return {};
    const CanvasController& c = *m_controller;
    const EditorTool tool = m_document->tool();
    PointBounds box;
    if (c.dragStart && c.dragEnd) {
        const Point2D a = *c.dragStart;
        const Point2D b = *c.dragEnd;
        const bool drawn = (tool == EditorTool::select && c.marquee) || tool == EditorTool::rectangle
            || tool == EditorTool::ellipse || tool == EditorTool::measure;
        if (drawn) {
            // The shift key is read when the frame is drawn: the box with it and without it.
            for (const bool shift : {false, true}) {
                const QRectF r = CanvasDraftPass::draftRect(a, b, shift, tool);
                box.include(Point2D{r.left(), r.top()});
                box.include(Point2D{r.right(), r.bottom()});
            }
            box.include(a);
            box.include(b);
        }
    }
    for (const Point2D& p : c.penPoints)
        box.include(p);
    if (!box.box())
        return {};
    const Bounds2D b = *box.box();
    const std::optional<QRect> r = viewBox(currentTransform(), QRectF(QPointF(b.minX, b.minY), QPointF(b.maxX, b.maxY)), objectMargin);
    return r ? r->intersected(rect()) : rect();
}

void DesignCanvas::draftChanged()
{
    const QRect now = draftArea();
    const QRegion area = QRegion(now) + m_shownDraft;
    m_shownDraft = now;
    if (!area.isEmpty())
        update(area);
}

void DesignCanvas::paintEvent(QPaintEvent* event)
{
    QPainter painter(this);
    CanvasFrame f = frame();
    f.background = CanvasStyle::canvasBackground(f.dark);
    if (!m_document) {
        painter.fillRect(event->rect(), f.background);
        return;
    }
    // The renderer fills the canvas colour itself, under the layers it keeps between frames,
    // and draws only the exposed part: an overlay that changes repaints just what it covered.
    m_renderer.paint(painter, *m_document, f, event->rect());
    if (m_keyboardFocus && hasFocus())
        Theme::paintFocusFrame(painter, rect(), palette(), 4);
    // What the view does not show yet (the design's margin after a zoom) is drawn between events.
    if (m_renderer.hasLaterWork() && !m_later.isActive())
        m_later.start();
}

void DesignCanvas::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // Afresh: what gave way to the empty-state card may have room again.
    refreshOverlay();
    // Qt repaints the whole view at its new size.
    if (m_document)
        m_shown.view.transform = currentTransform();
}

// ---- Pointer -------------------------------------------------------------------------

void DesignCanvas::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton)
        return QWidget::mousePressEvent(event);
    setFocus(Qt::MouseFocusReason);
    if (std::exchange(m_keyboardFocus, false))
        update(focusFrameArea());
    m_pressed = true;
    m_pressPosition = event->position();
    // A press is the first change of a drag of length zero.
    m_controller->dragChanged(event->position(), QPointF(0, 0),
                              event->modifiers().testFlag(Qt::ShiftModifier), currentTransform());
}

void DesignCanvas::mouseMoveEvent(QMouseEvent* event)
{
    if (!m_pressed || !(event->buttons() & Qt::LeftButton))
        return QWidget::mouseMoveEvent(event);
    m_controller->dragChanged(event->position(), event->position() - m_pressPosition,
                              QGuiApplication::queryKeyboardModifiers().testFlag(Qt::ShiftModifier), currentTransform());
}

void DesignCanvas::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton || !m_pressed)
        return QWidget::mouseReleaseEvent(event);
    m_pressed = false;
    m_controller->finishDrag(event->modifiers().testFlag(Qt::ShiftModifier));
}

void DesignCanvas::mouseDoubleClickEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton)
        return QWidget::mouseDoubleClickEvent(event);
    // The second press of a double click is a drag of its own as well.
    m_pressed = true;
    m_pressPosition = event->position();
    m_controller->dragChanged(event->position(), QPointF(0, 0),
                              event->modifiers().testFlag(Qt::ShiftModifier), currentTransform());
    m_controller->doubleClicked(event->position(), currentTransform());
}

void DesignCanvas::wheelEvent(QWheelEvent* event)
{
    if (!m_document)
        return;
    if (event->modifiers().testFlag(Qt::ControlModifier)) {
        const double notches = event->angleDelta().y() / 120.0;
        if (notches != 0) {
            m_controller->magnifyChanged(std::pow(1.2, notches));
            m_controller->magnifyEnded();
        }
    } else {
        QPointF delta = event->pixelDelta();
        if (delta.isNull())
            delta = QPointF(event->angleDelta()) / 120.0 * 40.0;
        const QSizeF pan = m_document->pan();
        m_document->setPan(QSizeF(pan.width() + delta.x(), pan.height() + delta.y()));
    }
    event->accept();
}

bool DesignCanvas::event(QEvent* event)
{
    if (event->type() == QEvent::NativeGesture) {
        auto* gesture = static_cast<QNativeGestureEvent*>(event);
        static double magnification = 1.0;
        switch (gesture->gestureType()) {
        case Qt::BeginNativeGesture:
            magnification = 1.0;
            break;
        case Qt::ZoomNativeGesture:
            magnification += gesture->value();
            m_controller->magnifyChanged(magnification);
            break;
        case Qt::EndNativeGesture:
            if (m_controller->magnifying)
                m_controller->magnifyEnded();
            magnification = 1.0;
            break;
        default:
            break;
        }
        return true;
    }
    if (event->type() == QEvent::PaletteChange) {
        buildOverlay();
        refreshOverlay();
    }
    return QWidget::event(event);
}

void DesignCanvas::keyPressEvent(QKeyEvent* event)
{
    if (m_controller->handleKey(event->key(), event->modifiers()))
        event->accept();
    else
        QWidget::keyPressEvent(event);
}

QRegion DesignCanvas::focusFrameArea() const
{
    // The frame's 2-pixel stroke and its antialiased edge.
    return QRegion(rect()) - QRegion(rect().adjusted(4, 4, -4, -4));
}

void DesignCanvas::focusInEvent(QFocusEvent* event)
{
    // A window coming back to the front gives the focus back as it was.
    if (event->reason() != Qt::ActiveWindowFocusReason && event->reason() != Qt::PopupFocusReason)
        m_keyboardFocus = event->reason() == Qt::TabFocusReason || event->reason() == Qt::BacktabFocusReason;
    if (m_keyboardFocus)
        update(focusFrameArea());
}

void DesignCanvas::focusOutEvent(QFocusEvent*)
{
    if (m_keyboardFocus)
        update(focusFrameArea());
}

void DesignCanvas::contextMenuEvent(QContextMenuEvent* event)
{
    QMenu menu(this);
    QAction* bezier = menu.addAction(QStringLiteral("Edit Bézier outline…"), m_controller, &CanvasController::editBezierOutline);
    bezier->setEnabled(m_controller->canEditBezierOutline());
    menu.addSeparator();
    menu.addAction(QStringLiteral("Duplicate selection"), m_controller, &CanvasController::duplicateSelection)
        ->setEnabled(m_controller->canDuplicateSelection());
    menu.addAction(QStringLiteral("Delete selection"), m_controller, &CanvasController::deleteSelection)
        ->setEnabled(m_controller->canDeleteSelection());
    menu.addSeparator();
    menu.addAction(QStringLiteral("Fit design"), this, [this] { m_controller->fit(false); });
    menu.addAction(QStringLiteral("Fit hoop"), this, [this] { m_controller->fit(true); });
    QAction* snap = menu.addAction(QStringLiteral("Snap to grid"), m_controller, &CanvasController::toggleSnapToGrid);
    snap->setCheckable(true);
    snap->setChecked(m_document && m_document->snapToGrid());
    menu.exec(event->globalPos());
}

// ---- Drop ----------------------------------------------------------------------------

void DesignCanvas::setDropTarget(bool shown)
{
    if (m_controller->dropTarget == shown)
        return;
    m_controller->dropTarget = shown;
    update();
}

void DesignCanvas::acceptFileDrag(QDropEvent* event)
{
    if (event->possibleActions().testFlag(Qt::CopyAction)) {
        event->setDropAction(Qt::CopyAction);
        event->accept();
    } else {
        event->acceptProposedAction();
    }
}

void DesignCanvas::dragEnterEvent(QDragEnterEvent* event)
{
    if (CanvasController::droppedFiles(event->mimeData()).isEmpty()) {
        event->ignore();
        return;
    }
    acceptFileDrag(event);
    setDropTarget(true);
}

void DesignCanvas::dragMoveEvent(QDragMoveEvent* event)
{
    if (CanvasController::droppedFiles(event->mimeData()).isEmpty())
        event->ignore();
    else
        acceptFileDrag(event);
}

void DesignCanvas::dragLeaveEvent(QDragLeaveEvent*)
{
    setDropTarget(false);
}

void DesignCanvas::dropEvent(QDropEvent* event)
{
    m_controller->dropTarget = false;
    const QList<QUrl> urls = CanvasController::droppedFiles(event->mimeData());
    if (m_controller->drop(urls))
        acceptFileDrag(event);
    else
        event->ignore();
    update();
}

// ---- Overlay -------------------------------------------------------------------------

void DesignCanvas::buildOverlay()
{
    const QPalette pal = palette();
    if (!m_emptyCard) {
        // Empty-state card.
        m_emptyCard = materialFrame(this);
        QVBoxLayout* card = BoxLayouts::column(m_emptyCard, 30, 13);
        auto* symbol = new QLabel(m_emptyCard);
        symbol->setObjectName(QStringLiteral("emptySymbol"));
        symbol->setPixmap(IconRegistry::icon(QStringLiteral("point.3.connected.trianglepath.dotted"),
                                             palette().color(QPalette::Highlight))
                              .pixmap(48, 48));
        symbol->setAlignment(Qt::AlignCenter);
        auto* title = new QLabel(QStringLiteral("Create something worth stitching"), m_emptyCard);
        title->setFont(sizedFont(20, QFont::DemiBold));
        title->setAlignment(Qt::AlignCenter);
        auto* line = new QLabel(QStringLiteral("Import artwork, add lettering, or draw a shape."), m_emptyCard);
        line->setAlignment(Qt::AlignCenter);
        auto* button = PushButtons::primary(QStringLiteral("Import artwork…"), m_emptyCard);
        button->setMinimumHeight(32);
        connect(button, &QPushButton::clicked, this, [this] {
            if (m_controller->openPanel)
                m_controller->openPanel();
        });
        auto* formats = new QLabel(QStringLiteral("PNG · JPEG · HEIC · TIFF · DST · Editable projects"), m_emptyCard);
        formats->setFont(sizedFont(QApplication::font().pointSizeF() * 0.85));
        formats->setAlignment(Qt::AlignCenter);
        card->addWidget(symbol);
        card->addWidget(title);
        card->addWidget(line);
        card->addWidget(button, 0, Qt::AlignHCenter);
        card->addWidget(formats);

        // Status row.
        m_statusBox = materialFrame(this);
        m_statusBox->setAttribute(Qt::WA_TransparentForMouseEvents, true);
        QHBoxLayout* status = BoxLayouts::row(m_statusBox, {10, 8, 10, 8}, 6);
        m_statusIcon = new QLabel(m_statusBox);
        m_statusLabel = new QLabel(m_statusBox);
        m_statusLabel->setTextFormat(Qt::PlainText);
        m_statusLabel->setWordWrap(true);
        status->addWidget(m_statusIcon);
        status->addWidget(m_statusLabel, 1);

        // Zoom bar.
        m_zoomBar = materialFrame(this);
        m_zoomBar->setObjectName(QStringLiteral("zoomBar"));
        QHBoxLayout* zoom = BoxLayouts::row(m_zoomBar, {10, 6, 10, 6}, 9);
        auto* out = new QToolButton(m_zoomBar);
        out->setIcon(IconRegistry::icon(QStringLiteral("minus")));
        out->setAutoRaise(true);
        AccessibleNames::title(out, QStringLiteral("Zoom out"));
        connect(out, &QToolButton::clicked, m_controller, &CanvasController::zoomOut);
        m_zoomLabel = new QLabel(m_zoomBar);
        m_zoomLabel->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
        m_zoomLabel->setAlignment(Qt::AlignCenter);
        // A label of fixed size: a new zoom's text then asks no layout of the bar again.
        m_zoomLabel->setText(CanvasController::zoomLabel(1.0));
        m_zoomLabel->setFixedSize(43, m_zoomLabel->sizeHint().height());
        auto* in = new QToolButton(m_zoomBar);
        in->setIcon(IconRegistry::icon(QStringLiteral("plus")));
        in->setAutoRaise(true);
        AccessibleNames::title(in, QStringLiteral("Zoom in"));
        connect(in, &QToolButton::clicked, m_controller, &CanvasController::zoomIn);
        auto* separator = new QFrame(m_zoomBar);
        separator->setFrameShape(QFrame::VLine);
        separator->setFixedHeight(14);
        auto* fit = new QToolButton(m_zoomBar);
        fit->setText(QStringLiteral("Fit"));
        fit->setAutoRaise(true);
        fit->setPopupMode(QToolButton::InstantPopup);
        fit->setMinimumWidth(38);
        fit->setObjectName(QStringLiteral("fit"));
        PushButtons::centreMenuArrow(fit);
        auto* fitMenu = new QMenu(fit);
        fitMenu->addAction(QStringLiteral("Design"), this, [this] { m_controller->fit(false); });
        fitMenu->addAction(QStringLiteral("Hoop"), this, [this] { m_controller->fit(true); });
        fit->setMenu(fitMenu);
        zoom->addWidget(out);
        zoom->addWidget(m_zoomLabel);
        zoom->addWidget(in);
        zoom->addWidget(separator);
        zoom->addWidget(fit);

        // Tool element: close-path button, measurement readout or hint.
        m_closePath = PushButtons::primary(QStringLiteral("Close path (↩)"), this);
        connect(m_closePath, &QPushButton::clicked, m_controller, &CanvasController::closePath);
        m_measureBox = materialFrame(this);
        QVBoxLayout* measure = BoxLayouts::column(m_measureBox, 9, 3);
        m_measureDistance = new QLabel(m_measureBox);
        m_measureDistance->setAlignment(Qt::AlignRight);
        m_measureOffsets = new QLabel(m_measureBox);
        m_measureOffsets->setAlignment(Qt::AlignRight);
        measure->addWidget(m_measureDistance);
        measure->addWidget(m_measureOffsets);
        m_hintBox = materialFrame(this);
        m_hintBox->setAttribute(Qt::WA_TransparentForMouseEvents, true);
        QVBoxLayout* hint = BoxLayouts::column(m_hintBox, {9, 9, 9, 9});
        m_hintLabel = new QLabel(m_hintBox);
        m_hintLabel->setFont(sizedFont(10));
        m_hintLabel->setWordWrap(true);
        m_hintLabel->setAlignment(Qt::AlignRight);
        m_hintLabel->setMaximumWidth(380);
        hint->addWidget(m_hintLabel);
    }
    m_statusIconShown = -1;
    const QString secondary = QStringLiteral("color: %1;").arg(pal.color(QPalette::PlaceholderText).name());
    setMaterial(m_emptyCard, pal, 20);
    for (QFrame* f : {m_statusBox, m_zoomBar, m_measureBox, m_hintBox})
        setMaterial(f, pal, f == m_statusBox ? 10 : (f == m_zoomBar ? 10 : 8));
    m_measureOffsets->setStyleSheet(secondary);
    m_hintLabel->setStyleSheet(secondary);
}

void DesignCanvas::refreshOverlay()
{
    if (!m_document || !m_emptyCard)
        return;
    const CanvasController& c = *m_controller;
    m_emptyCard->setVisible(c.showsEmptyState());

    const CanvasController::Status status = c.status();
    m_statusBox->setVisible(status != CanvasController::Status::none);
    if (status != CanvasController::Status::none) {
        const bool error = status == CanvasController::Status::error;
        m_statusLabel->setText(c.statusText());
        // The symbol is drawn again only when it changes (or the theme does).
        if (m_statusIconShown != int(error)) {
            const QIcon icon = error ? IconRegistry::icon(QStringLiteral("exclamationmark.triangle.fill"), CanvasStyle::orange)
                                     : IconRegistry::icon(QStringLiteral("circle.dotted"));
            m_statusIcon->setPixmap(icon.pixmap(14, 14));
            m_statusIconShown = int(error);
        }
        Theme::setTone(m_statusLabel, error ? Theme::Tone::orange : Theme::Tone::primary);
    }
    m_zoomLabel->setText(CanvasController::zoomLabel(m_document->zoom()));
    m_zoomBar->setVisible(true); // unless the empty-state card needs its place (layoutOverlay)

    m_closePath->setVisible(c.showsClosePath());
    m_closePath->setEnabled(c.closePathEnabled());
    const bool measuring = !c.showsClosePath() && c.showsMeasurement();
    m_measureBox->setVisible(measuring);
    if (measuring) {
        m_measureDistance->setText(c.measureDistanceText());
        m_measureOffsets->setText(c.measureOffsetText());
    }
    m_hintBox->setVisible(!c.showsClosePath() && !measuring);
    m_hintLabel->setText(CanvasController::hint(m_document->tool()));
    layoutOverlay();
}

QRect DesignCanvas::overlayArea() const
{
    // Beside the rulers, never over them: a ruler's labels stay readable under the cards.
    const bool rulers = m_document && m_document->showRulers();
    const int top = rulers ? CanvasRulerPass::band : 10;
    return rect().adjusted(rulers ? CanvasRulerPass::band + 10 : 14, top, -14, -14);
}

void DesignCanvas::layoutOverlay()
{
    if (!m_emptyCard || !m_document)
        return;
    const QRect inner = overlayArea();
    if (m_statusBox->isVisible()) {
        QSize s = m_statusBox->sizeHint();
        s.setWidth(std::min(s.width(), inner.width()));
        m_statusBox->setGeometry(QRect(inner.topLeft(), s));
    }
    const QSize zoom = m_zoomBar->sizeHint();
    m_zoomBar->setGeometry(QRect(QPoint(inner.left(), inner.bottom() - zoom.height() + 1), zoom));
    for (QWidget* w : {static_cast<QWidget*>(m_closePath), static_cast<QWidget*>(m_measureBox), static_cast<QWidget*>(m_hintBox)}) {
        if (!w->isVisible())
            continue;
        const QSize s = w->sizeHint();
        w->setGeometry(QRect(QPoint(inner.right() - s.width() + 1, inner.bottom() - s.height() + 1), s));
    }
    if (m_emptyCard->isVisible()) {
        const QSize s = m_emptyCard->sizeHint();
        QRect card = QRect(QPoint(0, 0), s).translated(rect().center() - QPoint(s.width() / 2, s.height() / 2));
        // On a short canvas (a laptop screen at a larger text size) the centred card would lie
        // over the bottom row's zoom bar or tool hint: it rises above them, up to the canvas's
        // top. What it still covers then gives way to it until the canvas has room again (a
        // resize shows the overlay afresh).
        const QList<QWidget*> bottomRow{m_zoomBar, m_closePath, m_measureBox, m_hintBox};
        for (QWidget* w : bottomRow)
            if (w->isVisible() && card.intersects(w->geometry()))
                card.moveBottom(w->geometry().top() - bottomRowSpacing);
        card.moveTop(std::max(card.top(), 0));
        m_emptyCard->setGeometry(card);
        for (QWidget* w : bottomRow)
            if (w->isVisible() && card.intersects(w->geometry()))
                w->hide();
    }
}
