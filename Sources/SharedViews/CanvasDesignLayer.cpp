#include "SharedViews/CanvasDesignLayer.h"

#include <QPainter>
#include <cmath>
#include <cstring>

#include "Document/StitchDocument.h"
#include "Platform/Core/MemoryAdvice.h"
#include "Platform/Threads/ParallelWork.h"
#include "SharedViews/CanvasStyle.h"
#include "SharedViews/DocumentSummary.h"
#include "SharedViews/ShapeOutline.h"
#include "SharedViews/StitchRasterizer.h"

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
    const bool reusable = !m_image.isNull() && key == m_key && m_area.contains(visible) && (artwork || m_drawn <= n);
    if (reusable) {
        if (!artwork && m_drawn < n) {
            // A forward playback step only adds the commands since the last frame.
            drawCommands(scene.stitches, m_drawn, n);
            m_drawn = n;
            ++m_generation;
        }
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
    clearOnAllCores(m_image);
    m_key = std::move(key);
    m_drawn = 0;
    const QPointF topLeft = t.toView(Point2D{m_area.left(), m_area.top()});
    m_toLayer = t.modelToView();
    m_toLayer *= QTransform::fromTranslate(-topLeft.x(), -topLeft.y());
    if (artwork)
        drawArtwork();
    else
        drawCommands(scene.stitches, 0, n);
    m_drawn = n;
    ++m_generation;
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
    const bool thread = m_key.mode == CanvasMode::thread;
    const double width = thread ? 0.27 : std::max(0.8 / scale, 0.05);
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
