#pragma once
#include <QByteArray>
#include <QImage>
#include <QSize>

#include <optional>

// The reduced reading of 8-bit RGB, RGBA and grey-with-alpha PNGs, on all cores.
//
// Asked for a smaller size, Qt's PNG reader decodes such a file a row at a time and averages
// the rows into the smaller image on the one thread that also inflates and unfilters them: the
// averaging took as long as the decoding itself. This reads the file with libpng exactly as Qt
// does (the same calls, so the same rows and the same errors) on one thread, while the other
// cores average finished rows with Qt's integer arithmetic into the smaller image.
//
// Unlike Qt's reader, colour is averaged weighted by alpha (each pixel premultiplied, as Qt
// premultiplies, before it is summed): Qt's reader averages straight colour, so the colour
// stored in fully transparent pixels (often black) darkens every edge of the artwork. An
// opaque file gives Qt's pixels exactly; a file with transparency gives the pixels Qt's
// reader would give for its premultiplied values. Interlaced files are read whole (as Qt
// reads them) and reduced by the same arithmetic, so interlacing never changes the result.
namespace PngReduction {

// The PNG `data` reduced to `target`: RGB32 for an opaque file, ARGB32_Premultiplied for one
// with transparency, with the colour space Qt's reader gives. Nothing where Qt would read the
// file another way (other colour types or depths, a target not smaller, chromaticities given
// with the gamma) or where its arithmetic would step outside the image. Throws
// ImageCodec::ImageCodecError where Qt's reading fails.
std::optional<QImage> read(const QByteArray& data, QSize target);

} // namespace PngReduction
