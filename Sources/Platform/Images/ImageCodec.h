#pragma once
#include <QByteArray>
#include <QImage>
#include <QSize>

#include "Platform/Core/UserFacingError.h"

// Decoding of image files into one in-memory pixel format, and PNG encoding.
//
// Every decoded image is QImage::Format_RGBA8888_Premultiplied (bytes red, green, blue,
// alpha per pixel, premultiplied, 4 × width bytes per row) in sRGB, with the file's stored
// orientation applied. PNG, JPEG, TIFF, BMP, WebP and GIF go through QImageReader; HEIC
// (and the other HEIF files libheif reads) through libheif. Only raster formats are
// accepted: vector formats that a Qt plugin could render (SVG) are refused.
//
// Safety: a file can declare a huge image in a few bytes. Before any pixel is decoded the
// declared size is read from the file's header and the image is refused when it has more
// than maximumPixelCount pixels or a side longer than maximumSideLength. A HEIF file is
// checked item by item: the canvas of a grid or overlay, every tile and auxiliary image by
// its declared size and by the size its own bitstream declares, and the pixels decoded for
// them all together; a picture decoded at another size than declared is refused. As a
// second line of defence Qt's allocation limit is set to maximumAllocationMB for the
// process, and libheif's own size limit (the only decoder limit libheif 1.15 offers: a
// longest side for every item's declared size) to maximumSideLength.
namespace ImageCodec {

// 100 megapixels: above every common camera and phone output.
//
// Memory: a format that cannot decode at a reduced size (all but JPEG) is decoded at full
// size in its own pixel format (1 to 8 bytes per pixel; Qt's allocation limit below keeps
// that buffer within 400 MB) and then, when a longest side is asked for, reduced a strip of
// rows at a time, so the peak is that buffer plus the small result. Without a reduction
// the result (4 bytes per pixel) is made in place from an 8-bit decoding; from a deeper
// one it is a second buffer. So an image at the pixel cap peaks near 400 MB when reduced
// (the tracer's case) and near 600 MB (200 MB of 16-bit grey plus 400 MB of result) at
// full size.
inline constexpr qint64 maximumPixelCount = 100'000'000;
// Longest side accepted (libheif's size limit, and the same limit for every other format).
inline constexpr int maximumSideLength = 65'535;
// Qt's process-wide image allocation limit (its default is 256 MB): room for the largest
// allowed image at 4 bytes per pixel. Images with 16-bit channels take 8 bytes per pixel, so
// for them this limit, not the pixel cap, refuses sizes above 50 megapixels.
inline constexpr int maximumAllocationMB = 400;

// The image could not be read, is empty, or declares more pixels than allowed.
class ImageCodecError : public UserFacingError {
public:
    ImageCodecError();
};

// Decodes the first image of the data. With maximumLongestSide > 0 an image whose longer
// side exceeds it is decoded (or, where the format cannot decode at a reduced size,
// resampled) so that its longer side equals maximumLongestSide; smaller images keep their
// own size. Throws ImageCodecError.
QImage decode(const QByteArray& data, int maximumLongestSide = 0);

// The pixel size the data declares (before orientation), or an invalid size when the data
// is not an image we read. Reads only the header. For a GIF this is the canvas the decoder
// allocates (the logical screen), not the first frame's size.
QSize declaredSize(const QByteArray& data);

// Whether the data starts with the PNG signature.
bool isPng(const QByteArray& data);

// The size an image of the given size gets when its longer side is limited.
QSize limitedSize(QSize size, int maximumLongestSide);

// PNG bytes of the image; throws ImageCodecError when the image is null or cannot be written.
QByteArray encodePng(const QImage& image);

} // namespace ImageCodec
