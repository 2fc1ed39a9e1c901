#pragma once
#include <QColor>
#include <QPen>
#include <QString>

// The colours and pens the canvas passes share.
namespace CanvasStyle {

// The colour of the needle, the selected node and stitch, jumps and the hoop's margin.
extern const QColor orange;

QColor withAlpha(QColor color, double opacity);
// A thread colour written as "#RRGGBB".
QColor threadColor(const QString& hex);
// A dashed pen whose dashes and gaps are measured in the painter's units, not in pen widths.
QPen dashedPen(const QColor& color, double width, double on, double off);

} // namespace CanvasStyle
