#pragma once
#include <QIcon>
#include <QRectF>

#include "Platform/Geometry/GeometryPath.h"

// The Stitch tab's icon: a needle with its eye and a loop of thread, drawn in a 13 × 13
// design box (y downwards) and fitted to any rectangle.
namespace StitchTabIcon {

GeometryPath path(const QRectF& rect);
// The outline stroked (width 1, round caps and joins) in `color` at `size` pixels.
QIcon icon(const QColor& color, int size = 13);

} // namespace StitchTabIcon
