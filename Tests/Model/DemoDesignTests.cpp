/*
 * Checks the built-in demo design: seven satin letters inside a rounded frame, centred across the
 * origin, with y growing downwards. Glyph outlines are flattened into polylines, shifted to their
 * pen positions and flipped onto the baseline, while the frame consists of two nested rounded
 * rectangles. The helpers are tested on small shapes first; the letter layout is then recomputed
 * from the font and compared.
 */
#include <gtest/gtest.h>

#include <QSet>
#include <cmath>

#include "Model/DemoDesign.h"
#include "Platform/Text/FontEngine.h"
#include "Platform/Geometry/GeometryPath.h"

#include "Support/QtPrinters.h"

TEST(DemoDesign, RoundedRectangleLayout)
{
    // The 64 points are 16 per corner, starting at the top right. Half of 106 is 53, so with
    // radius 5 the first arc runs from (48, -16) to (53, -11), and point 16 begins the next corner
    // at (53, 11).
    const Contour r = DemoDesign::roundedRectangle(106, 32, 5);
    ASSERT_EQ(r.size(), 64);
    EXPECT_NEAR(r[0].x, 48, 1e-12);
    EXPECT_NEAR(r[0].y, -16, 1e-12);
    EXPECT_NEAR(r[15].x, 53, 1e-12);
    EXPECT_NEAR(r[15].y, -11, 1e-12);
    EXPECT_NEAR(r[16].x, 53, 1e-12);
    EXPECT_NEAR(r[16].y, 11, 1e-12);
    EXPECT_NEAR(r[63].x, -48, 1e-12); // back to the top edge
    EXPECT_NEAR(r[63].y, -16, 1e-12);
    const Contour sharp = DemoDesign::roundedRectangle(10, 4, 0);
    ASSERT_EQ(sharp.size(), 64);
    for (int j = 0; j < 16; ++j)
        EXPECT_EQ(sharp[j], sharp[0]);
}

TEST(DemoDesign, FlattenSamplesCurvesAndKeepsOnlyRealPolylines)
{
    GeometryPath triangle;
    triangle.moveTo({0, 0});
    triangle.lineTo({4, 0});
    triangle.lineTo({0, 3});
    triangle.closeSubpath();
    QList<Contour> out = DemoDesign::flatten(triangle);
    ASSERT_EQ(out.size(), 1);
    EXPECT_EQ(out[0], (Contour{{0, 0}, {4, 0}, {0, 3}}));

    // Two points enclose no area and are left out. The triangle above shows that three are enough
    // and that closing does not repeat the start point.
    GeometryPath line;
    line.moveTo({0, 0});
    line.lineTo({4, 0});
    EXPECT_TRUE(DemoDesign::flatten(line).isEmpty());

    GeometryPath cubic;
    cubic.moveTo({0, 0});
    cubic.cubicTo({0, 4}, {4, 4}, {4, 0});
    out = DemoDesign::flatten(cubic);
    ASSERT_EQ(out.size(), 1);
    // The start point plus 12 samples; index 6 is therefore t = 0.5, where the height is 0.75 · 4
    // = 3.
    EXPECT_EQ(out[0].size(), 13);
    EXPECT_EQ(out[0].last(), (Point2D{4, 0}));
    EXPECT_NEAR(out[0][6].y, 3.0, 1e-12); // the middle sample of the symmetric arch

    GeometryPath quad;
    quad.moveTo({0, 0});
    quad.quadTo({2, 4}, {4, 0});
    out = DemoDesign::flatten(quad);
    ASSERT_EQ(out.size(), 1);
    // The start point plus 10 samples; index 5 is t = 0.5, with height 0.5 · 4 = 2.
    EXPECT_EQ(out[0].size(), 11);
    EXPECT_NEAR(out[0][5].y, 2.0, 1e-12);

    GeometryPath two; // two subpaths without a close between them
    two.moveTo({0, 0});
    two.lineTo({1, 0});
    two.lineTo({1, 1});
    two.moveTo({5, 5});
    two.lineTo({6, 5});
    two.lineTo({6, 6});
    two.lineTo({5, 6});
    out = DemoDesign::flatten(two);
    ASSERT_EQ(out.size(), 2);
    EXPECT_EQ(out[0].size(), 3);
    EXPECT_EQ(out[1].size(), 4);
}

TEST(DemoDesign, ShapesSpellTheBadge)
{
    const QList<EmbroideryShape> shapes = DemoDesign::shapes();
    ASSERT_EQ(shapes.size(), 8);
    const QString word = QStringLiteral("BREVANT");
    QSet<QUuid> ids;
    for (qsizetype i = 0; i < shapes.size(); ++i) {
        const EmbroideryShape& s = shapes[i];
        ids.insert(s.id);
        EXPECT_EQ(s.name, i < 7 ? QString(word[i]) : QStringLiteral("Silver frame"));
        EXPECT_EQ(s.stitchType, StitchType::satin);
        EXPECT_EQ(s.colorHex, QStringLiteral("#A8A8A8"));
        EXPECT_EQ(s.spacing, 0.4);
        EXPECT_EQ(s.angle, i < 7 ? 0.0 : 90.0);
        EXPECT_TRUE(s.underlay && s.visible && !s.locked);
        EXPECT_FALSE(s.bezierContours || s.stitchSettings || s.satinColumn || s.lettering);
        EXPECT_FALSE(s.polygonContours.isEmpty());
        EXPECT_NO_THROW(s.validatedTransformedContours());
    }
    EXPECT_EQ(ids.size(), 8);
    // The inner outline is 0.9 mm smaller on every side and its radius shrinks by the same 0.9,
    // from 5 to 4.1, which keeps the band equally wide round the corners.
    EXPECT_EQ(shapes[7].polygonContours,
              (QList<Contour>{DemoDesign::roundedRectangle(106, 32, 5), DemoDesign::roundedRectangle(104.2, 30.2, 4.1)}));
    // A second call has to create fresh ids, so shapes from two calls can be told apart.
    for (const EmbroideryShape& s : DemoDesign::shapes())
        EXPECT_FALSE(ids.contains(s.id));
}

TEST(DemoDesign, LettersStandOnTheBaselineCentredOnZero)
{
    // The layout is checked against the font itself: the pen starts where the letters,
    // 4 mm apart beyond their advances, are centred, and the first and last letters'
    // outlines sit at their pen positions.
    const std::optional<Font> font = FontEngine::fontNamed(QStringLiteral("HelveticaNeue-Bold"), 16);
    ASSERT_TRUE(font);
    const QList<std::uint32_t> glyphs = font->glyphsForCharacters(QStringLiteral("BREVANT"));
    double total = 0;
    for (std::uint32_t g : glyphs)
        total += font->advance(g);
    const double firstPen = -(6 * 4 + total) / 2;
    const double lastPen = firstPen + total - font->advance(glyphs.last()) + 6 * 4;
    // The right end of the last letter is firstPen + total + 24, which equals -firstPen; the 24
    // comes from six gaps of 4 mm.
    EXPECT_NEAR(firstPen + (lastPen + font->advance(glyphs.last())), 0.0, 1e-9);

    const QList<EmbroideryShape> shapes = DemoDesign::shapes();
    auto outlineBox = [&](qsizetype i, double pen) {
        QList<Contour> expected = DemoDesign::flatten(*font->glyphPath(glyphs[i]));
        // Glyph outlines grow upwards and the design downwards, so 6 - y both flips the letter and
        // puts its baseline at y = 6. The comparison is exact, so even a small rounding difference
        // from shapes() would fail.
        for (Contour& c : expected)
            for (Point2D& p : c)
                p = {p.x + pen, 6 - p.y};
        EXPECT_EQ(shapes[i].polygonContours, expected);
    };
    outlineBox(0, firstPen);
    outlineBox(6, lastPen);
    // Baseline at y = 6: "B" and "T" stand on it and reach up by the cap height.
    const Bounds2D b = shapes[0].bounds();
    EXPECT_NEAR(b.maxY, 6.0, 1e-9);
    EXPECT_NEAR(b.minY, 6.0 - font->capHeight(), 0.05);
    EXPECT_LT(shapes[0].bounds().maxX, shapes[1].bounds().minX);
}
