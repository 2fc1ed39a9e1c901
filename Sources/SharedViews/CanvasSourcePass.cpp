/*
 * Paints the source image faintly under the design from a copy scaled to the size it has on
 * screen. update() describes the image, its place and its pixel size in the key; paint() makes the
 * scaled copy again only when the image or that size differs from the one it holds.
 */
#include "SharedViews/CanvasSourcePass.h"

#include <QPainter>

#include "Document/StitchDocument.h"

void CanvasSourcePass::update(const CanvasScene& scene)
{
    const StitchDocument& document = scene.document;
    // Cleared first, so that the early return leaves a null image, on which paint() stops.
    m_key = Key{};
    if (!document.showSource() || document.sourcePreview().isNull())
        return;
    const Bounds2D b = document.sourceBounds().value_or(document.bounds());
    const QRectF target(QPointF(b.minX, b.minY), QPointF(b.maxX, b.maxY));
    const CanvasTransform& t = scene.frame.transform;
    m_key = Key{{document.sourcePreview()}, t.modelToView(), b.minX, b.minY, b.maxX, b.maxY,
                (target.size() * t.scale() * scene.devicePixelRatio).toSize()};
}

void CanvasSourcePass::paint(QPainter& painter)
{
    const QImage& image = m_key.image.value;
    const QSize pixels = m_key.pixels;
    if (image.isNull() || pixels.isEmpty())
        return;
    const QRectF target(QPointF(m_key.left, m_key.top), QPointF(m_key.right, m_key.bottom));
    // The limit is 16,777,216 pixels: 5000 by 4000 exceeds it, so the painter scales the original
    // while drawing and no copy is made. Widening to qint64 keeps the product from overflowing
    // int.
    const bool cheapToScale = qint64(pixels.width()) * pixels.height() <= 4096LL * 4096LL;
    if (cheapToScale && (m_scaledKey != image.cacheKey() || m_scaledSize != pixels)) {
        m_scaled = image.scaled(pixels, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        m_scaledKey = image.cacheKey();
        m_scaledSize = pixels;
    }
    painter.save();
    painter.setTransform(m_key.modelToView, true);
    painter.setOpacity(0.22);
    painter.drawImage(target, cheapToScale ? m_scaled : image);
    painter.restore();
}
