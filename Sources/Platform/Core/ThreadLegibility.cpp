#include "Platform/Core/ThreadLegibility.h"

#include <QPainter>
#include <QPainterPath>
#include <QPen>
#include <algorithm>
#include <cmath>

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
    fillOnEdge(painter, path, thread, edge(thread, ground), edgeWidth);
    painter.restore();
}

void fillOnEdge(QPainter& painter, const QPainterPath& path, const QColor& thread, const QColor& edge, double edgeWidth)
{
    // Outlined first: the fill covers the inner half of the line, and the outer half is the edge.
    if (edge.isValid()) {
        QPen outline(edge, 2 * edgeWidth);
        outline.setCosmetic(true);
        outline.setJoinStyle(Qt::RoundJoin);
        painter.setPen(outline);
        painter.setBrush(Qt::NoBrush);
        painter.drawPath(path);
    }
    painter.setPen(Qt::NoPen);
    painter.setBrush(thread);
    painter.drawPath(path);
}

} // namespace ThreadLegibility
