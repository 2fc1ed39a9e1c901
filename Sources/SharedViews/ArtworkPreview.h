#pragma once
#include <QColor>
#include <QList>
#include <QPainterPath>
#include <QRectF>

class QPainter;
class QPalette;

// The small artwork previews of the sheets (lettering, patch builder): filled outlines on a
// rounded card.
namespace ArtworkPreview {

// The rounded card the preview draws on.
void drawCard(QPainter& painter, const QRectF& rect, const QPalette& palette);
// The filled artwork paths (one colour a path), in the painter's current transform; a thread too
// close to the card's colour (`ground`) lies on a thin contrasting edge.
void fillPaths(QPainter& painter, const QList<QPainterPath>& paths, const QList<QColor>& colors, const QColor& ground);

} // namespace ArtworkPreview
