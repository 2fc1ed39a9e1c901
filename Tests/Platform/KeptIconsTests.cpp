#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>

#include "Platform/UI/IconRegistry.h"
#include "Platform/UI/KeptIcons.h"

namespace kept_icons_tests {

QImage rendered(const QIcon& icon)
{
    QImage image(48, 24, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter p(&image);
    icon.paint(&p, image.rect());
    return image;
}

} // namespace kept_icons_tests

using namespace kept_icons_tests;

// An icon is drawn once for its key and handed out again after: the same QIcon, so the pictures
// Qt keeps of it under its cacheKey are found again. The kept icons are bounded: one not asked
// for while a few hundred others were is drawn anew.
TEST(KeptIcons, DrawsAnIconOnceForItsKeyAndKeepsOnlyTheRecentOnes)
{
    int drawn = 0;
    const auto make = [&drawn] {
        ++drawn;
        QPixmap pixmap(8, 8);
        pixmap.fill(Qt::red);
        return QIcon(pixmap);
    };
    const QIcon first = KeptIcons::icon(QStringLiteral("test:first"), make);
    EXPECT_EQ(KeptIcons::icon(QStringLiteral("test:first"), make).cacheKey(), first.cacheKey());
    EXPECT_EQ(drawn, 1);
    EXPECT_NE(KeptIcons::icon(QStringLiteral("test:second"), make).cacheKey(), first.cacheKey());
    EXPECT_EQ(drawn, 2);

    for (int k = 0; k < 1000; ++k)
        (void)KeptIcons::icon(QStringLiteral("test:other %1").arg(k), make);
    EXPECT_EQ(drawn, 1002);
    (void)KeptIcons::icon(QStringLiteral("test:first"), make);
    EXPECT_EQ(drawn, 1003);
}

// A tinted symbol and a colour button's swatch are the same icon for the same colour, another
// icon for another colour, and look as they did when each was drawn anew.
TEST(KeptIcons, TheSameDrawingInTheSameColourIsTheSameIcon)
{
    const QColor accent(0x0A, 0x84, 0xFF);
    const QColor orange(0xFF, 0x9F, 0x0A);
    const QString plus = QStringLiteral("plus");
    const QIcon tinted = IconRegistry::icon(plus, accent);
    EXPECT_EQ(IconRegistry::icon(plus, QColor(accent)).cacheKey(), tinted.cacheKey());
    EXPECT_NE(IconRegistry::icon(plus, orange).cacheKey(), tinted.cacheKey());
    EXPECT_NE(IconRegistry::icon(QStringLiteral("minus"), accent).cacheKey(), tinted.cacheKey());
    // Colours a hair apart (16-bit channels) are not confused.
    QColor near = accent;
    near.setRgba64(QRgba64::fromRgba64(accent.rgba64().red() + 1, accent.rgba64().green(), accent.rgba64().blue(), 65535));
    EXPECT_NE(IconRegistry::icon(plus, near).cacheKey(), tinted.cacheKey());

    const QIcon swatch = KeptIcons::colourSwatch(accent);
    EXPECT_EQ(KeptIcons::colourSwatch(accent).cacheKey(), swatch.cacheKey());
    EXPECT_NE(KeptIcons::colourSwatch(orange).cacheKey(), swatch.cacheKey());
    const QImage image = rendered(swatch);
    EXPECT_EQ(image.pixelColor(24, 12), accent);
    EXPECT_EQ(image.pixelColor(0, 0).alpha(), 0);
    EXPECT_EQ(rendered(KeptIcons::colourSwatch(orange)).pixelColor(24, 12), orange);
}
