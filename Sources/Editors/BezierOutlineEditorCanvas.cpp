/*
 * Draws the outline being edited and turns mouse, key and focus events into calls on the
 * controller, which owns the contours, the selection and the view. A paint asks the controller for
 * a mapping from design to canvas coordinates, then lays down the cached backdrop, the filled
 * outline, the handles and the anchors, with the failure overlay on top when loading failed. Edits
 * come back through the controller's changed signal, which schedules a repaint and refreshes the
 * menu bridge. The bridge is lent out as a pointer to a member, so it must be withdrawn on loss of
 * focus and before the canvas dies.
 */
#include "Editors/BezierOutlineEditorCanvas.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QLineF>
#include <QPainter>
#include <QPainterPath>
#include <QVarLengthArray>
#include <algorithm>
#include <cmath>

#include "Model/BezierGeometry.h"
#include "Platform/UI/AccessibleNames.h"
#include "Platform/UI/IconRegistry.h"
#include "Platform/Core/UserFacingError.h"
#include "Platform/UI/Theme.h"

namespace {

QColor withAlpha(QColor c, double alpha)
{
    c.setAlphaF(static_cast<float>(alpha));
    return c;
}

QColor teal() { return QColor(48, 176, 199); }

} // namespace

BezierOutlineEditorCanvas::BezierOutlineEditorCanvas(BezierOutlineEditorController* controller, QWidget* parent)
    : QWidget(parent)
    , m_controller(controller)
{
    AccessibleNames::describe(this, QStringLiteral("Outline canvas"), QAccessible::Canvas);
    setFocusPolicy(Qt::StrongFocus);
    // With this attribute Qt doesn't clear the widget before a paint, so paintEvent must cover the
    // whole area itself. The backdrop image does that, or a plain fill when the controller is
    // gone.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setMinimumSize(300, 240);
    connect(controller, &BezierOutlineEditorController::changed, this, &BezierOutlineEditorCanvas::controllerChanged);
    // Called once by hand because a controller that was initialised before this connection has
    // already sent its signal; the original outline would otherwise wait for the next change.
    controllerChanged();
}

// The menu holds a pointer to m_commands, so it has to be cleared before that member is destroyed.
// If this canvas isn't the one publishing, the call does nothing.
BezierOutlineEditorCanvas::~BezierOutlineEditorCanvas() { publishCommands(false); }

namespace {

// Appends p unless it lies within one point of the last point kept.
void appendVisible(QPolygonF& polygon, const QPointF& p)
{
    // The polygon must already hold a point, since last() is read unconditionally; both callers
    // append the first vertex directly. The test compares squared lengths: an offset of (0.6, 0.6)
    // gives 0.72 and is dropped, (0.8, 0.8) gives 1.28 and is kept.
    const QPointF d = p - polygon.last();
    if (d.x() * d.x() + d.y() * d.y() >= 1.0)
        polygon.append(p);
}

// Beyond this many points on screen an outline is stroked with the rasteriser's one-point
// line, which is many times faster than a wider stroke; below it the full width shows.
constexpr qsizetype wideStrokePointLimit = 2000;

} // namespace

// Walks each closed contour edge by edge and flattens in canvas coordinates, so the number of
// chords follows the size on screen and not the size of the design. Contours of one or two nodes
// are left out of the result, so indexes in the returned list need not match those of the input.
QList<QPolygonF> BezierOutlineEditorCanvas::screenPolygons(const QList<BezierContour>& contours,
                                                           const BezierOutlineEditorController::CanvasMapping& map)
{
    QList<QPolygonF> result;
    for (const BezierContour& contour : contours) {
        const qsizetype n = contour.nodes.size();
        if (n <= 2)
            continue;
        QPolygonF polygon;
        polygon.reserve(n + 16);
        polygon.append(map.toCanvas(contour.nodes[0].anchor));
        for (qsizetype i = 0; i < n; ++i) {
            const BezierNode& a = contour.nodes[i];
            // The modulo joins the last node back to the first, which makes the closing edge a
            // curve like the others. Its end point falls on the starting vertex, and drawPolygon
            // closes whatever small gap appendVisible leaves.
            const BezierNode& b = contour.nodes[(i + 1) % n];
            const QPointF p0 = map.toCanvas(a.anchor), p1 = map.toCanvas(a.outgoing), p2 = map.toCanvas(b.incoming),
                          p3 = map.toCanvas(b.anchor);
            // The control polygon is at least as long as the curve: chords of about 3 points.
            const double hull = QLineF(p0, p1).length() + QLineF(p1, p2).length() + QLineF(p2, p3).length();
            // A control polygon of 100 points gives ceil(33.3) = 34 chords. The count stays
            // between 1 and 64, so a strongly magnified edge can't grow the polygon without limit,
            // and a length that isn't finite falls back to one chord before the conversion to int.
            const int pieces = std::isfinite(hull) ? std::clamp(static_cast<int>(std::ceil(hull / 3.0)), 1, 64) : 1;
            // With both handles resting on their anchors the edge is a straight line, so its end
            // point alone describes it and the sampling is skipped.
            if (a.outgoing == a.anchor && b.incoming == b.anchor) {
                appendVisible(polygon, p3);
                continue;
            }
            // Samples the cubic Bernstein form. k starts at 1 because p0 is the end of the
            // previous edge, and at k = pieces t is exactly 1, so the last sample is p3.
            for (int k = 1; k <= pieces; ++k) {
                const double t = static_cast<double>(k) / pieces, u = 1.0 - t;
                appendVisible(polygon, u * u * u * p0 + 3 * u * u * t * p1 + 3 * u * t * t * p2 + t * t * t * p3);
            }
        }
        result.append(polygon);
    }
    return result;
}

// The same thinning for outlines that are already polygons; the edges need no sampling, so only
// the vertices are mapped. Contours with fewer than three points are dropped here too.
QList<QPolygonF> BezierOutlineEditorCanvas::screenPolygons(const QList<Contour>& polygons,
                                                           const BezierOutlineEditorController::CanvasMapping& map)
{
    QList<QPolygonF> result;
    for (const Contour& contour : polygons) {
        if (contour.size() <= 2)
            continue;
        QPolygonF polygon;
        polygon.reserve(contour.size());
        polygon.append(map.toCanvas(contour.first()));
        for (qsizetype i = 1; i < contour.size(); ++i)
            appendVisible(polygon, map.toCanvas(contour[i]));
        result.append(polygon);
    }
    return result;
}

// Runs on each changed signal, so it stays cheap: the original outline is converted once, the menu
// is republished only on a visible difference, and the repaint is merely scheduled.
void BezierOutlineEditorCanvas::controllerChanged()
{
    if (!m_controller)
        return;
    // The original outline is known once the editor has loaded.
    if (!m_originalLoaded && m_controller->initialShape()) {
        // Set before the conversion, so an outline that fails to convert isn't tried again on
        // later signals.
        m_originalLoaded = true;
        const EmbroideryShape& initial = *m_controller->initialShape();
        m_originalCurves = initial.transformedBezierContours();
        // Shapes that yield no curves are kept as placed polygons instead. backdrop() picks
        // between the two by testing m_originalCurves.
        if (!m_originalCurves) {
            try {
                m_originalPolygons = initial.validatedTransformedContours();
            } catch (const UserFacingError&) {
                m_originalPolygons.clear(); // an outline that cannot be placed draws nothing
            }
        }
    }
    if (m_published) {
        // The menus are retitled only when what they show changes, not on every drag step.
        const BezierEditorCommands now = m_controller->commands();
        if (now.canUndo != m_commands.canUndo || now.canRedo != m_commands.canRedo || now.canDelete != m_commands.canDelete)
            publishCommands(true);
    }
    update();
}

// Lends the menu a pointer to m_commands, or takes it back. m_published records whether the loan
// is this canvas's own, so losing focus or being destroyed doesn't clear the menu when nothing was
// published from here.
void BezierOutlineEditorCanvas::publishCommands(bool focused)
{
    if (focused && m_controller) {
        // Filled before the pointer is handed over, so the menu reads current undo, redo and
        // delete states at once.
        m_commands = m_controller->commands();
        m_published = true;
        MenuCommands::setFocusedBezierEditor(&m_commands);
    } else if (m_published) {
        m_published = false;
        MenuCommands::setFocusedBezierEditor(nullptr);
    }
}

// Returns the cached image while the key is unchanged and redraws it otherwise. The reference
// points to a member and holds good until the next redraw. The caller must have checked
// m_controller.
const QImage& BezierOutlineEditorCanvas::backdrop(const BezierOutlineEditorController::CanvasMapping& map)
{
    const bool dark = Theme::isDark(palette());
    const bool original = m_controller->showOriginal() && !m_controller->initializationError() && m_controller->initialShape();
    const qreal ratio = devicePixelRatioF();
    // The key gathers the inputs of the drawing as text. Seventeen significant digits tell any two
    // different doubles apart, so even the slightest pan or zoom causes a redraw. The last part
    // packs two flags and a colour: dark with the original shown gives 4 + 2 = 6, followed by the
    // text colour's name.
    const QString key = QStringLiteral("%1 %2 %3 %4 %5 %6 %7 %8 %9 %10")
                            .arg(width())
                            .arg(height())
                            .arg(map.scale, 0, 'g', 17)
                            .arg(map.center.x(), 0, 'g', 17)
                            .arg(map.center.y(), 0, 'g', 17)
                            .arg(map.middle.x, 0, 'g', 17)
                            .arg(map.middle.y, 0, 'g', 17)
                            .arg(m_controller->gridSpacing(), 0, 'g', 17)
                            .arg(ratio)
                            .arg(QString::number(int(dark) * 4 + int(original) * 2) + palette().color(QPalette::WindowText).name());
    if (key == m_backdropKey && !m_backdrop.isNull())
        return m_backdrop;
    m_backdropKey = key;
    // Allocated in device pixels but painted in logical ones once the ratio is set: at a ratio of
    // 2 a 300 by 240 canvas gets a 600 by 480 image, and the grid and outline code can go on using
    // widget coordinates.
    m_backdrop = QImage((QSizeF(size()) * ratio).toSize(), QImage::Format_ARGB32_Premultiplied);
    m_backdrop.setDevicePixelRatio(ratio);
    // A grey level for the background: 0.09 * 255 rounds to 23 in dark mode and 0.96 * 255 to 245
    // in light mode.
    const int level = static_cast<int>(std::lround((dark ? 0.09 : 0.96) * 255.0));
    m_backdrop.fill(QColor(level, level, level));
    QPainter painter(&m_backdrop);
    painter.setRenderHint(QPainter::Antialiasing, true);
    drawGrid(painter, map);
    if (original) {
        QPen dashed(withAlpha(Theme::secondaryText(palette()), 0.4), 1.0);
        // Dash lengths count in pen widths; with a pen of width 1 they are four points on and four
        // off.
        dashed.setDashPattern({4.0, 4.0});
        dashed.setCapStyle(Qt::FlatCap);
        dashed.setJoinStyle(Qt::MiterJoin);
        dashed.setMiterLimit(10.0);
        painter.setPen(dashed);
        painter.setBrush(Qt::NoBrush);
        const QList<QPolygonF> outline =
            m_originalCurves ? screenPolygons(*m_originalCurves, map) : screenPolygons(m_originalPolygons, map);
        for (const QPolygonF& polygon : outline)
            painter.drawPolygon(polygon);
    }
    return m_backdrop;
}

void BezierOutlineEditorCanvas::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    if (!m_controller) {
        painter.fillRect(rect(), palette().color(QPalette::Window));
        return;
    }
    // One mapping serves the whole paint, so the grid, the outline, the handles and the anchors
    // line up with each other.
    const auto map = m_controller->mapping(size());
    painter.drawImage(QPointF(0, 0), backdrop(map));
    painter.setRenderHint(QPainter::Antialiasing, true);
    if (!m_controller->contours().isEmpty()) {
        // Filled by the even-odd rule, so holes stay empty, then outlined.
        const QColor accent = Theme::accent();
        const QList<QPolygonF> outline = screenPolygons(m_controller->contours(), map);
        QPainterPath area;
        area.setFillRule(Qt::OddEvenFill);
        for (const QPolygonF& polygon : outline)
            area.addPolygon(polygon);
        painter.fillPath(area, withAlpha(accent, 0.09));
        // The limit applies to the total over all contours, counted after flattening, so zooming
        // out on a dense outline can bring the wider stroke back.
        qsizetype points = 0;
        for (const QPolygonF& polygon : outline)
            points += polygon.size();
        painter.setPen(QPen(accent, points > wideStrokePointLimit ? 1.0 : 1.5));
        painter.setBrush(Qt::NoBrush);
        for (const QPolygonF& polygon : outline)
            painter.drawPolygon(polygon);
    }
    drawNodes(painter, map);
    if (m_controller->initializationError())
        drawFailureOverlay(painter);
    // The canvas takes the arrows and Delete: it shows when the keys reached it.
    if (hasFocus() && window()->testAttribute(Qt::WA_KeyboardFocusChange)) {
        // Needed again because drawNodes leaves antialiasing switched off on this painter.
        painter.setRenderHint(QPainter::Antialiasing, true);
        Theme::paintFocusFrame(painter, rect(), palette(), 4);
    }
}

void BezierOutlineEditorCanvas::drawGrid(QPainter& painter, const BezierOutlineEditorController::CanvasMapping& map)
{
    const auto grid = BezierOutlineEditorController::gridStep(m_controller->gridSpacing(), map.scale);
    const double step = grid.points;
    // An infinite grid spacing passes through gridStep and would arrive here as an infinite step;
    // the loops below need a positive, finite one to advance and end.
    if (!(step > 0.0) || !std::isfinite(step))
        return;
    // Dots on multiples of the interval counted from the design origin.
    const double ox = map.center.x() - map.scale * map.middle.x;
    const double oy = map.center.y() - map.scale * map.middle.y;
    painter.setPen(Qt::NoPen);
    painter.setBrush(withAlpha(Theme::secondaryText(palette()), 0.25));
    // fmod keeps the sign of the offset, so the start lies less than one step from the edge on
    // either side and no visible dot is missed. With a step of 20, an origin at 205 starts at 5,
    // and one at -205 starts at -5 and continues at 15.
    for (double x = std::fmod(ox, step); x < width(); x += step)
        for (double y = std::fmod(oy, step); y < height(); y += step)
            painter.drawEllipse(QRectF(x, y, 1.0, 1.0));
}

// Draws the selected node's handles first and the anchors over them, so the handle lines end
// beneath the anchor square. It leaves the painter without antialiasing.
void BezierOutlineEditorCanvas::drawNodes(QPainter& painter, const BezierOutlineEditorController::CanvasMapping& map)
{
    const QColor accent = Theme::accent();
    const QColor background = palette().color(QPalette::Window);
    const auto& selection = m_controller->selection();
    const std::optional<BezierNode> selected = m_controller->selectedNode();
    if (selected) {
        const QPointF anchor = map.toCanvas(selected->anchor);
        const struct {
            Point2D point;
            QColor color;
            BezierOutlineEditorController::Part part;
        } handles[] = {{selected->incoming, Theme::orange(), BezierOutlineEditorController::Part::incoming},
                       {selected->outgoing, teal(), BezierOutlineEditorController::Part::outgoing}};
        for (const auto& handle : handles) {
            // A handle lying exactly on its anchor counts as absent. The controller's hit test
            // uses the same exact comparison, so what is drawn and what can be grabbed agree.
            if (handle.point == selected->anchor)
                continue;
            const QPointF h = map.toCanvas(handle.point);
            painter.setPen(QPen(withAlpha(handle.color, 0.8), 1.0));
            painter.drawLine(anchor, h);
            // selection can be read without a check here, because selectedNode() gives a value
            // only when a selection exists. The handle being edited gets the larger circle.
            const double radius = selection->part == handle.part ? 4.5 : 3.5;
            painter.setPen(QPen(handle.color, 1.6));
            painter.setBrush(background);
            painter.drawEllipse(h, radius, radius);
        }
    }
    // Every anchor as a small square. Squares off the canvas are skipped, and so is a square
    // that would cover one already drawn at the same point (identical squares), so a dense
    // outline costs one batched call for what can be seen.
    const int w = width(), h = height();
    // One byte for each logical pixel, reset on each paint. assign reuses the storage while the
    // canvas size stays the same, so a drag doesn't allocate it anew for each frame.
    m_occupied.assign(static_cast<size_t>(std::max(w, 0)) * static_cast<size_t>(std::max(h, 0)), 0);
    QVarLengthArray<QRectF, 512> squares;
    std::optional<QRectF> selectedSquare;
    const auto& contours = m_controller->contours();
    for (qsizetype c = 0; c < contours.size(); ++c) {
        for (const BezierNode& node : contours[c].nodes) {
            const QPointF p = map.toCanvas(node.anchor);
            if (selection && selection->contour == c && selection->nodeID == node.id) {
                // Held back and drawn last, so neighbouring anchors can't hide the selected one.
                selectedSquare = QRectF(p.x() - 4.5, p.y() - 4.5, 9.0, 9.0);
                continue;
            }
            // The margin of 6 exceeds the square's half side of 2.7 plus half the pen, so a square
            // that reaches over the edge is still drawn. The test is written as a negation so that
            // a NaN coordinate is also skipped before it reaches lround.
            if (!(p.x() > -6 && p.x() < w + 6 && p.y() > -6 && p.y() < h + 6))
                continue;
            const int px = std::clamp(static_cast<int>(std::lround(p.x())), 0, std::max(w - 1, 0));
            const int py = std::clamp(static_cast<int>(std::lround(p.y())), 0, std::max(h - 1, 0));
            if (w > 0 && h > 0) {
                std::uint8_t& seen = m_occupied[static_cast<size_t>(py) * static_cast<size_t>(w) + static_cast<size_t>(px)];
                if (seen && p.x() >= 0 && p.x() < w && p.y() >= 0 && p.y() < h)
                    continue;
                seen = 1;
            }
            squares.append(QRectF(p.x() - 2.7, p.y() - 2.7, 5.4, 5.4));
        }
    }
    // Axis-aligned squares need no antialiasing, which keeps thousands of them cheap.
    painter.setRenderHint(QPainter::Antialiasing, false);
    painter.setPen(QPen(accent, 1.0));
    painter.setBrush(background);
    if (!squares.isEmpty())
        painter.drawRects(squares.constData(), static_cast<int>(squares.size()));
    if (selectedSquare) {
        painter.setBrush(accent);
        painter.drawRect(*selectedSquare);
    }
}

// Measures both texts first, then stacks icon, title and detail as one block centred in the
// canvas. Loading failure empties the working contours, so no outline lies underneath.
void BezierOutlineEditorCanvas::drawFailureOverlay(QPainter& painter)
{
    const QString title = QStringLiteral("Simplify this outline before curve editing");
    const QString detail = QStringLiteral("Close the editor and simplify the outline, or separate its contours into smaller objects.");
    // Leaves 30 points on each side of a narrow canvas: a width of 300 gives a column of 240, and
    // from 450 upwards it stays at 390.
    const double columnWidth = std::min(390.0, width() - 60.0);
    QFont headline = font();
    headline.setBold(true);
    QFont callout = font();
    const QFontMetricsF hm(headline), cm(callout);
    // Measured with the same font, width and flags as the drawing below, so the wrapping and the
    // heights match. The 1000 is only room for the text to wrap into.
    const QRectF titleBox = hm.boundingRect(QRectF(0, 0, columnWidth, 1000), Qt::AlignHCenter | Qt::TextWordWrap, title);
    const QRectF detailBox = cm.boundingRect(QRectF(0, 0, columnWidth, 1000), Qt::AlignHCenter | Qt::TextWordWrap, detail);
    const double iconSize = 30.0;
    const double total = iconSize + 12 + titleBox.height() + 12 + detailBox.height();
    double y = (height() - total) / 2.0;
    const double left = (width() - columnWidth) / 2.0;
    const QColor secondary = Theme::secondaryText(palette());
    IconRegistry::icon(QStringLiteral("point.3.connected.trianglepath.dotted"), secondary)
        .paint(&painter, QRect(static_cast<int>(width() / 2.0 - iconSize / 2), static_cast<int>(y), 30, 30));
    y += iconSize + 12;
    painter.setPen(palette().color(QPalette::WindowText));
    painter.setFont(headline);
    painter.drawText(QRectF(left, y, columnWidth, titleBox.height()), Qt::AlignHCenter | Qt::TextWordWrap, title);
    y += titleBox.height() + 12;
    painter.setPen(secondary);
    painter.setFont(callout);
    painter.drawText(QRectF(left, y, columnWidth, detailBox.height()), Qt::AlignHCenter | Qt::TextWordWrap, detail);
}

void BezierOutlineEditorCanvas::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton || !m_controller) {
        QWidget::mousePressEvent(event);
        return;
    }
    beginDrag(event->position());
}

// Takes focus before telling the controller, so the menu bridge is already published when the new
// selection changes what can be deleted; controllerChanged then updates it.
void BezierOutlineEditorCanvas::beginDrag(const QPointF& location)
{
    setFocus(Qt::MouseFocusReason);
    m_pressed = true;
    m_pressLocation = location;
    // A zero translation starts the drag and selects what lies under the pointer without moving
    // it, so a plain click is enough to select.
    m_controller->dragChanged(m_pressLocation, QPointF(0, 0), size());
}

void BezierOutlineEditorCanvas::mouseMoveEvent(QMouseEvent* event)
{
    if (!m_pressed || !(event->buttons() & Qt::LeftButton) || !m_controller)
        return;
    // Passes the total distance from the press, not the step since the last move. The controller
    // applies it to the node as it was at the press, so skipped or merged move events do no harm.
    m_controller->dragChanged(m_pressLocation, event->position() - m_pressLocation, size());
}

void BezierOutlineEditorCanvas::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton || !m_pressed || !m_controller)
        return;
    // Stays true until the left button is released, so a move or release whose press didn't start
    // here is ignored.
    m_pressed = false;
    m_controller->dragEnded();
}

// Qt delivers the second press as a double-click instead of a press event, so the drag has to be
// started here for the release that follows to have something to end.
void BezierOutlineEditorCanvas::mouseDoubleClickEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton || !m_controller)
        return;
    // The second press of a double-click is also the start of a drag.
    beginDrag(event->position());
    m_controller->doubleClicked(event->position(), size());
}

// Keys the controller doesn't take go on to QWidget, which leaves them for the parent; that is how
// Escape still reaches the dialog.
void BezierOutlineEditorCanvas::keyPressEvent(QKeyEvent* event)
{
    if (m_controller && isEnabled() && m_controller->handleKey(event->key(), event->modifiers(), event->text())) {
        event->accept();
        return;
    }
    QWidget::keyPressEvent(event);
}

// The bridge exists just while the canvas has focus, so that when a text field is focused instead,
// the window's Undo and Delete don't act on the outline.
void BezierOutlineEditorCanvas::focusInEvent(QFocusEvent* event)
{
    QWidget::focusInEvent(event);
    publishCommands(true);
    if (m_controller)
        m_controller->setCanvasFocused(true);
}

void BezierOutlineEditorCanvas::focusOutEvent(QFocusEvent* event)
{
    QWidget::focusOutEvent(event);
    publishCommands(false);
    if (m_controller)
        m_controller->setCanvasFocused(false);
}
