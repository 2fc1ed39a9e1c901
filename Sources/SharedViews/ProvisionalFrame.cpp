#include "SharedViews/ProvisionalFrame.h"

#include <QPaintEngine>
#include <QPainter>
#include <QtMath>
#include <algorithm>
#include <cmath>
#include <cstring>

#include "Platform/Threads/ParallelWork.h"

namespace ProvisionalFrame {

QImage asOpaque(const QImage& image, bool opaque)
{
    return opaque ? QImage(image.constBits(), image.width(), image.height(), image.bytesPerLine(), QImage::Format_RGB32) : image;
}

namespace {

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
} // namespace

// A provisional frame of a zoom or pan, composed in one pass over the rows, cut up over the
// cores, into the painter's picture: an opaque kept picture scaled to `base.to`, the canvas colour
// where it does not reach, and the design's provisional picture scaled over that border (or,
// with `designEverywhere`, over all of it), each pixel taking the source pixel under its centre
// as an unsmoothed drawImage does. The raster engine steps through every scaled pixel by
// itself, several milliseconds for a view. `scratch` is kept, so that its pages are not
// faulted in again on every key. False, having drawn nothing, for what this does not
// compose: a transformed painter, another pixel ratio, a picture to blend.
bool compose(QPainter& painter, const QRect& area, const ScaledSource& base, const QColor& background, const ScaledSource& design,
             const QList<CanvasDesignPass::Placed>& designParts, bool designEverywhere, QImage& scratch)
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

} // namespace ProvisionalFrame
