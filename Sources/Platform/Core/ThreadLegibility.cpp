#include "Platform/Core/ThreadLegibility.h"

#include <QPainter>
#include <QPainterPath>
#include <QPen>
#include <QVarLengthArray>
#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

namespace ThreadLegibility {

namespace {
double relativeLuminance(const QColor& c)
{
    const auto linear = [](float v) { return v <= 0.04045f ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
    const QColor rgb = c.toRgb();
    return 0.2126 * linear(rgb.redF()) + 0.7152 * linear(rgb.greenF()) + 0.0722 * linear(rgb.blueF());
}
} // namespace

double contrastRatio(const QColor& a, const QColor& b)
{
    const double la = relativeLuminance(a) + 0.05;
    const double lb = relativeLuminance(b) + 0.05;
    return std::max(la, lb) / std::min(la, lb);
}

QColor edge(const QColor& thread, const QColor& ground)
{
    if (contrastRatio(thread, ground) >= legibleContrast)
        return QColor();
    // The ground's lightness decides: a ground as dark as black thread gets a light edge.
    const bool darkGround = contrastRatio(ground, Qt::white) > contrastRatio(ground, Qt::black);
    QColor line(darkGround ? Qt::white : Qt::black);
    line.setAlphaF(darkGround ? 0.5f : 0.45f);
    return line;
}

void fill(QPainter& painter, const QPainterPath& path, const QColor& thread, const QColor& ground, double edgeWidth)
{
    painter.save();
    // Outlined first: the fill covers the inner half of the line, and the outer half is the edge.
    if (const QColor line = edge(thread, ground); line.isValid()) {
        QPen outline(line, 2 * edgeWidth);
        outline.setCosmetic(true);
        outline.setJoinStyle(Qt::RoundJoin);
        painter.setPen(outline);
        painter.setBrush(Qt::NoBrush);
        painter.drawPath(path);
    }
    painter.setPen(Qt::NoPen);
    painter.setBrush(thread);
    painter.drawPath(path);
    painter.restore();
}

QImage edgeUnder(const QImage& coverage, const QColor& edge, double edgePixels)
{
    const int w = coverage.width();
    const int h = coverage.height();
    const int reach = int(std::ceil(std::max(edgePixels, 0.0)));
    // The coverage with a clear margin all round, so that neighbours are read without bounds checks.
    const int stride = w + 2 * reach;
    std::vector<uchar> padded(size_t(stride) * size_t(h + 2 * reach), 0);
    for (int y = 0; y < h; ++y)
        std::memcpy(padded.data() + size_t(y + reach) * size_t(stride) + size_t(reach), coverage.constScanLine(y), size_t(w));
    // A pixel lies on the edge as far as it lies within `edgePixels` of covered area: a
    // neighbour at distance d with coverage c (its covered share, about how far the outline
    // reaches into it) lends it c + edgePixels - d.
    struct Lend {
        std::ptrdiff_t offset;
        int bonus; // (edgePixels - d) in coverage steps
    };
    QVarLengthArray<Lend, 25> lends;
    for (int dy = -reach; dy <= reach; ++dy)
        for (int dx = -reach; dx <= reach; ++dx)
            if (const double bonus = edgePixels - std::hypot(dx, dy); bonus > -1.0)
                lends.append({std::ptrdiff_t(dy) * stride + dx, int(std::lround(bonus * 255))});
    QImage under(w, h, QImage::Format_ARGB32_Premultiplied);
    under.setDevicePixelRatio(coverage.devicePixelRatio());
    const QRgb ink = qPremultiply(edge.rgba());
    for (int y = 0; y < h; ++y) {
        const uchar* row = padded.data() + size_t(y + reach) * size_t(stride) + size_t(reach);
        auto* out = reinterpret_cast<QRgb*>(under.scanLine(y));
        for (int x = 0; x < w; ++x) {
            int most = 0;
            for (const Lend& l : lends)
                if (const uchar c = row[x + l.offset])
                    most = std::max(most, c + l.bonus);
            const int a = std::min(most, 255);
            out[x] = qRgba(qRed(ink) * a / 255, qGreen(ink) * a / 255, qBlue(ink) * a / 255, qAlpha(ink) * a / 255);
        }
    }
    return under;
}

} // namespace ThreadLegibility
