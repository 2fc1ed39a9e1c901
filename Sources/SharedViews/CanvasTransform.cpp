/*
 * Works out one scale and one offset from the fitted bounds, view size, zoom and pan, then maps
 * points both ways with them. The constructor replaces non-finite input, so the mappings can use
 * its results without checks of their own.
 */
#include "SharedViews/CanvasTransform.h"

#include <algorithm>
#include <cmath>

namespace {
double sanitized(double v, double fallback)
{
    return std::isfinite(v) ? v : fallback;
}
} // namespace

CanvasTransform::CanvasTransform(const Bounds2D& fitted, QSizeF viewSize, double zoom, QSizeF pan)
    : m_bounds(fitted), m_viewSize(viewSize)
{
    const double w = sanitized(viewSize.width(), 0.0);
    const double h = sanitized(viewSize.height(), 0.0);
    double wB = fitted.maxX - fitted.minX;
    double hB = fitted.maxY - fitted.minY;
    // Written as a negated comparison so that NaN also ends up as 20. Bounds narrower than 20 mm
    // are fitted as if they were 20 mm wide.
    if (!(wB > 20.0))
        wB = 20.0;
    if (!(hB > 20.0))
        hB = 20.0;
    // Leaves 110 points free across and 120 down: a 910 by 720 view of 100 by 100 mm gives min(8,
    // 6) = 6. A view smaller than these margins gives a negative value, which the next line raises
    // to 0.1.
    double f = std::min((w - 110.0) / wB, (h - 120.0) / hB);
    m_fit = std::isfinite(f) ? std::max(f, 0.1) : 0.1;
    m_scale = m_fit * clampedZoom(zoom);
    m_center = QPointF(w / 2.0 + sanitized(pan.width(), 0.0), h / 2.0 + sanitized(pan.height(), 0.0));
    const double mx = (fitted.minX + fitted.maxX) / 2.0;
    const double my = (fitted.minY + fitted.maxY) / 2.0;
    m_middle = Point2D{sanitized(mx, 0.0), sanitized(my, 0.0)};
}

double CanvasTransform::clampedZoom(double zoom)
{
    if (!std::isfinite(zoom))
        return 1.0;
    return std::clamp(zoom, minimumZoom, maximumZoom);
}

QPointF CanvasTransform::toView(const Point2D& p) const
{
    return QPointF(m_center.x() + m_scale * (p.x - m_middle.x), m_center.y() + m_scale * (p.y - m_middle.y));
}

// The inverse of toView(). Dividing is possible because the constructor keeps the scale at 0.01 or
// more, the least fit times the least zoom.
Point2D CanvasTransform::toModel(QPointF v) const
{
    return Point2D{m_middle.x + (v.x() - m_center.x()) / m_scale, m_middle.y + (v.y() - m_center.y()) / m_scale};
}

QTransform CanvasTransform::modelToView() const
{
    return QTransform(m_scale, 0, 0, m_scale, m_center.x() - m_scale * m_middle.x, m_center.y() - m_scale * m_middle.y);
}

QRectF CanvasTransform::modelRect(const QRectF& viewRect) const
{
    const Point2D a = toModel(viewRect.topLeft());
    const Point2D b = toModel(viewRect.bottomRight());
    return QRectF(QPointF(a.x, a.y), QPointF(b.x, b.y)).normalized();
}

double CanvasTransform::gridStep(double spacing, double scale)
{
    double step = std::isfinite(spacing) ? std::max(spacing, 0.1) : 0.1;
    // A zero or negative scale would keep the loop below from ever ending.
    if (!(scale > 0.0) || !std::isfinite(scale))
        return step;
    // Spacing 1 at scale 2 goes 1, 5, 25, since 2 and 10 points are too close and 50 is enough.
    while (scale * step < 12.0)
        step *= 5.0;
    return step;
}

double CanvasTransform::rulerTickStep(double scale)
{
    static constexpr double steps[] = {1, 2, 5, 10, 20, 50, 100, 200, 500, 1000};
    // At scale 3 the step 10 covers 30 points and 20 covers 60, so 20 is taken.
    for (double t : steps)
        if (scale * t >= 45.0)
            return t;
    return 1000.0;
}
