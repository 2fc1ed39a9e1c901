#include "SharedViews/CanvasDesignPass.h"

#include <QPainter>
#include <cmath>

void CanvasDesignPass::update(const CanvasScene& scene)
{
    m_layer.update(scene);
    const CanvasTransform& t = scene.frame.transform;
    const QPointF topLeft = t.toView(Point2D{m_layer.area().left(), m_layer.area().top()});
    m_key = Key{m_layer.generation(), t.modelToView(), topLeft.x(), topLeft.y(), scene.devicePixelRatio};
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
