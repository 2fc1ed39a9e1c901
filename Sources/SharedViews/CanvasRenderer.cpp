#include "SharedViews/CanvasRenderer.h"

#include <QFont>
#include <QFontDatabase>
#include <QPalette>
#include <QPainter>
#include <QPen>
#include <QtMath>
#include <cmath>
#include <cstring>

#include "Document/StitchDocument.h"
#include "Model/BezierGeometry.h"
#include "Platform/GeometryPath.h"
#include "Platform/MemoryAdvice.h"
#include "Platform/NumberFormat.h"
#include "Platform/ParallelWork.h"
#include "SharedViews/DocumentSummary.h"
#include "SharedViews/StitchRasterizer.h"

const QColor CanvasRenderer::orange = QColor(255, 149, 0);

namespace {
QColor withAlpha(QColor c, double opacity)
{
    c.setAlphaF(float(std::clamp(opacity, 0.0, 1.0)));
    return c;
}

QColor colorFromHex(const QString& hex)
{
    const ThreadColor::Rgb rgb = ThreadColor::fromHex(hex);
    return QColor::fromRgbF(float(rgb.red), float(rgb.green), float(rgb.blue));
}

QPen dashedPen(const QColor& color, double width, double on, double off)
{
    QPen pen(color, width, Qt::CustomDashLine, Qt::FlatCap, Qt::MiterJoin);
    // Qt measures dashes in pen widths.
    pen.setDashPattern({on / width, off / width});
    return pen;
}

// Clears the image to transparent, bands of rows on all cores (so that a fresh buffer's
// pages are first touched on all cores too).
void clearInBands(QImage& image)
{
    if (image.isNull())
        return;
    uchar* bits = image.bits();
    const qsizetype stride = image.bytesPerLine();
    const int height = image.height();
    const int bands = std::min(height, ParallelWork::threadCount() * 4);
    ParallelWork::forEach(bands, [&](qsizetype b) {
        const int y0 = int(qint64(height) * b / bands);
        const int y1 = int(qint64(height) * (b + 1) / bands);
        std::memset(bits + stride * y0, 0, size_t(stride) * size_t(y1 - y0));
    });
}

// A whole label formatted as "%.0f" (C locale, minus zero shown as "-0").
QString wholeNumber(double v)
{
    return NumberFormat::fixed(v, 0);
}
} // namespace

qsizetype CanvasRenderer::drawnCount(double progress, qsizetype total)
{
    if (!std::isfinite(progress) || progress <= 0.0 || total <= 0)
        return 0;
    const double n = std::trunc(progress * double(total));
    if (n >= double(total))
        return total;
    return qsizetype(n);
}

QColor CanvasRenderer::paletteColor(const QStringList& palette, std::int64_t block)
{
    if (palette.isEmpty())
        return colorFromHex(QStringLiteral("#BFC1C9"));
    const std::int64_t last = palette.size() - 1;
    return colorFromHex(palette[qsizetype(std::clamp<std::int64_t>(block, 0, last))]);
}

QPainterPath CanvasRenderer::outlinePath(const EmbroideryShape& shape)
{
    QPainterPath path;
    if (shape.bezierContours) {
        if (const auto placed = shape.transformedBezierContours())
            path = BezierGeometry::path(*placed).toPainterPath();
    } else {
        path = shape.path().toPainterPath();
    }
    path.setFillRule(Qt::OddEvenFill);
    return path;
}

QRectF CanvasRenderer::draftRect(Point2D a, Point2D b, bool shift, EditorTool tool)
{
    double dx = b.x - a.x;
    double dy = b.y - a.y;
    if (shift && (tool == EditorTool::rectangle || tool == EditorTool::ellipse)) {
        const double m = std::max(std::abs(dx), std::abs(dy));
        dx = dx < 0 ? -m : m;
        dy = dy < 0 ? -m : m;
    }
    return QRectF(std::min(a.x, a.x + dx), std::min(a.y, a.y + dy), std::abs(dx), std::abs(dy));
}

const QList<QPainterPath>& CanvasRenderer::shapePaths(const QList<EmbroideryShape>& shapes)
{
    const bool same = m_shapePathsBuilt
        && (shapes.isEmpty() ? m_pathShapes.isEmpty() : m_pathShapes.isSharedWith(shapes));
    if (!same) {
        m_pathShapes = shapes;
        m_shapePaths.clear();
        m_shapePaths.reserve(shapes.size());
        for (const EmbroideryShape& s : shapes)
            m_shapePaths.append(outlinePath(s));
        m_shapePathsBuilt = true;
    }
    return m_shapePaths;
}

void CanvasRenderer::paint(QPainter& painter, const StitchDocument& document, const CanvasFrame& frame)
{
    if (!frame.background.isValid()) {
        paintDirect(painter, document, frame);
        return;
    }
    // The still layers are drawn into a picture of the view's pixels in the same order and
    // with the same passes as a direct paint, so the copy shows the same pixels; an edit,
    // a selection or a drag then costs one copy and the passes above it.
    const CanvasTransform& t = frame.transform;
    const qreal dpr = painter.device() ? painter.device()->devicePixelRatioF() : 1.0;
    const QSize pixels(std::max(qCeil(t.viewSize().width() * dpr), 1), std::max(qCeil(t.viewSize().height() * dpr), 1));
    updateLayer(document, frame, dpr);
    const MachineSettings& machine = document.machineSettings();
    const bool source = document.showSource() && !document.sourcePreview().isNull();
    QRectF sourceTarget;
    if (source) {
        const Bounds2D b = document.sourceBounds.value_or(document.bounds());
        sourceTarget = QRectF(QPointF(b.minX, b.minY), QPointF(b.maxX, b.maxY));
    }
    const BaseKey key{pixels,
                      dpr,
                      t.modelToView(),
                      frame.background.rgba(),
                      frame.accent.rgba(),
                      frame.secondary.rgba(),
                      frame.dark,
                      document.showGrid(),
                      document.showGrid() ? document.gridSpacing() : 0.0,
                      document.showHoop(),
                      document.showHoop() ? machine.hoopWidth : 0.0,
                      document.showHoop() ? machine.hoopHeight : 0.0,
                      document.showHoop() ? machine.margin : 0.0,
                      source ? document.sourcePreview().cacheKey() : 0,
                      sourceTarget,
                      m_layerGeneration};
    if (m_base.isNull() || !(key == m_baseKey)) {
        if (m_base.size() != pixels || m_base.format() != QImage::Format_ARGB32_Premultiplied)
            m_base = QImage(pixels, QImage::Format_ARGB32_Premultiplied);
        m_base.setDevicePixelRatio(dpr);
        m_base.fill(frame.background);
        QPainter base(&m_base);
        base.setRenderHint(QPainter::Antialiasing, true);
        if (document.showGrid())
            drawGrid(base, document, frame);
        base.setTransform(t.modelToView(), true);
        if (document.showHoop())
            drawHoop(base, document, frame);
        if (source)
            drawSource(base, document, frame);
        drawLayer(base, frame, dpr);
        base.end();
        m_baseKey = key;
        ++m_baseRenders;
    }
    painter.drawImage(QPointF(0, 0), m_base);

    painter.setRenderHint(QPainter::Antialiasing, true);
    drawLivePasses(painter, document, frame);
}

void CanvasRenderer::paintDirect(QPainter& painter, const StitchDocument& document, const CanvasFrame& frame)
{
    painter.setRenderHint(QPainter::Antialiasing, true);
    if (document.showGrid())
        drawGrid(painter, document, frame);
    painter.save();
    painter.setTransform(frame.transform.modelToView(), true);
    if (document.showHoop())
        drawHoop(painter, document, frame);
    if (document.showSource() && !document.sourcePreview().isNull())
        drawSource(painter, document, frame);
    drawDesign(painter, document, frame);
    painter.restore();
    drawLivePasses(painter, document, frame);
}

void CanvasRenderer::drawLivePasses(QPainter& painter, const StitchDocument& document, const CanvasFrame& frame)
{
    painter.save();
    painter.setTransform(frame.transform.modelToView(), true);
    drawNeedleMarker(painter, document, frame);
    drawSelections(painter, document, frame);
    drawDraft(painter, document, frame);
    painter.restore();
    if (document.showRulers())
        drawRulers(painter, frame);
}

void CanvasRenderer::drawGrid(QPainter& painter, const StitchDocument& document, const CanvasFrame& frame) const
{
    const CanvasTransform& t = frame.transform;
    const double step = CanvasTransform::gridStep(document.gridSpacing(), t.scale());
    const QPointF origin = t.toView(Point2D{0, 0});
    const double g = t.scale() * step;
    const double w = t.viewSize().width();
    const double h = t.viewSize().height();
    if (!(g > 0) || !std::isfinite(origin.x()) || !std::isfinite(origin.y()))
        return;
    // One dot per grid point, drawn as round points of one point diameter.
    QPen pen(withAlpha(frame.secondary, 0.24), 1.0, Qt::SolidLine, Qt::RoundCap);
    painter.save();
    painter.setPen(pen);
    QList<QPointF> dots;
    for (double x = std::fmod(origin.x(), g); x < w; x += g)
        for (double y = std::fmod(origin.y(), g); y < h; y += g)
            dots.append(QPointF(x + 0.5, y + 0.5));
    painter.drawPoints(dots.constData(), int(dots.size()));
    painter.restore();
}

void CanvasRenderer::drawHoop(QPainter& painter, const StitchDocument& document, const CanvasFrame& frame) const
{
    const double scale = frame.transform.scale();
    const MachineSettings& m = document.machineSettings();
    const double w = std::isfinite(m.hoopWidth) ? std::max(m.hoopWidth, 1.0) : 1.0;
    const double h = std::isfinite(m.hoopHeight) ? std::max(m.hoopHeight, 1.0) : 1.0;
    const QRectF hoop(-w / 2, -h / 2, w, h);
    painter.save();
    painter.setPen(QPen(withAlpha(frame.accent, 0.4), 1.4 / scale));
    painter.setBrush(withAlpha(frame.accent, frame.dark ? 0.025 : 0.02));
    painter.drawRoundedRect(hoop, 5, 5);
    double inset = std::isfinite(m.margin) ? m.margin : 0.0;
    inset = std::clamp(inset, 0.0, std::min(w, h) / 2);
    QPen margin = dashedPen(withAlpha(orange, 0.35), 0.8 / scale, 5 / scale, 5 / scale);
    margin.setMiterLimit(10);
    painter.setPen(margin);
    painter.setBrush(Qt::NoBrush);
    painter.drawRect(hoop.adjusted(inset, inset, -inset, -inset));
    painter.setPen(QPen(withAlpha(frame.secondary, 0.45), 0.7 / scale));
    painter.drawLine(QPointF(-3, 0), QPointF(3, 0));
    painter.drawLine(QPointF(0, -3), QPointF(0, 3));
    painter.restore();
}

void CanvasRenderer::drawSource(QPainter& painter, const StitchDocument& document, const CanvasFrame& frame)
{
    const Bounds2D b = document.sourceBounds.value_or(document.bounds());
    const QRectF target(QPointF(b.minX, b.minY), QPointF(b.maxX, b.maxY));
    const QImage& image = document.sourcePreview();
    // Scale once per drawn size, so pans and repaints blit a ready image.
    const qreal dpr = painter.device() ? painter.device()->devicePixelRatioF() : 1.0;
    const QSize pixels = (target.size() * frame.transform.scale() * dpr).toSize();
    if (pixels.isEmpty())
        return;
    const bool cheapToScale = qint64(pixels.width()) * pixels.height() <= 4096LL * 4096LL;
    if (cheapToScale && (m_scaledSourceKey != image.cacheKey() || m_scaledSourceSize != pixels)) {
        m_scaledSource = image.scaled(pixels, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        m_scaledSourceKey = image.cacheKey();
        m_scaledSourceSize = pixels;
    }
    painter.save();
    painter.setOpacity(0.22);
    painter.drawImage(target, cheapToScale ? m_scaledSource : image);
    painter.restore();
}

void CanvasRenderer::renderArtwork(QPainter& painter, const StitchDocument& document, const QRectF& cull)
{
    const QList<EmbroideryShape>& shapes = document.shapes();
    const QList<QPainterPath>& paths = shapePaths(shapes);
    painter.setPen(Qt::NoPen);
    for (qsizetype i = 0; i < shapes.size(); ++i) {
        if (!shapes[i].visible || !paths[i].boundingRect().intersects(cull))
            continue;
        painter.setBrush(colorFromHex(shapes[i].colorHex));
        painter.drawPath(paths[i]);
    }
}

void CanvasRenderer::renderLayerRange(const StitchDocument& document, const CanvasFrame& frame, qsizetype from,
                                      qsizetype to)
{
    if (from >= to)
        return;
    const double scale = frame.transform.scale();
    const bool thread = document.mode() == CanvasMode::thread;
    const double width = thread ? 0.27 : std::max(0.8 / scale, 0.05);
    const QStringList palette = DocumentSummary::of(document).threadPalette();
    const QRectF cull = m_layerModel.adjusted(-width, -width, width, width);
    const qreal dpr = m_layer.devicePixelRatio();
    const QTransform toLayer = m_layerTransform;

    // Stitches: one run per chunk (or part of one) that can reach the layer.
    QList<StitchRasterizer::Run> runs;
    QList<const StitchPathCache::Chunk*> visible;
    for (const StitchPathCache::Chunk& c : m_stitches.chunks()) {
        if (c.end <= from || c.first >= to)
            continue;
        if (!c.bounds.adjusted(-width, -width, width, width).intersects(cull))
            continue;
        const qsizetype first = std::max(c.first, from);
        const QPointF start = first == c.first ? c.start
                                               : QPointF(m_stitches.source()[first - 1].x, m_stitches.source()[first - 1].y);
        runs.append(StitchRasterizer::Run{first, std::min(c.end, to), start, paletteColor(palette, c.block)});
        visible.append(&c);
    }
    StitchRasterizer::strokeStitches(m_layer, m_stitches.source(), runs, scale * dpr,
                                     QPointF(toLayer.dx() * dpr, toLayer.dy() * dpr), width * scale * dpr);

    const bool jumps = document.showJumps();
    const bool points = document.showNeedlePoints() && scale > 3;
    if (!jumps && !points)
        return;
    QPainter painter(&m_layer);
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.setTransform(toLayer);
    painter.setBrush(Qt::NoBrush);
    if (jumps) {
        painter.setPen(dashedPen(withAlpha(orange, 0.8), 1 / scale, 4 / scale, 3 / scale));
        for (const StitchPathCache::Chunk* c : visible) {
            if (c->first >= from && c->end <= to)
                painter.drawPath(c->jumps);
            else
                painter.drawPath(m_stitches.range(std::max(c->first, from), std::min(c->end, to)).jumps);
        }
    }
    if (points) {
        QPen dot(frame.dark ? withAlpha(Qt::white, 0.7) : withAlpha(Qt::black, 0.6), 2.6, Qt::SolidLine, Qt::RoundCap);
        dot.setCosmetic(true);
        painter.setPen(dot);
        const QList<StitchPoint>& s = m_stitches.source();
        QList<QPointF> dots;
        for (qsizetype i = from; i < to; ++i)
            if (s[i].command == StitchCommand::stitch && cull.contains(QPointF(s[i].x, s[i].y)))
                dots.append(QPointF(s[i].x, s[i].y));
        painter.drawPoints(dots.constData(), int(dots.size()));
    }
}

void CanvasRenderer::drawDesign(QPainter& painter, const StitchDocument& document, const CanvasFrame& frame)
{
    const qreal dpr = painter.device() ? painter.device()->devicePixelRatioF() : 1.0;
    updateLayer(document, frame, dpr);
    drawLayer(painter, frame, dpr);
}

void CanvasRenderer::updateLayer(const StitchDocument& document, const CanvasFrame& frame, qreal dpr)
{
    const CanvasTransform& t = frame.transform;
    const bool artwork = document.mode() == CanvasMode::artwork;
    const QList<StitchPoint>& stitches = document.stitches();
    if (!artwork)
        m_stitches.update(stitches);
    const qsizetype n = artwork ? 0 : drawnCount(document.stitchProgress(), stitches.size());

    LayerKey key{t.scale(), document.mode(), document.showJumps(), document.showNeedlePoints() && t.scale() > 3,
                 frame.dark, artwork ? QStringList() : DocumentSummary::of(document).threadPalette(), dpr};
    const QRectF visible = t.modelRect(QRectF(QPointF(0, 0), t.viewSize()));
    const bool sameContent = artwork
        ? (m_layerShapes.isSharedWith(document.shapes()) || (m_layerShapes.isEmpty() && document.shapes().isEmpty()))
        : (m_layerStitches.isSharedWith(stitches) || (m_layerStitches.isEmpty() && stitches.isEmpty()));
    const bool reusable = !m_layer.isNull() && key == m_layerKey && sameContent && m_layerModel.contains(visible)
        && (artwork || m_layerDrawn <= n);

    // The layer's pixel grid is aligned with the view's, so moving it is an exact blit.
    auto layerTransform = [&]() {
        const QPointF topLeft = t.toView(Point2D{m_layerModel.left(), m_layerModel.top()});
        QTransform m = t.modelToView();
        m *= QTransform::fromTranslate(-topLeft.x(), -topLeft.y());
        return m;
    };
    if (!reusable) {
        const QSizeF view = t.viewSize();
        const QRect viewRect = QRectF(-view.width() / 2, -view.height() / 2, view.width() * 2, view.height() * 2)
                                   .toAlignedRect();
        m_layerModel = t.modelRect(viewRect);
        const QSize pixels = (QSizeF(viewRect.size()) * dpr).toSize();
        // The last layer's buffer is reused when the size allows: touching fresh memory
        // costs more than drawing a million stitches into it.
        const QSize layerPixels = pixels.expandedTo(QSize(1, 1));
        if (m_layer.size() != layerPixels || m_layer.format() != QImage::Format_ARGB32_Premultiplied) {
            m_layer = QImage();
            m_layer = QImage(layerPixels, QImage::Format_ARGB32_Premultiplied);
            MemoryAdvice::adviseHugePages(m_layer.constBits(), m_layer.sizeInBytes());
        }
        m_layer.setDevicePixelRatio(dpr);
        clearInBands(m_layer);
        m_layerKey = key;
        m_layerStitches = artwork ? QList<StitchPoint>() : stitches;
        m_layerShapes = artwork ? document.shapes() : QList<EmbroideryShape>();
        m_layerDrawn = 0;
        m_layerTransform = layerTransform();
        if (artwork) {
            QPainter p(&m_layer);
            p.setRenderHint(QPainter::Antialiasing, true);
            p.setTransform(m_layerTransform);
            renderArtwork(p, document, m_layerModel);
        } else {
            renderLayerRange(document, frame, 0, n);
        }
        m_layerDrawn = n;
        ++m_layerGeneration;
    } else if (!artwork && m_layerDrawn < n) {
        // A forward playback step only adds the commands since the last frame.
        renderLayerRange(document, frame, m_layerDrawn, n);
        m_layerDrawn = n;
        ++m_layerGeneration;
    }
}

void CanvasRenderer::drawLayer(QPainter& painter, const CanvasFrame& frame, qreal dpr) const
{
    const CanvasTransform& t = frame.transform;
    painter.save();
    const QPointF topLeft = t.toView(Point2D{m_layerModel.left(), m_layerModel.top()});
    // Back to view points (keeping whatever the caller's painter mapped them to).
    const QTransform base = t.modelToView().inverted() * painter.transform();
    painter.setTransform(base);
    painter.drawImage(QPointF(std::round(topLeft.x() * dpr) / dpr, std::round(topLeft.y() * dpr) / dpr), m_layer);
    painter.restore();
}

void CanvasRenderer::drawNeedleMarker(QPainter& painter, const StitchDocument& document, const CanvasFrame& frame) const
{
    // The needle position marker is drawn per frame, on top of the layer.
    if (document.mode() == CanvasMode::artwork || document.stitchProgress() >= 0.999)
        return;
    const QList<StitchPoint>& stitches = document.stitches();
    const qsizetype n = drawnCount(document.stitchProgress(), stitches.size());
    if (const auto last = m_stitches.lastStitchBefore(n)) {
        const StitchPoint& s = stitches[*last];
        const double r = 3 / frame.transform.scale();
        painter.save();
        painter.setPen(Qt::NoPen);
        painter.setBrush(orange);
        painter.drawEllipse(QPointF(s.x, s.y), r, r);
        painter.restore();
    }
}

void CanvasRenderer::drawSelections(QPainter& painter, const StitchDocument& document, const CanvasFrame& frame)
{
    const double scale = frame.transform.scale();
    const QSet<QUuid>& selected = document.selectedIDs();
    painter.save();
    painter.setBrush(Qt::NoBrush);
    if (!selected.isEmpty()) {
        const QList<EmbroideryShape>& shapes = document.shapes();
        for (const EmbroideryShape& shape : shapes) {
            if (!shape.visible || !selected.contains(shape.id))
                continue;
            const Bounds2D b = shape.bounds();
            painter.setPen(dashedPen(frame.accent, 1 / scale, 4 / scale, 3 / scale));
            painter.drawRect(QRectF(QPointF(b.minX - 0.7, b.minY - 0.7), QPointF(b.maxX + 0.7, b.maxY + 0.7)));
            if (document.tool() != EditorTool::nodes)
                continue;
            painter.setPen(QPen(withAlpha(frame.accent, 0.7), 0.8 / scale));
            painter.drawPath(outlinePath(shape));
            QList<QList<Point2D>> contours;
            if (shape.bezierContours) {
                if (const auto placed = shape.transformedBezierContours())
                    for (const BezierContour& c : *placed) {
                        QList<Point2D> anchors;
                        for (const BezierNode& node : c.nodes)
                            anchors.append(node.anchor);
                        contours.append(anchors);
                    }
            } else {
                try {
                    contours = shape.validatedTransformedContours();
                } catch (...) {
                    contours.clear(); // an invalid outline offers no handles
                }
            }
            painter.setPen(Qt::NoPen);
            const auto& node = document.selectedNode();
            for (qsizetype c = 0; c < contours.size(); ++c)
                for (qsizetype i = 0; i < contours[c].size(); ++i) {
                    const bool isSelected = node && node->shapeID == shape.id && node->contour == c && node->point == i;
                    const double r = (isSelected ? 4.3 : 2.5) / scale;
                    painter.setBrush(isSelected ? orange : frame.accent);
                    painter.drawEllipse(QPointF(contours[c][i].x, contours[c][i].y), r, r);
                }
            painter.setBrush(Qt::NoBrush);
        }
    }
    if (const auto index = document.selectedStitch(); index && *index >= 0 && *index < document.stitches().size()) {
        const StitchPoint& s = document.stitches()[*index];
        painter.setPen(QPen(orange, 2 / scale));
        painter.drawEllipse(QPointF(s.x, s.y), 5 / scale, 5 / scale);
    }
    painter.restore();
}

void CanvasRenderer::drawDraft(QPainter& painter, const StitchDocument& document, const CanvasFrame& frame) const
{
    if (!frame.enabled)
        return;
    const double scale = frame.transform.scale();
    painter.save();
    if (frame.dragStart && frame.dragEnd) {
        const QRectF r = draftRect(*frame.dragStart, *frame.dragEnd, frame.shiftHeld, document.tool());
        QPainterPath draft;
        switch (document.tool()) {
        case EditorTool::select:
            if (frame.marquee)
                draft.addRect(r);
            break;
        case EditorTool::rectangle:
            draft.addRect(r);
            break;
        case EditorTool::ellipse:
            draft.addEllipse(r);
            break;
        case EditorTool::measure:
            draft.moveTo(frame.dragStart->x, frame.dragStart->y);
            draft.lineTo(frame.dragEnd->x, frame.dragEnd->y);
            break;
        default:
            break;
        }
        if (!draft.isEmpty()) {
            painter.fillPath(draft, withAlpha(frame.accent, 0.1));
            painter.strokePath(draft, dashedPen(frame.accent, 1 / scale, 5 / scale, 3 / scale));
        }
    }
    if (!frame.penPoints.isEmpty()) {
        QPainterPath line;
        line.moveTo(frame.penPoints.first().x, frame.penPoints.first().y);
        for (qsizetype i = 1; i < frame.penPoints.size(); ++i)
            line.lineTo(frame.penPoints[i].x, frame.penPoints[i].y);
        painter.strokePath(line, QPen(frame.accent, 1.5 / scale));
        painter.setPen(Qt::NoPen);
        painter.setBrush(frame.accent);
        for (const Point2D& p : frame.penPoints)
            painter.drawEllipse(QPointF(p.x, p.y), 3 / scale, 3 / scale);
    }
    painter.restore();
}

void CanvasRenderer::drawRulers(QPainter& painter, const CanvasFrame& frame) const
{
    const CanvasTransform& t = frame.transform;
    const double w = t.viewSize().width();
    const double h = t.viewSize().height();
    const double scale = t.scale();
    const QPointF c = t.center();
    const Point2D m = t.middle();
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, false);
    const QColor band = withAlpha(frame.controlBackground, 0.96);
    painter.fillRect(QRectF(0, 0, w, 20), band);
    painter.fillRect(QRectF(0, 0, 26, h), band);
    const double step = CanvasTransform::rulerTickStep(scale);
    QFont mono = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    mono.setPointSizeF(8);
    painter.setFont(mono);
    const QColor text = frame.secondary;
    const QFontMetricsF metrics(mono);
    // Top ruler: ticks and labels.
    double left = m.x - c.x() / scale;
    double right = left + w / scale;
    if (std::isfinite(left) && std::isfinite(right) && (right - left) / step < 10000) {
        for (double v = step * std::floor(left / step); v < right; v += step) {
            const double x = c.x() + scale * (v - m.x);
            if (x <= 26)
                continue;
            painter.setPen(QPen(withAlpha(text, 0.5), 1));
            painter.drawLine(QPointF(x, 15), QPointF(x, 20));
            painter.setPen(text);
            painter.drawText(QPointF(x + 3, 7 + metrics.ascent() / 2 - metrics.descent() / 2), wholeNumber(v));
        }
    }
    // Left ruler: labels only.
    double top = m.y - c.y() / scale;
    double bottom = top + h / scale;
    if (std::isfinite(top) && std::isfinite(bottom) && (bottom - top) / step < 10000) {
        painter.setPen(text);
        for (double v = step * std::floor(top / step); v < bottom; v += step) {
            const double y = c.y() + scale * (v - m.y);
            if (y <= 28)
                continue;
            const QString label = wholeNumber(v);
            const double lw = metrics.horizontalAdvance(label);
            painter.drawText(QPointF(12 - lw / 2, y + metrics.ascent() / 2 - metrics.descent() / 2), label);
        }
    }
    QFont corner = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
    corner.setPointSizeF(7);
    corner.setWeight(QFont::DemiBold);
    painter.setFont(corner);
    painter.setPen(text);
    painter.drawText(QRectF(0, 0, 24, 18), Qt::AlignCenter, QStringLiteral("mm"));
    painter.restore();
}

void CanvasRenderer::drawPreviewCard(QPainter& painter, const QRectF& rect, const QPalette& palette)
{
    painter.setRenderHint(QPainter::Antialiasing);
    QColor outline = palette.color(QPalette::WindowText);
    outline.setAlphaF(0.08f);
    painter.setPen(QPen(outline, 1));
    painter.setBrush(palette.color(QPalette::Base));
    painter.drawRoundedRect(rect.adjusted(0.5, 0.5, -0.5, -0.5), 14, 14);
}

void CanvasRenderer::fillPaths(QPainter& painter, const QList<QPainterPath>& paths, const QList<QColor>& colors)
{
    painter.setPen(Qt::NoPen);
    for (qsizetype i = 0; i < paths.size() && i < colors.size(); ++i) {
        painter.setBrush(colors[i]);
        painter.drawPath(paths[i]);
    }
}
