/*
 * Paints straight onto the caller's painter without saving its state, so the card, which is
 * filled, has to be drawn before the artwork paths.
 */
#include "SharedViews/ArtworkPreview.h"

#include <QPainter>
#include <QPalette>
#include <QPen>

#include "Platform/Core/ThreadLegibility.h"

namespace ArtworkPreview {

void drawCard(QPainter& painter, const QRectF& rect, const QPalette& palette)
{
    painter.setRenderHint(QPainter::Antialiasing);
    QColor outline = palette.color(QPalette::WindowText);
    outline.setAlphaF(0.08f);
    painter.setPen(QPen(outline, 1));
    painter.setBrush(palette.color(QPalette::Base));
    // The half-unit inset keeps the 1-wide outline, centred on its path, inside `rect`.
    painter.drawRoundedRect(rect.adjusted(0.5, 0.5, -0.5, -0.5), 14, 14);
}

void fillPaths(QPainter& painter, const QList<QPainterPath>& paths, const QList<QColor>& colors, const QColor& ground)
{
    // Stops at the shorter list: with 3 paths and 2 colours the third path is not drawn.
    for (qsizetype i = 0; i < paths.size() && i < colors.size(); ++i)
        ThreadLegibility::fill(painter, paths[i], colors[i], ground, ThreadLegibility::smallPictureEdgeWidth);
}

} // namespace ArtworkPreview
