#pragma once
#include <QColor>
#include <QImage>
#include <QList>
#include <QRect>
#include <QRectF>

#include "SharedViews/CanvasDesignPass.h"

class QPainter;

// The frame a zoom or pan of a large plan shows at once, while the exact design is drawn in
// the background: kept pictures scaled to the new view.
namespace ProvisionalFrame {

// An opaque picture seen as such: drawn, it is copied rather than blended.
QImage asOpaque(const QImage& image, bool opaque);

struct ScaledSource {
    const QImage* image = nullptr;
    QRectF to; // where the whole image lands on the view
};

// A provisional frame of a zoom or pan, composed in one pass over the rows, cut up over the
// cores, into the painter's picture: an opaque kept picture scaled to `base.to`, the canvas colour
// where it does not reach, and the design's provisional picture scaled over that border (or,
// with `designEverywhere`, over all of it), each pixel taking the source pixel under its centre
// as an unsmoothed drawImage does. The raster engine steps through every scaled pixel by
// itself, several milliseconds for a view. `scratch` is kept, so that its pages are not
// faulted in again on every key. False, having drawn nothing, for what this does not
// compose: a transformed painter, another pixel ratio, a picture to blend.
bool compose(QPainter& painter, const QRect& area, const ScaledSource& base, const QColor& background, const ScaledSource& design,
             const QList<CanvasDesignPass::Placed>& designParts, bool designEverywhere, QImage& scratch);

} // namespace ProvisionalFrame
