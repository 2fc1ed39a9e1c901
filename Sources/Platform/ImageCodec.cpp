/*
 * Turns encoded picture bytes into premultiplied RGBA images in sRGB, and writes images out as
 * PNG. `decode` looks at the content and sends HEIF data to libheif and the rest to Qt's reader.
 * Both roads check the declared size before any pixels are decoded, check the decoded size again,
 * shrink to the requested longest side and end in `normalised`, so callers get one pixel format
 * whatever the source was. Decoding and encoding report failure by throwing ImageCodecError, while
 * `declaredSize` answers with an invalid size instead. The only shared state is Qt's allocation
 * limit, set once before the first Qt decode.
 */
#include "ImageCodec.h"

#include <QBuffer>
#include <QColorSpace>
#include <QImageReader>
#include <QImageWriter>

#include <libheif/heif.h>

#include <algorithm>
#include <memory>
#include <mutex>

namespace ImageCodec {

// One message covers every failure, so a caller cannot tell a damaged picture from an oversized or
// unsupported one.
ImageCodecError::ImageCodecError()
    : UserFacingError(QStringLiteral("The image could not be opened. Choose a PNG, JPEG, TIFF, or HEIC image."))
{
}

namespace {

bool isHeif(const QByteArray& data)
{
    // The file type check needs the leading `ftyp` box; anything shorter than 12 bytes cannot hold
    // a usable one and goes to Qt instead.
    if (data.size() < 12)
        return false;
    // The length parameter is an int, so it is capped at 1 MiB (1 << 20); the type is decided by
    // the first bytes, and a larger size must not be narrowed.
    const auto kind = heif_check_filetype(reinterpret_cast<const uint8_t*>(data.constData()),
                                          static_cast<int>(std::min<qsizetype>(data.size(), 1 << 20)));
    return kind == heif_filetype_yes_supported;
}

// Both bounds are needed: the side limit alone would admit a huge square, the pixel limit alone a
// very long strip. Swapping width and height does not change the answer, so it may be asked before
// or after a quarter turn.
bool withinLimits(QSize size)
{
    if (!size.isValid() || size.isEmpty())
        return false;
    if (size.width() > maximumSideLength || size.height() > maximumSideLength)
        return false;
    // Multiplied in 64 bits, because two int sides can overflow an int: 50 000 × 50 000 is 2.5
    // billion.
    return qint64(size.width()) * qint64(size.height()) <= maximumPixelCount;
}

void setQtAllocationLimitOnce()
{
    // The limit is a process-wide setting of QImageReader, so it also binds readers created
    // elsewhere. The once flag keeps simultaneous first decodes from setting it twice.
    static std::once_flag once;
    std::call_once(once, [] { QImageReader::setAllocationLimit(maximumAllocationMB); });
}

// Raster formats only; the reader's plugins would otherwise also render SVG documents.
bool isAcceptedQtFormat(const QByteArray& format)
{
    static const QByteArray accepted[] = {"png", "jpeg", "jpg", "tiff", "tif", "bmp", "webp", "gif"};
    const QByteArray lower = format.toLower();
    return std::any_of(std::begin(accepted), std::end(accepted), [&](const QByteArray& f) { return f == lower; });
}

// Brings any decoded image to the one pixel format and colour space of this layer.
QImage normalised(QImage image)
{
    if (image.isNull())
        throw ImageCodecError();
    // Only an image with a known space other than sRGB has its pixel values converted. One without
    // a space keeps its values and is merely labelled sRGB at the end.
    const QColorSpace space = image.colorSpace();
    if (space.isValid() && space != QColorSpace(QColorSpace::SRgb)) {
        image.convertToColorSpace(QColorSpace::SRgb);
        if (image.isNull())
            throw ImageCodecError();
    }
    image = image.convertToFormat(QImage::Format_RGBA8888_Premultiplied);
    if (image.isNull() || image.width() <= 0 || image.height() <= 0)
        throw ImageCodecError();
    // This attaches the label without touching pixels, which is why it must come after the
    // conversion above.
    image.setColorSpace(QColorSpace(QColorSpace::SRgb));
    return image;
}

QImage scaledTo(const QImage& image, int maximumLongestSide)
{
    // An image already within the limit comes back unchanged, so calling this after a reader has
    // scaled by itself costs nothing.
    const QSize target = limitedSize(image.size(), maximumLongestSide);
    if (target == image.size())
        return image;
    // Scale premultiplied so that transparent pixels do not bleed their colour.
    return image.convertToFormat(QImage::Format_RGBA8888_Premultiplied)
        .scaled(target, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
}

QImage decodeWithQt(const QByteArray& data, int maximumLongestSide)
{
    setQtAllocationLimitOnce();
    QBuffer buffer;
    buffer.setData(data);
    if (!buffer.open(QIODevice::ReadOnly))
        throw ImageCodecError();
    QImageReader reader(&buffer);
    // The bytes carry no file name, so the format is taken from the content; this has to be set
    // before `canRead` and `format` are asked.
    reader.setDecideFormatFromContent(true);
    if (!reader.canRead() || !isAcceptedQtFormat(reader.format()))
        throw ImageCodecError();
    // Every accepted format declares its size in its header; an image whose size cannot be
    // checked before decoding is refused like one that is too large.
    const QSize declared = reader.size();
    if (!withinLimits(declared))
        throw ImageCodecError();
    // Orientation metadata is applied during `read`, so `declared` is still the unrotated size.
    // The scaled size below is given in that same orientation: 4000 × 3000 limited to 1000 becomes
    // 1000 × 750, and a quarter turn then yields 750 × 1000.
    reader.setAutoTransform(true);
    if (maximumLongestSide > 0) {
        const QSize target = limitedSize(declared, maximumLongestSide);
        if (target != declared)
            reader.setScaledSize(target); // formats such as JPEG decode at the reduced size
    }
    QImage image = reader.read();
    // Checked again because the decoded size need not equal the declared one.
    if (image.isNull() || !withinLimits(image.size()))
        throw ImageCodecError();
    // Catches a result that is still too long after the reader's own scaling.
    if (maximumLongestSide > 0)
        image = scaledTo(image, maximumLongestSide);
    return normalised(std::move(image));
}

// These deleters tie libheif's C objects to unique_ptr, so every throw releases them. In
// `decodeHeif` they are declared as context, handle, image, and are therefore freed in the reverse
// order.
struct HeifContextDeleter { void operator()(heif_context* c) const { heif_context_free(c); } };
struct HeifHandleDeleter { void operator()(heif_image_handle* h) const { heif_image_handle_release(h); } };
struct HeifImageDeleter { void operator()(heif_image* i) const { heif_image_release(i); } };

QImage decodeHeif(const QByteArray& data, int maximumLongestSide)
{
    std::unique_ptr<heif_context, HeifContextDeleter> context(heif_context_alloc());
    if (!context)
        throw ImageCodecError();
    // Set before reading, so that the limit already holds while libheif parses the file.
    heif_context_set_maximum_image_size_limit(context.get(), maximumSideLength);
    // `data` outlives the context, so libheif may read it in place.
    heif_error error = heif_context_read_from_memory_without_copy(context.get(), data.constData(),
                                                                  size_t(data.size()), nullptr);
    if (error.code != heif_error_Ok)
        throw ImageCodecError();
    heif_image_handle* rawHandle = nullptr;
    error = heif_context_get_primary_image_handle(context.get(), &rawHandle);
    // Ownership is taken before the error is tested, so a handle returned along with an error is
    // still released.
    std::unique_ptr<heif_image_handle, HeifHandleDeleter> handle(rawHandle);
    if (error.code != heif_error_Ok || !handle)
        throw ImageCodecError();
    // The handle's size is the declared size with rotations applied; the pixel count is the same.
    const QSize declared(heif_image_handle_get_width(handle.get()), heif_image_handle_get_height(handle.get()));
    if (!withinLimits(declared))
        throw ImageCodecError();

    const bool hasAlpha = heif_image_handle_has_alpha_channel(handle.get()) != 0;
    heif_image* rawImage = nullptr;
    // Default decoding options apply the stored rotation and mirroring; 8 bits per channel.
    error = heif_decode_image(handle.get(), &rawImage, heif_colorspace_RGB,
                              hasAlpha ? heif_chroma_interleaved_RGBA : heif_chroma_interleaved_RGB, nullptr);
    std::unique_ptr<heif_image, HeifImageDeleter> decoded(rawImage);
    if (error.code != heif_error_Ok || !decoded)
        throw ImageCodecError();
    const int width = heif_image_get_width(decoded.get(), heif_channel_interleaved);
    const int height = heif_image_get_height(decoded.get(), heif_channel_interleaved);
    // The pixel formats chosen below assume one byte per channel, so any other depth would be
    // misread.
    if (!withinLimits(QSize(width, height))
        || heif_image_get_bits_per_pixel_range(decoded.get(), heif_channel_interleaved) != 8)
        throw ImageCodecError();
    int stride = 0;
    const uint8_t* plane = heif_image_get_plane_readonly(decoded.get(), heif_channel_interleaved, &stride);
    if (!plane || stride <= 0)
        throw ImageCodecError();

    // Must match the chroma requested above: four bytes per pixel with alpha, three without.
    // Labelling premultiplied data as straight would multiply its colours by alpha a second time
    // in `normalised`.
    const QImage::Format format = hasAlpha
        ? (heif_image_handle_is_premultiplied_alpha(handle.get()) ? QImage::Format_RGBA8888_Premultiplied
                                                                  : QImage::Format_RGBA8888)
        : QImage::Format_RGB888;
    // Copy out of libheif's buffer, which is released with `decoded`.
    QImage image = QImage(plane, width, height, stride, format).copy();
    if (image.isNull())
        throw ImageCodecError();

    // Both ICC profile kinds are read the same way. The profile is only attached here; the
    // conversion to sRGB happens in `normalised`. A profile that cannot be read or parsed is
    // ignored, and the image then counts as sRGB.
    if (heif_image_handle_get_color_profile_type(handle.get()) == heif_color_profile_type_prof
        || heif_image_handle_get_color_profile_type(handle.get()) == heif_color_profile_type_rICC) {
        const size_t profileSize = heif_image_handle_get_raw_color_profile_size(handle.get());
        QByteArray profile(qsizetype(profileSize), Qt::Uninitialized);
        if (profileSize > 0
            && heif_image_handle_get_raw_color_profile(handle.get(), profile.data()).code == heif_error_Ok) {
            const QColorSpace space = QColorSpace::fromIccProfile(profile);
            if (space.isValid())
                image.setColorSpace(space);
        }
    }
    if (maximumLongestSide > 0)
        image = scaledTo(image, maximumLongestSide);
    return normalised(std::move(image));
}

} // namespace

// Keeps the aspect ratio and never enlarges; a limit of zero or less means no limit. 4000 × 3000
// limited to 1000 has factor 0.25 and gives 1000 × 750. For 5000 × 2 the short side would round
// from 0.4 to 0, so each side is held at 1 or more.
QSize limitedSize(QSize size, int maximumLongestSide)
{
    const int longest = std::max(size.width(), size.height());
    if (maximumLongestSide <= 0 || longest <= maximumLongestSide)
        return size;
    const double factor = double(maximumLongestSide) / double(longest);
    return QSize(std::max(1, qRound(size.width() * factor)), std::max(1, qRound(size.height() * factor)));
}

// Reads headers only and decodes no pixels. Every failure gives an invalid size rather than an
// exception, and the size limits are not applied here, so the caller has to judge the result. For
// Qt formats the size is the one before any orientation metadata is applied.
QSize declaredSize(const QByteArray& data)
{
    if (isHeif(data)) {
        std::unique_ptr<heif_context, HeifContextDeleter> context(heif_context_alloc());
        if (!context)
            return {};
        heif_context_set_maximum_image_size_limit(context.get(), maximumSideLength);
        if (heif_context_read_from_memory_without_copy(context.get(), data.constData(), size_t(data.size()), nullptr)
                .code != heif_error_Ok)
            return {};
        heif_image_handle* rawHandle = nullptr;
        if (heif_context_get_primary_image_handle(context.get(), &rawHandle).code != heif_error_Ok || !rawHandle)
            return {};
        std::unique_ptr<heif_image_handle, HeifHandleDeleter> handle(rawHandle);
        return QSize(heif_image_handle_get_width(handle.get()), heif_image_handle_get_height(handle.get()));
    }
    QBuffer buffer;
    buffer.setData(data);
    if (!buffer.open(QIODevice::ReadOnly))
        return {};
    QImageReader reader(&buffer);
    reader.setDecideFormatFromContent(true);
    if (!reader.canRead() || !isAcceptedQtFormat(reader.format()))
        return {};
    return reader.size();
}

// `maximumLongestSide` of zero or less decodes at full size. The HEIF test comes first because
// `decodeWithQt` refuses formats outside its own list, and HEIF is not on it.
QImage decode(const QByteArray& data, int maximumLongestSide)
{
    if (data.isEmpty())
        throw ImageCodecError();
    if (isHeif(data))
        return decodeHeif(data, maximumLongestSide);
    return decodeWithQt(data, maximumLongestSide);
}

QByteArray encodePng(const QImage& image)
{
    if (image.isNull())
        throw ImageCodecError();
    QByteArray bytes;
    // The buffer writes straight into `bytes`, which must therefore outlive it; closing it before
    // the return ends the writing.
    QBuffer buffer(&bytes);
    if (!buffer.open(QIODevice::WriteOnly))
        throw ImageCodecError();
    QImageWriter writer(&buffer, "png");
    if (!writer.write(image))
        throw ImageCodecError();
    buffer.close();
    return bytes;
}

} // namespace ImageCodec
