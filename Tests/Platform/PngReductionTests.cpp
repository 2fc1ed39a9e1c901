#include <gtest/gtest.h>

#include <QBuffer>
#include <QColorSpace>
#include <QImage>
#include <QImageReader>
#include <QImageWriter>
#include <QRandomGenerator>
#include <QtEndian>

#include <cstring>

#include "Platform/Images/ImageCodec.h"
#include "Platform/Threads/ParallelWork.h"
#include "Platform/Threads/RefuseThreads.h"
#include "Support/BoxReduction.h"
#include "Support/PngFiles.h"
#include "Support/SamePixels.h"

namespace pngreductiontests {

using PngFiles::chunk;

QByteArray bigEndian32(quint32 value)
{
    QByteArray bytes(4, '\0');
    qToBigEndian(value, bytes.data());
    return bytes;
}

// An 8-bit PNG of the given colour type (2 RGB, 4 grey and alpha, 6 RGBA) with bands, edges
// and noise, every row stored unfiltered, and `extra` chunks before the image data.
QByteArray pngFile(int width, int height, int colourType, const QByteArray& extra, QRandomGenerator& random)
{
    const int channels = colourType == 2 ? 3 : colourType == 4 ? 2 : 4;
    QByteArray raw;
    raw.reserve(qsizetype(height) * (1 + width * channels));
    for (int y = 0; y < height; ++y) {
        raw.append('\0');
        for (int x = 0; x < width; ++x)
            for (int c = 0; c < channels; ++c)
                raw.append(char((x / 9 + y / 5 + c) % 4 ? (x * 7 + y * 3 + c * 50) & 0xff : int(random.bounded(256))));
    }
    QByteArray header = bigEndian32(quint32(width)) + bigEndian32(quint32(height));
    header.append(char(8)).append(char(colourType)).append('\0').append('\0').append('\0');
    return QByteArray("\x89PNG\r\n\x1a\n", 8) + chunk("IHDR", header) + extra
        + chunk("IDAT", qCompress(raw, 6).mid(4)) + chunk("IEND", {});
}

// What Qt's reader gives for the file read at the decoder's size for `side`, as it reads it.
QImage qtRead(const QByteArray& data, int side)
{
    QBuffer buffer;
    buffer.setData(data);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    reader.setScaledSize(ImageCodec::limitedSize(reader.size(), side));
    return reader.read();
}

// What Qt's reader gives for the PNG reduced to the decoder's size, brought to the decoder's
// pixel format and colour space.
QImage qtReduced(const QByteArray& data, int side)
{
    QImage image = qtRead(data, side);
    if (image.isNull())
        return image;
    if (image.colorSpace().isValid() && image.colorSpace() != QColorSpace(QColorSpace::SRgb))
        image.convertToColorSpace(QColorSpace(QColorSpace::SRgb));
    image.convertTo(QImage::Format_RGBA8888_Premultiplied);
    return image;
}

// What Qt's reader gives for the PNG reduced with colour weighted by alpha: Qt's reduced
// reading (its arithmetic, exactly) of a file that stores the premultiplied pixels of the
// PNG's image, read back as premultiplied. For an opaque file this is Qt's reduced reading.
QImage qtReducedPremultiplied(const QByteArray& data, int side)
{
    QImage full = QImage::fromData(data);
    if (full.isNull() || !full.hasAlphaChannel())
        return qtReduced(data, side);
    full.convertTo(QImage::Format_ARGB32_Premultiplied);
    full.reinterpretAsFormat(QImage::Format_ARGB32); // the premultiplied bytes, stored as they are
    full.setColorSpace(QColorSpace());
    QByteArray stored;
    QBuffer out(&stored);
    out.open(QIODevice::WriteOnly);
    if (!QImageWriter(&out, "png").write(full))
        return {};
    QImage image = qtRead(stored, side);
    if (image.isNull() || image.format() != QImage::Format_ARGB32)
        return {};
    image.reinterpretAsFormat(QImage::Format_ARGB32_Premultiplied);
    image.convertTo(QImage::Format_RGBA8888_Premultiplied);
    return image;
}

// A PNG the reduced reading leaves to a full read (chromaticities given with a gamma, which Qt
// reads its own way) is reduced by the plain box mean, as the formats read at full size are.
QImage boxReduced(const QByteArray& data, int side)
{
    const QImage full = QImage::fromData(data);
    QImage image = plainBoxReduction(full, ImageCodec::limitedSize(full.size(), side));
    image.setColorSpace(full.colorSpace());
    if (image.colorSpace().isValid() && image.colorSpace() != QColorSpace(QColorSpace::SRgb))
        image.convertToColorSpace(QColorSpace(QColorSpace::SRgb));
    image.convertTo(QImage::Format_RGBA8888_Premultiplied);
    return image;
}

} // namespace pngreductiontests

using namespace pngreductiontests;

// RGB, RGBA and grey-with-alpha PNGs reduced by the decoder are exactly what Qt's reader gives
// when asked for the smaller size, whatever the file's colour chunks, except that colour is
// averaged weighted by alpha: Qt's reader averages straight colour, so the colour stored in
// transparent pixels would bleed into the artwork's edges. A file with transparency is
// compared with Qt's reduced reading of its premultiplied pixels. A file Qt cannot read is
// refused.
TEST(PngReduction, DecodedPngsMatchQtsReducedReading)
{
    QRandomGenerator random(46);
    QByteArray gamma = chunk("gAMA", bigEndian32(45455));
    QByteArray chromaticities;
    for (const quint32 v : {31270u, 32900u, 64000u, 33000u, 30000u, 60000u, 15000u, 6000u})
        chromaticities += bigEndian32(v);
    QImage p3(1500, 1100, QImage::Format_RGB32);
    p3.fill(qRgb(200, 40, 90));
    for (int y = 0; y < p3.height(); y += 3)
        for (int x = (y / 3) % 7; x < p3.width(); x += 7)
            p3.setPixel(x, y, qRgb(x & 255, y & 255, 30));
    p3.setColorSpace(QColorSpace(QColorSpace::DisplayP3));
    QByteArray p3Png;
    {
        QBuffer out(&p3Png);
        out.open(QIODevice::WriteOnly);
        ASSERT_TRUE(QImageWriter(&out, "png").write(p3));
    }
    struct Case {
        const char* name;
        QByteArray data;
        bool readWhole = false;
    };
    const QByteArray sixByThree = QByteArray::fromHex("0010002000300000"); // 16-bit colour key
    const Case cases[] = {
        {"RGB", pngFile(1903, 1207, 2, {}, random)},
        {"RGBA", pngFile(1207, 1903, 6, {}, random)},
        {"grey and alpha", pngFile(1500, 999, 4, {}, random)},
        {"RGB with a transparent colour", pngFile(1300, 1300, 2, chunk("tRNS", sixByThree.left(6)), random)},
        {"RGB with a gamma", pngFile(1600, 900, 2, gamma, random)},
        {"RGB in sRGB", pngFile(1001, 1777, 2, chunk("sRGB", QByteArray(1, '\0')), random)},
        {"RGB with gamma and chromaticities", pngFile(1111, 1000, 2, gamma + chunk("cHRM", chromaticities), random), true},
        {"RGB in Display P3", p3Png},
        {"a long strip", pngFile(2600, 37, 6, {}, random)},
        {"reduced by one pixel", pngFile(851, 300, 2, {}, random)},
    };
    for (const Case& c : cases) {
        const QImage expected = c.readWhole ? boxReduced(c.data, 850) : qtReducedPremultiplied(c.data, 850);
        ASSERT_FALSE(expected.isNull()) << c.name;
        const QImage decoded = ImageCodec::decode(c.data, 850);
        EXPECT_TRUE(samePixels(decoded, expected)) << c.name;
    }
    // Random sizes and reductions.
    for (int i = 0; i < 12; ++i) {
        const int width = 60 + int(random.bounded(1400)), height = 60 + int(random.bounded(1400));
        const QByteArray data = pngFile(width, height, i % 3 == 0 ? 6 : 2, {}, random);
        const int side = 20 + int(random.bounded(std::max(width, height) - 20));
        EXPECT_TRUE(samePixels(ImageCodec::decode(data, side), qtReducedPremultiplied(data, side)))
            << width << " x " << height << " to " << side;
    }
    // Cut short inside the image data: Qt reads nothing, and the decoder refuses it.
    const QByteArray whole = pngFile(1800, 1200, 2, {}, random);
    const QByteArray cut = whole.left(whole.size() * 2 / 3);
    EXPECT_TRUE(qtReduced(cut, 850).isNull());
    EXPECT_THROW(ImageCodec::decode(cut, 850), ImageCodec::ImageCodecError);
}

// The rows are averaged by helper threads while the file is decoded; when the system refuses
// those threads, the decoding thread averages them itself, to the same pixels.
TEST(PngReduction, RefusedHelperThreadsGiveTheSamePixels)
{
    QRandomGenerator random(55);
    const QByteArray files[] = {pngFile(1903, 1207, 2, {}, random), pngFile(1207, 1903, 6, {}, random),
                                pngFile(2600, 37, 4, {}, random)};
    for (const QByteArray& data : files) {
        const QImage everyCore = ImageCodec::decode(data, 850);
        ASSERT_FALSE(everyCore.isNull());
        for (const int granted : {0, 1}) {
            const ParallelWork::RefuseThreads refusal(granted);
            EXPECT_TRUE(samePixels(ImageCodec::decode(data, 850), everyCore)) << granted;
            if (ParallelWork::threadCount() > 2) {
                EXPECT_GT(refusal.refused(), 0);
            }
        }
    }
    // A file cut short is still refused, with no helper to stop.
    const QByteArray whole = pngFile(1800, 1200, 2, {}, random);
    const ParallelWork::RefuseThreads refusal;
    EXPECT_THROW(ImageCodec::decode(whole.left(whole.size() * 2 / 3), 850), ImageCodec::ImageCodecError);
}

// Every PNG kind reduced from an interlaced file gives the bytes of the same pixels reduced from
// a plain one, whichever way it is reduced (while read, from a palette, after a full read).
TEST(PngReduction, InterlacingNeverChangesTheReduction)
{
    QRandomGenerator random(3);
    QList<QRgb> palette;
    for (int i = 0; i < 40; ++i)
        palette.append(qRgba(int(random.bounded(256)), int(random.bounded(256)), int(random.bounded(256)),
                             i % 4 == 0 ? 0 : (i % 4 == 1 ? int(random.bounded(256)) : 255)));
    struct Kind {
        const char* name;
        int colourType;
        int depth;
        int channels;
    };
    const Kind kinds[] = {
        {"RGB", 2, 8, 3}, {"RGBA", 6, 8, 4}, {"grey and alpha", 4, 8, 2}, {"16-bit RGBA", 6, 16, 4},
        {"palette with transparent entries", 3, 8, 1}, {"grey", 0, 8, 1},
    };
    for (const Kind& kind : kinds) {
        SCOPED_TRACE(kind.name);
        const int width = 1203, height = 917;
        const int top = kind.depth == 16 ? 65535 : 255;
        const auto samples = [&](int x, int y, QList<int>& out) {
            for (int c = 0; c < kind.channels; ++c) {
                const int v = (x / 13 + y / 7 + c) % 5 ? (x * 7 + y * 3 + c * 50) % 256 : (x * y + c) % 256;
                out << (kind.colourType == 3 ? v % int(palette.size()) : v * top / 255);
            }
        };
        const QByteArray plain = PngFiles::write(width, height, kind.colourType, kind.depth, false, samples, palette);
        const QByteArray interlaced = PngFiles::write(width, height, kind.colourType, kind.depth, true, samples, palette);
        ASSERT_EQ(QImage::fromData(interlaced), QImage::fromData(plain));
        for (const int side : {850, 301}) {
            const QImage reduced = ImageCodec::decode(plain, side);
            EXPECT_EQ(reduced.size(), ImageCodec::limitedSize(QSize(width, height), side));
            EXPECT_TRUE(samePixels(ImageCodec::decode(interlaced, side), reduced)) << side;
        }
    }
}
