#include <gtest/gtest.h>

#include <QColorSpace>
#include <QImage>
#include <QImageReader>
#include <QRandomGenerator>

#include <cstring>

#include "Platform/Images/ImageCodec.h"
#include "Support/BoxReduction.h"
#include "Support/EncodedImage.h"
#include "Support/SamePixels.h"
#include "Platform/Images/SmoothReduction.h"

namespace smoothreductiontests {

// A 1-bit, palette or grey image of the given size with runs, edges and noise, and a colour
// table of 2 to 256 entries (some translucent where `translucent`).
QImage narrowImage(QImage::Format format, int width, int height, bool translucent, QRandomGenerator& random)
{
    QImage image(width, height, format);
    if (format != QImage::Format_Grayscale8) {
        const int entries = format == QImage::Format_Indexed8 ? 1 + int(random.bounded(256)) : 2;
        QList<QRgb> table;
        for (int i = 0; i < entries; ++i)
            table.append(qRgba(int(random.bounded(256)), int(random.bounded(256)), int(random.bounded(256)),
                               translucent && i % 3 == 1 ? int(random.bounded(256)) : 255));
        image.setColorTable(table);
    }
    for (int y = 0; y < height; ++y) {
        uchar* line = image.scanLine(y);
        for (qsizetype i = 0; i < image.bytesPerLine(); ++i)
            line[i] = (y / 7 + i / 5) % 3 ? uchar(random.bounded(256)) : uchar(0);
    }
    return image;
}

// The 32-bit form Qt's smooth scaling works in: premultiplied where the image has transparency,
// so that its averages weigh colour by alpha.
QImage::Format wideFormat(const QImage& image)
{
    return image.hasAlphaChannel() ? QImage::Format_ARGB32_Premultiplied : QImage::Format_RGB32;
}

// What the reduction is measured against: Qt's smooth scaling of the image in that 32-bit form
// (premultiplied averaging), kept grey for a grey image. Qt's scaling of a palette or 1-bit
// image itself ends by converting the averages back to a palette (a dithered colour cube) or
// to black and white, which is not a reduction to trace from.
QImage qtSmoothScaling(const QImage& source, QSize target)
{
    if (source.format() == QImage::Format_Grayscale8)
        return source.scaled(target, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    return source.convertToFormat(wideFormat(source)).scaled(target, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
}

} // namespace smoothreductiontests

using namespace smoothreductiontests;

// Property: wherever the reduction makes an image it is Qt's smooth scaling of the same image
// in its 32-bit form, format and every pixel; elsewhere it declines.
TEST(SmoothReduction, GivesQtsSmoothScalingPixelForPixel)
{
    QRandomGenerator random(46);
    const QImage::Format formats[] = {QImage::Format_Mono, QImage::Format_MonoLSB, QImage::Format_Indexed8,
                                      QImage::Format_Grayscale8};
    int made = 0;
    for (int i = 0; i < 160; ++i) {
        const QImage::Format format = formats[i % 4];
        const bool large = i % 9 == 0;
        const int width = large ? 1000 + int(random.bounded(600)) : 2 + int(random.bounded(900));
        const int height = large ? 1000 + int(random.bounded(600)) : 2 + int(random.bounded(900));
        const QImage source = narrowImage(format, width, height, i % 6 == 2, random);
        const QSize target = i % 5 == 0
            ? QSize(1 + int(random.bounded(width)), 1 + int(random.bounded(height)))
            : QSize(std::max(1, int(width * (random.bounded(1000) + 1) / 1001.0)),
                    std::max(1, int(height * (random.bounded(1000) + 1) / 1001.0)));
        const std::optional<QImage> reduced = SmoothReduction::reduced(source, target);
        if (!reduced)
            continue;
        ++made;
        const QImage expected = qtSmoothScaling(source, target);
        ASSERT_EQ(reduced->format(), expected.format()) << i;
        EXPECT_TRUE(samePixels(*reduced, expected)) << "case " << i << ": " << width << " x " << height << " to "
                                          << target.width() << " x " << target.height();
    }
    EXPECT_GT(made, 60);
    // Qt paints a small image reduced by less than half (bilinear filtering): not this route.
    QRandomGenerator again(1);
    EXPECT_FALSE(SmoothReduction::reduced(narrowImage(QImage::Format_Mono, 900, 800, false, again), QSize(850, 755)));
    EXPECT_FALSE(SmoothReduction::reduced(narrowImage(QImage::Format_RGB32, 900, 800, false, again), QSize(400, 355)));
}

// The decoder reduces 1-bit, palette and grey PNGs to exactly the pixels of Qt's smooth scaling
// of the file's image in its 32-bit form, colour space included; where Qt would paint instead
// (a small image reduced by less than half), to the plain box mean, as every other image.
TEST(SmoothReduction, DecodedPngsMatchQtsPremultipliedSmoothScaling)
{
    QRandomGenerator random(7);
    struct Case {
        const char* name;
        QImage image;
    };
    QImage displayP3 = narrowImage(QImage::Format_Indexed8, 1700, 900, false, random);
    displayP3.setColorSpace(QColorSpace(QColorSpace::DisplayP3));
    const Case cases[] = {
        {"1-bit", narrowImage(QImage::Format_Mono, 2400, 1300, false, random)},
        {"1-bit, one colour clear", narrowImage(QImage::Format_Mono, 1300, 2100, true, random)},
        {"palette", narrowImage(QImage::Format_Indexed8, 2001, 1499, false, random)},
        {"palette, translucent entries", narrowImage(QImage::Format_Indexed8, 1801, 1203, true, random)},
        {"grey", narrowImage(QImage::Format_Grayscale8, 1999, 1001, false, random)},
        {"small palette reduced a little (box mean)", narrowImage(QImage::Format_Indexed8, 900, 700, false, random)},
        {"palette in Display P3", displayP3},
    };
    for (const Case& c : cases) {
        const QByteArray data = encodedImage(c.image, "png");
        const QImage full = QImage::fromData(data);
        ASSERT_FALSE(full.isNull()) << c.name;
        const QSize target = ImageCodec::limitedSize(c.image.size(), 850);
        const bool painted = !(target.height() * 2 < full.height() || target.width() * 2 < full.width()
                               || qint64(full.width()) * full.height() >= (1 << 20));
        QImage expected = painted ? plainBoxReduction(full, target) : qtSmoothScaling(full, target);
        expected.setColorSpace(full.colorSpace());
        if (expected.colorSpace().isValid() && expected.colorSpace() != QColorSpace(QColorSpace::SRgb))
            expected.convertToColorSpace(QColorSpace(QColorSpace::SRgb));
        expected.convertTo(QImage::Format_RGBA8888_Premultiplied);
        const QImage decoded = ImageCodec::decode(data, 850);
        ASSERT_EQ(decoded.size(), expected.size()) << c.name;
        EXPECT_TRUE(samePixels(decoded, expected)) << c.name;
    }
}
