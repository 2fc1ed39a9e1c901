#pragma once
#include <QImage>
#include <QList>
#include <QRect>
#include <QRgb>

#include "Model/Models.h"
#include "Model/StitchList.h"

// Draws needle-command lines into an image: antialiased strokes with round caps, in order,
// each run of commands in its own colour. QPainter's stroker costs about a microsecond per
// antialiased segment and much more for round caps, far too slow for a million stitches;
// this draws each segment as a capsule (the pixels within half the width of the segment,
// with coverage from the exact distance) and splits the image into row bands drawn in
// parallel, which gives the same pixels as drawing the bands one after another.
namespace StitchRasterizer {

struct Run {
    qsizetype first = 0;   // first command
    qsizetype end = 0;     // one past the last command
    QPointF start;         // the needle position before `first`, model millimetres
    QColor color;
    // Drawn under each segment, `edgePixels` wider on either side, just before it (invalid:
    // no edge): a thread too close to the canvas colour reads on its own edge.
    QColor edge = QColor();
};

// Strokes the `stitch` segments of each run (a segment leads from the previous command's
// point to a stitch command's point). `scale` and `offset` map model millimetres to image
// pixels (x_px = scale * x + offset.x). `widthPixels` is the line width in pixels.
// `bandCount` fixes how many row bands the image is split into (0: chosen for the machine);
// the pixels are the same for every count. With a `clip` (image pixels) only the pixels
// within it are drawn, each exactly as a drawing of the whole image draws it. `edgePixels`
// is how far a run's edge reaches beyond its line on either side.
void strokeStitches(QImage& image, const StitchList& commands, const QList<Run>& runs, double scale,
                    QPointF offset, double widthPixels, int bandCount = 0, const QRect& clip = QRect(),
                    double edgePixels = 0);

// How thin lines are drawn: a pixel at a time, or four (SSE2) or eight (AVX2) pixels per
// instruction. Drawing takes the widest the processor runs; every path gives the same pixels.
enum class Path { plain, sse2, avx2 };
// Lets drawing use at most `widest` (tests compare each path with the plain form) and
// returns the path drawing now takes: `widest` or the widest below it that this processor runs.
Path limitPath(Path widest);

} // namespace StitchRasterizer
