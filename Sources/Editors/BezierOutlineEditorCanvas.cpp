#include "Editors/BezierOutlineEditorCanvas.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QVarLengthArray>
#include <cmath>

#include "Model/BezierGeometry.h"
#include "Platform/UI/IconRegistry.h"
#include "Platform/UI/Theme.h"
#include "Workspace/WorkspaceActions.h"

namespace {

QColor withAlpha(QColor c, double alpha)
{
    c.setAlphaF(static_cast<float>(alpha));
    return c;
}

QColor teal() { return QColor(48, 176, 199); }

QPointF qt(const Point2D& p) { return {p.x, p.y}; }

} // namespace

BezierOutlineEditorCanvas::BezierOutlineEditorCanvas(BezierOutlineEditorController* controller, QWidget* parent)
    : QWidget(parent)
    , m_controller(controller)
{
    setFocusPolicy(Qt::StrongFocus);
    setAttribute(Qt::WA_OpaquePaintEvent);
    setMinimumSize(300, 240);
    connect(controller, &BezierOutlineEditorController::changed, this, &BezierOutlineEditorCanvas::controllerChanged);
    if (const auto& initial = controller->initialShape()) {
        if (const auto placed = initial->transformedBezierContours())
            m_originalPath = painterPath(*placed);
        else
            m_originalPath = initial->path().toPainterPath();
    }
}

BezierOutlineEditorCanvas::~BezierOutlineEditorCanvas() { publishCommands(false); }

QPainterPath BezierOutlineEditorCanvas::painterPath(const QList<BezierContour>& contours)
{
    QPainterPath path;
    path.setFillRule(Qt::OddEvenFill);
    for (const BezierContour& contour : contours) {
        const qsizetype n = contour.nodes.size();
        if (n <= 2)
            continue;
        path.moveTo(qt(contour.nodes[0].anchor));
        for (qsizetype i = 0; i < n; ++i) {
            const BezierNode& a = contour.nodes[i];
            const BezierNode& b = contour.nodes[(i + 1) % n];
            path.cubicTo(qt(a.outgoing), qt(b.incoming), qt(b.anchor));
        }
        path.closeSubpath();
    }
    return path;
}

const QPainterPath& BezierOutlineEditorCanvas::contourPath()
{
    const QList<BezierContour>& contours = m_controller->contours();
    // A drag replaces one node per step, so the path is rebuilt per step and reused by
    // every repaint in between.
    if (!m_pathValid || !m_pathSource.isSharedWith(contours) || m_pathSource.size() != contours.size()) {
        m_pathSource = contours;
        m_path = painterPath(contours);
        m_pathValid = true;
    }
    return m_path;
}

void BezierOutlineEditorCanvas::controllerChanged()
{
    if (!m_controller)
        return;
    // The original outline is known once the editor has loaded.
    if (m_originalPath.isEmpty() && m_controller->initialShape()) {
        const EmbroideryShape& initial = *m_controller->initialShape();
        if (const auto placed = initial.transformedBezierContours())
            m_originalPath = painterPath(*placed);
        else
            m_originalPath = initial.path().toPainterPath();
    }
    if (m_published) {
        // The menus are retitled only when what they show changes, not on every drag step.
        const BezierEditorCommands now = m_controller->commands();
        if (now.canUndo != m_commands.canUndo || now.canRedo != m_commands.canRedo || now.canDelete != m_commands.canDelete)
            publishCommands(true);
    }
    update();
}

void BezierOutlineEditorCanvas::publishCommands(bool focused)
{
    if (focused && m_controller) {
        m_commands = m_controller->commands();
        m_published = true;
        WorkspaceActions::setFocusedBezierEditor(&m_commands);
    } else if (m_published) {
        m_published = false;
        WorkspaceActions::setFocusedBezierEditor(nullptr);
    }
}

void BezierOutlineEditorCanvas::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    const bool dark = Theme::isDark(palette());
    const int level = static_cast<int>(std::lround((dark ? 0.09 : 0.96) * 255.0));
    painter.fillRect(rect(), QColor(level, level, level));
    if (!m_controller)
        return;
    painter.setRenderHint(QPainter::Antialiasing, true);
    const auto map = m_controller->mapping(size());
    drawGrid(painter, map);

    // The outline and the working copy are drawn in design millimetres; cosmetic pens keep
    // their widths in screen points.
    QTransform design;
    design.translate(map.center.x() - map.scale * map.middle.x, map.center.y() - map.scale * map.middle.y);
    design.scale(map.scale, map.scale);
    const QColor accent = Theme::accent();
    if (m_controller->showOriginal() && !m_controller->initializationError() && m_controller->initialShape()
        && !m_originalPath.isEmpty()) {
        QPen dashed(withAlpha(Theme::secondaryText(palette()), 0.4), 1.0);
        dashed.setCosmetic(true);
        dashed.setDashPattern({4.0, 4.0});
        dashed.setCapStyle(Qt::FlatCap);
        dashed.setJoinStyle(Qt::MiterJoin);
        dashed.setMiterLimit(10.0);
        painter.setTransform(design);
        painter.setPen(dashed);
        painter.setBrush(Qt::NoBrush);
        painter.drawPath(m_originalPath);
    }
    if (!m_controller->contours().isEmpty()) {
        QPen outline(accent, 1.5);
        outline.setCosmetic(true);
        painter.setTransform(design);
        painter.setPen(outline);
        painter.setBrush(withAlpha(accent, 0.09));
        painter.drawPath(contourPath());
    }
    painter.resetTransform();
    drawNodes(painter, map);
    if (m_controller->initializationError())
        drawFailureOverlay(painter);
}

void BezierOutlineEditorCanvas::drawGrid(QPainter& painter, const BezierOutlineEditorController::CanvasMapping& map)
{
    const auto grid = BezierOutlineEditorController::gridStep(m_controller->gridSpacing(), map.scale);
    const double step = grid.points;
    if (!(step > 0.0) || !std::isfinite(step))
        return;
    const double ox = map.center.x() - map.scale * map.middle.x;
    const double oy = map.center.y() - map.scale * map.middle.y;
    painter.setPen(Qt::NoPen);
    painter.setBrush(withAlpha(Theme::secondaryText(palette()), 0.25));
    for (double x = std::fmod(ox, step); x < width(); x += step)
        for (double y = std::fmod(oy, step); y < height(); y += step)
            painter.drawEllipse(QRectF(x, y, 1.0, 1.0));
}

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
            if (handle.point == selected->anchor)
                continue;
            const QPointF h = map.toCanvas(handle.point);
            painter.setPen(QPen(withAlpha(handle.color, 0.8), 1.0));
            painter.drawLine(anchor, h);
            const double radius = selection->part == handle.part ? 4.5 : 3.5;
            painter.setPen(QPen(handle.color, 1.6));
            painter.setBrush(background);
            painter.drawEllipse(h, radius, radius);
        }
    }
    // Every anchor as a small square; those off the canvas are skipped, so a large outline
    // costs one batched call for what is visible.
    const QRectF visible = QRectF(rect()).adjusted(-6, -6, 6, 6);
    QVarLengthArray<QRectF, 512> squares;
    std::optional<QRectF> selectedSquare;
    const auto& contours = m_controller->contours();
    for (qsizetype c = 0; c < contours.size(); ++c) {
        for (const BezierNode& node : contours[c].nodes) {
            const QPointF p = map.toCanvas(node.anchor);
            if (!visible.contains(p))
                continue;
            if (selection && selection->contour == c && selection->nodeID == node.id) {
                selectedSquare = QRectF(p.x() - 4.5, p.y() - 4.5, 9.0, 9.0);
                continue;
            }
            squares.append(QRectF(p.x() - 2.7, p.y() - 2.7, 5.4, 5.4));
        }
    }
    painter.setPen(QPen(accent, 1.0));
    painter.setBrush(background);
    if (!squares.isEmpty())
        painter.drawRects(squares.constData(), static_cast<int>(squares.size()));
    if (selectedSquare) {
        painter.setBrush(accent);
        painter.drawRect(*selectedSquare);
    }
}

void BezierOutlineEditorCanvas::drawFailureOverlay(QPainter& painter)
{
    const QString title = QStringLiteral("Simplify this outline before curve editing");
    const QString detail = QStringLiteral("Close the editor and simplify the outline, or separate its contours into smaller objects.");
    const double columnWidth = std::min(390.0, width() - 60.0);
    QFont headline = font();
    headline.setBold(true);
    QFont callout = font();
    const QFontMetricsF hm(headline), cm(callout);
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
    setFocus(Qt::MouseFocusReason);
    m_pressed = true;
    m_pressLocation = event->position();
    m_controller->dragChanged(m_pressLocation, QPointF(0, 0), size());
}

void BezierOutlineEditorCanvas::mouseMoveEvent(QMouseEvent* event)
{
    if (!m_pressed || !(event->buttons() & Qt::LeftButton) || !m_controller)
        return;
    m_controller->dragChanged(m_pressLocation, event->position() - m_pressLocation, size());
}

void BezierOutlineEditorCanvas::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton || !m_pressed || !m_controller)
        return;
    m_pressed = false;
    m_controller->dragEnded();
}

void BezierOutlineEditorCanvas::mouseDoubleClickEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton || !m_controller)
        return;
    // The second press of a double-click is also the start of a drag.
    setFocus(Qt::MouseFocusReason);
    m_pressed = true;
    m_pressLocation = event->position();
    m_controller->dragChanged(m_pressLocation, QPointF(0, 0), size());
    m_controller->doubleClicked(event->position(), size());
}

void BezierOutlineEditorCanvas::keyPressEvent(QKeyEvent* event)
{
    if (m_controller && isEnabled() && m_controller->handleKey(event->key(), event->modifiers(), event->text())) {
        event->accept();
        return;
    }
    QWidget::keyPressEvent(event);
}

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
