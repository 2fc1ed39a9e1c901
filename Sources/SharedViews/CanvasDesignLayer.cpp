#include "SharedViews/CanvasDesignLayer.h"

#include <QPainter>
#include <algorithm>
#include <cmath>
#include <cstring>
#include <optional>
#include <utility>

#include "Document/StitchDocument.h"
#include "Platform/Core/MemoryAdvice.h"
#include "Platform/Threads/ParallelWork.h"
#include "SharedViews/CanvasStyle.h"
#include "SharedViews/DocumentSummary.h"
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

double CanvasDesignLayer::strokeReach(double scale)
{
    // The thickest line (thread view), widened by √2 as a diagonal stripe reaches, its
    // antialiased edge and the rounding to whole pixels; a needle point's dot is 2.6 points.
    const double half = strokeWidth(CanvasMode::thread, scale) * scale / 2;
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

void CanvasDesignLayer::update(const CanvasScene& scene)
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
            artwork ? QStringList() : DocumentSummary::of(document).threadPalette(),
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
    const bool reusable = covered && key == m_key && (artwork || m_drawn <= n);
    if (reusable) {
        m_viewPixels = viewPixels();
        bool drawn = drawStale(scene.stitches, m_viewPixels);
        if (!artwork && m_drawn < n) {
            // A forward playback step only adds the commands since the last frame.
            drawCommands(scene.stitches, m_drawn, n);
            m_drawn = n;
            drawn = true;
            m_changedAll = true;
        }
        if (drawn)
            ++m_generation;
        return;
    }
    if (covered && !artwork && replaceCommands(scene, key, n)) {
        m_viewPixels = viewPixels();
        if (drawStale(scene.stitches, m_viewPixels))
            ++m_generation;
        return;
    }
    const qreal dpr = scene.devicePixelRatio;
    const QSizeF view = t.viewSize();
    const QRect viewRect = QRectF(-view.width() / 2, -view.height() / 2, view.width() * 2, view.height() * 2).toAlignedRect();
    m_area = t.modelRect(viewRect);
    const QSize pixels = (QSizeF(viewRect.size()) * dpr).toSize();
    // The last layer's buffer is reused when the size allows: touching fresh memory costs
    // more than drawing a million stitches into it.
    const QSize layerPixels = pixels.expandedTo(QSize(1, 1));
    if (m_image.size() != layerPixels || m_image.format() != QImage::Format_ARGB32_Premultiplied) {
        m_image = QImage();
        m_image = QImage(layerPixels, QImage::Format_ARGB32_Premultiplied);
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

bool CanvasDesignLayer::replaceCommands(const CanvasScene& scene, const Key& key, qsizetype drawn)
{
    if (!scene.replacement || !drawsByArea())
        return false;
    // Everything but the commands must be as drawn.
    Key others = key;
    others.stitches = m_key.stitches;
    if (!(others == m_key))
        return false;
    const StitchReplacement& given = *scene.replacement;
    const StitchList& before = m_key.stitches.value;
    const StitchList& after = key.stitches.value;
    if (before.isEmpty() || after.isEmpty() || !given.before.isSharedWith(before) || !given.after.isSharedWith(after)
        || !scene.stitches.holds(after))
        return false;
    // The commands drawn may change with them (the playback position follows a selected
    // command): the area covers every command whose drawing differs.
    const StitchReplacement r = given.drawing(m_drawn, drawn);
    if (r.beforeEnd - r.first > maximumReplacedCommands || r.afterEnd - r.first > maximumReplacedCommands)
        return false;
    // The segments behind the stretch start from its last point.
    for (const auto& [commands, end] : {std::pair{&before, r.beforeEnd}, std::pair{&after, r.afterEnd}})
        if (const std::optional<QRectF> box = StitchSegmentIndex::segmentsBox(*commands, r.first, end))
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
    using namespace CanvasStyle;
    // Whole points: the needle points are drawn through a painter clipped in points.
    const QRect pixels = wholePoints(part, int(m_image.devicePixelRatio())).intersected(m_image.rect());
    m_pixelsDrawnByArea += qint64(pixels.width()) * pixels.height();
    // From nothing: the area's pixels cleared.
    uchar* bits = m_image.bits();
    const qsizetype stride = m_image.bytesPerLine();
    for (int y = pixels.top(); y <= pixels.bottom(); ++y)
        std::memset(bits + stride * y + qsizetype(pixels.left()) * 4, 0, size_t(pixels.width()) * 4);
    const qsizetype to = m_drawn;
    if (to <= 0 || !stitches.holds(m_key.stitches.value))
        return;
    const double scale = m_key.scale;
    const double width = strokeWidth(m_key.mode, scale);
    const qreal dpr = m_image.devicePixelRatio();
    // The model area whose segments may colour these pixels.
    const double reach = strokeReach(scale) / scale;
    const QRectF area = m_toLayer.inverted()
                            .mapRect(QRectF(pixels.left() / dpr, pixels.top() / dpr, pixels.width() / dpr, pixels.height() / dpr))
                            .adjusted(-reach, -reach, reach, reach);
    const QList<StitchPoint>& s = stitches.source();
    const QStringList& palette = m_key.palette;
    QList<StitchRasterizer::Run> runs;
    // A small area takes the segments that reach it from the index; a large one (the view)
    // walks the chunks whose box reaches it.
    const StitchSegmentIndex* index = qint64(pixels.width()) * pixels.height() * 16 < qint64(m_image.width()) * m_image.height()
                                          ? stitches.segmentIndex()
                                          : nullptr;
    if (index) {
        const QList<qsizetype> found = index->segmentsMeeting(s, area);
        for (qsizetype k = 0; k < found.size();) {
            const qsizetype first = found[k];
            if (first >= to)
                break;
            qsizetype end = first + 1;
            ++k;
            while (k < found.size() && found[k] == end && end < to && s[end].colorIndex == s[first].colorIndex) {
                ++end;
                ++k;
            }
            const QPointF start = first > 0 ? QPointF(s[first - 1].x, s[first - 1].y) : QPointF(0, 0);
            runs.append(StitchRasterizer::Run{first, end, start, paletteColor(palette, s[first].colorIndex)});
        }
    } else {
        for (const StitchPathCache::Chunk& c : stitches.chunks()) {
            if (c.first >= to)
                break;
            if (!c.bounds.adjusted(-width, -width, width, width).intersects(area))
                continue;
            runs.append(StitchRasterizer::Run{c.first, std::min(c.end, to), c.start, paletteColor(palette, c.block)});
        }
    }
    StitchRasterizer::strokeStitches(m_image, s, runs, scale * dpr, QPointF(m_toLayer.dx() * dpr, m_toLayer.dy() * dpr),
                                     width * scale * dpr, 0, pixels);
    if (!m_key.showNeedlePoints)
        return;
    // The needle points of the commands drawn, as drawCommands draws them, clipped to the area.
    const QRectF cull = m_area.adjusted(-width, -width, width, width);
    QList<QPointF> dots;
    for (const StitchRasterizer::Run& run : std::as_const(runs))
        for (qsizetype i = run.first; i < run.end; ++i)
            if (s[i].command == StitchCommand::stitch && cull.contains(QPointF(s[i].x, s[i].y)) && area.contains(QPointF(s[i].x, s[i].y)))
                dots.append(QPointF(s[i].x, s[i].y));
    if (dots.isEmpty())
        return;
    QPainter painter(&m_image);
    painter.setRenderHint(QPainter::Antialiasing, true);
    // Dots reach past the area: into pixels drawn already only through a clip (which slows
    // every dot), into pixels still to be drawn freely (they are cleared first).
    const int dotReach = int(std::ceil(2.6 * dpr)) + 2;
    const QRegion around = QRegion(pixels.adjusted(-dotReach, -dotReach, dotReach, dotReach)).intersected(m_image.rect()) - pixels;
    if (!(around - m_stale).isEmpty())
        painter.setClipRect(QRect(pixels.left() / int(dpr), pixels.top() / int(dpr), pixels.width() / int(dpr), pixels.height() / int(dpr)));
    painter.setTransform(m_toLayer);
    painter.setBrush(Qt::NoBrush);
    QPen dot(m_key.dark ? withAlpha(Qt::white, 0.7) : withAlpha(Qt::black, 0.6), 2.6, Qt::SolidLine, Qt::RoundCap);
    dot.setCosmetic(true);
    painter.setPen(dot);
    painter.drawPoints(dots.constData(), int(dots.size()));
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
    painter.setPen(Qt::NoPen);
    for (qsizetype i = 0; i < shapes.size(); ++i) {
        if (!shapes[i].visible || !paths[i].boundingRect().intersects(m_area))
            continue;
        painter.setBrush(CanvasStyle::threadColor(shapes[i].colorHex));
        painter.drawPath(paths[i]);
    }
}

void CanvasDesignLayer::drawCommands(const StitchPathCache& stitches, qsizetype from, qsizetype to)
{
    using namespace CanvasStyle;
    if (from >= to)
        return;
    const double scale = m_key.scale;
    const double width = strokeWidth(m_key.mode, scale);
    const QStringList& palette = m_key.palette;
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
                                               : QPointF(stitches.source()[first - 1].x, stitches.source()[first - 1].y);
        runs.append(StitchRasterizer::Run{first, std::min(c.end, to), start, paletteColor(palette, c.block)});
        visible.append(&c);
    }
    StitchRasterizer::strokeStitches(m_image, stitches.source(), runs, scale * dpr,
                                     QPointF(toLayer.dx() * dpr, toLayer.dy() * dpr), width * scale * dpr);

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
        const QList<StitchPoint>& s = stitches.source();
        QList<QPointF> dots;
        for (qsizetype i = from; i < to; ++i)
            if (s[i].command == StitchCommand::stitch && cull.contains(QPointF(s[i].x, s[i].y)))
                dots.append(QPointF(s[i].x, s[i].y));
        painter.drawPoints(dots.constData(), int(dots.size()));
    }
}
