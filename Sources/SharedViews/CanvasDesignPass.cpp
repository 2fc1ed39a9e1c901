#include "SharedViews/CanvasDesignPass.h"

#include <QPainter>
#include <cmath>
#include <utility>

void CanvasDesignPass::update(const CanvasScene& scene)
{
    m_layer.update(scene);
    const CanvasTransform& t = scene.frame.transform;
    const QPointF topLeft = t.toView(Point2D{m_layer.area().left(), m_layer.area().top()});
    Key key{m_layer.generation(), t.modelToView(), topLeft.x(), topLeft.y(), scene.devicePixelRatio};
    // The layer's changed pixels, where the layer lands on the view as before.
    const std::optional<QRegion> changed = m_layer.takeChangedPixels();
    const bool placed = key.modelToView == m_key.modelToView && key.left == m_key.left && key.top == m_key.top
        && key.devicePixelRatio == m_key.devicePixelRatio;
    if (!changed || !placed) {
        m_changedAll = true;
    } else if (!m_changedAll) {
        const qreal dpr = key.devicePixelRatio;
        m_changedArea += changed->translated(int(std::round(key.left * dpr)), int(std::round(key.top * dpr)));
    }
    m_key = std::move(key);
}

std::optional<QRegion> CanvasDesignPass::takeChangedArea()
{
    const bool all = std::exchange(m_changedAll, false);
    QRegion changed = std::exchange(m_changedArea, QRegion());
    if (all)
        return std::nullopt;
    return changed;
}

void CanvasDesignPass::paint(QPainter& painter) const
{
    const qreal dpr = m_key.devicePixelRatio;
    painter.save();
    // Back to view points (keeping whatever the caller's painter mapped them to) by undoing
    // the model transform, so that the layer lands on the pixels it always did.
    painter.setTransform(m_key.modelToView, true);
    painter.setTransform(m_key.modelToView.inverted() * painter.transform());
    painter.drawImage(QPointF(std::round(m_key.left * dpr) / dpr, std::round(m_key.top * dpr) / dpr), m_layer.image());
    painter.restore();
}
