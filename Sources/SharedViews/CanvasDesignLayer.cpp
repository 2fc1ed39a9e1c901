#include "SharedViews/CanvasDesignLayer.h"

#include <QPainter>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <optional>
#include <span>
#include <utility>

#include "Document/ContentMeasures.h"
#include "Document/StitchDocument.h"
#include "Platform/Core/MemoryAdvice.h"
#include "Platform/Core/ThreadLegibility.h"
#include "Platform/Images/MappedImage.h"
#include "Platform/Threads/BackgroundWork.h"
#include "Platform/Threads/ParallelWork.h"
#include "SharedViews/CanvasStyle.h"
#include "SharedViews/ShapeOutline.h"
#include "SharedViews/StitchRasterizer.h"
#include "SharedViews/StitchSegmentIndex.h"

namespace {
// Clears the image to transparent, rows on all cores (so that a fresh buffer's pages are
// first touched on all cores too), half a megabyte of rows at a time.
void clearOnAllCores(QImage& image)
{
    if (image.isNull())
        return;
    uchar* bits = image.bits();
    const qsizetype stride = image.bytesPerLine();
    const qsizetype rows = std::max<qsizetype>(1, (qsizetype(1) << 19) / stride);
    ParallelWork::forEachRange(image.height(), rows, [&](qsizetype y0, qsizetype y1) {
        std::memset(bits + stride * y0, 0, size_t(stride) * size_t(y1 - y0));
    });
}
} // namespace

qsizetype CanvasDesignLayer::drawnCount(double progress, qsizetype total)
{
    if (!std::isfinite(progress) || progress <= 0.0 || total <= 0)
        return 0;
    const double n = std::trunc(progress * double(total));
    if (n >= double(total))
        return total;
    return qsizetype(n);
}

QColor CanvasDesignLayer::paletteColor(const QStringList& palette, std::int64_t block)
{
    if (palette.isEmpty())
        return CanvasStyle::threadColor(QStringLiteral("#BFC1C9"));
    const std::int64_t last = palette.size() - 1;
    return CanvasStyle::threadColor(palette[qsizetype(std::clamp<std::int64_t>(block, 0, last))]);
}

namespace {
// Lets go of a layer-sized buffer on a background thread: giving back tens of megabytes of
// touched pages costs the window's thread milliseconds.
void releaseInBackground(QImage&& image)
{
    if (image.isNull())
        return;
    BackgroundWork::start([held = std::move(image)]() mutable { held = QImage(); });
}

// A replacement of more commands than this draws the layer afresh: their areas would cost more
// than drawing the view.
constexpr qsizetype maximumReplacedCommands = 65536;
// Layer pixels drawn in one piece of later work: about a view's worth of a large screen.
constexpr qint64 laterPiecePixels = qint64(1) << 20;

// The line width of the needle commands, millimetres.
double strokeWidth(CanvasMode mode, double scale) { return mode == CanvasMode::thread ? 0.27 : std::max(0.8 / scale, 0.05); }

// `pixels` grown to whole points of a layer of this device pixel ratio (a whole number).
QRect wholePoints(const QRect& pixels, int step)
{
    if (step <= 1)
        return pixels;
    const auto down = [step](int v) { return v >= 0 ? v / step * step : -((-v + step - 1) / step * step); };
    return QRect(QPoint(down(pixels.left()), down(pixels.top())),
                 QPoint(down(pixels.right() + step) - 1, down(pixels.bottom() + step) - 1));
}
} // namespace

namespace {
// The box of the segments first…last of `commands` that a drawing by area shows: the needle
// stitches' (jumps are hidden there, and no other command draws a line or a needle point). A
// long jump beside an edited command does not make its whole box drawn again.
std::optional<QRectF> strokedSegmentsBox(const StitchList& commands, qsizetype first, qsizetype last)
{
    first = std::max<qsizetype>(first, 0);
    const qsizetype end = std::min(last + 1, commands.size());
    if (first >= end)
        return std::nullopt;
    QPointF previous = first > 0 ? QPointF(commands.at(first - 1).x, commands.at(first - 1).y) : QPointF(0, 0);
    std::optional<QRectF> box;
    double minX = 0, minY = 0, maxX = 0, maxY = 0;
    commands.forEachSpan(first, end, [&](std::span<const StitchPoint> span, qsizetype) {
        for (const StitchPoint& p : span) {
            if (p.command == StitchCommand::stitch) {
                if (!box) {
                    minX = maxX = p.x;
                    minY = maxY = p.y;
                    box = QRectF();
                }
                minX = std::min({minX, previous.x(), p.x});
                maxX = std::max({maxX, previous.x(), p.x});
                minY = std::min({minY, previous.y(), p.y});
                maxY = std::max({maxY, previous.y(), p.y});
            }
            previous = QPointF(p.x, p.y);
        }
    });
    if (box)
        box = QRectF(QPointF(minX, minY), QPointF(maxX, maxY));
    return box;
}
} // namespace

// Named, not anonymous: the background job of the layer holds its style.
namespace CanvasDesignLayerDrawing {

// The colour of each thread block's stitches and, for a thread too close to the canvas
// colour to read on it, the edge drawn under them: decided once per colour of the palette,
// never per stitch.
struct ThreadInks {
    QList<QColor> colors;
    QList<QColor> edges;

    ThreadInks(const QStringList& palette, bool dark)
    {
        const qsizetype count = std::max<qsizetype>(palette.size(), 1);
        for (qsizetype k = 0; k < count; ++k) {
            const QColor color = CanvasDesignLayer::paletteColor(palette, k);
            colors.append(color);
            edges.append(CanvasStyle::legibilityEdge(color, dark));
        }
    }
    StitchRasterizer::Run run(qsizetype first, qsizetype end, QPointF start, std::int64_t block) const
    {
        const qsizetype k = qsizetype(std::clamp<std::int64_t>(block, 0, colors.size() - 1));
        return StitchRasterizer::Run{first, end, start, colors[k], edges[k]};
    }
};

// How far an edge reaches beyond the line, image pixels.
double edgePixels(qreal devicePixelRatio) { return CanvasStyle::legibilityEdgeWidth * devicePixelRatio; }

// What drawing an area of the layer reads besides the commands: the same for the layer's own
// drawing and for a drawing in the background.
struct LayerAreaStyle {
    double scale = 1;
    CanvasMode mode = CanvasMode::thread;
    bool showNeedlePoints = false;
    bool dark = false;
    QStringList palette;
    QTransform toLayer;
    QRectF area;          // the layer's, model millimetres
    qsizetype drawn = 0;  // commands drawn
};

// Draws the commands drawn within `pixels` (layer pixels, whole points) from nothing; with
// `clipDots` the needle points stay within them too. `commandsHeld`: the chunks and index are
// those of `s` (else the area is only cleared). `cleared`: the area's pixels are clear already
// (a fresh buffer), so that only the pages where something is drawn are touched.
void drawLayerArea(QImage& image, const LayerAreaStyle& style, const StitchList& s,
                   const QList<StitchPathCache::Chunk>& chunks, const StitchSegmentIndex* index, const QRect& pixels, bool clipDots,
                   bool commandsHeld, bool cleared = false)
{
    using namespace CanvasStyle;
    // From nothing: the area's pixels cleared.
    if (!cleared) {
        uchar* bits = image.bits();
        const qsizetype stride = image.bytesPerLine();
        for (int y = pixels.top(); y <= pixels.bottom(); ++y)
            std::memset(bits + stride * y + qsizetype(pixels.left()) * 4, 0, size_t(pixels.width()) * 4);
    }
    const qsizetype to = style.drawn;
    if (to <= 0 || !commandsHeld)
        return;
    const double scale = style.scale;
    const double width = strokeWidth(style.mode, scale);
    const qreal dpr = image.devicePixelRatio();
    const QTransform& toLayer = style.toLayer;
    // The model area whose segments may colour these pixels.
    const double reach = CanvasDesignLayer::strokeReach(scale) / scale;
    const QRectF area = toLayer.inverted()
                            .mapRect(QRectF(pixels.left() / dpr, pixels.top() / dpr, pixels.width() / dpr, pixels.height() / dpr))
                            .adjusted(-reach, -reach, reach, reach);
    const ThreadInks inks(style.palette, style.dark);
    QList<StitchRasterizer::Run> runs;
    if (index) {
        const QList<qsizetype> found = index->segmentsMeeting(s, area);
        for (qsizetype k = 0; k < found.size();) {
            const qsizetype first = found[k];
            if (first >= to)
                break;
            qsizetype end = first + 1;
            ++k;
            // Read in order: the iterator finds each list chunk once.
            StitchList::const_iterator command = s.begin() + first;
            const std::int64_t block = command->colorIndex;
            while (k < found.size() && found[k] == end && end < to && (++command)->colorIndex == block) {
                ++end;
                ++k;
            }
            const QPointF start = first > 0 ? QPointF(s.at(first - 1).x, s.at(first - 1).y) : QPointF(0, 0);
            runs.append(inks.run(first, end, start, block));
        }
    } else {
        for (const StitchPathCache::Chunk& c : chunks) {
            if (c.first >= to)
                break;
            if (!c.bounds.adjusted(-width, -width, width, width).intersects(area))
                continue;
            runs.append(inks.run(c.first, std::min(c.end, to), c.start, c.block));
        }
    }
    StitchRasterizer::strokeStitches(image, s, runs, scale * dpr, QPointF(toLayer.dx() * dpr, toLayer.dy() * dpr),
                                     width * scale * dpr, 0, pixels, edgePixels(dpr));
    if (!style.showNeedlePoints)
        return;
    // The needle points of the commands drawn, as drawCommands draws them, clipped to the area.
    const QRectF cull = style.area.adjusted(-width, -width, width, width);
    QList<QPointF> dots;
    for (const StitchRasterizer::Run& run : std::as_const(runs))
        s.forEachSpan(run.first, run.end, [&](std::span<const StitchPoint> span, qsizetype) {
            for (const StitchPoint& p : span)
                if (p.command == StitchCommand::stitch && cull.contains(QPointF(p.x, p.y)) && area.contains(QPointF(p.x, p.y)))
                    dots.append(QPointF(p.x, p.y));
        });
    if (dots.isEmpty())
        return;
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing, true);
    if (clipDots)
        painter.setClipRect(QRect(pixels.left() / int(dpr), pixels.top() / int(dpr), pixels.width() / int(dpr), pixels.height() / int(dpr)));
    painter.setTransform(toLayer);
    painter.setBrush(Qt::NoBrush);
    QPen dot(style.dark ? withAlpha(Qt::white, 0.7) : withAlpha(Qt::black, 0.6), 2.6, Qt::SolidLine, Qt::RoundCap);
    dot.setCosmetic(true);
    painter.setPen(dot);
    painter.drawPoints(dots.constData(), int(dots.size()));
}
} // namespace CanvasDesignLayerDrawing

using CanvasDesignLayerDrawing::drawLayerArea;
using CanvasDesignLayerDrawing::LayerAreaStyle;

double CanvasDesignLayer::strokeReach(double scale)
{
    // The thickest line (thread view) with the edge a thread too close to the canvas colour
    // gets, widened by √2 as a diagonal stripe reaches, its antialiased edge and the rounding
    // to whole pixels; a needle point's dot is 2.6 points.
    const double half = strokeWidth(CanvasMode::thread, scale) * scale / 2 + CanvasStyle::legibilityEdgeWidth;
    return std::max(half * 1.4143 + 0.5, 1.3) + 3;
}

bool CanvasDesignLayer::drawsByArea() const
{
    const qreal dpr = m_image.devicePixelRatio();
    return m_key.mode != CanvasMode::artwork && !m_key.showJumps && dpr >= 1 && dpr == std::floor(dpr);
}

QRect CanvasDesignLayer::pixelsOf(const QRectF& box) const
{
    const qreal dpr = m_image.devicePixelRatio();
    const QRectF layer = m_toLayer.mapRect(box);
    const double reach = strokeReach(m_key.scale) * dpr;
    const QRect pixels = QRectF(layer.left() * dpr - reach, layer.top() * dpr - reach, layer.width() * dpr + 2 * reach,
                                layer.height() * dpr + 2 * reach)
                             .toAlignedRect();
    return pixels.intersected(m_image.rect());
}

void CanvasDesignLayer::bringUp(const CanvasScene& scene)
{
    const StitchDocument& document = scene.document;
    const CanvasTransform& t = scene.frame.transform;
    const bool artwork = document.mode() == CanvasMode::artwork;
    const StitchList& stitches = document.stitches();
    const qsizetype n = artwork ? 0 : drawnCount(document.stitchProgress(), stitches.size());
    Key key{t.scale(),
            document.mode(),
            document.showJumps(),
            document.showNeedlePoints() && t.scale() > 3,
            scene.frame.dark,
            artwork ? QStringList() : document.measures().threadPalette(),
            {artwork ? StitchList() : stitches},
            {artwork ? document.shapes() : ShapeList()},
            scene.devicePixelRatio};
    const QRectF visible = t.modelRect(QRectF(QPointF(0, 0), t.viewSize()));
    const bool covered = !m_image.isNull() && m_area.contains(visible);
    // The layer pixels the view shows (its top-left corner is placed on whole pixels).
    const auto viewPixels = [&] {
        const qreal dpr = m_image.devicePixelRatio();
        const QPointF topLeft = t.toView(Point2D{m_area.left(), m_area.top()});
        const QSizeF view = t.viewSize();
        return QRectF(-std::round(topLeft.x() * dpr), -std::round(topLeft.y() * dpr), view.width() * dpr, view.height() * dpr)
            .toAlignedRect()
            .adjusted(-1, -1, 1, 1)
            .intersected(m_image.rect());
    };
    if (m_preview) {
        // Provisional: the background work goes on while the layer it draws is still the one
        // wanted and covers the view.
        if (key == m_key && m_area.contains(visible) && m_drawn == n)
            return;
        cancelJob();
    }
    const bool reusable = covered && key == m_key && (artwork || m_drawn <= n);
    if (reusable) {
        m_viewPixels = viewPixels();
        bool drawn = drawStale(scene.stitches, m_viewPixels);
        if (!artwork && m_drawn < n) {
            // A forward playback step only adds the commands since the last frame.
            drawCommands(scene.stitches, m_drawn, n);
            m_drawn = n;
            ++m_basis;
            m_playing = true;
            drawn = true;
            m_changedAll = true;
        }
        if (drawn)
            ++m_generation;
        return;
    }
    if (covered && !artwork && replaceCommands(scene, key, n)) {
        ++m_basis;
        m_viewPixels = viewPixels();
        if (drawStale(scene.stitches, m_viewPixels))
            ++m_generation;
        return;
    }
    ++m_basis;
    const qreal dpr = scene.devicePixelRatio;
    const QSizeF view = t.viewSize();
    const QRect viewRect = QRectF(-view.width() / 2, -view.height() / 2, view.width() * 2, view.height() * 2).toAlignedRect();
    const QRectF previousArea = m_area;
    m_area = t.modelRect(viewRect);
    const QSize pixels = (QSizeF(viewRect.size()) * dpr).toSize();
    // An expensive view of needle commands is drawn in the background, the last exact
    // picture standing in for it meanwhile.
    const bool wholeDensity = dpr >= 1 && dpr == std::floor(dpr);
    // Only a new scale or place (or one while the last is still drawn) is worth standing in
    // for: another plan or look at the same place is drawn at once, as ever. Playback moves
    // on every tick: it is drawn at once too, as the picture it stands for would never be
    // finished.
    const bool moved = m_preview || key.scale != m_key.scale || !previousArea.contains(visible);
    const bool samePosition = m_drawn == n;
    if (m_ready && moved && samePosition && !artwork && !key.showJumps && wholeDensity && scene.stitches.holds(key.stitches.value)
        && (m_preview || (!m_image.isNull() && m_key.mode != CanvasMode::artwork))) {
        const double width = strokeWidth(key.mode, key.scale);
        const QRectF seen = visible.adjusted(-width, -width, width, width);
        qsizetype segments = 0;
        for (const StitchPathCache::Chunk& c : scene.stitches.chunks()) {
            if (c.first >= n)
                break;
            if (c.bounds.intersects(seen))
                segments += std::min(c.end, n) - c.first;
        }
        if (segments >= m_minimumSegments) {
            if (!m_preview) {
                const QRegion drawn = QRegion(m_image.rect()) - m_stale;
                m_preview = Preview{std::exchange(m_image, QImage()), previousArea, drawn};
            }
            m_key = key;
            m_drawn = n;
            const QPointF topLeft = t.toView(Point2D{m_area.left(), m_area.top()});
            m_toLayer = t.modelToView();
            m_toLayer *= QTransform::fromTranslate(-topLeft.x(), -topLeft.y());
            const QRect layerRect(QPoint(0, 0), pixels.expandedTo(QSize(1, 1)));
            m_viewPixels = QRectF(-std::round(topLeft.x() * dpr), -std::round(topLeft.y() * dpr), view.width() * dpr, view.height() * dpr)
                               .toAlignedRect()
                               .adjusted(-1, -1, 1, 1)
                               .intersected(layerRect);
            m_stale = QRegion();
            m_changed = QRegion();
            m_changedAll = true;
            if (startJob(scene, true, layerRect.size(), m_viewPixels)) {
                ++m_generation;
                return;
            }
        }
    }
    cancelJob();
    if (m_preview) {
        releaseInBackground(std::move(m_preview->image));
        m_preview.reset();
    }
    // The last layer's buffer is reused when the size allows: touching fresh memory costs
    // more than drawing a million stitches into it.
    const QSize layerPixels = pixels.expandedTo(QSize(1, 1));
    if (m_image.size() != layerPixels || m_image.format() != QImage::Format_ARGB32_Premultiplied) {
        m_image = QImage();
        m_image = MappedImage::create(layerPixels, QImage::Format_ARGB32_Premultiplied);
        MemoryAdvice::adviseHugePages(m_image.constBits(), m_image.sizeInBytes());
    }
    m_image.setDevicePixelRatio(dpr);
    m_key = std::move(key);
    m_drawn = 0;
    const QPointF topLeft = t.toView(Point2D{m_area.left(), m_area.top()});
    m_toLayer = t.modelToView();
    m_toLayer *= QTransform::fromTranslate(-topLeft.x(), -topLeft.y());
    m_viewPixels = viewPixels();
    m_stale = QRegion();
    m_changedAll = true;
    if (artwork) {
        clearOnAllCores(m_image);
        drawArtwork();
    } else if (drawsByArea()) {
        // The view first; the margin around it is drawn later, or when the view reaches it.
        m_drawn = n;
        m_stale = QRegion(m_image.rect());
        drawStale(scene.stitches, m_viewPixels);
    } else {
        clearOnAllCores(m_image);
        drawCommands(scene.stitches, 0, n);
    }
    m_drawn = n;
    ++m_generation;
}

// Work drawn in the background: a region of the layer as the key of its start wants it,
// into a buffer of its own, in pieces on the background pool. A job no longer wanted is
// cancelled: its pieces not yet begun are skipped and nothing it drew is taken in.
struct CanvasDesignLayer::Job {
    bool view = false;       // the view of a provisional layer (else the margin of an exact one)
    quint64 basis = 0;       // the layer's basis it was started for
    LayerAreaStyle style;
    StitchList source;
    QList<StitchPathCache::Chunk> chunks;
    QImage image;            // the buffer, owned here until taken in
    // A margin smaller than the rest of the layer is copied into the layer when taken in, and
    // the buffer let go of: only the pages its pixels touch ever take memory. A larger one
    // takes the rest of its pixels from the layer and becomes the layer.
    bool intoLayer = false;
    uchar* bits = nullptr;   // its pixels, for the pieces' own views of it
    QSize size;
    qsizetype stride = 0;
    qreal devicePixelRatio = 1;
    QRegion region;          // the layer pixels drawn
    QList<QRect> pieces;     // the region cut into bands of rows, then those only touched
    qsizetype drawnPieces = 0; // how many of the pieces are drawn
    bool started = false;    // handed to the background pool
    std::atomic<bool> cancelled{false};
    std::atomic<qsizetype> next{0};      // the next piece to draw
    std::atomic<qsizetype> remaining{0}; // the pieces not yet drawn or skipped
    mutable std::mutex mutex;
    mutable std::condition_variable finished;
    bool done = false;
    std::function<void()> ready;

    // Draws pieces until none is left; the last one done says the work is ready.
    void drawPieces()
    {
        for (qsizetype k = next++; k < pieces.size(); k = next++)
            drawPiece(pieces[k], k < drawnPieces);
    }

    // A piece not drawn holds pixels the window's thread copies in from the layer when it takes
    // the buffer: it is only cleared, so that its pages are first touched here, not in that copy.
    void drawPiece(const QRect& pixels, bool draw)
    {
        if (!cancelled.load(std::memory_order_relaxed)) {
            // A view of the buffer of its own: the pieces write disjoint rows of it at once.
            QImage target(bits, size.width(), size.height(), stride, QImage::Format_ARGB32_Premultiplied);
            target.setDevicePixelRatio(devicePixelRatio);
            // The piece is the background thread's alone: no other threads taken for it.
            const ParallelWork::Limit alone(1);
            // The buffer is a fresh mapping, clear, and each pixel is in one piece only: the
            // empty parts of the layer never take memory.
            drawLayerArea(target, style, source, chunks, nullptr, pixels, true, draw, draw);
        }
        if (remaining.fetch_sub(1) == 1) {
            // The commands are let go of at once: a plan that holds them no more than here
            // is then changed in place, not copied.
            source = StitchList();
            chunks = QList<StitchPathCache::Chunk>();
            const std::lock_guard lock(mutex);
            done = true;
            finished.notify_all();
            if (!cancelled.load() && ready)
                ready();
        }
    }
};

CanvasDesignLayer::~CanvasDesignLayer() { cancelJob(); }

void CanvasDesignLayer::setBackgroundDrawing(std::function<void()> ready, qsizetype minimumSegments)
{
    cancelJob();
    m_ready = std::move(ready);
    m_minimumSegments = minimumSegments;
    // Whatever was left to the background is drawn afresh.
    m_key = Key{};
    m_preview.reset();
}

bool CanvasDesignLayer::waitForBackgroundWork(int msecs)
{
    if (!m_job)
        return true;
    startBackgroundWork();
    std::unique_lock lock(m_job->mutex);
    const auto isDone = [this] { return m_job->done; };
    if (msecs < 0) {
        m_job->finished.wait(lock, isDone);
        return true;
    }
    return m_job->finished.wait_for(lock, std::chrono::milliseconds(msecs), isDone);
}

void CanvasDesignLayer::cancelJob()
{
    if (!m_job)
        return;
    {
        const std::lock_guard lock(m_job->mutex);
        m_job->cancelled = true;
        m_job->ready = nullptr;
        // A buffer no piece draws into any more is let go of away from this thread.
        if (m_job->done || !m_job->started)
            releaseInBackground(std::move(m_job->image));
    }
    m_job.reset();
}

bool CanvasDesignLayer::startJob(const CanvasScene& scene, bool view, const QSize& layerSize, const QRegion& region)
{
    cancelJob();
    const qreal dpr = scene.devicePixelRatio;
    const int step = std::max(1, int(dpr));
    auto job = std::make_shared<Job>();
    job->image = MappedImage::create(layerSize, QImage::Format_ARGB32_Premultiplied);
    if (job->image.isNull())
        return false;
    // Whole points, so that no two pieces write the same pixel.
    for (const QRect& r : region)
        job->region += wholePoints(r, step).intersected(job->image.rect());
    qint64 regionPixels = 0;
    for (const QRect& r : job->region)
        regionPixels += qint64(r.width()) * r.height();
    job->intoLayer = !view && 2 * regionPixels < qint64(layerSize.width()) * layerSize.height();
    // Huge pages would make the few pages a small margin touches whole megabytes.
    if (!job->intoLayer)
        MemoryAdvice::adviseHugePages(job->image.constBits(), job->image.sizeInBytes());
    job->view = view;
    job->basis = m_basis;
    job->style = LayerAreaStyle{m_key.scale, m_key.mode, m_key.showNeedlePoints, m_key.dark, m_key.palette, m_toLayer, m_area, m_drawn};
    job->source = scene.stitches.source();
    job->chunks = scene.stitches.chunks();
    job->bits = job->image.bits();
    job->size = job->image.size();
    job->stride = job->image.bytesPerLine();
    job->devicePixelRatio = dpr;
    job->ready = m_ready;
    // Bands of rows, a few per thread of the pool. Small pieces: work no longer wanted stops
    // within a few milliseconds.
    const auto cut = [&](const QRegion& area, qint64 piecePixels) {
        for (const QRect& r : area) {
            int rows = int(std::clamp<qint64>(piecePixels / std::max(r.width(), 1), 1, r.height()));
            rows = (rows + step - 1) / step * step;
            for (int y = r.top(); y <= r.bottom(); y += rows)
                job->pieces.append(QRect(r.left(), y, r.width(), std::min(rows, r.bottom() - y + 1)));
        }
    };
    cut(job->region, qint64(1) << 15);
    job->drawnPieces = job->pieces.size();
    if (job->pieces.isEmpty())
        return false;
    // A margin's buffer that becomes the layer takes the rest of its pixels from it
    // (takeBackgroundWork).
    if (!view && !job->intoLayer)
        cut(QRegion(job->image.rect()) - job->region, qint64(1) << 18);
    job->remaining = job->pieces.size();
    m_job = job;
    return true;
}

bool CanvasDesignLayer::hasLaterWork() const { return m_job ? !m_job->started : !m_stale.isEmpty(); }

void CanvasDesignLayer::startBackgroundWork()
{
    if (!m_job || m_job->started)
        return;
    m_job->started = true;
    // One core fewer than the machine has: the window's own thread keeps one to itself.
    const std::shared_ptr<Job>& job = m_job;
    const qsizetype workers = std::min<qsizetype>(job->pieces.size(), std::max(1, ParallelWork::threadCount() - 1));
    for (qsizetype w = 0; w < workers; ++w)
        BackgroundWork::start([job] { job->drawPieces(); });
}

void CanvasDesignLayer::update(const CanvasScene& scene)
{
    m_playing = false;
    (void)takeBackgroundWork();
    bringUp(scene);
    followInBackground(scene);
}

bool CanvasDesignLayer::takeBackgroundWork()
{
    if (!m_job)
        return false;
    {
        const std::lock_guard lock(m_job->mutex);
        if (!m_job->done)
            return false;
    }
    const std::shared_ptr<Job> job = std::exchange(m_job, nullptr);
    if (job->basis != m_basis) {
        releaseInBackground(std::move(job->image));
        return false;
    }
    if (job->view) {
        // The view of the new layer: the layer is exact from now on, its margin still to draw.
        m_image = std::move(job->image);
        m_image.setDevicePixelRatio(job->devicePixelRatio);
        m_stale = QRegion(m_image.rect()) - job->region;
        releaseInBackground(std::move(m_preview->image));
        m_preview.reset();
        m_changed = QRegion();
        m_changedAll = true;
        ++m_generation;
        return true;
    }
    // The margin: its pixels are copied into the layer, or, where it is most of the layer,
    // the job's buffer takes the pixels it was not asked for and becomes the layer. Pixels
    // drawn here since it started (a pan into the margin) are the same in both: the layer's
    // basis has not changed.
    if (job->image.size() != m_image.size() || job->image.bytesPerLine() != m_image.bytesPerLine()) {
        releaseInBackground(std::move(job->image));
        return false;
    }
    const QRegion shownBefore = m_stale.intersected(m_viewPixels);
    const auto copy = [](const QRegion& area, const QImage& source, QImage& target) {
        const uchar* from = source.constBits();
        uchar* to = target.bits();
        const qsizetype stride = target.bytesPerLine();
        for (const QRect& r : area)
            for (int y = r.top(); y <= r.bottom(); ++y)
                std::memcpy(to + stride * y + qsizetype(r.left()) * 4, from + stride * y + qsizetype(r.left()) * 4,
                            size_t(r.width()) * 4);
    };
    // A layer another holder shares would be copied whole by the write.
    if (job->intoLayer && m_image.isDetached()) {
        copy(job->region, job->image, m_image);
        releaseInBackground(std::move(job->image));
    } else {
        copy(QRegion(m_image.rect()) - job->region, m_image, job->image);
        job->image.setDevicePixelRatio(m_image.devicePixelRatio());
        releaseInBackground(std::exchange(m_image, std::move(job->image)));
    }
    m_stale -= job->region;
    // What the view showed of the margin before (nothing, unless it was still to be drawn).
    const QRegion shown = shownBefore.intersected(job->region);
    if (shown.isEmpty())
        return false;
    m_changed += shown;
    ++m_generation;
    return true;
}

void CanvasDesignLayer::followInBackground(const CanvasScene& scene)
{
    if (m_preview)
        return;
    if (m_job && m_job->basis != m_basis)
        cancelJob();
    // Playback moves the basis on every tick: its margin is drawn between ticks as before.
    if (!m_ready || m_job || m_playing || m_stale.isEmpty() || m_drawn < m_minimumSegments || !drawsByArea()
        || !scene.stitches.holds(m_key.stitches.value))
        return;
    startJob(scene, false, m_image.size(), m_stale);
}

bool CanvasDesignLayer::replaceCommands(const CanvasScene& scene, const Key& key, qsizetype drawn)
{
    if (!scene.replacement || !drawsByArea())
        return false;
    // Everything but the commands must be as drawn.
    Key others = key;
    others.stitches = m_key.stitches;
    if (!(others == m_key))
        return false;
    const StitchListChange& given = *scene.replacement;
    const StitchList& before = m_key.stitches.value;
    const StitchList& after = key.stitches.value;
    if (before.isEmpty() || after.isEmpty() || !given.before.isSharedWith(before) || !given.after.isSharedWith(after)
        || !scene.stitches.holds(after))
        return false;
    // The commands drawn may change with them (the playback position follows a selected
    // command): the area covers every command whose drawing differs.
    const StitchReplacement r = given.drawing(m_drawn, drawn).replaced;
    if (r.removed > maximumReplacedCommands || r.inserted > maximumReplacedCommands)
        return false;
    // The segments behind the stretch start from its last point.
    for (const auto& [commands, end] : {std::pair{&before, r.beforeEnd()}, std::pair{&after, r.afterEnd()}})
        if (const std::optional<QRectF> box = strokedSegmentsBox(*commands, r.start, end))
            m_stale += pixelsOf(*box);
    m_key = key;
    m_drawn = drawn;
    return true;
}

std::optional<QRegion> CanvasDesignLayer::takeChangedPixels()
{
    const bool all = std::exchange(m_changedAll, false);
    QRegion changed = std::exchange(m_changed, QRegion());
    if (all)
        return std::nullopt;
    return changed;
}

bool CanvasDesignLayer::drawStale(const StitchPathCache& stitches, const QRect& pixels)
{
    const QRegion now = m_stale.intersected(pixels);
    if (now.isEmpty())
        return false;
    m_changed += now;
    for (const QRect& r : now) {
        m_stale -= r;
        drawArea(stitches, r);
    }
    return true;
}

bool CanvasDesignLayer::drawLater(const StitchPathCache& stitches)
{
    if (m_job) {
        startBackgroundWork();
        return false;
    }
    if (m_stale.isEmpty())
        return false;
    if (!stitches.holds(m_key.stitches.value)) {
        // Another plan since: the next update draws the layer afresh.
        return false;
    }
    // The rectangle of the stale part nearest the view's top-left, a band of rows at a time.
    const QRect first = *m_stale.begin();
    const int rows = int(std::clamp<qint64>(laterPiecePixels / std::max(first.width(), 1), 1, first.height()));
    const QRect piece(first.left(), first.top(), first.width(), rows);
    m_stale -= piece;
    drawArea(stitches, piece);
    return !m_stale.isEmpty();
}

void CanvasDesignLayer::drawArea(const StitchPathCache& stitches, const QRect& part)
{
    // Whole points: the needle points are drawn through a painter clipped in points.
    const int step = int(m_image.devicePixelRatio());
    const QRect pixels = wholePoints(part, step).intersected(m_image.rect());
    m_pixelsDrawnByArea += qint64(pixels.width()) * pixels.height();
    // A small area takes the segments that reach it from the index; a large one (the view)
    // walks the chunks whose box reaches it.
    const StitchSegmentIndex* index = qint64(pixels.width()) * pixels.height() * 16 < qint64(m_image.width()) * m_image.height()
                                          ? stitches.segmentIndex()
                                          : nullptr;
    // Dots reach past the area: into pixels drawn already only through a clip (which slows
    // every dot), into pixels still to be drawn freely (they are cleared first).
    const int dotReach = int(std::ceil(2.6 * step)) + 2;
    const QRegion around = QRegion(pixels.adjusted(-dotReach, -dotReach, dotReach, dotReach)).intersected(m_image.rect()) - pixels;
    const LayerAreaStyle style{m_key.scale, m_key.mode, m_key.showNeedlePoints, m_key.dark, m_key.palette, m_toLayer, m_area, m_drawn};
    drawLayerArea(m_image, style, stitches.source(), stitches.chunks(), index, pixels, !(around - m_stale).isEmpty(),
                  stitches.holds(m_key.stitches.value));
}

const QList<QPainterPath>& CanvasDesignLayer::shapePaths(const ShapeList& shapes)
{
    const bool same = m_shapePathsBuilt
        && (shapes.isEmpty() ? m_pathShapes.isEmpty() : m_pathShapes.isSharedWith(shapes));
    if (!same) {
        m_pathShapes = shapes;
        m_shapePaths.clear();
        m_shapePaths.reserve(shapes.size());
        for (const EmbroideryShape& s : shapes)
            m_shapePaths.append(ShapeOutline::path(s));
        m_shapePathsBuilt = true;
    }
    return m_shapePaths;
}

void CanvasDesignLayer::drawArtwork()
{
    QPainter painter(&m_image);
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.setTransform(m_toLayer);
    const ShapeList& shapes = m_key.shapes.value;
    const QList<QPainterPath>& paths = shapePaths(shapes);
    for (qsizetype i = 0; i < shapes.size(); ++i) {
        if (!shapes[i].visible || !paths[i].boundingRect().intersects(m_area))
            continue;
        ThreadLegibility::fill(painter, paths[i], CanvasStyle::threadColor(shapes[i].colorHex),
                               CanvasStyle::canvasBackground(m_key.dark), CanvasStyle::legibilityEdgeWidth);
    }
}

void CanvasDesignLayer::drawCommands(const StitchPathCache& stitches, qsizetype from, qsizetype to)
{
    using namespace CanvasStyle;
    if (from >= to)
        return;
    const double scale = m_key.scale;
    const double width = strokeWidth(m_key.mode, scale);
    const CanvasDesignLayerDrawing::ThreadInks inks(m_key.palette, m_key.dark);
    const QRectF cull = m_area.adjusted(-width, -width, width, width);
    const qreal dpr = m_image.devicePixelRatio();
    const QTransform toLayer = m_toLayer;

    // Stitches: one run per chunk (or part of one) that can reach the layer.
    QList<StitchRasterizer::Run> runs;
    QList<const StitchPathCache::Chunk*> visible;
    for (const StitchPathCache::Chunk& c : stitches.chunks()) {
        if (c.end <= from || c.first >= to)
            continue;
        if (!c.bounds.adjusted(-width, -width, width, width).intersects(cull))
            continue;
        const qsizetype first = std::max(c.first, from);
        const QPointF start = first == c.first ? c.start
                                               : QPointF(stitches.source().at(first - 1).x, stitches.source().at(first - 1).y);
        runs.append(inks.run(first, std::min(c.end, to), start, c.block));
        visible.append(&c);
    }
    StitchRasterizer::strokeStitches(m_image, stitches.source(), runs, scale * dpr,
                                     QPointF(toLayer.dx() * dpr, toLayer.dy() * dpr), width * scale * dpr, 0, QRect(),
                                     CanvasDesignLayerDrawing::edgePixels(dpr));

    const bool jumps = m_key.showJumps;
    const bool points = m_key.showNeedlePoints;
    if (!jumps && !points)
        return;
    QPainter painter(&m_image);
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.setTransform(toLayer);
    painter.setBrush(Qt::NoBrush);
    if (jumps) {
        painter.setPen(dashedPen(withAlpha(orange, 0.8), 1 / scale, 4 / scale, 3 / scale));
        for (const StitchPathCache::Chunk* c : visible) {
            if (c->first >= from && c->end <= to)
                painter.drawPath(c->jumps);
            else
                painter.drawPath(stitches.range(std::max(c->first, from), std::min(c->end, to)).jumps);
        }
    }
    if (points) {
        QPen dot(m_key.dark ? withAlpha(Qt::white, 0.7) : withAlpha(Qt::black, 0.6), 2.6, Qt::SolidLine, Qt::RoundCap);
        dot.setCosmetic(true);
        painter.setPen(dot);
        QList<QPointF> dots;
        stitches.source().forEachSpan(from, to, [&](std::span<const StitchPoint> span, qsizetype) {
            for (const StitchPoint& p : span)
                if (p.command == StitchCommand::stitch && cull.contains(QPointF(p.x, p.y)))
                    dots.append(QPointF(p.x, p.y));
        });
        painter.drawPoints(dots.constData(), int(dots.size()));
    }
}
