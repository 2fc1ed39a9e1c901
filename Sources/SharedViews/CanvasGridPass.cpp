/*
 * Turns the grid spacing and the view transform into a dot gap and origin in view points, then
 * fills the view with dots from that key.
 */
#include "SharedViews/CanvasGridPass.h"

#include <QPainter>
#include <QPen>
#include <cmath>

#include "Document/StitchDocument.h"
#include "SharedViews/CanvasStyle.h"

void CanvasGridPass::update(const CanvasScene& scene)
{
    const CanvasTransform& t = scene.frame.transform;
    m_key = Key{};
    if (!scene.document.showGrid())
        return;
    const double step = CanvasTransform::gridStep(scene.document.gridSpacing(), t.scale());
    const QPointF origin = t.toView(Point2D{0, 0});
    const double g = t.scale() * step;
    // Written as a negation so that a NaN gap is refused too; with a gap of zero the loops in
    // paint would never advance.
    if (!(g > 0) || !std::isfinite(origin.x()) || !std::isfinite(origin.y()))
        return;
    m_key = Key{true, origin.x(), origin.y(), g, t.viewSize().width(), t.viewSize().height(),
                CanvasStyle::withAlpha(scene.frame.secondary, 0.24)};
}

void CanvasGridPass::paint(QPainter& painter) const
{
    if (!m_key.shown)
        return;
    const double g = m_key.gap;
    QPen pen(m_key.color, 1.0, Qt::SolidLine, Qt::RoundCap);
    painter.save();
    painter.setPen(pen);
    QList<QPointF> dots;
    // The remainder gives the first column near the left edge: origin 105 with gap 20 starts at 5,
    // origin -25 at -5.
    for (double x = std::fmod(m_key.originX, g); x < m_key.width; x += g)
        for (double y = std::fmod(m_key.originY, g); y < m_key.height; y += g)
            dots.append(QPointF(x + 0.5, y + 0.5));
    painter.drawPoints(dots.constData(), int(dots.size()));
    painter.restore();
}
