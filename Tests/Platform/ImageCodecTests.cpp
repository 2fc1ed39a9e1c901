#include <gtest/gtest.h>

#include <QColorSpace>
#include <QImage>
#include <QPainter>

#include <libheif/heif.h>

#include <cstring>
#include <memory>

#include "Platform/Images/ImageCodec.h"
#include "Support/BoxReduction.h"
#include "Support/EncodedImage.h"
#include "Support/HeifFiles.h"

namespace {

const QString unreadableSentence = QStringLiteral("The image could not be opened. Choose a PNG, JPEG, TIFF, or HEIC image.");

// Left half red, right half blue.
QImage twoHalves(int width = 64, int height = 32)
{
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(Qt::blue);
    QPainter painter(&image);
    painter.fillRect(QRect(0, 0, width / 2, height), Qt::red);
    return image;
}

// Written at the highest quality, so that decoded pixels stay near the drawn ones.
QByteArray encoded(const QImage& image, const char* format,
                   QImageIOHandler::Transformations transformation = QImageIOHandler::TransformationNone)
{
    return encodedImage(image, format, 100, transformation);
}

// Encodes an HEIC file with libheif's HEVC encoder (x265 is available on this platform).
QByteArray heic(const QImage& source, heif_orientation orientation = heif_orientation_normal)
{
    return HeifFiles::encoded(source, heif_compression_HEVC, orientation);
}

// The colour of one decoded pixel, straight, as 0xAARRGGBB.
QRgb at(const QImage& image, int x, int y) { return image.pixelColor(x, y).rgba(); }

bool near(QRgb a, QRgb b, int tolerance)
{
    return std::abs(qRed(a) - qRed(b)) <= tolerance && std::abs(qGreen(a) - qGreen(b)) <= tolerance
        && std::abs(qBlue(a) - qBlue(b)) <= tolerance && std::abs(qAlpha(a) - qAlpha(b)) <= tolerance;
}

void putBigEndian32(QByteArray& bytes, qsizetype offset, quint32 value)
{
    for (int i = 0; i < 4; ++i)
        bytes[offset + i] = char((value >> (24 - 8 * i)) & 0xFF);
}

quint32 crc32(const char* data, qsizetype size)
{
    quint32 crc = 0xFFFFFFFFu;
    for (qsizetype i = 0; i < size; ++i) {
        crc ^= quint8(data[i]);
        for (int k = 0; k < 8; ++k)
            crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

// The same small image, with its header claiming other dimensions.
QByteArray pngDeclaring(quint32 width, quint32 height)
{
    QByteArray bytes = encoded(twoHalves(8, 8), "png");
    // Signature (8), IHDR length (4), "IHDR" (4), width, height, 5 more bytes, CRC.
    putBigEndian32(bytes, 16, width);
    putBigEndian32(bytes, 20, height);
    putBigEndian32(bytes, 29, crc32(bytes.constData() + 12, 17));
    return bytes;
}

QByteArray bmpDeclaring(qint32 width, qint32 height)
{
    QByteArray bytes = encoded(twoHalves(8, 8), "bmp");
    std::memcpy(bytes.data() + 18, &width, 4); // little-endian on this platform
    std::memcpy(bytes.data() + 22, &height, 4);
    return bytes;
}

QByteArray jpegDeclaring(quint16 width, quint16 height)
{
    QByteArray bytes = encoded(twoHalves(8, 8), "jpeg");
    const qsizetype sof = bytes.indexOf(QByteArray("\xFF\xC0", 2));
    EXPECT_GT(sof, 0);
    // Marker (2), length (2), precision (1), height (2), width (2).
    bytes[sof + 5] = char(height >> 8);
    bytes[sof + 6] = char(height & 0xFF);
    bytes[sof + 7] = char(width >> 8);
    bytes[sof + 8] = char(width & 0xFF);
    return bytes;
}

QByteArray heicDeclaring(quint32 width, quint32 height)
{
    QByteArray bytes = heic(twoHalves());
    // Every image's spatial extent box (the encoder may write a grid and its tile):
    // box type, version and flags (4), width, height.
    qsizetype patched = 0;
    for (qsizetype ispe = bytes.indexOf("ispe"); ispe >= 0; ispe = bytes.indexOf("ispe", ispe + 1), ++patched) {
        putBigEndian32(bytes, ispe + 8, width);
        putBigEndian32(bytes, ispe + 12, height);
    }
    EXPECT_GT(patched, 0);
    return bytes;
}

void expectUnreadable(const QByteArray& data, const char* what)
{
    try {
        ImageCodec::decode(data, 850);
        ADD_FAILURE() << what << ": decoded";
    } catch (const ImageCodec::ImageCodecError& e) {
        EXPECT_EQ(e.message(), unreadableSentence) << what;
    }
}

} // namespace

TEST(ImageCodec, DecodesEveryFormatToOnePixelFormat)
{
    struct Case {
        const char* format;
        int tolerance;
    };
    for (const Case& c : {Case{"png", 0}, Case{"bmp", 0}, Case{"tiff", 0}, Case{"webp", 8},
                          Case{"jpeg", 8}}) {
        const QImage image = ImageCodec::decode(encoded(twoHalves(), c.format));
        ASSERT_EQ(image.size(), QSize(64, 32)) << c.format;
        EXPECT_EQ(image.format(), QImage::Format_RGBA8888_Premultiplied) << c.format;
        EXPECT_TRUE(near(at(image, 8, 16), qRgb(255, 0, 0), c.tolerance)) << c.format;
        EXPECT_TRUE(near(at(image, 56, 16), qRgb(0, 0, 255), c.tolerance)) << c.format;
    }
}

TEST(ImageCodec, DecodesHeic)
{
    const QByteArray data = heic(twoHalves());
    ASSERT_FALSE(data.isEmpty()) << "libheif could not encode HEVC here";
    EXPECT_EQ(ImageCodec::declaredSize(data), QSize(64, 32));
    const QImage image = ImageCodec::decode(data);
    ASSERT_EQ(image.size(), QSize(64, 32));
    EXPECT_EQ(image.format(), QImage::Format_RGBA8888_Premultiplied);
    EXPECT_TRUE(near(at(image, 8, 16), qRgb(255, 0, 0), 24));
    EXPECT_TRUE(near(at(image, 56, 16), qRgb(0, 0, 255), 24));
    // Scaled after decoding: libheif cannot decode at a reduced size.
    EXPECT_EQ(ImageCodec::decode(data, 16).size(), QSize(16, 8));
}

namespace {
// A JPEG with an Exif orientation of 6 (turn a quarter clockwise to display).
QByteArray jpegTurnedClockwise(const QImage& image)
{
    QByteArray bytes = encoded(image, "jpeg");
    QByteArray payload("Exif\0\0", 6);
    payload += QByteArray("II*\0\x08\0\0\0", 8);                     // little-endian TIFF header, IFD at 8
    payload += QByteArray("\x01\0", 2);                                // one entry
    payload += QByteArray("\x12\x01\x03\0\x01\0\0\0\x06\0\0\0", 12); // Orientation, SHORT, 1, value 6
    payload += QByteArray("\0\0\0\0", 4);                            // no next IFD
    QByteArray segment("\xFF\xE1", 2);
    segment += char((payload.size() + 2) >> 8);
    segment += char((payload.size() + 2) & 0xFF);
    segment += payload;
    bytes.insert(2, segment); // right after the start-of-image marker
    return bytes;
}
} // namespace

TEST(ImageCodec, AppliesTheStoredOrientation)
{
    // A quarter turn clockwise puts the red left half on top.
    const QByteArray tiff = encoded(twoHalves(), "tiff", QImageIOHandler::TransformationRotate90);
    const QByteArray heif = heic(twoHalves(), heif_orientation_rotate_90_cw);
    const QByteArray jpeg = jpegTurnedClockwise(twoHalves());
    for (const QByteArray& data : {tiff, heif, jpeg}) {
        const QImage image = ImageCodec::decode(data);
        ASSERT_EQ(image.size(), QSize(32, 64));
        EXPECT_TRUE(near(at(image, 16, 8), qRgb(255, 0, 0), 24));
        EXPECT_TRUE(near(at(image, 16, 56), qRgb(0, 0, 255), 24));
    }
    // Scaling limits the longest side of the turned image as well.
    EXPECT_EQ(ImageCodec::decode(tiff, 32).size(), QSize(16, 32));
    const QImage scaledJpeg = ImageCodec::decode(jpegTurnedClockwise(twoHalves(1000, 500)), 400);
    ASSERT_EQ(scaledJpeg.size(), QSize(200, 400));
    EXPECT_TRUE(near(at(scaledJpeg, 100, 50), qRgb(255, 0, 0), 8));
}

TEST(ImageCodec, ScalesToTheLongestSide)
{
    const QImage large = twoHalves(1000, 500);
    for (const char* format : {"png", "jpeg", "webp"}) {
        const QByteArray data = encoded(large, format);
        EXPECT_EQ(ImageCodec::decode(data, 400).size(), QSize(400, 200)) << format;
        EXPECT_EQ(ImageCodec::decode(data, 2000).size(), QSize(1000, 500)) << format;
        EXPECT_EQ(ImageCodec::decode(data).size(), QSize(1000, 500)) << format;
        const QImage scaled = ImageCodec::decode(data, 400);
        EXPECT_TRUE(near(at(scaled, 50, 100), qRgb(255, 0, 0), 8)) << format;
    }
    EXPECT_EQ(ImageCodec::limitedSize(QSize(3, 1000), 400), QSize(1, 400));
}

TEST(ImageCodec, KeepsTransparencyPremultiplied)
{
    QImage image(4, 4, QImage::Format_ARGB32);
    image.fill(QColor(200, 100, 50, 128));
    const QImage decoded = ImageCodec::decode(ImageCodec::encodePng(image));
    const uchar* px = decoded.constScanLine(0);
    EXPECT_EQ(px[3], 128);
    EXPECT_NEAR(px[0], 200 * 128 / 255, 1);
    EXPECT_NEAR(px[1], 100 * 128 / 255, 1);
    EXPECT_NEAR(px[2], 50 * 128 / 255, 1);
}

TEST(ImageCodec, ConvertsToSrgb)
{
    QImage grey(4, 4, QImage::Format_RGB32);
    grey.fill(qRgb(128, 128, 128));
    grey.setColorSpace(QColorSpace(QColorSpace::ProPhotoRgb));
    const QImage decoded = ImageCodec::decode(ImageCodec::encodePng(grey));
    EXPECT_EQ(decoded.colorSpace(), QColorSpace(QColorSpace::SRgb));
    // ProPhoto's 1.8 gamma grey is lighter in sRGB.
    EXPECT_GT(qRed(at(decoded, 1, 1)), 140);
}

TEST(ImageCodec, EncodesPngLosslessly)
{
    QImage image = twoHalves(10, 6);
    image.setPixel(3, 3, qRgb(1, 2, 3));
    const QByteArray bytes = ImageCodec::encodePng(image);
    EXPECT_TRUE(bytes.startsWith("\x89PNG"));
    const QImage back = ImageCodec::decode(bytes);
    ASSERT_EQ(back.size(), image.size());
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            EXPECT_EQ(back.pixel(x, y), image.pixel(x, y)) << x << "," << y;
    EXPECT_THROW(ImageCodec::encodePng(QImage()), ImageCodec::ImageCodecError);
}

TEST(ImageCodec, RefusesWhatItCannotRead)
{
    const QByteArray png = encoded(twoHalves(), "png");
    expectUnreadable(QByteArray(), "empty");
    expectUnreadable("plain text, not an image", "text");
    expectUnreadable(png.left(40), "truncated PNG");
    expectUnreadable(R"(<svg xmlns="http://www.w3.org/2000/svg" width="10" height="10"><rect width="10" height="10"/></svg>)",
                     "SVG");
}

TEST(ImageCodec, RefusesHugeDeclaredImagesBeforeDecoding)
{
    // Each file is a few hundred bytes whose header declares a huge image: 120 megapixels
    // would still fit Qt's allocation limit, so only the declared-size check stops them.
    struct Case {
        const char* what;
        QByteArray data;
        QSize declared;
    };
    const Case cases[] = {
        {"PNG", pngDeclaring(12000, 10000), QSize(12000, 10000)},
        {"BMP", bmpDeclaring(12000, 10000), QSize(12000, 10000)},
        {"JPEG", jpegDeclaring(12000, 10000), QSize(12000, 10000)},
        {"HEIC", heicDeclaring(12000, 10000), QSize(12000, 10000)},
        {"PNG, one side too long", pngDeclaring(70000, 10), QSize(70000, 10)},
    };
    for (const Case& c : cases) {
        EXPECT_LT(c.data.size(), 10000) << c.what;
        EXPECT_EQ(ImageCodec::declaredSize(c.data), c.declared) << c.what;
        expectUnreadable(c.data, c.what);
    }
    // The same file declaring its true size decodes: the refusal is about the declared size.
    EXPECT_EQ(ImageCodec::declaredSize(pngDeclaring(8, 8)), QSize(8, 8));
    EXPECT_EQ(ImageCodec::decode(pngDeclaring(8, 8)).size(), QSize(8, 8));
}

namespace {

QByteArray littleEndian16(int value) { return QByteArray(1, char(value & 0xFF)) + char((value >> 8) & 0xFF); }

// A GIF of one frame of `frame` at `origin` on a logical screen of `screen`, with a global
// colour table of two colours (black, white) and every pixel white. The pixel data is a
// clear code, one white code per pixel of the first row at most, and the end code; a
// decoder fills what is left of the frame with the background.
QByteArray gif(QSize screen, QPoint origin, QSize frame)
{
    QByteArray bytes("GIF89a");
    bytes += littleEndian16(screen.width()) + littleEndian16(screen.height());
    bytes += char(0x80); // global colour table of 2 entries
    bytes += char(0);    // background colour index
    bytes += char(0);    // aspect ratio
    bytes += QByteArray("\0\0\0\xFF\xFF\xFF", 6);
    bytes += char(0x2C);
    bytes += littleEndian16(origin.x()) + littleEndian16(origin.y());
    bytes += littleEndian16(frame.width()) + littleEndian16(frame.height());
    bytes += char(0);    // no local colour table, not interlaced
    bytes += char(2);    // LZW minimum code size
    // Codes of 3 bits, packed from the low bits: clear (4), white (1), end (5).
    bytes += char(2);    // two data bytes
    bytes += char(4 | 1 << 3 | (5 & 3) << 6);
    bytes += char(5 >> 2);
    bytes += char(0);    // block end
    bytes += char(0x3B); // trailer
    return bytes;
}

} // namespace

// Qt's reader reports a GIF's first frame as its size, while its decoder allocates the
// logical screen (or, for a screen of 0, the frame's right and bottom edges): the size
// checked is the size allocated, so a few bytes cannot make a large image.
TEST(ImageCodec, GifSizeIsTheCanvasTheDecoderAllocates)
{
    struct Case {
        const char* what;
        QByteArray data;
        QSize allocated;
    };
    const Case cases[] = {
        {"frame fills the screen", gif(QSize(3, 2), QPoint(0, 0), QSize(3, 2)), QSize(3, 2)},
        // The reader calls a screen more than ten times the frame (and 2,000 pixels) 1 × 1.
        {"1 x 1 frame on a 2400 x 2100 screen", gif(QSize(2400, 2100), QPoint(0, 0), QSize(1, 1)), QSize(2400, 2100)},
        {"screen of 0, frame far right", gif(QSize(0, 0), QPoint(700, 3), QSize(2, 1)), QSize(702, 4)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_LT(c.data.size(), 64);
        EXPECT_EQ(ImageCodec::declaredSize(c.data), c.allocated);
        QImage image;
        ASSERT_NO_THROW(image = ImageCodec::decode(c.data));
        EXPECT_EQ(image.size(), c.allocated);
    }
    // Beyond the caps, refused before decoding: 35 bytes that would allocate 8.6 GB.
    const QByteArray huge = gif(QSize(65535, 32768), QPoint(0, 0), QSize(1, 1));
    EXPECT_EQ(huge.size(), 35);
    EXPECT_EQ(ImageCodec::declaredSize(huge), QSize(65535, 32768));
    expectUnreadable(huge, "GIF screen beyond the cap");
    expectUnreadable(gif(QSize(0, 0), QPoint(64000, 0), QSize(257, 1600)), "GIF frame beyond the cap");
    // A header cut before the first image descriptor is not an image.
    expectUnreadable(gif(QSize(3, 2), QPoint(0, 0), QSize(3, 2)).left(20), "truncated GIF");
}

namespace {

QByteArray heicGrid(QSize canvas, bool inIdat, bool wideFields) { return HeifFiles::grid(canvas, inIdat, wideFields); }

} // namespace

// A grid's canvas is checked against the pixel cap before libheif assembles it: a tiny
// file whose grid declares 16 × 16 but spans 25,961 × 30,720 pixels is refused at once,
// in every layout of the grid's data, while the same grid on its true canvas decodes.
TEST(ImageCodec, RefusesHeicGridsWhoseCanvasExceedsTheCap)
{
    for (const bool inIdat : {true, false}) {
        for (const bool wide : {false, true}) {
            SCOPED_TRACE(std::to_string(inIdat) + std::to_string(wide));
            const QByteArray small = heicGrid(QSize(16, 16), inIdat, wide);
            ASSERT_FALSE(small.isEmpty()) << "libheif could not encode HEVC here";
            const QImage decoded = ImageCodec::decode(small);
            EXPECT_EQ(decoded.size(), QSize(16, 16));
            EXPECT_TRUE(near(at(decoded, 2, 8), qRgb(255, 0, 0), 40));
            const QByteArray huge = heicGrid(QSize(25961, 30720), inIdat, wide);
            EXPECT_LT(huge.size(), 4000);
            // The declared size is the canvas decoding would allocate, not the 16 × 16 the
            // grid's image-size property claims.
            EXPECT_EQ(ImageCodec::declaredSize(huge), QSize(25961, 30720));
            EXPECT_EQ(ImageCodec::declaredSize(heicGrid(QSize(40, 24), inIdat, wide)), QSize(40, 24));
            expectUnreadable(huge, "grid canvas beyond the cap");
        }
    }
}

// Every item a HEIF picture is made from is held to the pixel cap before anything is decoded
// (a grid's tiles by their size property and by the size their own bitstream declares), and
// a picture decoded at another size than the one declared is refused: a few hundred bytes
// cannot make the decoder allocate gigabytes, in either direction of a mismatch.
TEST(ImageCodec, RefusesHeifItemsBeyondTheCapOrUnlikeTheirDeclaration)
{
    // x265 codes pictures of 64 x 64 at least: a smaller one is coded larger and cropped.
    const HeifFiles::HevcImage tile = HeifFiles::hevcImage(heic(twoHalves(16, 16)));
    const HeifFiles::HevcImage square = HeifFiles::hevcImage(heic(twoHalves(64, 64)));
    ASSERT_FALSE(tile.hvcC.isEmpty()) << "libheif could not encode HEVC here";
    ASSERT_FALSE(square.hvcC.isEmpty());
    const QByteArray avif = HeifFiles::encoded(twoHalves(24, 16), heif_compression_AV1);
    const QSize small(16, 16);

    // The untouched files decode at their declared size, AV1 and HEVC alike.
    QImage decoded;
    EXPECT_NO_THROW(decoded = ImageCodec::decode(HeifFiles::single(QSize(64, 64), square)));
    EXPECT_EQ(decoded.size(), QSize(64, 64));
    EXPECT_NO_THROW(decoded = ImageCodec::decode(HeifFiles::grid(small, true, false, small, small, tile)));
    EXPECT_EQ(decoded.size(), small);
    if (!avif.isEmpty()) {
        EXPECT_NO_THROW(decoded = ImageCodec::decode(avif));
        EXPECT_EQ(decoded.size(), QSize(24, 16));
        EXPECT_TRUE(near(at(decoded, 3, 8), qRgb(255, 0, 0), 40));
    }

    struct Case {
        const char* what;
        QByteArray data;
    };
    QList<Case> cases = {
        {"grid tile whose bitstream declares 40,000 x 40,000",
         HeifFiles::grid(small, true, false, small, small, {HeifFiles::withPictureSize(tile.hvcC, QSize(40000, 40000)), tile.data})},
        {"grid tile whose bitstream declares 65,000 x 2,000, grid data in the file",
         HeifFiles::grid(small, false, true, small, small, {HeifFiles::withPictureSize(tile.hvcC, QSize(65000, 2000)), tile.data})},
        {"grid tile declaring 30,000 x 30,000", HeifFiles::grid(small, true, false, small, QSize(30000, 30000), tile)},
        {"picture declared 64 x 64 whose bitstream declares 64 x 32,784",
         HeifFiles::single(QSize(64, 64), {HeifFiles::withPictureSize(square.hvcC, QSize(64, 32784)), square.data})},
        {"picture declaring 64 x 32,784, coded 64 x 64", HeifFiles::single(QSize(64, 32784), square)},
    };
    if (!avif.isEmpty())
        cases.append({"AVIF declaring 24 x 32,784, coded 24 x 16", HeifFiles::withDeclaredSize(avif, QSize(24, 32784))});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_FALSE(c.data.isEmpty());
        EXPECT_LT(c.data.size(), 4000);
        expectUnreadable(c.data, c.what);
    }
}

// The reduction of the formats decoded at full size (TIFF, BMP; PNG is reduced by Qt's
// reader) reads each pixel format straight (copies, byte orders, colour indices, 1-bit
// rows) or through Qt's conversion, in bands on all cores: every format gives the bytes of
// the plain reduction of Qt's whole-image conversion.
TEST(ImageCodec, ReductionEqualsThePlainBoxMeanInEveryPixelFormat)
{
    QImage art(333, 207, QImage::Format_ARGB32);
    for (int y = 0; y < art.height(); ++y)
        for (int x = 0; x < art.width(); ++x)
            art.setPixel(x, y, qRgba((x * 7 + y) % 256, (x * y) % 256, (3 * y) % 256, 40 + (x + 2 * y) % 216));
    QImage palette(art.size(), QImage::Format_Indexed8);
    palette.setColorTable({qRgb(10, 20, 30), qRgba(200, 100, 50, 128), qRgb(0, 255, 0), qRgba(0, 0, 0, 0)});
    for (int y = 0; y < art.height(); ++y)
        for (int x = 0; x < art.width(); ++x)
            palette.setPixel(x, y, uint((x / 5 + y / 3) % 4));
    QImage mono = art.convertToFormat(QImage::Format_Grayscale8).convertToFormat(QImage::Format_Mono, Qt::ThresholdDither);
    const struct {
        QImage image;
        const char* format;
    } cases[] = {
        {art.convertToFormat(QImage::Format_RGB32), "tiff"},
        {art.convertToFormat(QImage::Format_RGB32), "bmp"},
        {art, "tiff"}, // straight alpha: converted by Qt
        {art.convertToFormat(QImage::Format_Grayscale8), "tiff"},
        {art.convertToFormat(QImage::Format_Grayscale16), "tiff"},
        {palette, "tiff"},
        {mono, "tiff"},
        {mono.convertToFormat(QImage::Format_MonoLSB), "bmp"},
    };
    for (const auto& c : cases) {
        const QByteArray data = encoded(c.image, c.format);
        const QImage decoded = QImage::fromData(data);
        ASSERT_FALSE(decoded.isNull()) << c.format;
        for (const int side : {100, 150}) {
            const QImage reduced = ImageCodec::decode(data, side);
            const QImage plain = plainBoxReduction(decoded, reduced.size());
            ASSERT_EQ(reduced.size(), ImageCodec::limitedSize(art.size(), side));
            bool same = true;
            for (int y = 0; y < reduced.height() && same; ++y)
                same = std::memcmp(reduced.constScanLine(y), plain.constScanLine(y), size_t(reduced.width()) * 4) == 0;
            EXPECT_TRUE(same) << c.format << " decoded as format " << int(decoded.format()) << " side " << side;
        }
    }
}
