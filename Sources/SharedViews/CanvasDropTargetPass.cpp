/*
 * Frames the view in the accent colour while the frame reports a drop target, drawing in view
 * points without the model transform.
 */
#include "SharedViews/CanvasDropTargetPass.h"

#include <QPainter>

void CanvasDropTargetPass::update(const CanvasScene& scene)
{
    const CanvasFrame& f = scene.frame;
    // The default key ignores view size and accent, so changing them while hidden leaves it equal.
    m_key = f.dropTarget ? Key{true, f.transform.viewSize().width(), f.transform.viewSize().height(), f.accent} : Key{};
}

void CanvasDropTargetPass::paint(QPainter& painter) const
{
    if (!m_key.shown)
        return;
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.setPen(QPen(m_key.accent, 3));
    painter.setBrush(Qt::NoBrush);
    painter.drawRoundedRect(QRectF(0, 0, m_key.width, m_key.height).adjusted(10, 10, -10, -10), 12, 12);
    painter.restore();
}
