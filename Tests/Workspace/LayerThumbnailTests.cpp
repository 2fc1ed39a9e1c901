/*
 * Draws small shapes with MiniShapePreview::render and reads single pixels, so fill, hole, margin
 * and scale are checked without a stored reference picture. Alpha tells drawn from undrawn: thread
 * colour is nearly opaque, the background nearly clear. The last test turns to LayerThumbnailCache
 * and compares image identity instead of pixels.
 */
#include <gtest/gtest.h>

#include <QImage>
#include <QPalette>

#include "Model/DemoDesign.h"
#include "Workspace/MiniShapePreview.h"

namespace {

// The thumbnail on a white palette, 60 × 56 points.
QImage thumbnail(const EmbroideryShape& shape)
{
    QPalette palette;
    palette.setColor(QPalette::WindowText, Qt::black);
    return MiniShapePreview::render(shape, QSize(60, 56), palette);
}

// Compares channel by channel, so red, green and blue may each be off by 12 at once. Alpha is left
// out and needs its own check.
bool near(QColor a, QColor b, int tolerance = 12)
{
    return std::abs(a.red() - b.red()) <= tolerance && std::abs(a.green() - b.green()) <= tolerance
           && std::abs(a.blue() - b.blue()) <= tolerance;
}

EmbroideryShape shapeOf(QList<Contour> contours, const QString& color)
{
    EmbroideryShape s;
    s.name = QStringLiteral("S");
    s.polygonContours = std::move(contours);
    s.colorHex = color;
    return s;
}

TEST(LayerThumbnailTest, PixelProbes)
{
    const Contour outer = DemoDesign::roundedRectangle(40, 40, 0);
    const Contour inner = DemoDesign::roundedRectangle(20, 20, 0);
    struct Case {
        const char* name;
        EmbroideryShape shape;
        QPoint probe;
        bool filled;       // opaque thread colour at the probe
        QColor color;      // the expected thread colour when filled
    };
    // The 40-unit outline is scaled by the height: (56 - 4) / 40 = 1.3, so it covers x 4 to 56.
    // The ring's hole covers x 17 to 43, which puts probe 6 in the body and probe 30 in the hole.
    const Case cases[] = {
        {"a ring's body is filled", shapeOf({outer, inner}, "#FF0000"), QPoint(6, 28), true, Qt::red},
        {"a ring's hole stays open", shapeOf({outer, inner}, "#FF0000"), QPoint(30, 28), false, {}},
        {"a colour without # still draws", shapeOf({outer}, "00FF00"), QPoint(30, 28), true, Qt::green},
        {"an empty colour draws grey", shapeOf({outer}, ""), QPoint(30, 28), true, QColor(0xA8, 0xA8, 0xA8)},
        {"an invalid outline shows only the background", shapeOf({{{0, 0}, {1, 1}}}, "#FF0000"), QPoint(30, 28), false, {}},
        {"the margin stays empty", shapeOf({outer}, "#FF0000"), QPoint(0, 28), false, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QImage image = thumbnail(c.shape);
        const QColor pixel = image.pixelColor(c.probe);
        if (c.filled) {
            EXPECT_GT(pixel.alpha(), 240);
            EXPECT_TRUE(near(pixel, c.color)) << pixel.name().toStdString();
        } else {
            EXPECT_LT(pixel.alpha(), 20); // only the 4 % background
        }
    }
}

TEST(LayerThumbnailTest, AZeroHeightLineFillsTheWidthWithoutDividingByZero)
{
    EmbroideryShape line = shapeOf({{{-10, 0}, {10, 0}, {0, 0}}}, "#0000FF"); // degenerate: all on y = 0
    const QImage image = thumbnail(line);
    // Its stroke spans the width minus the 2-point margins, along the middle row.
    int first = -1, last = -1;
    // The middle, y = 28, is the border between pixel rows 27 and 28, so either may carry the
    // stroke. If neither does, first stays -1 and the checks below fail.
    for (int x = 0; x < image.width(); ++x)
        if (image.pixelColor(x, 28).alpha() > 30 || image.pixelColor(x, 27).alpha() > 30) {
            if (first < 0)
                first = x;
            last = x;
        }
    // Its height counts as 0.1 mm, so the width decides the scale: 2-point margins each side.
    EXPECT_GE(first, 1);
    EXPECT_LE(first, 3);
    EXPECT_GE(last, image.width() - 4);
    EXPECT_LE(last, image.width() - 2);
}

TEST(LayerThumbnailTest, SmallAndLargeObjectsBothFillTheThumbnail)
{
    // The scale is 52 for size 1 and about 0.17 for size 300, yet both squares cover rows 2 to 54.
    for (double size : {1.0, 300.0}) {
        SCOPED_TRACE(size);
        const QImage image = thumbnail(shapeOf({DemoDesign::roundedRectangle(size, size, 0)}, "#FF0000"));
        // Square object in a 60 × 56 view: the tighter axis (height) leaves 2 points each side.
        EXPECT_GT(image.pixelColor(30, 3).alpha(), 200);
        EXPECT_GT(image.pixelColor(30, 52).alpha(), 200);
        EXPECT_LT(image.pixelColor(30, 0).alpha(), 20);
    }
}

TEST(LayerThumbnailTest, CacheKeepsAnImageUntilTheContentChanges)
{
    // Copies of a QImage share their cacheKey until one is changed, so equal keys mean the stored
    // image came back, not a second rendering with the same pixels.
    LayerThumbnailCache cache;
    EmbroideryShape s = shapeOf({DemoDesign::roundedRectangle(10, 10, 0)}, "#FF0000");
    const QPalette palette;
    const QImage first = cache.thumbnail(s, QSize(30, 28), palette, 1.0);
    EXPECT_EQ(cache.thumbnail(s, QSize(30, 28), palette, 1.0).cacheKey(), first.cacheKey());
    s.colorHex = QStringLiteral("#00FF00");
    EXPECT_NE(cache.thumbnail(s, QSize(30, 28), palette, 1.0).cacheKey(), first.cacheKey());
    cache.retainOnly({});
    EXPECT_EQ(cache.size(), 0);
}

} // namespace
