#include "SharedViews/CanvasRenderer.h"

#include <QPainter>
#include <QRegion>
#include <QTransform>
#include <QtMath>
#include <algorithm>
#include <cstring>
#include <utility>

#include "Document/StitchDocument.h"
#include "Platform/Images/MappedImage.h"
#include "SharedViews/CanvasPassTuple.h"
#include "SharedViews/ProvisionalFrame.h"

CanvasRenderer::~CanvasRenderer() { cancelUnderJob(); }

void CanvasRenderer::paint(QPainter& painter, const StitchDocument& document, const CanvasFrame& frame)
{
    paint(painter, document, frame, QRectF(QPointF(0, 0), frame.transform.viewSize()).toAlignedRect());
}

void CanvasRenderer::paint(QPainter& painter, const StitchDocument& document, const CanvasFrame& frame, const QRect& exposed)
{
    const qreal dpr = painter.device() ? painter.device()->devicePixelRatioF() : 1.0;
    if (document.mode() != CanvasMode::artwork)
        m_stitches.update(document.stitches(), m_replacement);
    const std::optional<StitchListChange> replacement = std::exchange(m_replacement, std::nullopt);
    const CanvasScene scene{document, frame, dpr, m_stitches, replacement ? &*replacement : nullptr};
    CanvasPassTuple::updateEach(m_stillPasses, scene);
    CanvasPassTuple::updateEach(m_livePasses, scene);

    if (!frame.background.isValid()) {
        painter.setRenderHint(QPainter::Antialiasing, true);
        CanvasPassTuple::paintEach(m_stillPasses, painter);
        CanvasPassTuple::paintEach(m_livePasses, painter);
        return;
    }
    if (paintProvisional(painter, scene, exposed))
        return;
    updateStill(frame, dpr);
    if (QRectF(exposed).contains(QRectF(QPointF(0, 0), frame.transform.viewSize()))) {
        painter.drawImage(QPointF(0, 0), m_still.image);
        painter.setRenderHint(QPainter::Antialiasing, true);
        CanvasPassTuple::paintEach(m_livePasses, painter);
        return;
    }
    // A part of the view (an overlay over the canvas changed) costs a copy of that part while
    // no pass's key changes. The frame holds the still picture with the live passes over it,
    // whole, but is only right within the parts copied since the passes were last drawn: a
    // part of a large view (an edit, a selection) copies the still picture there alone, not
    // the whole view.
    FrameKey key{*m_still.key, CanvasPassTuple::keysOf(m_livePasses)};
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
        CanvasPassTuple::paintEach(m_livePasses, whole);
        whole.end();
        m_frame.key = std::move(key);
    }
    painter.save();
    painter.setClipRect(exposed, Qt::IntersectClip);
    painter.drawImage(QPointF(0, 0), m_frame.image);
    painter.restore();
}

void CanvasRenderer::commandsReplaced(std::optional<StitchListChange> replacement)
{
    // Replacements between two paints join into one, as long as each starts where the one
    // before it ended.
    if (m_replacement && replacement && m_replacement->after.isSharedWith(replacement->before))
        m_replacement = m_replacement->followedBy(*replacement);
    else
        m_replacement = std::move(replacement);
}

const CanvasDesignLayer& CanvasRenderer::designLayer() const { return std::get<CanvasDesignPass>(m_stillPasses).layer(); }

bool CanvasRenderer::paintProvisional(QPainter& painter, const CanvasScene& scene, const QRect& exposed)
{
    const CanvasDesignPass& design = std::get<CanvasDesignPass>(m_stillPasses);
    if (!design.layer().preview())
        return false;
    const CanvasFrame& frame = scene.frame;
    const qreal dpr = scene.devicePixelRatio;
    UnderKey under = underKey(frame, dpr);
    // The picture under the design, scaled from where it was drawn when only the view moved
    // (its exact drawing waits for the design's); drawn now when anything else changed.
    const bool exact = m_under.key && under == *m_under.key;
    const bool scaled = !exact && underOnlyMoved(scene, under);
    if (scaled) {
        // Drawn exactly in the background, handed over between events with the design's work.
        prepareUnderJob(frame, under);
    } else if (!exact) {
        cancelUnderJob();
        drawUnder(frame, std::move(under));
    }
    const bool opaque = frame.background.alpha() == 255;
    const QRect view = QRectF(QPointF(0, 0), frame.transform.viewSize()).toAlignedRect();
    // Where a picture of the view drawn at `drawnAt` lands now, and the part of the view it
    // does not reach (a zoom out or a pan).
    const auto placed = [&](const CanvasTransform& drawnAt, const QImage& image) {
        const QRectF points(QPointF(0, 0), QSizeF(image.size()) / dpr);
        const QTransform then = drawnAt.modelToView();
        const QTransform now = frame.transform.modelToView();
        const QRectF target = then == now ? points : (then.inverted() * now).mapRect(points);
        const QRect inner(QPoint(qCeil(target.left()), qCeil(target.top())), QPoint(qFloor(target.right()) - 1, qFloor(target.bottom()) - 1));
        return std::pair{target, QRegion(view) - QRegion(inner)};
    };
    painter.save();
    painter.setClipRect(exposed, Qt::IntersectClip);
    painter.setRenderHint(QPainter::Antialiasing, false);
    painter.setRenderHint(QPainter::SmoothPixmapTransform, false);
    // The last still picture holds the design over the same picture under it: where it
    // reaches, one copy shows both. It must have been drawn over that picture, at its place.
    const bool stillOverUnder = m_still.key && m_under.key && m_still.key->pixels == m_under.key->pixels
        && m_still.key->devicePixelRatio == m_under.key->devicePixelRatio && m_still.key->background == m_under.key->background
        && std::get<0>(m_still.key->passes) == std::get<0>(m_under.key->passes)
        && std::get<1>(m_still.key->passes) == std::get<1>(m_under.key->passes)
        && std::get<2>(m_still.key->passes) == std::get<2>(m_under.key->passes)
        && m_stillTransform.modelToView() == m_underTransform.modelToView() && m_stillTransform.modelToView().isInvertible()
        && m_still.image.size() == m_under.image.size();
    const ProvisionalFrame::ScaledSource designSource{&design.layer().preview()->image, frame.transform.modelToView().mapRect(design.layer().preview()->area)};
    const QRect area = exposed.intersected(view);
    if (opaque && (exact || scaled) && stillOverUnder) {
        const QImage still = ProvisionalFrame::asOpaque(m_still.image, true);
        const auto [target, uncovered] = placed(m_stillTransform, still);
        if (!ProvisionalFrame::compose(painter, area, ProvisionalFrame::ScaledSource{&still, target}, frame.background, designSource, design.previewPlacement(),
                                false, m_scaled)) {
            for (const QRect& r : uncovered) {
                // The canvas colour and the design scaled where the still picture does not reach.
                const QRect part = r.intersected(exposed);
                if (part.isEmpty())
                    continue;
                painter.fillRect(part, frame.background);
                painter.save();
                painter.setClipRect(part, Qt::IntersectClip);
                design.paint(painter);
                painter.restore();
            }
            painter.drawImage(target, still, QRectF(still.rect()));
        }
    } else {
        const QImage below = ProvisionalFrame::asOpaque(m_under.image, opaque);
        const auto [target, uncovered] = placed(m_underTransform, below);
        if (!ProvisionalFrame::compose(painter, area, ProvisionalFrame::ScaledSource{&below, target}, frame.background, designSource, design.previewPlacement(),
                                true, m_scaled)) {
            for (const QRect& r : uncovered)
                painter.fillRect(r, frame.background);
            painter.drawImage(target, below, QRectF(below.rect()));
            design.paint(painter);
        }
    }
    painter.setRenderHint(QPainter::Antialiasing, true);
    CanvasPassTuple::paintEach(m_livePasses, painter);
    painter.restore();
    return true;
}

void CanvasRenderer::updateStill(const CanvasFrame& frame, qreal dpr)
{
    // The still passes are drawn into a picture of the whole view in the same order as a
    // direct paint, so the copy shows the same pixels; an edit, a selection or a drag then
    // costs one copy and the passes above it.
    StillKey key{underKey(frame, dpr).pixels, dpr, frame.background, CanvasPassTuple::keysOf(m_stillPasses)};
    const QSize pixels = key.pixels;
    CanvasDesignPass& design = std::get<CanvasDesignPass>(m_stillPasses);
    const std::optional<QRegion> designChanged = design.takeChangedArea();
    if (m_still.key && key == *m_still.key)
        return;
    UnderKey under = underKey(frame, dpr);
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
        m_stillTransform = frame.transform;
        ++m_baseRenders;
        return;
    }
    if ((!m_under.key || !(under == *m_under.key)) && !takeUnderJob(under))
        drawUnder(frame, std::move(under));
    const QImage& below = m_under.image;
    if (image.size() != pixels || image.format() != QImage::Format_ARGB32_Premultiplied || image.bytesPerLine() != below.bytesPerLine())
        image = MappedImage::create(pixels, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(dpr);
    std::memcpy(image.bits(), below.constBits(), size_t(below.sizeInBytes()));
    QPainter over(&image);
    over.setRenderHint(QPainter::Antialiasing, true);
    design.paint(over);
    over.end();
    m_still.key = std::move(key);
    m_stillTransform = frame.transform;
    ++m_baseRenders;
}
