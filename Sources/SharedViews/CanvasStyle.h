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

// The canvas colour behind the design: a calibrated grey, dark or light.
QColor canvasBackground(bool dark);
// The thin edge drawn around the stitches (and the artwork shape) of a thread too close to the
// canvas colour to read on it (ThreadLegibility): light on the dark canvas, dark on the light
// one. An invalid colour when the thread reads by itself.
QColor legibilityEdge(const QColor& thread, bool dark);
// How far that edge reaches beyond the thread's line, view points.
constexpr double legibilityEdgeWidth = 0.5;

} // namespace CanvasStyle
