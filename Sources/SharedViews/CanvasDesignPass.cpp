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
    m_visible = t.modelRect(QRectF(QPointF(0, 0), t.viewSize()));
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
    if (const std::optional<CanvasDesignLayer::Preview>& preview = m_layer.preview()) {
        // Provisional: the last exact picture, moved and scaled to where its area lies now
        // (each drawn part of it, within the view).
        const QImage& image = preview->image;
        const QRectF target = m_key.modelToView.mapRect(preview->area);
        for (const Placed& part : previewPlacement()) {
            const double kx = target.width() / image.width();
            const double ky = target.height() / image.height();
            const QRectF& to = part.to;
            const QRectF from((to.left() - target.left()) / kx, (to.top() - target.top()) / ky, to.width() / kx, to.height() / ky);
            painter.drawImage(to, image, from);
        }
    } else {
        painter.drawImage(QPointF(std::round(m_key.left * dpr) / dpr, std::round(m_key.top * dpr) / dpr), m_layer.image());
    }
    painter.restore();
}

QList<CanvasDesignPass::Placed> CanvasDesignPass::previewPlacement() const
{
    QList<Placed> placed;
    const std::optional<CanvasDesignLayer::Preview>& preview = m_layer.preview();
    if (!preview || preview->image.isNull())
        return placed;
    const QImage& image = preview->image;
    const QRectF target = m_key.modelToView.mapRect(preview->area);
    if (target.isEmpty())
        return placed;
    const double kx = target.width() / image.width();
    const double ky = target.height() / image.height();
    const QRectF view = m_key.modelToView.mapRect(m_visible);
    for (const QRect& r : preview->drawn) {
        const QRectF to = QRectF(target.left() + r.left() * kx, target.top() + r.top() * ky, r.width() * kx, r.height() * ky).intersected(view);
        if (!to.isEmpty())
            placed.append(Placed{r, to});
    }
    return placed;
}
