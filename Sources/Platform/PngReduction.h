#pragma once
#include <QByteArray>
#include <QImage>
#include <QSize>

#include <optional>

// Qt's reduced reading of 8-bit RGB, RGBA and grey-with-alpha PNGs, on all cores.
//
// Asked for a smaller size, Qt's PNG reader decodes such a file a row at a time and averages
// the rows into the smaller image on the one thread that also inflates and unfilters them: the
// averaging took as long as the decoding itself. This reads the file with libpng exactly as Qt
// does (the same calls, so the same rows and the same errors) on one thread, while the other
// cores average finished rows with Qt's integer arithmetic into the same image.
namespace PngReduction {

// The image QImageReader gives for the PNG `data` with setScaledSize(target): the same format
// (RGB32 or ARGB32), pixels and colour space. Nothing where Qt would read the file another way
// (other colour types or depths, interlacing, a target not smaller, chromaticities given with
// the gamma) or where its arithmetic would step outside the image. Throws
// ImageCodec::ImageCodecError where Qt's reading fails.
std::optional<QImage> read(const QByteArray& data, QSize target);

} // namespace PngReduction
