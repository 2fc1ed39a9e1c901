#include "SharedViews/ArtworkPreview.h"

#include <QPainter>
#include <QPalette>
#include <QPen>

namespace ArtworkPreview {

void drawCard(QPainter& painter, const QRectF& rect, const QPalette& palette)
{
    painter.setRenderHint(QPainter::Antialiasing);
    QColor outline = palette.color(QPalette::WindowText);
    outline.setAlphaF(0.08f);
    painter.setPen(QPen(outline, 1));
    painter.setBrush(palette.color(QPalette::Base));
    painter.drawRoundedRect(rect.adjusted(0.5, 0.5, -0.5, -0.5), 14, 14);
}

void fillPaths(QPainter& painter, const QList<QPainterPath>& paths, const QList<QColor>& colors)
{
    painter.setPen(Qt::NoPen);
    for (qsizetype i = 0; i < paths.size() && i < colors.size(); ++i) {
        painter.setBrush(colors[i]);
        painter.drawPath(paths[i]);
    }
}

} // namespace ArtworkPreview
