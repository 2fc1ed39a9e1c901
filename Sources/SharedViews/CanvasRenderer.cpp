#include "SharedViews/CanvasRenderer.h"

#include <algorithm>
#include <cmath>
#include <atomic>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <tuple>
#include <utility>
#include <vector>

#include <QPaintEngine>
#include <QPainter>
#include <QRegion>
#include <QTransform>
#include <QtMath>

#include "Document/StitchDocument.h"
#include "Platform/Threads/BackgroundWork.h"
#include "Platform/Threads/ParallelWork.h"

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
    if (paintProvisional(painter, scene, exposed))
        return;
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

namespace {
using UnderPasses = std::tuple<CanvasGridPass, CanvasHoopPass, CanvasSourcePass>;

// Copies of the still passes below the design.
template <typename StillPasses>
UnderPasses passesUnder(const StillPasses& still)
{
    return UnderPasses{std::get<CanvasGridPass>(still), std::get<CanvasHoopPass>(still), std::get<CanvasSourcePass>(still)};
}

// Draws the passes under the design on the canvas colour, into `image` (reused when it has
// the size).
void paintUnder(QImage& image, UnderPasses& passes, const QSize& pixels, qreal dpr, const QColor& background)
{
    if (image.size() != pixels || image.format() != QImage::Format_ARGB32_Premultiplied)
        image = QImage(pixels, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(dpr);
    image.fill(background);
    QPainter base(&image);
    base.setRenderHint(QPainter::Antialiasing, true);
    paintEach(passes, base);
}
} // namespace

struct CanvasRenderer::UnderJob {
    UnderPasses passes;
    UnderKey key;
    CanvasTransform transform;
    bool started = false; // handed to the background (the window's thread alone reads it)
    std::atomic<bool> claimed{false}; // a thread draws it: the background's, or the window's
    std::mutex mutex;
    std::condition_variable finished;
    bool done = false;
    bool cancelled = false;
    QImage image;
    std::function<void()> ready;

    // Draws the picture unless another thread has claimed it.
    void run()
    {
        if (!claimed.exchange(true))
            draw();
    }

    void draw()
    {
        {
            const std::lock_guard lock(mutex);
            if (cancelled) {
                done = true;
                finished.notify_all();
                return;
            }
        }
        QImage drawn;
        paintUnder(drawn, passes, key.pixels, key.devicePixelRatio, key.background);
        const std::lock_guard lock(mutex);
        image = std::move(drawn);
        done = true;
        finished.notify_all();
        if (!cancelled && ready)
            ready();
    }
};

CanvasRenderer::~CanvasRenderer() { cancelUnderJob(); }

void CanvasRenderer::cancelUnderJob()
{
    if (!m_underJob)
        return;
    {
        const std::lock_guard lock(m_underJob->mutex);
        m_underJob->cancelled = true;
        m_underJob->ready = nullptr;
    }
    m_underJob.reset();
}

bool CanvasRenderer::takeUnderJob(const UnderKey& key)
{
    if (!m_underJob || !(m_underJob->key == key))
        return false;
    const std::shared_ptr<UnderJob> job = std::exchange(m_underJob, nullptr);
    {
        const std::lock_guard lock(job->mutex);
        job->ready = nullptr;
    }
    // Not begun yet (not handed over, or waiting behind other work): drawn here, as it would
    // have been without the background; else it is being drawn, and soon done.
    if (!job->claimed.exchange(true))
        job->draw();
    std::unique_lock lock(job->mutex);
    job->finished.wait(lock, [&job] { return job->done; });
    if (job->image.isNull())
        return false;
    m_under.image = std::move(job->image);
    m_under.key = job->key;
    m_underTransform = job->transform;
    ++m_underRenders;
    return true;
}

bool CanvasRenderer::hasLaterWork() const
{
    return (m_underJob && !m_underJob->started) || std::get<CanvasDesignPass>(m_stillPasses).hasLaterWork();
}

bool CanvasRenderer::drawLater()
{
    if (m_underJob && !m_underJob->started) {
        m_underJob->started = true;
        BackgroundWork::start([job = m_underJob] { job->run(); });
    }
    return std::get<CanvasDesignPass>(m_stillPasses).drawLater(m_stitches);
}

void CanvasRenderer::setBackgroundDrawing(std::function<void()> ready, qsizetype minimumSegments)
{
    cancelUnderJob();
    m_ready = ready;
    std::get<CanvasDesignPass>(m_stillPasses).setBackgroundDrawing(std::move(ready), minimumSegments);
}

bool CanvasRenderer::takeBackgroundWork()
{
    if (m_underJob && m_underJob->started) {
        bool done = false;
        {
            const std::lock_guard lock(m_underJob->mutex);
            done = m_underJob->done;
        }
        // The exact picture under the design at the view it was asked for, kept for the frame
        // that shows the exact design (which would wait for it): a frame of its own for it
        // alone would cost the window as much as the one that follows.
        const UnderKey key = m_underJob->key;
        if (done)
            (void)takeUnderJob(key);
    }
    return std::get<CanvasDesignPass>(m_stillPasses).takeBackgroundWork();
}

const CanvasDesignLayer& CanvasRenderer::designLayer() const { return std::get<CanvasDesignPass>(m_stillPasses).layer(); }

CanvasRenderer::UnderKey CanvasRenderer::underKey(const CanvasFrame& frame, qreal dpr) const
{
    const QSizeF view = frame.transform.viewSize();
    const QSize pixels(std::max(qCeil(view.width() * dpr), 1), std::max(qCeil(view.height() * dpr), 1));
    return UnderKey{pixels, dpr, frame.background,
                    {std::get<CanvasGridPass>(m_stillPasses).key(), std::get<CanvasHoopPass>(m_stillPasses).key(),
                     std::get<CanvasSourcePass>(m_stillPasses).key()}};
}

void CanvasRenderer::drawUnder(const CanvasFrame& frame, UnderKey key)
{
    UnderPasses passes = passesUnder(m_stillPasses);
    paintUnder(m_under.image, passes, key.pixels, key.devicePixelRatio, frame.background);
    // The source pass keeps the image scaled to the view: the copy that drew brings it back.
    std::get<CanvasSourcePass>(m_stillPasses) = std::move(std::get<CanvasSourcePass>(passes));
    m_under.key = std::move(key);
    m_underTransform = frame.transform;
    ++m_underRenders;
}

bool CanvasRenderer::underOnlyMoved(const CanvasScene& scene, const UnderKey& now) const
{
    if (!m_under.key || m_under.image.isNull() || m_under.key->pixels != now.pixels
        || m_under.key->devicePixelRatio != now.devicePixelRatio || m_under.key->background != now.background
        || !m_underTransform.modelToView().isInvertible())
        return false;
    // The passes under the design, asked what they would draw at the picture's transform.
    CanvasFrame there = scene.frame;
    there.transform = m_underTransform;
    const CanvasScene then{scene.document, there, scene.devicePixelRatio, scene.stitches, nullptr};
    UnderPasses passes = passesUnder(m_stillPasses);
    updateEach(passes, then);
    const UnderKey drawnThere{now.pixels, now.devicePixelRatio, now.background, keysOf(passes)};
    return drawnThere == *m_under.key;
}

namespace {
// An opaque picture seen as such: drawn, it is copied rather than blended.
QImage asOpaque(const QImage& image, bool opaque)
{
    return opaque ? QImage(image.constBits(), image.width(), image.height(), image.bytesPerLine(), QImage::Format_RGB32) : image;
}

// The device pixels whose centres lie inside a rectangle of the view.
QRect pixelsCentredIn(const QRectF& r)
{
    return QRect(QPoint(qCeil(r.left() - 0.5), qCeil(r.top() - 0.5)), QPoint(qCeil(r.right() - 0.5) - 1, qCeil(r.bottom() - 0.5) - 1));
}

// The source pixel under the centre of view pixel `v` for a source of `size` pixels scaled to
// [start, start + extent).
int sourceIndex(int v, double start, double extent, int size)
{
    return std::clamp(int(std::floor((v + 0.5 - start) * size / extent)), 0, size - 1);
}

// A premultiplied pixel over an opaque one.
quint32 over(quint32 source, quint32 below)
{
    const quint32 alpha = source >> 24;
    if (alpha == 255)
        return source;
    if (alpha == 0)
        return below;
    const quint32 rest = 255 - alpha;
    quint32 rb = (below & 0xff00ff) * rest;
    rb = ((rb + ((rb >> 8) & 0xff00ff) + 0x800080) >> 8) & 0xff00ff;
    quint32 ag = ((below >> 8) & 0xff00ff) * rest;
    ag = (ag + ((ag >> 8) & 0xff00ff) + 0x800080) & 0xff00ff00;
    return (source + (ag | rb)) | 0xff000000u;
}

// A provisional frame of a zoom or pan, composed in one pass over the rows, cut up over the
// cores, into the painter's picture: an opaque kept picture scaled to `base.to`, the canvas colour
// where it does not reach, and the design's provisional picture scaled over that border (or,
// with `designEverywhere`, over all of it), each pixel taking the source pixel under its centre
// as an unsmoothed drawImage does. The raster engine steps through every scaled pixel by
// itself, several milliseconds for a view. `scratch` is kept, so that its pages are not
// faulted in again on every key. False, having drawn nothing, for what this does not
// compose: a transformed painter, another pixel ratio, a picture to blend.
struct ScaledSource {
    const QImage* image = nullptr;
    QRectF to; // where the whole image lands on the view
};
bool composeProvisional(QPainter& painter, const QRect& area, const ScaledSource& base, const QColor& background,
                        const ScaledSource& design, const QList<CanvasDesignPass::Placed>& designParts, bool designEverywhere,
                        QImage& scratch)
{
    const bool plain = base.image && base.image->format() == QImage::Format_RGB32 && base.image->devicePixelRatio() == 1.0
        && !base.image->isNull() && !base.to.isEmpty() && painter.transform().isIdentity() && painter.device()
        && painter.device()->devicePixelRatioF() == 1.0 && background.alpha() == 255
        && (designParts.isEmpty()
            || (design.image && design.image->format() == QImage::Format_ARGB32_Premultiplied && !design.to.isEmpty()
                && design.image->devicePixelRatio() == 1.0));
    if (!plain)
        return false;
    if (area.isEmpty())
        return true;
    // Straight into the picture the painter draws on (the window's backing store) when the
    // rows land there whole, with nothing else clipping them; else into `scratch`, copied after.
    uchar* out = nullptr;
    qsizetype outStride = 0;
    if (QPaintEngine* engine = painter.paintEngine(); engine && engine->type() == QPaintEngine::Raster && engine->paintDevice()
        && engine->paintDevice()->devType() == QInternal::Image) {
        const QImage* device = static_cast<const QImage*>(engine->paintDevice());
        const QTransform placed = painter.deviceTransform();
        const QPoint offset(qRound(placed.dx()), qRound(placed.dy()));
        const QRect onDevice = area.translated(offset);
        const QRegion system = engine->systemClip();
        if (placed.type() <= QTransform::TxTranslate && QPointF(offset) == QPointF(placed.dx(), placed.dy())
            && (device->format() == QImage::Format_RGB32 || device->format() == QImage::Format_ARGB32_Premultiplied)
            && device->devicePixelRatio() == 1.0 && device->rect().contains(onDevice)
            && (system.isEmpty() || system.intersected(onDevice) == QRegion(onDevice))) {
            outStride = device->bytesPerLine();
            // The engine writes into these very bytes: no copy is made on write, as none is for it.
            out = const_cast<uchar*>(device->constBits()) + outStride * onDevice.top() + qsizetype(onDevice.left()) * 4;
        }
    }
    const bool direct = out;
    if (!direct) {
        if (scratch.width() < area.width() || scratch.height() < area.height() || scratch.format() != QImage::Format_RGB32)
            scratch = QImage(area.size().expandedTo(scratch.size()), QImage::Format_RGB32);
        out = scratch.bits();
        outStride = scratch.bytesPerLine();
    }
    const QImage& b = *base.image;
    const QRect covered = pixelsCentredIn(base.to).intersected(area);
    std::vector<int> baseColumns(size_t(std::max(0, covered.width())));
    for (int x = covered.left(); x <= covered.right(); ++x)
        baseColumns[size_t(x - covered.left())] = sourceIndex(x, base.to.left(), base.to.width(), b.width());
    struct Part {
        QRect from;   // image pixels
        QRect pixels; // view pixels within the area
    };
    std::vector<Part> parts;
    std::vector<int> designColumns;
    if (!designParts.isEmpty()) {
        for (const CanvasDesignPass::Placed& placed : designParts) {
            const QRect pixels = pixelsCentredIn(placed.to).intersected(area);
            if (!pixels.isEmpty())
                parts.push_back(Part{placed.from, pixels});
        }
        designColumns.resize(size_t(area.width()));
        for (int x = area.left(); x <= area.right(); ++x)
            designColumns[size_t(x - area.left())] = sourceIndex(x, design.to.left(), design.to.width(), design.image->width());
    }
    const quint32 fill = background.rgb() | 0xff000000u;
    const qsizetype rows = std::max<qsizetype>(16, (qsizetype(1) << 18) / (qsizetype(area.width()) * 4));
    ParallelWork::forEachRange(area.height(), rows, [&](qsizetype y0, qsizetype y1) {
        for (qsizetype i = y0; i < y1; ++i) {
            const int y = area.top() + int(i);
            auto* row = reinterpret_cast<quint32*>(out + outStride * i) - area.left();
            const bool baseRow = y >= covered.top() && y <= covered.bottom() && !covered.isEmpty();
            if (baseRow) {
                std::fill(row + area.left(), row + covered.left(), fill);
                std::fill(row + covered.right() + 1, row + area.right() + 1, fill);
                const auto* in = reinterpret_cast<const quint32*>(b.constScanLine(sourceIndex(y, base.to.top(), base.to.height(), b.height())));
                for (int x = covered.left(); x <= covered.right(); ++x)
                    row[x] = in[baseColumns[size_t(x - covered.left())]];
            } else {
                std::fill(row + area.left(), row + area.right() + 1, fill);
            }
            if (parts.empty())
                continue;
            const int designRow = sourceIndex(y, design.to.top(), design.to.height(), design.image->height());
            for (const Part& part : parts) {
                if (y < part.pixels.top() || y > part.pixels.bottom())
                    continue;
                const auto* in = reinterpret_cast<const quint32*>(
                    design.image->constScanLine(std::clamp(designRow, part.from.top(), part.from.bottom())));
                const auto blend = [&](int from, int to) {
                    for (int x = from; x <= to; ++x) {
                        const int column = std::clamp(designColumns[size_t(x - area.left())], part.from.left(), part.from.right());
                        row[x] = over(in[column], row[x]);
                    }
                };
                if (designEverywhere || !baseRow) {
                    blend(part.pixels.left(), part.pixels.right());
                } else {
                    blend(part.pixels.left(), std::min(part.pixels.right(), covered.left() - 1));
                    blend(std::max(part.pixels.left(), covered.right() + 1), part.pixels.right());
                }
            }
        }
    });
    if (!direct)
        painter.drawImage(area.topLeft(), QImage(scratch.constBits(), area.width(), area.height(), outStride, QImage::Format_RGB32));
    return true;
}
} // namespace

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
    if (scaled && !(m_underJob && m_underJob->key == under)) {
        // Drawn exactly in the background, handed over between events with the design's work.
        cancelUnderJob();
        m_underJob = std::make_shared<UnderJob>();
        m_underJob->passes = passesUnder(m_stillPasses);
        m_underJob->key = under;
        m_underJob->transform = frame.transform;
        m_underJob->ready = m_ready;
    } else if (!exact && !scaled) {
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
    const ScaledSource designSource{&design.layer().preview()->image, frame.transform.modelToView().mapRect(design.layer().preview()->area)};
    const QRect area = exposed.intersected(view);
    if (opaque && (exact || scaled) && stillOverUnder) {
        const QImage still = asOpaque(m_still.image, true);
        const auto [target, uncovered] = placed(m_stillTransform, still);
        if (!composeProvisional(painter, area, ScaledSource{&still, target}, frame.background, designSource, design.previewPlacement(),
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
        const QImage below = asOpaque(m_under.image, opaque);
        const auto [target, uncovered] = placed(m_underTransform, below);
        if (!composeProvisional(painter, area, ScaledSource{&below, target}, frame.background, designSource, design.previewPlacement(),
                                true, m_scaled)) {
            for (const QRect& r : uncovered)
                painter.fillRect(r, frame.background);
            painter.drawImage(target, below, QRectF(below.rect()));
            design.paint(painter);
        }
    }
    painter.setRenderHint(QPainter::Antialiasing, true);
    paintEach(m_livePasses, painter);
    painter.restore();
    return true;
}

void CanvasRenderer::updateStill(const CanvasFrame& frame, qreal dpr)
{
    // The still passes are drawn into a picture of the whole view in the same order as a
    // direct paint, so the copy shows the same pixels; an edit, a selection or a drag then
    // costs one copy and the passes above it.
    StillKey key{underKey(frame, dpr).pixels, dpr, frame.background, keysOf(m_stillPasses)};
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
        image = QImage(pixels, QImage::Format_ARGB32_Premultiplied);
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
