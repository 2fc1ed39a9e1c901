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
// How far apart two colours read: the ratio of their relative luminances (each plus 0.05),
// the larger over the smaller; 1 for colours of the same lightness.
double contrastRatio(const QColor& a, const QColor& b);
// A thread whose contrast with the canvas colour is below this is hard to see on it (a black
// thread on the dark canvas, a white one on the light canvas).
constexpr double legibleContrast = 1.6;
// The thin edge drawn around such a thread's stitches (and such an artwork shape) so that
// it reads without changing its colour: light on the dark canvas, dark on the light one.
// An invalid colour when the thread reads by itself.
QColor legibilityEdge(const QColor& thread, bool dark);
// How far that edge reaches beyond the thread's line, view points.
constexpr double legibilityEdgeWidth = 0.5;

} // namespace CanvasStyle
