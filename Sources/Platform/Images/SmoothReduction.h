#pragma once
#include <QImage>
#include <QSize>

#include <optional>

// Qt's smooth reduction of 1-bit, palette and 8-bit grey images, without its full-size copy.
//
// `QImage::scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)` (what Qt's PNG
// reader does for such files when a smaller size is asked for) first widens the whole image to
// 4 bytes per pixel: 48 MB of fresh memory for a 4000 × 3000 1-bit drawing of 1.5 MB, which
// costs far more than the reduction itself. This makes the same averages by the same
// area-weighted integer arithmetic, reading each source pixel's 32-bit value through a table
// of Qt's own conversion of every index (premultiplied where the image has transparency, so
// colour is averaged weighted by alpha), on all cores.
namespace SmoothReduction {

// The image `source.convertToFormat(wide).scaled(target, Qt::IgnoreAspectRatio,
// Qt::SmoothTransformation)` gives, where `wide` is ARGB32_Premultiplied for a source with
// transparency and RGB32 otherwise: in that wide format for a 1-bit or palette source, in
// Grayscale8 for a grey one (Qt's `scaled` of the source itself would convert the averages
// back to the source's format, quantising a palette image's edges to a dithered colour cube).
// Nothing where that call would take another route (a source of another format, a target
// not smaller in both directions, a small image reduced by less than half, which Qt paints
// with bilinear filtering instead) or would read outside the source. The result has no
// colour space, as Qt's has: the caller sets the file's.
std::optional<QImage> reduced(const QImage& source, QSize target);

} // namespace SmoothReduction
