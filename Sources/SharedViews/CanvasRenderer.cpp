#include "SharedViews/CanvasRenderer.h"

#include <QPainter>
#include <QtMath>

#include "Document/StitchDocument.h"

void CanvasRenderer::paint(QPainter& painter, const StitchDocument& document, const CanvasFrame& frame)
{
    paint(painter, document, frame, QRectF(QPointF(0, 0), frame.transform.viewSize()).toAlignedRect());
}

void CanvasRenderer::paint(QPainter& painter, const StitchDocument& document, const CanvasFrame& frame, const QRect& exposed)
{
    const qreal dpr = painter.device() ? painter.device()->devicePixelRatioF() : 1.0;
    if (document.mode() != CanvasMode::artwork)
        m_stitches.update(document.stitches());
    const CanvasScene scene{document, frame, dpr, m_stitches};
    const auto update = [&scene](auto&... passes) { (passes.update(scene), ...); };
    std::apply(update, m_still);
    std::apply(update, m_live);

    // A part of the view is drawn clipped to it, by the same passes from the same keys: its
    // pixels are those of the whole view there.
    const QRectF view(QPointF(0, 0), frame.transform.viewSize());
    const bool whole = QRectF(exposed).contains(view);
    if (!whole) {
        painter.save();
        painter.setClipRect(exposed, Qt::IntersectClip);
    }
    const QRectF rect = whole ? view : QRectF(exposed);
    const auto paint = [&painter, &rect](auto&... passes) { (passes.paint(painter, rect), ...); };
    if (frame.background.isValid()) {
        paintStill(painter, frame, dpr);
        painter.setRenderHint(QPainter::Antialiasing, true);
    } else {
        painter.setRenderHint(QPainter::Antialiasing, true);
        std::apply(paint, m_still);
    }
    std::apply(paint, m_live);
    if (!whole)
        painter.restore();
}

void CanvasRenderer::paintStill(QPainter& painter, const CanvasFrame& frame, qreal dpr)
{
    // The still passes are drawn into a picture of the whole view in the same order as a
    // direct paint, so the copy shows the same pixels; an edit, a selection or a drag then
    // costs one copy of the exposed part and the passes above it.
    const QSizeF view = frame.transform.viewSize();
    const QSize pixels(std::max(qCeil(view.width() * dpr), 1), std::max(qCeil(view.height() * dpr), 1));
    StillKey key{pixels, dpr, frame.background,
                 std::apply([](const auto&... passes) { return std::tuple{passes.key()...}; }, m_still)};
    if (m_base.isNull() || key != m_baseKey) {
        if (m_base.size() != pixels || m_base.format() != QImage::Format_ARGB32_Premultiplied)
            m_base = QImage(pixels, QImage::Format_ARGB32_Premultiplied);
        m_base.setDevicePixelRatio(dpr);
        m_base.fill(frame.background);
        QPainter base(&m_base);
        base.setRenderHint(QPainter::Antialiasing, true);
        const QRectF all(QPointF(0, 0), view);
        std::apply([&base, &all](auto&... passes) { (passes.paint(base, all), ...); }, m_still);
        base.end();
        m_baseKey = std::move(key);
        ++m_baseRenders;
    }
    painter.drawImage(QPointF(0, 0), m_base);
}
