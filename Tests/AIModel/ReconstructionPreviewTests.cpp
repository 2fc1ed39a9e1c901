/*
 * Checks the two ways a stitch list is turned into a picture: outlines() rebuilds a filled
 * silhouette from it, and preview() draws it, or the shapes, into a PNG. One table of stitch
 * lists, segmentCases(), feeds tests of both, so they are held to the same idea of which moves are
 * sewn. render() decodes the PNG and probe() finds the pixel for a design point, which lets the
 * preview be checked in millimetres. The other tests cover input limits, merged strokes, canvas
 * sizes and refused boxes.
 */
#include <gtest/gtest.h>

#include <QImage>
#include <cmath>
#include <limits>
#include <optional>

#include "AIModel/AIEditing.h"
#include "AIShapes.h"
#include "Platform/Geometry/PathOps.h"
#include "Support/QtPrinters.h"

using namespace AIShapes;

namespace {

// Also the answer when no segment is sewn at all, as for an empty list or one of jumps only.
const QString kTooComplex = QStringLiteral(
    "The stitched silhouette is too complex. Use the original image or editable project for pattern fills.");

// A bare at(x, y) is a sewn stitch; other commands are named.
StitchPoint at(double x, double y, StitchCommand c = StitchCommand::stitch) { return StitchPoint{x, y, c, 0}; }
constexpr StitchCommand jump = StitchCommand::jump;
constexpr StitchCommand trim = StitchCommand::trim;
constexpr StitchCommand color = StitchCommand::color;

// RGB32 makes the pixels opaque, so they can be compared with qRgb() values whole. The null check
// is an EXPECT because ASSERT cannot be used in a function that returns a value.
QImage render(const QList<EmbroideryShape>& shapes, const std::optional<QList<StitchPoint>>& stitches, const Bounds2D& box)
{
    const QImage image = QImage::fromData(VantorAIEditing::preview(shapes, stitches, box), "PNG");
    EXPECT_FALSE(image.isNull());
    return image.convertToFormat(QImage::Format_RGB32);
}

// The pixel a design point lands on in a preview of `box`.
QRgb probe(const QImage& image, const Bounds2D& box, double x, double y)
{
    // Repeats the scaling of the preview and must change with it: the longer side takes 768 pixels
    // inside a margin of 16, and a side under 1 mm counts as 1. In a 20 × 10 box from (−2, −5) the
    // scale is 38.4, so (0.5, 0) lands on pixel (112, 208).
    const double s = std::min(768.0 / std::max(box.width(), 1.0), 768.0 / std::max(box.height(), 1.0));
    return image.pixel(int(16 + s * (x - box.minX)), int(16 + s * (y - box.minY)));
}

const QRgb background = qRgb(235, 235, 235);

// Sewn segments, shared by the silhouette and the stitch preview: a jump's end point starts
// the next stitch; a trim or colour change breaks the thread.
struct SegmentCase {
    const char* label;
    QList<StitchPoint> stitches;
    std::optional<Bounds2D> silhouette; // none: no segment at all
    // Design points the thread must cover, seen as a grey below 100.
    QList<QPointF> inked;
    // Points that must keep the exact background colour, mostly in the middle of a move that is
    // not sewn.
    QList<QPointF> blank;
};

// The silhouettes reach half a thread, 0.45 / 2 = 0.225 mm, past the sewn ends. In the second case
// only 5 to 10 is sewn, so the box runs from 4.775 to 10.225. After the colour change the stitch
// at 10 only sets a new start, which leaves 5 to 10 bare.
const QList<SegmentCase>& segmentCases()
{
    static const QList<SegmentCase> cases = {
        {"jump then stitch", {at(0, 0, jump), at(1, 0)}, Bounds2D{-0.225, -0.225, 1.225, 0.225}, {{0.5, 0}}, {{3, 0}}},
        {"jump joins the next stitch", {at(0, 0), at(5, 0, jump), at(10, 0)}, Bounds2D{4.775, -0.225, 10.225, 0.225},
         {{7.5, 0}}, {{2.5, 0}}},
        {"colour change breaks", {at(0, 0), at(5, 0), at(5, 0, color), at(10, 0), at(15, 0)},
         Bounds2D{-0.225, -0.225, 15.225, 0.225}, {{2.5, 0}, {12.5, 0}}, {{7.5, 0}}},
        {"trim breaks", {at(0, 0), at(0, 0, trim), at(5, 0)}, std::nullopt, {}, {{2.5, 0}}},
        {"only jumps", {at(0, 0, jump), at(5, 0, jump)}, std::nullopt, {}, {{2.5, 0}}},
        {"empty", {}, std::nullopt, {}, {{2.5, 0}}},
    };
    return cases;
}

TEST(OutlineReconstruction, SegmentRules)
{
    for (const SegmentCase& c : segmentCases()) {
        QList<EmbroideryShape> shapes;
        const QString error = failure([&] { shapes = VantorAIEditing::outlines(c.stitches); });
        // No segment means a refusal, not an empty list of shapes.
        if (!c.silhouette) {
            EXPECT_EQ(error, kTooComplex) << c.label;
            continue;
        }
        ASSERT_EQ(error, QString()) << c.label;
        ASSERT_EQ(shapes.size(), 1);
        const EmbroideryShape& s = shapes.first();
        EXPECT_EQ(s.name, QStringLiteral("Reconstructed DST silhouette"));
        EXPECT_EQ(s.colorHex, QStringLiteral("#A8A8A8"));
        EXPECT_TRUE(s.bezierContours && s.polygonContours.isEmpty());
        const Bounds2D b = s.bounds();
        EXPECT_NEAR(b.minX, c.silhouette->minX, 0.01) << c.label;
        EXPECT_NEAR(b.minY, c.silhouette->minY, 0.01) << c.label;
        EXPECT_NEAR(b.maxX, c.silhouette->maxX, 0.01) << c.label;
        EXPECT_NEAR(b.maxY, c.silhouette->maxY, 0.01) << c.label;
    }
}

TEST(DesignPreview, StitchSegmentsShareTheRules)
{
    const Bounds2D box{-2, -5, 18, 5};
    for (const SegmentCase& c : segmentCases()) {
        // The shape covers the whole box. If it were drawn along with the stitches, the blank
        // points would not show the background.
        const QImage image = render({rect(QStringLiteral("Ignored"), -2, -5, 20, 10)}, c.stitches, box);
        for (const QPointF& p : c.inked)
            EXPECT_LT(qGray(probe(image, box, p.x(), p.y())), 100) << c.label << " at " << p.x();
        for (const QPointF& p : c.blank)
            EXPECT_EQ(probe(image, box, p.x(), p.y()), background) << c.label << " at " << p.x();
    }
}

// The count limit and the coordinate limit are both inclusive. Coordinates are checked on every
// kind of point, so a trim or colour change out of range is refused though it sews nothing.
TEST(OutlineReconstruction, Limits)
{
    const QString tooLarge = QStringLiteral(
        "This stitch file is too large for AI outline reconstruction. Use its source project or a smaller design.");
    const QString invalid = QStringLiteral("The stitch file contains invalid coordinates.");
    QList<StitchPoint> limit(49998, at(0, 0, jump));
    // Ends the jumps with a real segment, so that 49,998 + 2 = 50,000 points pass the limit and
    // still give a silhouette.
    limit.append({at(0, 0), at(1, 0)});
    QList<StitchPoint> over = limit;
    over.append(at(std::nan(""), 0, trim)); // refused for its count before its coordinate is read
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const struct {
        const char* label;
        QList<StitchPoint> stitches;
        QString error;
    } cases[] = {
        {"50,000 points", limit, QString()},
        {"50,001 points", over, tooLarge},
        {"x at 10,000", {at(9999, 0, jump), at(10000, 0)}, QString()},
        {"x at 10,000.5", {at(9999, 0, jump), at(10000.5, 0)}, invalid},
        {"not a number on a trim", {at(0, 0, jump), at(1, 0), at(nan, 0, trim)}, invalid},
        {"y beyond on a colour change", {at(0, 0, jump), at(1, 0), at(0, -10001, color)}, invalid},
    };
    for (const auto& c : cases)
        EXPECT_EQ(failure([&] { VantorAIEditing::outlines(c.stitches); }), c.error) << c.label;
}

TEST(OutlineReconstruction, DenseRowsMergeIntoOneSolidArea)
{
    // A 10 × 4 mm block sewn in rows 0.4 mm apart comes back as one outline without holes.
    QList<StitchPoint> rows{at(0, 0, jump)};
    for (int r = 0; r <= 10; ++r)
        rows.append(at(r % 2 ? 0 : 10, r * 0.4));
    const QList<EmbroideryShape> shapes = VantorAIEditing::outlines(rows);
    // A single contour rules out a hole and a separate island alike.
    ASSERT_EQ(shapes.first().bezierContours->size(), 1);
    const Bounds2D b = shapes.first().bounds();
    // 10 + 0.45 and 4 + 0.45: half a thread on each side.
    EXPECT_NEAR(b.width(), 10.45, 0.01);
    EXPECT_NEAR(b.height(), 4.45, 0.01);
}

TEST(OutlineReconstruction, CoversTheUnionOfEverySegmentsStroke)
{
    // Sharp reversals, segments shorter than the thread is wide, a stitch in place and a
    // jump: the silhouette is the area within half a thread width of some sewn segment.
    const QList<StitchPoint> stitches = {at(0, 0, jump), at(3, 0), at(0.1, 0.05), at(0.15, 0.3), at(0.15, 0.3), at(4, 1),
                                         at(6, 1, jump), at(6, 3), at(5.9, 0.2)};
    // Builds the expected area independently. Each sewn segment is a subpath of its own and so has
    // no joins, and the non-zero rule counts overlapping strokes once.
    GeometryPath separate;
    Point2D previous;
    bool has = false;
    for (const StitchPoint& p : stitches) {
        if (p.command == StitchCommand::stitch && has) {
            separate.moveTo(QPointF(previous.x, previous.y));
            separate.lineTo(QPointF(p.x, p.y));
        }
        // A jump moves the start without drawing. This list has no trim or colour change, which
        // would have to clear `has` here.
        previous = {p.x, p.y};
        has = true;
    }
    const double expected = PathOps::area(PathOps::normalized(PathOps::stroked(separate, 0.45), PathOps::FillRule::nonZero));
    const EmbroideryShape s = VantorAIEditing::outlines(stitches).first();
    EXPECT_NEAR(PathOps::area(s.path()), expected, 1e-3 * expected);
}

// The canvas is the scaled box plus 2 × 16 pixels, and no side is below 64. For 100 × 50 the scale
// is 7.68, giving 768 + 32 and 384 + 32. For 10 × 400 the width would be 19.2 + 32, so the minimum
// applies.
TEST(DesignPreview, CanvasSizes)
{
    const struct {
        Bounds2D box;
        int width, height;
    } cases[] = {
        {{0, 0, 100, 50}, 800, 416},
        {{0, 0, 0.5, 0.5}, 416, 416},
        {{0, 0, 10, 400}, 64, 800},
        {{5, 5, 5, 5}, 64, 64}, // a point: 1 mm each way, nothing to draw but the margins
    };
    for (const auto& c : cases) {
        const QImage image = render({}, std::nullopt, c.box);
        EXPECT_EQ(image.size(), QSize(c.width, c.height)) << c.box.width() << " x " << c.box.height();
    }
}

TEST(DesignPreview, FilledShapes)
{
    const Bounds2D box{0, 0, 100, 50};
    EmbroideryShape corner = rect(QStringLiteral("Corner"), 0, 0, 10, 10);
    corner.colorHex = QStringLiteral("#FF0000");
    EmbroideryShape ringShape = ring(QStringLiteral("Ring"), 40, 10, 30, 10);
    ringShape.colorHex = QStringLiteral("#0000FF");
    EmbroideryShape hidden = rect(QStringLiteral("Hidden"), 80, 30, 10, 10);
    hidden.colorHex = QStringLiteral("#00FF00");
    hidden.visible = false;
    // A colour that cannot be read is drawn in the grey 168, 168, 168 and does not fail the
    // preview.
    EmbroideryShape unreadable = rect(QStringLiteral("Unreadable"), 80, 0, 10, 10);
    unreadable.colorHex = QStringLiteral("zzz");

    const QImage image = render({corner, ringShape, hidden, unreadable}, std::nullopt, box);
    // The box's top-left corner is at pixel (16, 16): y grows downward, as in the design.
    EXPECT_EQ(image.pixel(17, 17), qRgb(255, 0, 0));
    EXPECT_EQ(image.pixel(14, 14), background);
    EXPECT_EQ(probe(image, box, 5, 45), background);  // the bottom of the picture stays empty
    EXPECT_EQ(probe(image, box, 42, 12), qRgb(0, 0, 255));
    // The ring spans 40 to 70 in x and its hole 50 to 60, so this point is the centre of the hole.
    EXPECT_EQ(probe(image, box, 55, 25), background); // the even-odd hole
    EXPECT_EQ(probe(image, box, 85, 35), background); // hidden
    EXPECT_EQ(probe(image, box, 85, 5), qRgb(168, 168, 168));

    // An empty stitch list draws the stitches, none, and not the shapes.
    const QImage stitchMode = render({corner, ringShape}, QList<StitchPoint>{}, box);
    EXPECT_EQ(probe(stitchMode, box, 5, 5), background);
    EXPECT_EQ(probe(stitchMode, box, 42, 12), background);
}

TEST(DesignPreview, RefusesBoxesWithoutASize)
{
    const QString refusal = QStringLiteral("The design preview could not be created.");
    const double inf = std::numeric_limits<double>::infinity();
    // An infinite side, a NaN, and boxes reversed in x and in y. A box of zero size is not among
    // them: CanvasSizes expects a picture for it.
    const Bounds2D boxes[] = {{0, 0, inf, 10}, {0, std::nan(""), 10, 10}, {10, 0, 0, 10}, {0, 10, 10, 0}};
    for (const Bounds2D& box : boxes)
        EXPECT_EQ(failure([&] { VantorAIEditing::preview({}, std::nullopt, box); }), refusal);
}

} // namespace
