/*
 * Builds a stroked outline in a 13-unit box and renders it into a cached icon. path() scales the
 * outline into the rectangle it is given, and icon() strokes it once for each of two pixel
 * densities.
 */
#include "Inspector/StitchTabIcon.h"

#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

#include "Platform/UI/KeptIcons.h"

namespace StitchTabIcon {

GeometryPath path(const QRectF& rect)
{
    // Each axis has its own scale, so a rectangle that isn't square stretches the drawing: in one
    // of 26 by 13, the point (1, 12) lands 2 across and 12 down.
    const double sx = rect.width() / 13.0;
    const double sy = rect.height() / 13.0;
    const auto p = [&](double x, double y) { return QPointF(rect.left() + x * sx, rect.top() + y * sy); };
    GeometryPath path;
    // The needle.
    path.moveTo(p(1, 12));
    path.lineTo(p(8.6, 1.7));
    path.quadTo(p(12.8, 0.2), p(11.3, 4.4));
    path.closeSubpath();
    // The eye.
    path.moveTo(p(9.2, 3.8));
    path.lineTo(p(10.3, 2.7));
    // The thread.
    path.moveTo(p(9.8, 3.2));
    path.cubicTo(p(5.0, 0.0), p(4.8, 9.4), p(11.6, 8.0));
    path.cubicTo(p(14.5, 7.0), p(10.5, 13.5), p(6.5, 11.8));
    return path;
}

QIcon icon(const QColor& color, int size)
{
    // Kept by colour and size: the tab strip asks again each time a tab is chosen or the
    // inspector is built.
    return KeptIcons::icon(QStringLiteral("stitch tab:%1:%2").arg(KeptIcons::colorKey(color)).arg(size), [&] {
        QIcon result;
        for (const int scale : {1, 2}) {
            QPixmap pixmap(size * scale, size * scale);
            pixmap.setDevicePixelRatio(scale);
            pixmap.fill(Qt::transparent);
            QPainter painter(&pixmap);
            painter.setRenderHint(QPainter::Antialiasing);
            // The width grows with the icon, 1 at size 13 and 2 at size 26. The pixmap's device
            // pixel ratio doubles it again for the second picture.
            QPen pen(color, 1.0 * size / 13.0, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
            painter.setPen(pen);
            painter.setBrush(Qt::NoBrush);
            painter.drawPath(path(QRectF(0, 0, size, size)).toPainterPath());
            painter.end();
            result.addPixmap(pixmap);
        }
        return result;
    });
}

} // namespace StitchTabIcon
