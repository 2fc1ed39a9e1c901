#pragma once
#include <QColor>
#include <QImage>

class QPainter;
class QPainterPath;

// Wherever a thread is drawn (the canvas, layer thumbnails, the simulator's thread blocks, the
// patch and lettering previews, project thumbnails) a thread too close to what lies behind it
// (a black thread on a dark ground, a white one on a light ground) is drawn on a thin
// contrasting edge, so it reads without changing its colour.
namespace ThreadLegibility {

// How far apart two colours read: the ratio of their relative luminances (each plus 0.05), the
// larger over the smaller; 1 for colours of the same lightness.
double contrastRatio(const QColor& a, const QColor& b);
// A thread whose contrast with its ground is below this is hard to see on it.
constexpr double legibleContrast = 1.6;
// The edge such a thread is drawn on: light on a dark ground, dark on a light one. An invalid
// colour when the thread reads by itself.
QColor edge(const QColor& thread, const QColor& ground);
// The edge's width on the small pictures of threads (thumbnails, thread blocks, previews), where a
// half-point edge would be lost in the antialiasing of an outline a few points across.
constexpr double smallPictureEdgeWidth = 1.0;
// Fills `path` with `thread`, on an edge `edgeWidth` device-independent pixels wide beyond the
// path when the thread is too close to `ground` (whatever the painter's transform).
void fill(QPainter& painter, const QPainterPath& path, const QColor& thread, const QColor& ground, double edgeWidth);
// The same edge for many paths at once, drawn under their fills: `coverage` (Format_Alpha8) holds
// the paths' antialiased coverage, and the result (premultiplied ARGB, the same size) is that
// coverage grown by `edgePixels` all round, in `edge`. Stroking outlines of many points, as
// fill() does for a few, costs ten times their fill; this costs one more fill and a pass over
// the pixels.
QImage edgeUnder(const QImage& coverage, const QColor& edge, double edgePixels);

} // namespace ThreadLegibility
