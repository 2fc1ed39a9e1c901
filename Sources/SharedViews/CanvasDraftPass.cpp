/*
 * Draws the unfinished drag and the pen's points in model coordinates. The update step copies the
 * frame's input state and the document's tool into the key, and paint works from that key alone,
 * so update has to come first. Pen widths, dash lengths and dot radii are divided by the scale to
 * cancel the model transform, which keeps their size on the view the same at any zoom.
 */
#include "SharedViews/CanvasDraftPass.h"

#include <QPainter>
#include <QPainterPath>

#include "Document/StitchDocument.h"
#include "SharedViews/CanvasStyle.h"

QRectF CanvasDraftPass::draftRect(Point2D a, Point2D b, bool shift, EditorTool tool)
{
    double dx = b.x - a.x;
    double dy = b.y - a.y;
    // The longer side is used for both and each direction is kept, so the corner at a stays put:
    // (0, 0) to (-3, 5) gives x from -5 to 0 and y from 0 to 5.
    if (shift && (tool == EditorTool::rectangle || tool == EditorTool::ellipse)) {
        const double m = std::max(std::abs(dx), std::abs(dy));
        dx = dx < 0 ? -m : m;
        dy = dy < 0 ? -m : m;
    }
    return QRectF(std::min(a.x, a.x + dx), std::min(a.y, a.y + dy), std::abs(dx), std::abs(dy));
}

void CanvasDraftPass::update(const CanvasScene& scene)
{
    const CanvasFrame& f = scene.frame;
    m_key = Key{f.enabled,  f.transform.modelToView(), f.transform.scale(), scene.document.tool(), f.dragStart, f.dragEnd,
                f.shiftHeld, f.marquee,                 f.penPoints,         f.accent};
}

void CanvasDraftPass::paint(QPainter& painter) const
{
    using namespace CanvasStyle;
    if (!m_key.enabled)
        return;
    const double scale = m_key.scale;
    const QColor& accent = m_key.accent;
    painter.save();
    painter.setTransform(m_key.modelToView, true);
    if (m_key.dragStart && m_key.dragEnd) {
        const Point2D start = *m_key.dragStart;
        const Point2D end = *m_key.dragEnd;
        const QRectF r = draftRect(start, end, m_key.shiftHeld, m_key.tool);
        QPainterPath draft;
        switch (m_key.tool) {
        case EditorTool::select:
            if (m_key.marquee)
                draft.addRect(r);
            break;
        case EditorTool::rectangle:
            draft.addRect(r);
            break;
        case EditorTool::ellipse:
            draft.addEllipse(r);
            break;
        case EditorTool::measure:
            draft.moveTo(start.x, start.y);
            draft.lineTo(end.x, end.y);
            break;
        default:
            break;
        }
        // Still empty for a select drag without a marquee and for tools that have no draft.
        if (!draft.isEmpty()) {
            painter.fillPath(draft, withAlpha(accent, 0.1));
            painter.strokePath(draft, dashedPen(accent, 1 / scale, 5 / scale, 3 / scale));
        }
    }
    const QList<Point2D>& pen = m_key.penPoints;
    if (!pen.isEmpty()) {
        QPainterPath line;
        line.moveTo(pen.first().x, pen.first().y);
        for (qsizetype i = 1; i < pen.size(); ++i)
            line.lineTo(pen[i].x, pen[i].y);
        painter.strokePath(line, QPen(accent, 1.5 / scale));
        painter.setPen(Qt::NoPen);
        painter.setBrush(accent);
        // The dots show a single pen point too, whose path has no line to stroke yet.
        for (const Point2D& p : pen)
            painter.drawEllipse(QPointF(p.x, p.y), 3 / scale, 3 / scale);
    }
    painter.restore();
}
