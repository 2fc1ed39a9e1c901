#include "Platform/Images/ImageCodec.h"

#include <QBuffer>
#include <QColorSpace>
#include <QHash>
#include <QImageReader>
#include <QImageWriter>
#include <QSet>

#include <libheif/heif.h>

#include "Platform/Threads/ParallelWork.h"
#include "Platform/Images/Av1Bitstream.h"
#include "Platform/Images/HeifBoxes.h"
#include "Platform/Images/HevcBitstream.h"
#include "Platform/Images/PngReduction.h"
#include "Platform/Images/SmoothReduction.h"

#include <algorithm>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace ImageCodec {

ImageCodecError::ImageCodecError()
    : UserFacingError(QStringLiteral("The image could not be opened. Choose a PNG, JPEG, TIFF, or HEIC image."))
{
}

namespace {

bool isHeif(const QByteArray& data)
{
    if (data.size() < 12)
        return false;
    const auto kind = heif_check_filetype(reinterpret_cast<const uint8_t*>(data.constData()),
                                          static_cast<int>(std::min<qsizetype>(data.size(), 1 << 20)));
    return kind == heif_filetype_yes_supported;
}

bool withinLimits(QSize size)
{
    if (!size.isValid() || size.isEmpty())
        return false;
    if (size.width() > maximumSideLength || size.height() > maximumSideLength)
        return false;
    return qint64(size.width()) * qint64(size.height()) <= maximumPixelCount;
}

void setQtAllocationLimitOnce()
{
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

// The canvas Qt's GIF decoder allocates for the first frame: the logical screen of the
// header, or, where the screen is declared as 0, the first frame's right and bottom edges.
// The reader's own size is the first frame's, so a file can declare 1 × 1 and make the
// decoder allocate 9000 × 9000. An invalid size when the header or the first image
// descriptor cannot be read.
QSize gifCanvasSize(const QByteArray& data)
{
    const auto byteAt = [&](qsizetype i) { return i < data.size() ? int(quint8(data[i])) : -1; };
    const auto le16 = [&](qsizetype i) {
        const int lo = byteAt(i), hi = byteAt(i + 1);
        return lo < 0 || hi < 0 ? -1 : lo | hi << 8;
    };
    if (!data.startsWith("GIF87a") && !data.startsWith("GIF89a"))
        return {};
    const int screenWidth = le16(6), screenHeight = le16(8), flags = byteAt(10);
    if (screenWidth < 0 || screenHeight < 0 || flags < 0)
        return {};
    qsizetype pos = 13 + ((flags & 0x80) ? 3 * (2 << (flags & 7)) : 0);
    while (pos < data.size()) {
        const int introducer = byteAt(pos);
        if (introducer == 0x21) { // extension: label, then sub-blocks up to an empty one
            pos += 2;
            for (int length = byteAt(pos); length > 0; length = byteAt(pos))
                pos += 1 + length;
            if (pos >= data.size())
                return {};
            pos += 1;
        } else if (introducer == 0x2C) { // image descriptor
            const int left = le16(pos + 1), top = le16(pos + 3), width = le16(pos + 5), height = le16(pos + 7);
            if (left < 0 || top < 0 || width < 0 || height < 0)
                return {};
            return QSize(screenWidth > 0 ? screenWidth : left + width, screenHeight > 0 ? screenHeight : top + height);
        } else {
            return {};
        }
    }
    return {};
}

// Formats of at most one byte per pixel whose every pixel Qt converts through a table.
bool isNarrowFormat(QImage::Format format)
{
    return format == QImage::Format_Mono || format == QImage::Format_MonoLSB || format == QImage::Format_Indexed8
        || format == QImage::Format_Grayscale8;
}

// The size the reader's decoder allocates for the image, read from the header without
// decoding. For every accepted format but GIF this is the size the reader reports.
QSize allocatedSize(QImageReader& reader, const QByteArray& data)
{
    if (reader.format().toLower() == "gif")
        return gifCanvasSize(data);
    return reader.size();
}

// Brings any decoded image to the one pixel format and colour space of this layer. The
// conversion is done in place where the pixel size allows (8-bit formats), so no second
// full-size buffer is made for them.
QImage normalised(QImage image)
{
    if (image.isNull())
        throw ImageCodecError();
    const QColorSpace space = image.colorSpace();
    if (space.isValid() && space != QColorSpace(QColorSpace::SRgb)) {
        image.convertToColorSpace(QColorSpace::SRgb);
        if (image.isNull())
            throw ImageCodecError();
    }
    image.convertTo(QImage::Format_RGBA8888_Premultiplied);
    if (image.isNull() || image.width() <= 0 || image.height() <= 0)
        throw ImageCodecError();
    image.setColorSpace(QColorSpace(QColorSpace::SRgb));
    return image;
}

// Supplies the rows of a source image as premultiplied RGBA8888 bytes, exactly as Qt's
// conversion gives them. Formats whose conversion is a copy, a byte reordering or a lookup
// per pixel (Qt's own conversion of every colour index, or of the two values of a 1-bit
// image) are read straight from the source; any other format is converted by Qt a strip
// of rows at a time, so besides the decoded image only one strip is held. One reader per
// thread: it keeps its own strip and row buffer.
class PremultipliedRows {
public:
    explicit PremultipliedRows(const QImage& source) : m_source(source), m_row(std::size_t(source.width()))
    {
        switch (source.format()) {
        case QImage::Format_RGBA8888_Premultiplied:
            m_kind = Kind::same;
            break;
        case QImage::Format_RGB32:
        case QImage::Format_ARGB32_Premultiplied:
            m_kind = Kind::argb;
            break;
        case QImage::Format_Grayscale8:
            m_kind = Kind::grey;
            break;
        case QImage::Format_Indexed8:
        case QImage::Format_Mono:
        case QImage::Format_MonoLSB: {
            // Qt converts each index alike wherever it stands: convert every index once.
            const bool indexed8 = source.format() == QImage::Format_Indexed8;
            QImage indices(indexed8 ? 256 : 2, 1, source.format());
            if (indices.isNull())
                break;
            indices.setColorTable(source.colorTable());
            uchar* bits = indices.scanLine(0);
            if (indexed8)
                for (int i = 0; i < 256; ++i)
                    bits[i] = uchar(i);
            else
                bits[0] = source.format() == QImage::Format_Mono ? 0x40 : 0x02; // pixel 0: index 0, pixel 1: index 1
            const QImage converted = indices.convertToFormat(QImage::Format_RGBA8888_Premultiplied);
            if (converted.isNull() || converted.width() != indices.width())
                break;
            const auto* values = reinterpret_cast<const quint32*>(converted.constScanLine(0));
            m_lookup.assign(values, values + indices.width());
            m_kind = indexed8 ? Kind::indexed8 : (source.format() == QImage::Format_Mono ? Kind::mono : Kind::monoLsb);
            break;
        }
        default:
            m_kind = Kind::converted;
        }
    }

    // Row y of the source: width pixels of 4 bytes (R, G, B, A, premultiplied).
    const uchar* row(int y)
    {
        const int width = m_source.width();
        const uchar* in = m_source.constScanLine(y);
        quint32* out = m_row.data();
        switch (m_kind) {
        case Kind::same:
            return in;
        case Kind::argb: {
            const bool opaque = m_source.format() == QImage::Format_RGB32;
            const auto* px = reinterpret_cast<const quint32*>(in);
            auto* bytes = reinterpret_cast<uchar*>(out);
            for (int x = 0; x < width; ++x, bytes += 4) {
                const quint32 p = px[x];
                bytes[0] = uchar(p >> 16);
                bytes[1] = uchar(p >> 8);
                bytes[2] = uchar(p);
                bytes[3] = opaque ? uchar(255) : uchar(p >> 24);
            }
            return reinterpret_cast<const uchar*>(out);
        }
        case Kind::grey: {
            auto* bytes = reinterpret_cast<uchar*>(out);
            for (int x = 0; x < width; ++x, bytes += 4) {
                bytes[0] = bytes[1] = bytes[2] = in[x];
                bytes[3] = 255;
            }
            return reinterpret_cast<const uchar*>(out);
        }
        case Kind::indexed8:
            for (int x = 0; x < width; ++x)
                out[x] = m_lookup[in[x]];
            return reinterpret_cast<const uchar*>(out);
        case Kind::mono:
            for (int x = 0; x < width; ++x)
                out[x] = m_lookup[(in[x >> 3] >> (7 - (x & 7))) & 1];
            return reinterpret_cast<const uchar*>(out);
        case Kind::monoLsb:
            for (int x = 0; x < width; ++x)
                out[x] = m_lookup[(in[x >> 3] >> (x & 7)) & 1];
            return reinterpret_cast<const uchar*>(out);
        case Kind::converted:
            break;
        }
        if (y < m_stripStart || y >= m_stripEnd) {
            constexpr int stripRows = 64;
            m_stripStart = y;
            m_stripEnd = std::min(m_source.height(), y + stripRows);
            m_strip = m_source.copy(0, m_stripStart, width, m_stripEnd - m_stripStart)
                          .convertToFormat(QImage::Format_RGBA8888_Premultiplied);
            if (m_strip.isNull())
                throw ImageCodecError();
        }
        return m_strip.constScanLine(y - m_stripStart);
    }

private:
    enum class Kind { same, argb, grey, indexed8, mono, monoLsb, converted };
    const QImage& m_source;
    Kind m_kind = Kind::converted;
    std::vector<quint32> m_lookup;
    std::vector<quint32> m_row;
    QImage m_strip;
    int m_stripStart = 0;
    int m_stripEnd = 0;
};

// Reduces the image to `target` by averaging the premultiplied pixels of each target
// pixel's area (colour does not bleed from transparent pixels). The source is read a row
// at a time (see PremultipliedRows), so a 16-bit grey image of 100 megapixels is never
// widened to a full-size 8-byte-per-pixel copy, as a whole-image smooth scale would do.
// Ranges of target rows are reduced on all cores; each target pixel is the same sum
// whichever thread makes it.
QImage boxDownscaled(const QImage& source, QSize target)
{
    const int width = source.width(), height = source.height();
    const int tw = target.width(), th = target.height();
    QImage result(target, QImage::Format_RGBA8888_Premultiplied);
    if (result.isNull())
        throw ImageCodecError();
    result.setColorSpace(source.colorSpace());
    std::vector<int> column(static_cast<size_t>(width));
    std::vector<quint32> perColumn(size_t(tw), 0);
    for (int x = 0; x < width; ++x) {
        column[size_t(x)] = int(qint64(x) * tw / width);
        ++perColumn[size_t(column[size_t(x)])];
    }
    // Target rows of about 64 source rows at a time, so that each thread's strip is used whole.
    const int rowsPerRange = std::max(1, int(qint64(64) * th / height));
    uchar* const resultBits = result.bits();
    const qsizetype resultStride = result.bytesPerLine();
    ParallelWork::forEachRange(th, rowsPerRange, [&](qsizetype first, qsizetype end) {
        PremultipliedRows rows(source);
        std::vector<quint64> sums(size_t(tw) * 4, 0);
        for (int ty = int(first); ty < int(end); ++ty) {
            const int yStart = int(qint64(ty) * height / th);
            const int yEnd = int(qint64(ty + 1) * height / th);
            std::fill(sums.begin(), sums.end(), 0);
            for (int y = yStart; y < yEnd; ++y) {
                const uchar* px = rows.row(y);
                for (int x = 0; x < width; ++x, px += 4) {
                    quint64* sum = &sums[size_t(column[size_t(x)]) * 4];
                    sum[0] += px[0];
                    sum[1] += px[1];
                    sum[2] += px[2];
                    sum[3] += px[3];
                }
            }
            const int rowCount = yEnd - yStart;
            uchar* out = resultBits + qsizetype(ty) * resultStride;
            for (int tx = 0; tx < tw; ++tx) {
                const quint64 n = quint64(perColumn[size_t(tx)]) * quint64(std::max(rowCount, 1));
                for (int c = 0; c < 4; ++c)
                    out[tx * 4 + c] = uchar(n ? (sums[size_t(tx) * 4 + size_t(c)] + n / 2) / n : 0);
            }
        }
    });
    return result;
}

QImage scaledTo(const QImage& image, int maximumLongestSide)
{
    const QSize target = limitedSize(image.size(), maximumLongestSide);
    if (target == image.size())
        return image;
    return boxDownscaled(image, target);
}

QImage decodeWithQt(const QByteArray& data, int maximumLongestSide)
{
    setQtAllocationLimitOnce();
    QBuffer buffer;
    buffer.setData(data);
    if (!buffer.open(QIODevice::ReadOnly))
        throw ImageCodecError();
    QImageReader reader(&buffer);
    reader.setDecideFormatFromContent(true);
    if (!reader.canRead() || !isAcceptedQtFormat(reader.format()))
        throw ImageCodecError();
    // Every accepted format declares its size in its header; an image whose size cannot be
    // checked before decoding is refused like one that is too large.
    const QSize declared = allocatedSize(reader, data);
    if (!withinLimits(declared))
        throw ImageCodecError();
    reader.setAutoTransform(true);
    QSize expected = declared;
    // A PNG is never reduced by Qt's reader: it averages straight colour (so the colour of
    // fully transparent pixels darkens the artwork's edges), reduces an interlaced file by
    // other arithmetic than a plain one, and puts a reduced palette image into a dithered
    // colour cube. An 8-bit RGB, RGBA or grey-with-alpha PNG is reduced while it is read, on
    // all cores (PngReduction); a 1-bit, palette or grey one is read at its own size in its
    // own format and reduced by Qt's smooth arithmetic (SmoothReduction); any other, and any
    // case those leave, is read at its own size and box-reduced below. All of them average
    // colour weighted by alpha.
    std::optional<QImage> reduced;
    if (maximumLongestSide > 0) {
        const QSize target = limitedSize(declared, maximumLongestSide);
        if (target != declared && isPng(data)) {
            const bool asStored = reader.transformation() == QImageIOHandler::TransformationNone;
            if (asStored && !isNarrowFormat(reader.imageFormat())) {
                reduced = PngReduction::read(data, target);
                if (reduced)
                    expected = target;
            }
        } else if (target != declared && reader.supportsOption(QImageIOHandler::ScaledSize)) {
            reader.setScaledSize(target); // JPEG decodes at the reduced size
            expected = target;
        }
    }
    QImage image = reduced ? std::move(*reduced) : reader.read();
    // A result of another size than the header declared (turned by its stored orientation
    // at most) means the size checked above was not the size decoded: refuse it.
    if (image.isNull() || (image.size() != expected && image.size() != expected.transposed()))
        throw ImageCodecError();
    if (maximumLongestSide > 0 && !reduced && isPng(data) && isNarrowFormat(image.format())) {
        const QSize target = limitedSize(image.size(), maximumLongestSide);
        const QColorSpace space = image.colorSpace();
        if (std::optional<QImage> smooth = target != image.size() ? SmoothReduction::reduced(image, target) : std::nullopt) {
            if (smooth->size() != target)
                throw ImageCodecError();
            image = std::move(*smooth);
            if (space.isValid())
                image.setColorSpace(space);
        }
    }
    if (maximumLongestSide > 0)
        image = scaledTo(image, maximumLongestSide);
    return normalised(std::move(image));
}

// ---- HEIF items ---------------------------------------------------------------------
//
// libheif allocates before it checks: a grid or overlay item is assembled on a canvas whose
// size is stored in the item's own data, not in the size the handle reports (that is its
// declared 'ispe' property, which may say 16 × 16 for a canvas of 25,961 × 30,720), and each
// coded image (a grid's tile, the alpha plane) is decoded at the size its own bitstream
// declares (the HEVC sequence parameter set, the AV1 sequence header), whatever its 'ispe'
// says. So every item the primary picture is made from is read here from the file's boxes
// (HeifBoxes) and its bitstream (HevcBitstream, Av1Bitstream), and each is held to the pixel cap
// before anything is decoded.

using namespace HeifBoxes;

// Whether every item the primary picture is made from (itself, the inputs of grids, overlays
// and identities, down to the coded images, and their auxiliary images such as the alpha
// plane) is within the limits before decoding: each declared size, each canvas, each size a
// coded image's bitstream declares (for HEVC, also near its declared size), and the pixels
// decoded for them all together. An item whose size cannot be read, and a coded image of a
// kind without a decoder here, is refused.
bool heifItemsWithinLimits(const QByteArray& data, heif_item_id primary)
{
    const std::optional<HeifItems> table = readHeifItems(data);
    if (!table)
        return false;
    // A grid may repeat one tile many times: each item is checked once, its pixels counted
    // each time it is decoded. The inputs of a picture together may exceed its own canvas by
    // the tiles' overhang, and an alpha plane doubles them: four times the cap bounds both.
    constexpr qint64 maximumDecodedPixels = 4 * maximumPixelCount;
    constexpr int maximumDepth = 8;
    QHash<quint32, qint64> codedPixels; // checked coded items: the pixels one decoding makes
    qint64 decodedPixels = 0;
    std::function<bool(quint32, int)> within = [&](quint32 id, int depth) -> bool {
        const auto found = table->items.constFind(id);
        if (found == table->items.constEnd() || depth > maximumDepth)
            return false;
        const HeifItem& item = *found;
        std::optional<QSize> declaredSize;
        if (const std::optional<Box> ispe = propertyOf(item, fourCC("ispe"))) {
            BoxReader r(data, ispe->payload, ispe->end);
            r.skip(4);
            const quint64 width = r.read(4), height = r.read(4);
            if (!r.ok() || width > quint64(maximumSideLength) || height > quint64(maximumSideLength)
                || !withinLimits(QSize(int(width), int(height))))
                return false;
            declaredSize = QSize(int(width), int(height));
        }
        if (item.type == fourCC("grid") || item.type == fourCC("iovl") || item.type == fourCC("iden")) {
            if (item.type != fourCC("iden")) {
                const QSize canvas = derivedCanvasSize(data, item);
                if (canvas.width() > maximumSideLength || canvas.height() > maximumSideLength || !withinLimits(canvas))
                    return false;
            }
            if (item.derivedFrom.isEmpty())
                return false;
            for (const quint32 input : item.derivedFrom)
                if (!within(input, depth + 1))
                    return false;
            return true;
        }
        if (!codedPixels.contains(id)) {
            QList<QSize> sizes;
            if (!item.dataReadable)
                return false;
            if (item.type == fourCC("hvc1")) {
                const std::optional<Box> hvcC = propertyOf(item, fourCC("hvcC"));
                if (!hvcC)
                    return false;
                HevcBitstream::sequenceSizes(data, *hvcC, itemData(data, item), sizes);
                // HEVC decodes the whole coded picture before cropping it to the declared
                // size: a coded picture larger than the declared one by more than the
                // padding to the coder's largest block (64 pixels) is not that picture.
                if (declaredSize)
                    for (const QSize& size : sizes)
                        if (size.width() >= declaredSize->width() + 64 || size.height() >= declaredSize->height() + 64)
                            return false;
            } else if (item.type == fourCC("av01")) {
                if (const std::optional<Box> av1C = propertyOf(item, fourCC("av1C")); av1C && av1C->end - av1C->payload > 4)
                    Av1Bitstream::sequenceSizes(data.mid(av1C->payload + 4, av1C->end - av1C->payload - 4), sizes);
                Av1Bitstream::sequenceSizes(itemData(data, item), sizes);
            } else {
                return false;
            }
            qint64 largest = 0;
            for (const QSize& size : sizes) {
                if (size.width() > maximumSideLength || size.height() > maximumSideLength || !withinLimits(size))
                    return false;
                largest = std::max(largest, qint64(size.width()) * size.height());
            }
            if (sizes.isEmpty())
                return false;
            codedPixels.insert(id, largest);
        }
        decodedPixels += codedPixels.value(id);
        return decodedPixels <= maximumDecodedPixels;
    };
    if (!within(primary, 0))
        return false;
    // The alpha plane of any item decoded (itself a coded image or a grid of them), which
    // libheif decodes with the picture. Other auxiliary images (depth maps) are not decoded.
    const auto isAlpha = [&](quint32 id) {
        const std::optional<Box> auxC = propertyOf(table->items.value(id), fourCC("auxC"));
        if (!auxC || auxC->end - auxC->payload <= 4)
            return false;
        const QByteArray type = data.mid(auxC->payload + 4, auxC->end - auxC->payload - 4);
        const QByteArray name = type.left(type.indexOf('\0') < 0 ? type.size() : type.indexOf('\0'));
        return name == "urn:mpeg:mpegB:cicp:systems:auxiliary:alpha" || name == "urn:mpeg:hevc:2015:auxid:1"
            || name == "urn:mpeg:avc:2015:auxid:1";
    };
    QSet<quint32> decoded{primary};
    for (bool grew = true; grew;) {
        grew = false;
        for (const auto& [auxiliary, master] : table->auxiliary) {
            if (decoded.contains(master) && !decoded.contains(auxiliary) && isAlpha(auxiliary)) {
                if (!within(auxiliary, 0))
                    return false;
                decoded.insert(auxiliary);
                grew = true;
            }
        }
        for (const quint32 id : QSet<quint32>(decoded))
            for (const quint32 input : table->items.value(id).derivedFrom)
                if (!decoded.contains(input)) {
                    decoded.insert(input);
                    grew = true;
                }
    }
    return true;
}

// For the size a file declares: whether the primary item is a grid or overlay, and the canvas
// it is assembled on (invalid when it cannot be read).
std::optional<QSize> derivedCanvas(const QByteArray& data, heif_item_id primary)
{
    const std::optional<HeifItems> table = readHeifItems(data);
    if (!table)
        return std::nullopt;
    const HeifItem item = table->items.value(primary);
    if (item.type != fourCC("grid") && item.type != fourCC("iovl"))
        return std::nullopt;
    return derivedCanvasSize(data, item);
}

struct HeifContextDeleter { void operator()(heif_context* c) const { heif_context_free(c); } };
struct HeifHandleDeleter { void operator()(heif_image_handle* h) const { heif_image_handle_release(h); } };
struct HeifImageDeleter { void operator()(heif_image* i) const { heif_image_release(i); } };

QImage decodeHeif(const QByteArray& data, int maximumLongestSide)
{
    std::unique_ptr<heif_context, HeifContextDeleter> context(heif_context_alloc());
    if (!context)
        throw ImageCodecError();
    heif_context_set_maximum_image_size_limit(context.get(), maximumSideLength);
    // `data` outlives the context, so libheif may read it in place.
    heif_error error = heif_context_read_from_memory_without_copy(context.get(), data.constData(),
                                                                  size_t(data.size()), nullptr);
    if (error.code != heif_error_Ok)
        throw ImageCodecError();
    heif_image_handle* rawHandle = nullptr;
    error = heif_context_get_primary_image_handle(context.get(), &rawHandle);
    std::unique_ptr<heif_image_handle, HeifHandleDeleter> handle(rawHandle);
    if (error.code != heif_error_Ok || !handle)
        throw ImageCodecError();
    // The handle's size is the declared size with rotations applied; the pixel count is the same.
    const QSize declared(heif_image_handle_get_width(handle.get()), heif_image_handle_get_height(handle.get()));
    if (!withinLimits(declared))
        throw ImageCodecError();
    heif_item_id primary = 0;
    if (heif_context_get_primary_image_ID(context.get(), &primary).code != heif_error_Ok
        || !heifItemsWithinLimits(data, primary))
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
    // A picture of another size than the one declared and checked above is refused: the
    // checks did not hold for what was decoded.
    if (QSize(width, height) != declared || !withinLimits(QSize(width, height))
        || heif_image_get_bits_per_pixel_range(decoded.get(), heif_channel_interleaved) != 8)
        throw ImageCodecError();
    int stride = 0;
    const uint8_t* plane = heif_image_get_plane_readonly(decoded.get(), heif_channel_interleaved, &stride);
    if (!plane || stride <= 0)
        throw ImageCodecError();

    const QImage::Format format = hasAlpha
        ? (heif_image_handle_is_premultiplied_alpha(handle.get()) ? QImage::Format_RGBA8888_Premultiplied
                                                                  : QImage::Format_RGBA8888)
        : QImage::Format_RGB888;
    // The image uses libheif's buffer as it is and releases the decoded image with it.
    heif_image* owned = decoded.release();
    QImage image(
        plane, width, height, stride, format, [](void* i) { heif_image_release(static_cast<heif_image*>(i)); }, owned);
    if (image.isNull()) {
        heif_image_release(owned);
        throw ImageCodecError();
    }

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

QSize limitedSize(QSize size, int maximumLongestSide)
{
    const int longest = std::max(size.width(), size.height());
    if (maximumLongestSide <= 0 || longest <= maximumLongestSide)
        return size;
    const double factor = double(maximumLongestSide) / double(longest);
    return QSize(std::max(1, qRound(size.width() * factor)), std::max(1, qRound(size.height() * factor)));
}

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
        const QSize handleSize(heif_image_handle_get_width(handle.get()), heif_image_handle_get_height(handle.get()));
        // A grid or overlay is assembled on the canvas its data names, whatever size the
        // handle declares. Decoding checks both, so the larger of the two in each direction
        // is the size declared.
        heif_item_id primary = 0;
        if (heif_context_get_primary_image_ID(context.get(), &primary).code != heif_error_Ok)
            return {};
        const std::optional<QSize> canvas = derivedCanvas(data, primary);
        if (!canvas)
            return handleSize;
        if (!canvas->isValid())
            return {};
        return handleSize.expandedTo(*canvas);
    }
    QBuffer buffer;
    buffer.setData(data);
    if (!buffer.open(QIODevice::ReadOnly))
        return {};
    QImageReader reader(&buffer);
    reader.setDecideFormatFromContent(true);
    if (!reader.canRead() || !isAcceptedQtFormat(reader.format()))
        return {};
    return allocatedSize(reader, data);
}

bool isPng(const QByteArray& data) { return data.startsWith("\x89PNG\r\n\x1a\n"); }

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
