/*
 * Draws the hoop, its margin and the origin cross in model millimetres, from settings that update
 * has already forced into a drawable range. Line widths and dashes are divided by the scale to
 * look the same at any zoom, while the corner radius and the cross are plain millimetres and grow
 * with it.
 */
#include "SharedViews/CanvasHoopPass.h"

#include <QPainter>
#include <algorithm>
#include <cmath>

#include "Document/StitchDocument.h"
#include "SharedViews/CanvasStyle.h"

void CanvasHoopPass::update(const CanvasScene& scene)
{
    m_key = Key{};
    if (!scene.document.showHoop())
        return;
    const MachineSettings& m = scene.document.machineSettings();
    // Finiteness is tested first because a maximum alone would let infinity through.
    const double w = std::isfinite(m.hoopWidth) ? std::max(m.hoopWidth, 1.0) : 1.0;
    const double h = std::isfinite(m.hoopHeight) ? std::max(m.hoopHeight, 1.0) : 1.0;
    // Half the smaller side is the limit, so the inner rectangle can collapse to a line but not
    // turn inside out: a 100 by 60 hoop with margin 40 gets 30.
    const double inset = std::clamp(std::isfinite(m.margin) ? m.margin : 0.0, 0.0, std::min(w, h) / 2);
    const CanvasFrame& f = scene.frame;
    m_key = Key{true, f.transform.modelToView(), f.transform.scale(), w, h, inset, f.accent, f.secondary, f.dark};
}

void CanvasHoopPass::paint(QPainter& painter) const
{
    using namespace CanvasStyle;
    if (!m_key.shown)
        return;
    const double scale = m_key.scale;
    const double w = m_key.width;
    const double h = m_key.height;
    const double inset = m_key.inset;
    const QRectF hoop(-w / 2, -h / 2, w, h);
    painter.save();
    painter.setTransform(m_key.modelToView, true);
    painter.setPen(QPen(withAlpha(m_key.accent, 0.4), 1.4 / scale));
    painter.setBrush(withAlpha(m_key.accent, m_key.dark ? 0.025 : 0.02));
    painter.drawRoundedRect(hoop, 5, 5);
    QPen margin = dashedPen(withAlpha(orange, 0.35), 0.8 / scale, 5 / scale, 5 / scale);
    margin.setMiterLimit(10);
    painter.setPen(margin);
    painter.setBrush(Qt::NoBrush);
    painter.drawRect(hoop.adjusted(inset, inset, -inset, -inset));
    painter.setPen(QPen(withAlpha(m_key.secondary, 0.45), 0.7 / scale));
    painter.drawLine(QPointF(-3, 0), QPointF(3, 0));
    painter.drawLine(QPointF(0, -3), QPointF(0, 3));
    painter.restore();
}
