#include <gtest/gtest.h>

#include <QColor>
#include <QColorSpace>
#include <QCryptographicHash>
#include <QHash>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QRandomGenerator>
#include <QSet>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <exception>
#include <functional>
#include <limits>
#include <numbers>
#include <optional>
#include <set>
#include <string>
#include <thread>

#include "Generators/ImageDigitizer.h"
#include "Model/InsideTest.h"
#include "Platform/Core/Cancellation.h"
#include "Platform/Images/ImageCodec.h"
#include "Support/LogoArtwork.h"
#include "Support/EncodedImage.h"
#include "Support/PngFiles.h"

using namespace ImageDigitizer;
using Kind = DigitizerError::Kind;

namespace {

QImage canvas(int width, int height, QColor fill)
{
    QImage image(width, height, QImage::Format_ARGB32);
    image.fill(fill);
    return image;
}

void fillRect(QImage& image, QRect rect, QColor color)
{
    QPainter painter(&image);
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    painter.fillRect(rect, color);
}

QByteArray png(const QImage& image) { return ImageCodec::encodePng(image); }

DigitizationOptions options(double widthMM = 100.0, std::int64_t colorCount = 1, bool ignoreBackground = true)
{
    DigitizationOptions o;
    o.widthMM = widthMM;
    o.colorCount = colorCount;
    o.ignoreBackground = ignoreBackground;
    return o;
}

DigitizationDetail detail(double simplification, double minimumArea, std::int64_t smoothing, std::int64_t resolution)
{
    return DigitizationDetail{simplification, minimumArea, smoothing, resolution};
}

template <typename F>
Kind errorKind(F&& f)
{
    try {
        f();
    } catch (const DigitizerError& e) {
        return e.kind();
    }
    ADD_FAILURE() << "no DigitizerError thrown";
    return Kind::unreadableImage;
}

// A black square on white, the simplest traceable artwork.
QByteArray squareArtwork()
{
    QImage image = canvas(60, 40, Qt::white);
    fillRect(image, QRect(10, 10, 40, 20), Qt::black);
    return png(image);
}

qsizetype foregroundCount(const Prepared& p)
{
    return std::count_if(p.membership.begin(), p.membership.end(), [](int m) { return m != -1; });
}

} // namespace

TEST(ImageDigitizer, ErrorSentences)
{
    EXPECT_EQ(DigitizerError(Kind::unreadableImage).message(),
              "The image could not be opened. Choose a PNG, JPEG, TIFF, or HEIC image.");
    EXPECT_EQ(DigitizerError(Kind::invalidSize).message(), "Choose a finished width between 0.1 and 2,000 mm.");
    EXPECT_EQ(DigitizerError(Kind::noForeground).message(),
              "No artwork was found. Lower the threshold or turn off background removal.");
    EXPECT_EQ(DigitizerError(Kind::tooComplex).message(),
              "This image contains too many separate details. Use fewer colors, raise the threshold, or import "
              "simpler artwork.");
    EXPECT_EQ(DigitizerError(Kind::noForeground), DigitizerError(Kind::noForeground));
    EXPECT_FALSE(DigitizerError(Kind::noForeground) == DigitizerError(Kind::tooComplex));
    EXPECT_EQ(qHash(DigitizerError(Kind::tooComplex)), qHash(DigitizerError(Kind::tooComplex)));
}

TEST(ImageDigitizer, WidthIsCheckedBeforeTheImage)
{
    const QByteArray art = squareArtwork();
    for (double width : {0.1, 2000.0}) {
        DigitizationOptions o = options(width);
        o.detail = detail(0.035, 0.0, 1, 850);
        EXPECT_NO_THROW(digitize(art, o)) << width;
    }
    const QByteArray notAnImage("definitely not an image");
    for (double width : {0.099, 2000.1, std::numeric_limits<double>::infinity(), std::nan("")}) {
        EXPECT_EQ(errorKind([&] { digitize(notAnImage, options(width)); }), Kind::invalidSize) << width;
        EXPECT_EQ(errorKind([&] { croppedPreview(notAnImage, options(width)); }), Kind::invalidSize) << width;
    }
    EXPECT_EQ(errorKind([&] { digitize(notAnImage, options()); }), Kind::unreadableImage);
    EXPECT_EQ(errorKind([&] { digitize(QByteArray(), options()); }), Kind::unreadableImage);
}

TEST(ImageDigitizer, OptionsAreClamped)
{
    struct Case {
        DigitizationOptions in;
        EffectiveOptions expected;
    };
    auto with = [](double threshold, std::int64_t colors, std::optional<DigitizationDetail> d) {
        DigitizationOptions o = options(10.0, colors);
        o.threshold = threshold;
        o.detail = d;
        return o;
    };
    const double nan = std::nan("");
    const Case cases[] = {
        {with(0.3, 3, std::nullopt), {10.0, 0.3, 3, 850, 1, 0.05, 0.035}},
        {with(nan, 0, detail(nan, nan, -2, 100)), {10.0, 0.45, 1, 400, 0, 0.05, 0.035}},
        {with(-1.0, 9, detail(0.0, -1.0, 9, 5000)), {10.0, 0.0, 6, 1600, 3, 0.0, 0.005}},
        {with(3.0, 2, detail(1.0, 10.0, 2, 1000)), {10.0, 1.0, 2, 1000, 2, 5.0, 0.3}},
        {with(std::numeric_limits<double>::infinity(), 1,
              detail(std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity(), 1, 850)),
         {10.0, 0.45, 1, 850, 1, 0.05, 0.035}},
    };
    for (const Case& c : cases) {
        const EffectiveOptions e = effectiveOptions(c.in);
        EXPECT_EQ(e.threshold, c.expected.threshold);
        EXPECT_EQ(e.colorCount, c.expected.colorCount);
        EXPECT_EQ(e.resolution, c.expected.resolution);
        EXPECT_EQ(e.smoothingPasses, c.expected.smoothingPasses);
        EXPECT_EQ(e.minimumAreaMM2, c.expected.minimumAreaMM2);
        EXPECT_EQ(e.simplificationMM, c.expected.simplificationMM);
    }
}

TEST(ImageDigitizer, WorkingResolutionLimitsTheLongestSide)
{
    QImage image = canvas(2000, 100, Qt::white);
    fillRect(image, QRect(100, 20, 1800, 60), Qt::black);
    const QByteArray data = png(image);
    struct Case {
        std::optional<DigitizationDetail> d;
        int width;
    };
    for (const Case& c : {Case{std::nullopt, 850}, Case{detail(0.035, 0.05, 1, 100), 400},
                          Case{detail(0.035, 0.05, 1, 5000), 1600}}) {
        DigitizationOptions o = options();
        o.detail = c.d;
        EXPECT_EQ(prepare(data, o).raster.width(), c.width);
    }
    // Images within the limit keep their own size.
    EXPECT_EQ(prepare(squareArtwork(), options()).raster.image.size(), QSize(60, 40));
}

TEST(ImageDigitizer, TranslucentShareChoosesTheBackgroundTest)
{
    // A white image with a black square. The corner test removes the white; the black-plate test
    // finds no black plate (mostly bright pixels), so the white stays foreground.
    auto image = [](int transparentPixels) {
        QImage img = canvas(20, 20, Qt::white);
        fillRect(img, QRect(12, 12, 4, 4), Qt::black);
        for (int i = 0; i < transparentPixels; ++i)
            img.setPixelColor(2 + i % 8, 2 + i / 8, Qt::transparent);
        return png(img);
    };
    const Prepared atFivePercent = prepare(image(20), options());
    EXPECT_EQ(foregroundCount(atFivePercent), 16);
    const Prepared aboveFivePercent = prepare(image(21), options());
    EXPECT_EQ(foregroundCount(aboveFivePercent), 400 - 21);
}

TEST(ImageDigitizer, BlackPlateIsRemovedAroundALogo)
{
    QImage image = canvas(100, 100, Qt::transparent);
    fillRect(image, QRect(10, 10, 80, 80), Qt::black);
    fillRect(image, QRect(30, 40, 25, 26), Qt::white);
    const Prepared p = prepare(png(image), options());
    ASSERT_EQ(p.components.size(), 1);
    const Component& logo = p.components.first();
    EXPECT_EQ(logo.pixels.size(), 25 * 26);
    EXPECT_EQ(std::tie(logo.minX, logo.minY, logo.maxX, logo.maxY), std::make_tuple(30, 40, 54, 65));
    // Without background removal the plate and the logo are both artwork.
    EXPECT_EQ(foregroundCount(prepare(png(image), options(100.0, 1, false))), 80 * 80);
}

TEST(ImageDigitizer, NothingToTraceIsNoForeground)
{
    const QByteArray transparent = png(canvas(30, 30, Qt::transparent));
    const QByteArray flat = png(canvas(30, 30, QColor(200, 30, 40)));
    EXPECT_EQ(errorKind([&] { digitize(transparent, options()); }), Kind::noForeground);
    EXPECT_EQ(errorKind([&] { digitize(transparent, options(100.0, 1, false)); }), Kind::noForeground);
    EXPECT_EQ(errorKind([&] { digitize(flat, options()); }), Kind::noForeground);
    EXPECT_EQ(errorKind([&] { croppedPreview(flat, options()); }), Kind::noForeground);
    // With background removal off, the single colour is the artwork.
    EXPECT_EQ(digitize(flat, options(100.0, 1, false)).size(), 1);
}

TEST(ImageDigitizer, PaletteSizeAndOrder)
{
    // Eight flat stripes of different colours.
    QImage stripes = canvas(80, 20, Qt::white);
    const QColor colors[] = {Qt::red, Qt::green, Qt::blue, Qt::yellow, Qt::cyan, Qt::magenta, Qt::black, Qt::gray};
    for (int i = 0; i < 8; ++i)
        fillRect(stripes, QRect(i * 10, 0, 10, 20), colors[i]);
    const QByteArray data = png(stripes);
    auto paletteFor = [&](std::int64_t count) { return prepare(data, options(100.0, count, false)).colors; };
    for (std::int64_t count : {0, 1})
        EXPECT_EQ(paletteFor(count), (QList<RGB>{RGB{0.66, 0.66, 0.66}})) << count;
    EXPECT_EQ(paletteFor(9).size(), 6);
    const QList<RGB> six = paletteFor(6);
    for (qsizetype i = 1; i < six.size(); ++i)
        EXPECT_LE(six[i - 1].r + six[i - 1].g + six[i - 1].b, six[i].r + six[i].g + six[i].b);

    // Two flat colours give two entries however many are asked for, darker first.
    QImage two = canvas(40, 20, QColor(240, 128, 16));
    fillRect(two, QRect(0, 0, 20, 20), QColor(16, 32, 192));
    const QList<RGB> palette = prepare(png(two), options(100.0, 6, false)).colors;
    ASSERT_EQ(palette.size(), 2);
    EXPECT_EQ(palette[0].hex(), "#1020C0");
    EXPECT_EQ(palette[1].hex(), "#F08010");
}

TEST(ImageDigitizer, PaletteTakesDrawnColoursNotTheBlendsAtTheirEdges)
{
    // Blue and orange meet at an edge two pixels wide, as resampling leaves it: the mixes there
    // are farther from both than anything else, yet take no entry.
    const QColor blue(16, 32, 192), orange(240, 128, 16), green(20, 160, 80);
    QImage blended = canvas(40, 20, orange);
    fillRect(blended, QRect(0, 0, 19, 20), blue);
    fillRect(blended, QRect(19, 0, 1, 20), QColor(91, 64, 133));  // a third of the way
    fillRect(blended, QRect(20, 0, 1, 20), QColor(165, 96, 75));  // two thirds
    // A colour drawn only in a line too thin to lie in flat colour anywhere still gets an
    // entry when one is free.
    QImage lined = blended;
    fillRect(lined, QRect(30, 0, 1, 20), green);
    // Black with a grey rim on white: the rim mixes black with the removed background.
    QImage rimmed = canvas(30, 30, Qt::white);
    fillRect(rimmed, QRect(9, 9, 12, 12), QColor(128, 128, 128));
    fillRect(rimmed, QRect(10, 10, 10, 10), Qt::black);
    struct Case {
        const char* name;
        QImage image;
        DigitizationOptions options;
        QList<QColor> expected; // darkest first
    };
    const Case cases[] = {
        {"blended edge", blended, options(100.0, 3, false), {blue, orange}},
        {"blended edge, six asked", blended, options(100.0, 6, false), {blue, orange}},
        {"thin green line", lined, options(100.0, 3, false), {blue, green, orange}},
        {"rim against the background", rimmed, options(100.0, 3), {Qt::black}},
    };
    for (const Case& c : cases) {
        const QList<RGB> palette = prepare(png(c.image), c.options).colors;
        ASSERT_EQ(palette.size(), c.expected.size()) << c.name;
        for (qsizetype i = 0; palette.size() > 1 && i < palette.size(); ++i) {
            const QColor found(palette[i].hex());
            // k-means over all samples lets the mixes an entry gathers move it a little.
            EXPECT_LE(std::abs(found.red() - c.expected[i].red()), 8) << c.name << " " << i;
            EXPECT_LE(std::abs(found.green() - c.expected[i].green()), 8) << c.name << " " << i;
            EXPECT_LE(std::abs(found.blue() - c.expected[i].blue()), 8) << c.name << " " << i;
        }
    }
    // A single entry gives the neutral thread, as black traced with one colour does.
    const QList<EmbroideryShape> shapes = digitize(png(rimmed), options(30.0, 3));
    ASSERT_EQ(shapes.size(), 1);
    EXPECT_EQ(shapes[0].colorHex, "#A8A8A8");
}

TEST(ImageDigitizer, SmoothingNeedsSixOfNine)
{
    struct Case {
        Labels labels;
        int width;
        int height;
        int index;
        int expected;
    };
    const Case cases[] = {
        {{1, 1, 1, 1, 0, 1, 1, 1, 1}, 3, 3, 4, 1},       // eight around: takes their label
        {{1, 1, 1, 1, 0, 0, 1, 0, 0}, 3, 3, 4, 0},       // five of nine: keeps its own
        {{1, 1, 1, 1, -1, 1, 1, 1, 1}, 3, 3, 4, -1},     // background never changes
        {{-1, -1, -1, 2, 0, 2, 2, 2, 2}, 3, 3, 4, 0},    // five 2s, background ignored
        {{-1, 2, 2, 2, 0, 2, 2, 2, 2}, 3, 3, 4, 2},      // six 2s
        {{1, 1, 1, 0, 1, 1, 1, 1, 1, 1}, 2, 5, 3, 0},    // two pixels wide: not smoothed
        {{1, 1, 1, 1, 0, 1, 1, 1, 1, 1, 1, 1}, 4, 3, 4, 0},  // outer column: not smoothed
    };
    for (const Case& c : cases)
        EXPECT_EQ(smoothColorLabels(c.labels, c.width, c.height)[std::size_t(c.index)], c.expected) << c.index;
}

TEST(ImageDigitizer, RegionsAreFourConnectedAndSpecksKeepTheirMembership)
{
    // Two 1-pixel regions touching at a corner, and a 3-pixel L.
    const Labels labels = {
        0, -1, -1, 1,
        -1, 0, -1, 1,
        -1, -1, 1, 1,
    };
    const ComponentsResult r = connectedComponents(labels, 4, 3);
    ASSERT_EQ(r.components.size(), 1);
    const Component& l = r.components.first();
    EXPECT_EQ(l.id, 1); // identifiers count the dropped regions too
    EXPECT_EQ(l.paletteIndex, 1);
    EXPECT_EQ(l.pixels, (QList<int>{3, 7, 11, 10}));
    EXPECT_EQ(std::tie(l.minX, l.minY, l.maxX, l.maxY), std::make_tuple(2, 0, 3, 2));
    EXPECT_EQ(r.membership, (std::vector<int>{0, -1, -1, 1, -1, 2, -1, 1, -1, -1, 1, 1}));
}

TEST(ImageDigitizer, SliversOfBlendedEdgeJoinTheNeighbourTheyBorderLongest)
{
    struct Case {
        const char* name;
        Labels labels;
        int width;
        int height;
        bool changes;
        Labels expected;
    };
    const Case cases[] = {
        {"the longer border wins, not the region found first",
         {
             0, 0, 0, -1, -1, -1, -1,
             0, 0, 0, -1, -1, -1, -1,
             0, 0, 0, -1, -1, -1, -1,
             2, 2, 2, 2, 2, 2, -1,
             1, 1, 1, 1, 1, 1, 1,
             1, 1, 1, 1, 1, 1, 1,
             1, 1, 1, 1, 1, 1, 1,
         },
         7, 7, true,
         {
             0, 0, 0, -1, -1, -1, -1,
             0, 0, 0, -1, -1, -1, -1,
             0, 0, 0, -1, -1, -1, -1,
             1, 1, 1, 1, 1, 1, -1,
             1, 1, 1, 1, 1, 1, 1,
             1, 1, 1, 1, 1, 1, 1,
             1, 1, 1, 1, 1, 1, 1,
         }},
        {"a sliver beside a sliver waits for it to join",
         {
             2, 2, 2, 2, 2,
             1, 1, 1, 1, 1,
             0, 0, 0, 0, 0,
             0, 0, 0, 0, 0,
             0, 0, 0, 0, 0,
         },
         5, 5, true,
         {
             0, 0, 0, 0, 0,
             0, 0, 0, 0, 0,
             0, 0, 0, 0, 0,
             0, 0, 0, 0, 0,
             0, 0, 0, 0, 0,
         }},
        {"a thin line on the background stays",
         {
             -1, -1, -1, -1, -1, 0, 0, 0, -1,
             -1, 2, 2, 2, -1, 0, 0, 0, -1,
             -1, -1, -1, -1, -1, 0, 0, 0, -1,
         },
         9, 3, false, {}},
        {"three pixels across is wider than the blend",
         {
             0, 0, 0, 0, 0, 0, 0, 0, 0,
             0, 0, 0, 0, 0, 0, 0, 0, 0,
             0, 0, 0, 0, 0, 0, 0, 0, 0,
             0, 0, 0, 1, 1, 1, 0, 0, 0,
             0, 0, 0, 1, 1, 1, 0, 0, 0,
             0, 0, 0, 1, 1, 1, 0, 0, 0,
             0, 0, 0, 0, 0, 0, 0, 0, 0,
             0, 0, 0, 0, 0, 0, 0, 0, 0,
             0, 0, 0, 0, 0, 0, 0, 0, 0,
         },
         9, 9, false, {}},
    };
    for (const Case& c : cases) {
        Labels labels = c.labels;
        EXPECT_EQ(joinEdgeSlivers(labels, connectedComponents(labels, c.width, c.height), c.width, c.height), c.changes)
            << c.name;
        EXPECT_EQ(labels, c.changes ? c.expected : c.labels) << c.name;
    }
}

TEST(ImageDigitizer, SpeckLeavesAHoleOnlyWithoutSmoothing)
{
    QImage image = canvas(20, 20, QColor(200, 40, 40));
    image.setPixelColor(10, 10, QColor(20, 20, 200));
    const QByteArray data = png(image);
    DigitizationOptions o = options(20.0, 2, false);
    o.detail = detail(0.035, 0.0, 0, 850);
    const QList<EmbroideryShape> unsmoothed = digitize(data, o);
    ASSERT_EQ(unsmoothed.size(), 1);
    ASSERT_EQ(unsmoothed[0].polygonContours.size(), 2);
    EXPECT_EQ(unsmoothed[0].polygonContours[1].size(), 4); // the single-pixel hole stays a square
    o.detail = detail(0.035, 0.0, 1, 850);
    const QList<EmbroideryShape> smoothed = digitize(data, o);
    ASSERT_EQ(smoothed.size(), 1);
    EXPECT_EQ(smoothed[0].polygonContours.size(), 1);
}

namespace {
double signedArea(const Contour& c)
{
    double sum = 0.0;
    for (qsizetype i = 0; i < c.size(); ++i)
        sum += c[i].x * c[(i + 1) % c.size()].y - c[(i + 1) % c.size()].x * c[i].y;
    return sum / 2.0;
}
} // namespace

TEST(ImageDigitizer, RegionDroppedByTheAreaFilterStillLeavesAHole)
{
    // A 3 × 3 blue patch inside a 20 × 20 red square: a region of its own, too small for the
    // area filter at 0.5 mm per pixel (2.25 mm² against 5), yet its pixels are not members of
    // the red region.
    QImage image = canvas(20, 20, QColor(200, 40, 40));
    fillRect(image, QRect(8, 8, 3, 3), QColor(20, 20, 200));
    DigitizationOptions o = options(10.0, 2, false);
    o.detail = detail(0.035, 5.0, 0, 850);
    const Prepared prepared = prepare(png(image), o);
    ASSERT_EQ(prepared.components.size(), 1);
    EXPECT_EQ(prepared.membership[std::size_t(9 * 20 + 9)], prepared.components[0].id + 1);
    const QList<EmbroideryShape> shapes = digitize(png(image), o);
    ASSERT_EQ(shapes.size(), 1);
    ASSERT_EQ(shapes[0].polygonContours.size(), 2);
    // The hole: its four corners and the starting point in the middle of its top side, which
    // simplification always keeps; 9 of the square's 400 pixels, running the other way.
    const QList<Contour>& contours = shapes[0].polygonContours;
    EXPECT_EQ(contours[1].size(), 5);
    EXPECT_DOUBLE_EQ(signedArea(contours[1]) / signedArea(contours[0]), -9.0 / 400.0);
}

TEST(ImageDigitizer, RingGivesOuterThenHole)
{
    QImage image = canvas(40, 40, Qt::white);
    fillRect(image, QRect(5, 5, 30, 30), Qt::black);
    fillRect(image, QRect(15, 15, 10, 10), Qt::white);
    const QList<EmbroideryShape> shapes = digitize(png(image), options(30.0));
    ASSERT_EQ(shapes.size(), 1);
    const QList<Contour>& contours = shapes[0].polygonContours;
    ASSERT_EQ(contours.size(), 2);
    // Outer boundary clockwise with y downward (positive shoelace), the hole the other way.
    EXPECT_DOUBLE_EQ(signedArea(contours[0]), 900.0);
    EXPECT_DOUBLE_EQ(signedArea(contours[1]), -100.0);
}

TEST(ImageDigitizer, HoleTouchingTheOutsideAtACorner)
{
    // In both fixtures a one-pixel hole meets an outside pixel at a single corner point, once
    // with the diagonals one way and once the other. Linking turns clockwise first, hugging the
    // region's pixels, so the boundary runs from the outside into the hole and back through that
    // point: one loop that touches itself there but never crosses, enclosing exactly the
    // region's seven pixels.
    struct Case {
        Labels labels;
        int width;
        int height;
    };
    const Case cases[] = {
        {{
             -1, -1, -1, -1, -1, -1, -1,
             -1, -1, 0, 0, 0, -1, -1,
             -1, -1, 0, -1, 0, -1, -1,
             -1, -1, -1, 0, 0, -1, -1,
             -1, -1, -1, -1, -1, -1, -1,
         },
         7, 5},
        {{
             -1, -1, -1, -1, -1,
             -1, 0, 0, 0, -1,
             -1, 0, -1, 0, -1,
             -1, 0, 0, -1, -1,
             -1, -1, -1, -1, -1,
         },
         5, 5},
    };
    for (const Case& c : cases) {
        const ComponentsResult r = connectedComponents(c.labels, c.width, c.height);
        ASSERT_EQ(r.components.size(), 1);
        const QList<Loop> loops = contours(r.components[0], r.membership, c.width, c.height);
        ASSERT_EQ(loops.size(), 1);
        const Loop& loop = loops[0];
        EXPECT_EQ(loop.size(), 16); // every boundary edge once
        std::set<std::pair<double, double>> distinct;
        for (const Point2D& p : loop)
            distinct.insert({p.x, p.y});
        EXPECT_EQ(qsizetype(distinct.size()), 15); // only the corner point repeats
        EXPECT_EQ(signedArea(loop), 7.0);
        // Every step is one lattice side.
        for (qsizetype i = 0; i < loop.size(); ++i) {
            const Point2D& a = loop[i];
            const Point2D& b = loop[(i + 1) % loop.size()];
            EXPECT_EQ(std::abs(a.x - b.x) + std::abs(a.y - b.y), 1.0);
        }
    }
}

TEST(ImageDigitizer, LoopsUseEveryBoundaryEdgeOnce)
{
    // Random two-label grids are full of pinches, holes and corner contacts. Whatever the
    // shape, each region's loops together take every boundary side once, step one lattice
    // side at a time, and enclose exactly the region's pixels (holes counted negative).
    QRandomGenerator random(11);
    const int width = 14;
    const int height = 11;
    for (int round = 0; round < 40; ++round) {
        Labels labels(std::size_t(width * height));
        for (int& label : labels)
            label = int(random.bounded(3)) - 1;
        const ComponentsResult r = connectedComponents(labels, width, height);
        for (const Component& component : r.components) {
            qsizetype boundarySides = 0;
            auto outside = [&](int x, int y) {
                return x < 0 || y < 0 || x >= width || y >= height
                    || r.membership[std::size_t(y * width + x)] != component.id;
            };
            for (int p : component.pixels) {
                const int x = p % width;
                const int y = p / width;
                boundarySides += outside(x, y - 1) + outside(x + 1, y) + outside(x, y + 1) + outside(x - 1, y);
            }
            const QList<Loop> loops = contours(component, r.membership, width, height);
            qsizetype points = 0;
            double area = 0.0;
            for (const Loop& loop : loops) {
                points += loop.size();
                area += signedArea(loop);
                for (qsizetype i = 0; i < loop.size(); ++i) {
                    const Point2D& a = loop[i];
                    const Point2D& b = loop[(i + 1) % loop.size()];
                    ASSERT_EQ(std::abs(a.x - b.x) + std::abs(a.y - b.y), 1.0);
                }
            }
            EXPECT_EQ(points, boundarySides) << round << " " << component.id;
            EXPECT_EQ(area, double(component.pixels.size())) << round << " " << component.id;
            EXPECT_GT(signedArea(loops.first()), 0.0); // the outer boundary, clockwise with y downward
        }
    }
}

TEST(ImageDigitizer, RegionLimit)
{
    auto grid = [](int count) {
        QImage image = canvas(8 + 32 * 4 + 8, 8 + 25 * 4 + 8, Qt::white);
        QPainter painter(&image);
        for (int i = 0; i < count; ++i)
            painter.fillRect(QRect(8 + (i % 32) * 4, 8 + (i / 32) * 4, 3, 3), Qt::black);
        painter.end();
        return png(image);
    };
    DigitizationOptions o = options(50.0);
    o.detail = detail(0.035, 0.0, 1, 850);
    const QList<EmbroideryShape> shapes = digitize(grid(768), o);
    ASSERT_EQ(shapes.size(), 768);
    EXPECT_EQ(shapes.first().name, "Shape 1");
    EXPECT_EQ(shapes.last().name, "Shape 768");
    EXPECT_EQ(errorKind([&] { digitize(grid(769), o); }), Kind::tooComplex);
    EXPECT_EQ(errorKind([&] { croppedPreview(grid(769), o); }), Kind::tooComplex);
}

TEST(ImageDigitizer, NoisyPhotographFailsAsTooComplex)
{
    QImage image(400, 300, QImage::Format_RGB32);
    QRandomGenerator random(7);
    // One draw per statement: the order of a call's argument evaluation is the compiler's.
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const int blue = int(random.bounded(256));
            const int redNoise = int(random.bounded(60));
            image.setPixel(x, y, qRgb(x * 255 / 400 + redNoise, y * 255 / 300, blue));
        }
    const QByteArray data = png(image);
    for (std::int64_t colors : {3, 6})
        EXPECT_EQ(errorKind([&] { digitize(data, options(100.0, colors, false)); }), Kind::tooComplex) << colors;
}

TEST(ImageDigitizer, AreaFilterDropsSmallRegions)
{
    // A 4 × 4 square and a 40 × 40 square; 80 px across at 80 mm: 1 mm per pixel.
    QImage image = canvas(100, 60, Qt::white);
    fillRect(image, QRect(10, 10, 4, 4), Qt::black);
    fillRect(image, QRect(50, 10, 40, 40), Qt::black);
    DigitizationOptions o = options(80.0);
    o.detail = detail(0.035, 16.0, 1, 850); // clamped to 5 mm²: the 16-pixel square stays
    EXPECT_EQ(digitize(png(image), o).size(), 2);
    o.widthMM = 40.0; // 0.5 mm per pixel: the small square covers 4 mm²
    EXPECT_EQ(digitize(png(image), o).size(), 1);
}

TEST(ImageDigitizer, ShapesAreNormalisedToTheWidth)
{
    const QList<EmbroideryShape> shapes = digitize(squareArtwork(), options(50.0));
    ASSERT_EQ(shapes.size(), 1);
    const EmbroideryShape& shape = shapes[0];
    ASSERT_EQ(shape.polygonContours.size(), 1);
    double minX = 1e9, maxX = -1e9, minY = 1e9, maxY = -1e9;
    for (const Point2D& p : shape.polygonContours[0]) {
        minX = std::min(minX, p.x);
        maxX = std::max(maxX, p.x);
        minY = std::min(minY, p.y);
        maxY = std::max(maxY, p.y);
    }
    EXPECT_DOUBLE_EQ(minX, -25.0);
    EXPECT_DOUBLE_EQ(maxX, 25.0);
    EXPECT_DOUBLE_EQ(minY, -12.5); // 40 × 20 pixels: the same factor on both axes
    EXPECT_DOUBLE_EQ(maxY, 12.5);
    EXPECT_EQ(shape.polygonContours[0].size(), 4);

    EXPECT_EQ(shape.name, "Shape 1");
    EXPECT_EQ(shape.colorHex, "#A8A8A8");
    EXPECT_EQ(shape.stitchType, StitchType::fill);
    EXPECT_EQ(shape.spacing, 0.4);
    EXPECT_EQ(shape.angle, 0.0);
    EXPECT_TRUE(shape.underlay);
    EXPECT_TRUE(shape.visible);
    EXPECT_FALSE(shape.locked);
    EXPECT_FALSE(shape.bezierContours.has_value());
    EXPECT_FALSE(shape.stitchSettings.has_value());
    EXPECT_FALSE(shape.satinColumn.has_value());
    EXPECT_FALSE(shape.lettering.has_value());
    EXPECT_EQ(std::make_tuple(shape.offsetX, shape.offsetY, shape.rotation, shape.scaleX, shape.scaleY),
              std::make_tuple(0.0, 0.0, 0.0, 1.0, 1.0));
}

TEST(ImageDigitizer, ColoursAndOrderOfShapes)
{
    QImage image = canvas(60, 30, Qt::white);
    fillRect(image, QRect(5, 5, 10, 10), QColor(240, 128, 16));  // orange, left
    fillRect(image, QRect(40, 5, 10, 10), QColor(16, 32, 192));  // blue, right
    fillRect(image, QRect(20, 15, 10, 10), QColor(16, 32, 192)); // blue, middle
    const QList<EmbroideryShape> shapes = digitize(png(image), options(60.0, 3));
    ASSERT_EQ(shapes.size(), 3);
    // Darker colour first, then left to right.
    EXPECT_EQ(shapes[0].colorHex, "#1020C0");
    EXPECT_EQ(shapes[1].colorHex, "#1020C0");
    EXPECT_EQ(shapes[2].colorHex, "#F08010");
    EXPECT_LT(shapes[0].polygonContours[0][0].x, shapes[1].polygonContours[0][0].x);
    EXPECT_EQ(shapes[2].name, "Shape 3");

    // A red-only image asked for three colours collapses to one entry: the neutral thread colour.
    QImage red = canvas(30, 30, Qt::white);
    fillRect(red, QRect(5, 5, 20, 20), Qt::red);
    const QList<EmbroideryShape> redShapes = digitize(png(red), options(30.0, 3));
    ASSERT_EQ(redShapes.size(), 1);
    EXPECT_EQ(redShapes[0].colorHex, "#A8A8A8");
}

TEST(ImageDigitizer, ShapeNumbersSkipRegionsThatVanish)
{
    // A 3-pixel L at the left vanishes under the coarsest simplification; the two squares stay.
    QImage image = canvas(100, 50, Qt::white);
    image.setPixelColor(2, 20, Qt::black);
    image.setPixelColor(2, 21, Qt::black);
    image.setPixelColor(3, 21, Qt::black);
    fillRect(image, QRect(20, 5, 30, 30), Qt::black);
    fillRect(image, QRect(60, 5, 30, 30), Qt::black);
    DigitizationOptions o = options(4.4); // 88 px across: 0.05 mm per pixel, tolerance 6 px
    o.detail = detail(0.3, 0.0, 1, 850);
    const QList<EmbroideryShape> shapes = digitize(png(image), o);
    ASSERT_EQ(shapes.size(), 2);
    EXPECT_EQ(shapes[0].name, "Shape 1");
    EXPECT_EQ(shapes[1].name, "Shape 2");
}

TEST(ImageDigitizer, Simplification)
{
    // Points on a line collapse to the end points; a bump beyond the tolerance stays.
    const QList<Point2D> line = {{0, 0}, {1, 0.01}, {2, 0}, {3, 0.02}, {4, 0}};
    EXPECT_EQ(simplifyOpen(line, 0.15), (QList<Point2D>{{0, 0}, {4, 0}}));
    const QList<Point2D> bump = {{0, 0}, {1, 0}, {2, 1}, {3, 0}, {4, 0}};
    EXPECT_EQ(simplifyOpen(bump, 0.5), (QList<Point2D>{{0, 0}, {2, 1}, {4, 0}}));
    EXPECT_EQ(simplifyOpen(QList<Point2D>{{0, 0}, {1, 1}}, 0.5).size(), 2);
    // A loop of a 3 × 2 rectangle traced on the lattice keeps its four corners, starting at point 0.
    const Loop rectangle = {{0, 0}, {1, 0}, {2, 0}, {3, 0}, {3, 1}, {3, 2}, {2, 2}, {1, 2}, {0, 2}, {0, 1}};
    EXPECT_EQ(simplifyLoop(rectangle, 0.15), (Loop{{0, 0}, {3, 0}, {3, 2}, {0, 2}}));
    const Loop square = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
    EXPECT_EQ(simplifyLoop(square, 6.0), square);
}

TEST(ImageDigitizer, PreviewIsCroppedToTheKeptRegions)
{
    QImage image = canvas(60, 40, Qt::white);
    fillRect(image, QRect(10, 8, 5, 5), Qt::black);
    fillRect(image, QRect(40, 25, 5, 5), Qt::black);
    const QImage preview = croppedPreview(png(image), options());
    EXPECT_EQ(preview.size(), QSize(35, 22));
    EXPECT_EQ(preview.format(), QImage::Format_RGBA8888_Premultiplied);
    EXPECT_EQ(preview.pixel(0, 0), qRgb(0, 0, 0));
    EXPECT_EQ(preview.pixel(20, 10), qRgb(255, 255, 255)); // the removed background still shows
}

TEST(ImageDigitizer, CancellationStopsWithoutAResult)
{
    CancellationToken token;
    token.cancel();
    Cancellation::Scope scope(token);
    // Cancellation is polled first, even before the width is checked.
    EXPECT_THROW(digitize(squareArtwork(), options(-1.0)), CancellationError);
    EXPECT_THROW(digitize(squareArtwork(), options()), CancellationError);
    EXPECT_THROW(croppedPreview(squareArtwork(), options()), CancellationError);
    EXPECT_THROW(decode(squareArtwork(), 850), CancellationError);
}

TEST(ImageDigitizer, EveryStagePollsCancellation)
{
    const Raster raster = decode(squareArtwork(), 850);
    const Labels labels(9, 0);
    const ComponentsResult found = connectedComponents(labels, 3, 3);
    const QList<Point2D> line = {{0, 0}, {1, 1}, {2, 0}};
    CancellationToken token;
    token.cancel();
    Cancellation::Scope scope(token);
    EXPECT_THROW(blackPlateBackground(raster), CancellationError);
    EXPECT_NO_THROW(cornerBackground(raster)); // a fixed handful of pixels: never fails
    EXPECT_THROW(makePalette(raster, {0, 1, 2}, 2), CancellationError);
    EXPECT_THROW(smoothColorLabels(labels, 3, 3), CancellationError);
    EXPECT_THROW(connectedComponents(labels, 3, 3), CancellationError);
    EXPECT_THROW(contours(found.components[0], found.membership, 3, 3), CancellationError);
    EXPECT_THROW(simplifyOpen(line, 0.1), CancellationError);
}

TEST(ImageDigitizer, CancellingFromAnotherThreadStopsATraceUnderWay)
{
    // Three colours in wavy bands across a large image: long boundaries, so decoding and
    // tracing at the finest detail keep the worker busy far longer than the moment the test
    // waits before it cancels.
    QImage image(1600, 1600, QImage::Format_RGB32);
    const QRgb bands[] = {qRgb(200, 40, 40), qRgb(40, 160, 60), qRgb(30, 40, 190)};
    for (int y = 0; y < image.height(); ++y) {
        QRgb* row = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < image.width(); ++x)
            row[x] = bands[int((x + 60.0 * std::sin(y / 9.0) + 60.0) / 70.0) % 3];
    }
    const QByteArray data = png(image);
    DigitizationOptions o = options(100.0, 3, false);
    o.detail = detail(0.005, 0.0, 0, 1600);

    CancellationToken token;
    std::atomic<bool> started{false};
    std::atomic<bool> finished{false};
    std::optional<QList<EmbroideryShape>> result;
    std::exception_ptr error;
    std::thread worker([&] {
        Cancellation::Scope scope(token);
        started = true;
        started.notify_one();
        try {
            result = digitize(data, o);
        } catch (...) {
            error = std::current_exception();
        }
        finished = true;
    });
    started.wait(false);
    std::this_thread::sleep_for(std::chrono::milliseconds(20)); // let the trace get under way
    const bool alreadyDone = finished.load();
    if (!alreadyDone)
        token.cancel();
    worker.join();
    if (alreadyDone)
        GTEST_SKIP() << "the trace finished before the test could cancel it";
    EXPECT_FALSE(result.has_value());
    ASSERT_TRUE(error);
    EXPECT_THROW(std::rethrow_exception(error), CancellationError);
}

namespace {

// Everything a trace produces but the shapes' fresh identifiers: names, colours, settings and
// every contour point, bit for bit.
std::string traceDigest(const QList<EmbroideryShape>& shapes)
{
    QCryptographicHash hash(QCryptographicHash::Sha256);
    for (const EmbroideryShape& shape : shapes) {
        hash.addData(shape.name.toUtf8());
        hash.addData(shape.colorHex.toUtf8());
        hash.addData(QByteArray::number(int(shape.stitchType)) + QByteArray::number(shape.spacing)
                     + QByteArray::number(shape.polygonContours.size()));
        for (const Contour& contour : shape.polygonContours) {
            hash.addData(QByteArray::number(contour.size()));
            hash.addData(QByteArrayView(reinterpret_cast<const char*>(contour.constData()),
                                        contour.size() * qsizetype(sizeof(Point2D))));
        }
    }
    return hash.result().toHex().left(16).toStdString();
}

// Black artwork on white in the manner of a logo: a ring around a star, bars, bowls, a wavy
// band and dots, drawn without antialiasing (or with it, for grey edges) at any size.
QImage logoArtwork(int width, int height, bool antialiased)
{
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing, antialiased);
    p.scale(width / 4000.0, height / 3000.0);
    p.setPen(Qt::NoPen);
    p.setBrush(Qt::black);
    paintLogoShapes(p);
    QRandomGenerator random(46);
    for (int i = 0; i < 120; ++i) {
        const double r = 12 + random.bounded(40);
        p.drawEllipse(QPointF(200 + random.bounded(3600), 2550 + random.bounded(380)), r, r);
    }
    p.end();
    return image;
}

// The artwork in colours: the star red, the bars blue, the band green, on white.
QImage colouredArtwork(int width, int height, bool antialiased)
{
    QImage image = logoArtwork(width, height, antialiased);
    for (int y = 0; y < height; ++y) {
        QRgb* row = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < width; ++x) {
            if (qRed(row[x]) > 200)
                continue;
            const int shade = qRed(row[x]);
            const QRgb ink = y > height * 3 / 4 ? qRgb(20, 150, 60)
                                                : (x < width / 2 ? qRgb(200, 30, 40) : qRgb(30, 50, 180));
            row[x] = qRgb(qRed(ink) + (255 - qRed(ink)) * shade / 255, qGreen(ink) + (255 - qGreen(ink)) * shade / 255,
                          qBlue(ink) + (255 - qBlue(ink)) * shade / 255);
        }
    }
    return image;
}

} // namespace

// The whole trace pinned bit for bit on images of every pixel format a file brings (RGB, 1-bit,
// palette with and without transparency, grey, 16-bit grey, translucent RGBA, another colour
// space, JPEG), reduced to the working resolution or at their own size, with one colour and
// several: any change to decoding, reduction, colour reduction, tracing or shape building that
// moves a single point or colour changes a digest. The last bits of the floating-point work
// differ between GCC and clang builds, so each compiler has its own digests (clang's were
// taken from the same code as GCC's).
TEST(ImageDigitizer, TracesStayTheSameOnEveryKindOfImage)
{
    const QImage art = logoArtwork(2000, 1500, false);
    const QImage soft = logoArtwork(1703, 1277, true);
    const QImage coloured = colouredArtwork(1801, 1351, true);
    QImage indexed = coloured.convertToFormat(QImage::Format_Indexed8,
                                              {qRgb(255, 255, 255), qRgb(200, 30, 40), qRgb(30, 50, 180),
                                               qRgb(20, 150, 60), qRgb(120, 120, 120)},
                                              Qt::ThresholdDither);
    QImage indexedClear = indexed;
    indexedClear.setColor(0, qRgba(0, 0, 0, 0));
    QImage translucent(1207, 905, QImage::Format_ARGB32);
    translucent.fill(Qt::transparent);
    {
        QPainter p(&translucent);
        p.setRenderHint(QPainter::Antialiasing);
        p.drawImage(QRect(0, 0, 1207, 905), coloured);
        p.setCompositionMode(QPainter::CompositionMode_DestinationIn);
        QRadialGradient fade(QPointF(600, 450), 700);
        fade.setColorAt(0.0, QColor(0, 0, 0, 255));
        fade.setColorAt(1.0, QColor(0, 0, 0, 0));
        p.fillRect(translucent.rect(), fade);
    }
    QImage displayP3 = coloured.copy(0, 0, 1400, 1000);
    displayP3.setColorSpace(QColorSpace(QColorSpace::DisplayP3));
    QImage grey16 = soft.convertToFormat(QImage::Format_Grayscale16);

    DigitizationOptions fine = options(120.0, 3);
    fine.detail = detail(0.005, 0.0, 2, 1600);
    struct Case {
        const char* name;
        QByteArray data;
        DigitizationOptions options;
        const char* digest;      // built with GCC, as the program ships
        const char* clangDigest; // built with clang (the sanitizer build)
    };
    const Case cases[] = {
        {"RGB, reduced", encodedImage(art, "png"), options(), "08dd9785bfdbde2d", "7482140f02b495bb"},
        {"RGB at the finest detail", encodedImage(art, "png"), fine, "7aa6aaa25f794a25", "b2a4cb71ee59d062"},
        {"1-bit, reduced", encodedImage(art.convertToFormat(QImage::Format_Mono, Qt::ThresholdDither), "png"), options(), "c6c003b5f6770d65", "2b56876d67504a1e"},
        {"1-bit at its own size", encodedImage(logoArtwork(801, 600, false).convertToFormat(QImage::Format_Mono), "png"),
         options(), "2de86e91dfd4f89e", "c9b429f5989e84bc"},
        {"grey, antialiased", encodedImage(soft.convertToFormat(QImage::Format_Grayscale8), "png"), options(), "33118f5371e05cfe", "bbdac5b53e9fded3"},
        {"16-bit grey", encodedImage(grey16, "png"), options(), "276aa7d662e7dadd", "4bcfbb7e274183a6"},
        {"palette, four colours", encodedImage(indexed, "png"), options(100.0, 4), "d88f16aa69be310d", "601ee960df227e68"},
        {"palette with a clear entry", encodedImage(indexedClear, "png"), options(100.0, 3), "dbd66563a41a0ee3", "b38d3556a6025988"},
        {"RGB, three colours, antialiased", encodedImage(coloured, "png"), options(100.0, 3), "ad82c8fdc3327bd0", "9d564cffc7386257"},
        {"RGB, six colours at the finest detail", encodedImage(coloured, "png"), [&] {
             DigitizationOptions o = fine;
             o.colorCount = 6;
             return o;
         }(), "ca20a8e27bd50c4b", "bc97e294629b19a6"},
        {"translucent RGBA", encodedImage(translucent, "png"), options(100.0, 3), "909f834efa1a479b", "1e60068ff7921ec3"},
        {"Display P3", encodedImage(displayP3, "png"), options(100.0, 3), "24bbb47b827e86d2", "24bbb47b827e86d2"},
        {"JPEG", encodedImage(coloured, "jpeg", 90), options(100.0, 3), "a6fa998758942b15", "dd525d81ca406aaf"},
    };
    for (const Case& c : cases)
#ifdef __clang__
        EXPECT_EQ(traceDigest(digitize(c.data, c.options)), c.clangDigest) << c.name;
#else
        EXPECT_EQ(traceDigest(digitize(c.data, c.options)), c.digest) << c.name;
#endif
}

// The five-colour logo as a designer imports it: 90 mm wide, five colours, with hard edges and
// with antialiased ones, reduced to the tracing resolution and at its own 900 pixels. Every
// edge blends the colours on its two sides; none of those mixes takes a palette entry or
// stays as a region of its own.
TEST(ImageDigitizer, FiveColourLogoTracesToItsDrawnPartsInTheirColours)
{
    using namespace FiveColourLogo;
    struct Part {
        const char* name;
        QPointF inside; // in the image's pixels
        QColor colour;
    };
    const Part parts[] = {
        {"ring", {160, 90}, red},      {"dot", {160, 190}, blue},      {"star", {440, 120}, yellow},
        {"disc", {440, 205}, blue},    {"frame 1", {608, 190}, green}, {"frame 2", {678, 190}, green},
        {"frame 3", {748, 190}, green}, {"frame 4", {818, 190}, green}, {"bar 1", {450, 400}, grey},
        {"bar 2", {450, 480}, grey},
    };
    const QList<QColor> inks = {red, blue, yellow, green, grey};
    // White between the parts: between ring and dot, inside a frame, between the bars.
    const QPointF blank[] = {{160, 127}, {628, 190}, {450, 440}};
    // The parts span pixels 40 to 866 across and 65 to 500 down; the shapes span 90 mm.
    auto inMM = [](QPointF p) { return Point2D{(p.x() - 453.0) * 90.0 / 826.0, (p.y() - 282.5) * 90.0 / 826.0}; };
    auto shapesAt = [&](const QList<EmbroideryShape>& shapes, QPointF p) {
        QList<qsizetype> found;
        for (qsizetype i = 0; i < shapes.size(); ++i)
            if (InsideTest::pointInside(inMM(p), shapes[i].polygonContours))
                found.append(i);
        return found;
    };
    auto distance = [](const QColor& a, const QColor& b) {
        return std::max({std::abs(a.red() - b.red()), std::abs(a.green() - b.green()), std::abs(a.blue() - b.blue())});
    };
    for (const bool antialiased : {false, true}) {
        for (const std::optional<int> resolution : {std::optional<int>(), std::optional<int>(900)}) {
            SCOPED_TRACE(std::string(antialiased ? "antialiased" : "hard edges") + " at "
                         + std::to_string(resolution.value_or(850)));
            DigitizationOptions o = options(90.0, 5);
            if (resolution)
                o.detail = detail(0.035, 0.05, 1, *resolution);
            const QByteArray data = png(paint(antialiased));

            const Prepared prepared = prepare(data, o);
            const int width = prepared.raster.width();
            EXPECT_EQ(width, resolution.value_or(850));
            EXPECT_EQ(prepared.colors.size(), 5);
            // No region is one or two pixels wide: each has a pixel whose eight neighbours are its own.
            for (const Component& c : prepared.components) {
                const bool wide = std::any_of(c.pixels.begin(), c.pixels.end(), [&](int p) {
                    for (int dy = -1; dy <= 1; ++dy)
                        for (int dx = -1; dx <= 1; ++dx)
                            if (prepared.membership[std::size_t(p + dy * width + dx)] != c.id)
                                return false;
                    return true;
                });
                EXPECT_TRUE(wide) << "region " << c.id << " of " << c.pixels.size() << " pixels at " << c.minX
                                  << "," << c.minY;
            }

            const QList<EmbroideryShape> shapes = digitize(data, o);
            EXPECT_EQ(shapes.size(), 10);
            QSet<qsizetype> shapesOfParts;
            QHash<QRgb, QString> threadOfInk;
            for (const Part& part : parts) {
                const QList<qsizetype> at = shapesAt(shapes, part.inside);
                ASSERT_EQ(at.size(), 1) << part.name;
                shapesOfParts.insert(at.first());
                const QString thread = shapes[at.first()].colorHex;
                // The thread is the part's drawn colour, nearer to it than to any other ink.
                EXPECT_LE(distance(QColor(thread), part.colour), 16) << part.name << " " << thread.toStdString();
                for (const QColor& ink : inks) {
                    if (ink != part.colour) {
                        EXPECT_LT(distance(QColor(thread), part.colour), distance(QColor(thread), ink)) << part.name;
                    }
                }
                // Parts of one ink share one thread.
                EXPECT_EQ(threadOfInk.value(part.colour.rgb(), thread), thread) << part.name;
                threadOfInk.insert(part.colour.rgb(), thread);
            }
            EXPECT_EQ(shapesOfParts.size(), 10); // each part its own region
            EXPECT_EQ(QSet<QString>(threadOfInk.begin(), threadOfInk.end()).size(), 5);
            for (const QPointF& p : blank)
                EXPECT_TRUE(shapesAt(shapes, p).isEmpty()) << p.x() << "," << p.y();
        }
    }
}

namespace {

// Light artwork on a fully transparent background, in the manner of a logo saved for the web:
// a peach disc, a pale blue ring and pale yellow bars, apart from one another, with
// antialiased edges (straight colour: an edge pixel keeps its shape's colour, at less alpha).
QImage lightLogo()
{
    QImage image(1500, 1100, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(240, 200, 170));
    p.drawEllipse(QPointF(330, 330), 250, 250);
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(QColor(150, 190, 235), 60));
    p.drawEllipse(QPointF(1050, 380), 260, 260);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(250, 235, 120));
    for (int i = 0; i < 6; ++i)
        p.drawRoundedRect(QRectF(120 + i * 215, 800 + (i % 2) * 40, 150, 180), 30, 30);
    p.end();
    return image.convertToFormat(QImage::Format_ARGB32);
}

} // namespace

// Every reduction averages colour weighted by alpha, on every path a PNG takes (reduced while
// read, reduced from its palette, reduced after a full-size read), and interlacing never
// changes the path's arithmetic: the traced palette holds only colours the artwork's opaque
// pixels have, and the interlaced file traces to the same shapes as the plain one.
TEST(ImageDigitizer, TransparentPixelsAddNoColourAndInterlacingChangesNothing)
{
    const QImage art = lightLogo();
    const QList<QRgb> inks = {qRgb(240, 200, 170), qRgb(150, 190, 235), qRgb(250, 235, 120)};
    auto pixel = [&](int x, int y) { return art.pixel(x, y); };
    auto inkIndex = [&](QRgb c) {
        int best = 0;
        for (int i = 1; i < inks.size(); ++i)
            if (std::abs(qRed(c) - qRed(inks[i])) + std::abs(qGreen(c) - qGreen(inks[i])) + std::abs(qBlue(c) - qBlue(inks[i]))
                < std::abs(qRed(c) - qRed(inks[best])) + std::abs(qGreen(c) - qGreen(inks[best]))
                    + std::abs(qBlue(c) - qBlue(inks[best])))
                best = i;
        return best;
    };
    struct ImageKind {
        const char* name;
        int colourType;
        int depth;
        std::function<void(int, int, QList<int>&)> samples;
        QList<QRgb> palette;
    };
    const ImageKind kinds[] = {
        {"RGBA on transparent black", 6, 8,
         [&](int x, int y, QList<int>& out) {
             const QRgb c = pixel(x, y);
             out << (qAlpha(c) ? qRed(c) : 0) << (qAlpha(c) ? qGreen(c) : 0) << (qAlpha(c) ? qBlue(c) : 0) << qAlpha(c);
         },
         {}},
        {"RGBA on transparent white", 6, 8,
         [&](int x, int y, QList<int>& out) {
             const QRgb c = pixel(x, y);
             out << (qAlpha(c) ? qRed(c) : 255) << (qAlpha(c) ? qGreen(c) : 255) << (qAlpha(c) ? qBlue(c) : 255) << qAlpha(c);
         },
         {}},
        {"palette with a transparent entry", 3, 8,
         [&](int x, int y, QList<int>& out) {
             const QRgb c = pixel(x, y);
             out << (qAlpha(c) < 128 ? 0 : 1 + inkIndex(c));
         },
         {qRgba(0, 0, 0, 0), inks[0], inks[1], inks[2]}},
        {"16-bit RGBA", 6, 16,
         [&](int x, int y, QList<int>& out) {
             const QRgb c = pixel(x, y);
             const int a = qAlpha(c);
             out << (a ? qRed(c) * 257 : 0) << (a ? qGreen(c) * 257 : 0) << (a ? qBlue(c) * 257 : 0) << a * 257;
         },
         {}},
        {"grey and alpha", 4, 8,
         [&](int x, int y, QList<int>& out) {
             const QRgb c = pixel(x, y);
             out << (qAlpha(c) ? qGray(c) : 0) << qAlpha(c);
         },
         {}},
    };
    for (const ImageKind& kind : kinds) {
        SCOPED_TRACE(kind.name);
        const QByteArray plain = PngFiles::write(art.width(), art.height(), kind.colourType, kind.depth, false,
                                                 kind.samples, kind.palette);
        const QByteArray interlaced = PngFiles::write(art.width(), art.height(), kind.colourType, kind.depth, true,
                                                      kind.samples, kind.palette);
        // The opaque colours of the source as a reader sees them.
        const QImage source = QImage::fromData(plain).convertToFormat(QImage::Format_ARGB32);
        ASSERT_EQ(source.size(), art.size());
        ASSERT_EQ(QImage::fromData(interlaced).convertToFormat(QImage::Format_ARGB32), source);
        QSet<QRgb> opaque;
        for (int y = 0; y < source.height(); ++y)
            for (int x = 0; x < source.width(); ++x)
                if (qAlpha(source.pixel(x, y)) == 255)
                    opaque.insert(source.pixel(x, y));
        ASSERT_FALSE(opaque.isEmpty());

        const DigitizationOptions o = options(100.0, 4);
        const Prepared prepared = prepare(plain, o);
        ASSERT_LT(prepared.raster.width(), art.width()); // reduced to the working resolution
        for (const RGB& colour : prepared.colors) {
            const bool near = std::any_of(opaque.begin(), opaque.end(), [&](QRgb c) {
                return std::abs(colour.r * 255 - qRed(c)) <= 12 && std::abs(colour.g * 255 - qGreen(c)) <= 12
                    && std::abs(colour.b * 255 - qBlue(c)) <= 12;
            });
            EXPECT_TRUE(near) << "traced colour " << colour.hex().toStdString() << " is in no opaque pixel";
        }
        EXPECT_EQ(traceDigest(digitize(interlaced, o)), traceDigest(digitize(plain, o)));
    }
}
