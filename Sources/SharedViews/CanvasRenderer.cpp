#include "SharedViews/CanvasRenderer.h"

#include <cstring>
#include <utility>

#include <QPainter>
#include <QtMath>

#include "Document/StitchDocument.h"

namespace {
// Calls `update` on each pass of a tuple, or `paint` in order, or gathers their keys.
template <typename Passes>
void updateEach(Passes& passes, const CanvasScene& scene)
{
    std::apply([&scene](auto&... pass) { (pass.update(scene), ...); }, passes);
}

template <typename Passes>
void paintEach(Passes& passes, QPainter& painter)
{
    std::apply([&painter](auto&... pass) { (pass.paint(painter), ...); }, passes);
}

template <typename Passes>
auto keysOf(const Passes& passes)
{
    return std::apply([](const auto&... pass) { return std::tuple{pass.key()...}; }, passes);
}
} // namespace

void CanvasRenderer::paint(QPainter& painter, const StitchDocument& document, const CanvasFrame& frame)
{
    paint(painter, document, frame, QRectF(QPointF(0, 0), frame.transform.viewSize()).toAlignedRect());
}

void CanvasRenderer::paint(QPainter& painter, const StitchDocument& document, const CanvasFrame& frame, const QRect& exposed)
{
    const qreal dpr = painter.device() ? painter.device()->devicePixelRatioF() : 1.0;
    if (document.mode() != CanvasMode::artwork)
        m_stitches.update(document.stitches(), m_replacement);
    const std::optional<StitchReplacement> replacement = std::exchange(m_replacement, std::nullopt);
    const CanvasScene scene{document, frame, dpr, m_stitches, replacement ? &*replacement : nullptr};
    updateEach(m_stillPasses, scene);
    updateEach(m_livePasses, scene);

    if (!frame.background.isValid()) {
        painter.setRenderHint(QPainter::Antialiasing, true);
        paintEach(m_stillPasses, painter);
        paintEach(m_livePasses, painter);
        return;
    }
    updateStill(frame, dpr);
    if (QRectF(exposed).contains(QRectF(QPointF(0, 0), frame.transform.viewSize()))) {
        painter.drawImage(QPointF(0, 0), m_still.image);
        painter.setRenderHint(QPainter::Antialiasing, true);
        paintEach(m_livePasses, painter);
        return;
    }
    // A part of the view (an overlay over the canvas changed) costs a copy of that part while
    // no pass's key changes. The frame holds the still picture with the live passes over it,
    // whole, but is only right within the parts copied since the passes were last drawn: a
    // part of a large view (an edit, a selection) copies the still picture there alone, not
    // the whole view.
    FrameKey key{*m_still.key, keysOf(m_livePasses)};
    const QImage& still = m_still.image;
    const QRect pixels = QRectF(QRectF(exposed).topLeft() * dpr, QRectF(exposed).size() * dpr).toAlignedRect().intersected(still.rect());
    if (!m_frame.key || !(key == *m_frame.key) || !m_frameRight.contains(pixels)) {
        QImage& kept = m_frame.image;
        // The last frame's buffer takes the still picture when it has its size: a fresh copy
        // of a large view on every edit costs more in new memory than in copying.
        if (kept.size() == still.size() && kept.format() == still.format() && kept.bytesPerLine() == still.bytesPerLine()) {
            kept.setDevicePixelRatio(still.devicePixelRatio());
            const qsizetype depth = still.depth() / 8;
            for (int y = pixels.top(); y <= pixels.bottom(); ++y)
                std::memcpy(kept.scanLine(y) + qsizetype(pixels.left()) * depth, still.constScanLine(y) + qsizetype(pixels.left()) * depth,
                            size_t(pixels.width()) * size_t(depth));
            m_frameRight = pixels;
        } else {
            kept = still.copy();
            m_frameRight = kept.rect();
        }
        QPainter whole(&kept);
        whole.setRenderHint(QPainter::Antialiasing, true);
        paintEach(m_livePasses, whole);
        whole.end();
        m_frame.key = std::move(key);
    }
    painter.save();
    painter.setClipRect(exposed, Qt::IntersectClip);
    painter.drawImage(QPointF(0, 0), m_frame.image);
    painter.restore();
}

void CanvasRenderer::commandsReplaced(std::optional<StitchReplacement> replacement)
{
    // Replacements between two paints join into one, as long as each starts where the one
    // before it ended.
    if (m_replacement && replacement && m_replacement->after.isSharedWith(replacement->before))
        m_replacement = m_replacement->followedBy(*replacement);
    else
        m_replacement = std::move(replacement);
}

bool CanvasRenderer::hasLaterWork() const { return std::get<CanvasDesignPass>(m_stillPasses).hasLaterWork(); }

bool CanvasRenderer::drawLater() { return std::get<CanvasDesignPass>(m_stillPasses).drawLater(m_stitches); }

void CanvasRenderer::setBackgroundDrawing(std::function<void()> ready, qsizetype minimumSegments)
{
    std::get<CanvasDesignPass>(m_stillPasses).setBackgroundDrawing(std::move(ready), minimumSegments);
}

bool CanvasRenderer::takeBackgroundWork() { return std::get<CanvasDesignPass>(m_stillPasses).takeBackgroundWork(); }

const CanvasDesignLayer& CanvasRenderer::designLayer() const { return std::get<CanvasDesignPass>(m_stillPasses).layer(); }

void CanvasRenderer::updateStill(const CanvasFrame& frame, qreal dpr)
{
    // The still passes are drawn into a picture of the whole view in the same order as a
    // direct paint, so the copy shows the same pixels; an edit, a selection or a drag then
    // costs one copy and the passes above it.
    const QSizeF view = frame.transform.viewSize();
    const QSize pixels(std::max(qCeil(view.width() * dpr), 1), std::max(qCeil(view.height() * dpr), 1));
    StillKey key{pixels, dpr, frame.background, keysOf(m_stillPasses)};
    CanvasDesignPass& design = std::get<CanvasDesignPass>(m_stillPasses);
    const std::optional<QRegion> designChanged = design.takeChangedArea();
    if (m_still.key && key == *m_still.key)
        return;
    UnderKey under{pixels, dpr, frame.background,
                   {std::get<CanvasGridPass>(m_stillPasses).key(), std::get<CanvasHoopPass>(m_stillPasses).key(),
                    std::get<CanvasSourcePass>(m_stillPasses).key()}};
    QImage& image = m_still.image;
    // The design drawn over the same picture under it: only the area it changed, copied from
    // under it and drawn over (at whole device pixels, so the same pixels as a whole drawing).
    if (m_still.key && designChanged && m_under.key && under == *m_under.key && dpr == 1.0 && image.size() == pixels) {
        const QRegion area = designChanged->intersected(image.rect());
        for (const QRect& r : area)
            for (int y = r.top(); y <= r.bottom(); ++y)
                std::memcpy(image.scanLine(y) + qsizetype(r.left()) * 4, m_under.image.constScanLine(y) + qsizetype(r.left()) * 4,
                            size_t(r.width()) * 4);
        if (!area.isEmpty()) {
            QPainter over(&image);
            over.setRenderHint(QPainter::Antialiasing, true);
            over.setClipRegion(area);
            design.paint(over);
        }
        m_still.key = std::move(key);
        ++m_baseRenders;
        return;
    }
    QImage& below = m_under.image;
    if (!m_under.key || !(under == *m_under.key)) {
        if (below.size() != pixels || below.format() != QImage::Format_ARGB32_Premultiplied)
            below = QImage(pixels, QImage::Format_ARGB32_Premultiplied);
        below.setDevicePixelRatio(dpr);
        below.fill(frame.background);
        QPainter base(&below);
        base.setRenderHint(QPainter::Antialiasing, true);
        std::get<CanvasGridPass>(m_stillPasses).paint(base);
        std::get<CanvasHoopPass>(m_stillPasses).paint(base);
        std::get<CanvasSourcePass>(m_stillPasses).paint(base);
        base.end();
        m_under.key = std::move(under);
    }
    if (image.size() != pixels || image.format() != QImage::Format_ARGB32_Premultiplied || image.bytesPerLine() != below.bytesPerLine())
        image = QImage(pixels, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(dpr);
    std::memcpy(image.bits(), below.constBits(), size_t(below.sizeInBytes()));
    QPainter over(&image);
    over.setRenderHint(QPainter::Antialiasing, true);
    design.paint(over);
    over.end();
    m_still.key = std::move(key);
    ++m_baseRenders;
}
