/*
 * Checks that an icon looked up by symbol name puts pixels on a canvas, and that alias names give
 * the same picture as the drawing they share. Both tests go through render, which paints one icon
 * in black on a transparent image, and hasInk, which looks for a pixel that is not fully
 * transparent.
 */
#include "Platform/UI/IconRegistry.h"

#include <QImage>
#include <QPainter>
#include <gtest/gtest.h>

namespace {

QImage render(const QString& symbol)
{
    QImage image(48, 48, QImage::Format_ARGB32_Premultiplied);
    // A new QImage has uninitialised pixels; without the fill, hasInk could count leftover bytes
    // as ink.
    image.fill(Qt::transparent);
    QPainter p(&image);
    IconRegistry::icon(symbol, Qt::black).paint(&p, image.rect());
    return image;
}

bool hasInk(const QImage& image)
{
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (qAlpha(image.pixel(x, y)) != 0)
                return true;
    return false;
}

} // namespace

// Every drawing, the aliases among them, paints something: an alias whose drawing was lost
// while the table was built would throw on its first use.
TEST(IconRegistry, EverySymbolDraws)
{
    const QStringList names = IconRegistry::drawnSymbols();
    ASSERT_GT(names.size(), 50);
    for (const QString& name : names) {
        SCOPED_TRACE(name.toStdString());
        EXPECT_TRUE(IconRegistry::hasDrawing(name));
        QImage image;
        EXPECT_NO_THROW(image = render(name));
        EXPECT_TRUE(hasInk(image));
    }
}

TEST(IconRegistry, AliasDrawsLikeItsOriginal)
{
    const QImage original = render(QStringLiteral("square.on.square"));
    // Blank images would also compare equal, so ink is required before the comparisons.
    ASSERT_TRUE(hasInk(original));
    EXPECT_EQ(render(QStringLiteral("rectangle.on.rectangle")), original);
    EXPECT_EQ(render(QStringLiteral("doc.on.doc")), original);
    EXPECT_NE(render(QStringLiteral("plus")), original);
}
