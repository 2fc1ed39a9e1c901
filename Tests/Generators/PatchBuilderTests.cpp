/*
 * Checks the building of a patch from options and artwork: a placement line, a stitched
 * background, the artwork, an inner trim ring and an outer border ring, in that order. The first
 * test feeds in bad input and expects the exact sentence for each problem. The later ones measure
 * finished patches: rounding of sizes, alignment to a 0.1 mm grid, stitch settings, fitting of
 * artwork and regrouping of lettering. Many measurements rely on position in the result: the outer
 * border is last, and artwork starts at index 2 as long as the placement line is included.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "Engine/EmbroideryEngine.h"
#include "Generators/LetteringGeometry.h"
#include "Generators/PatchBuilder.h"
#include "Model/BezierGeometry.h"
#include "Model/DemoDesign.h"
#include "Support/ShapeOutlines.h"

// Its own namespace keeps this file's helpers apart from those of the files it is compiled with.
namespace patch_builder_tests {

namespace {

using ShapeOutlines::boundsOf;

const double inf = std::numeric_limits<double>::infinity();

// The rectangle is centred on the origin, with corners at plus and minus half of each side, which
// makes the centre and width of a fitted copy easy to predict. A height of 0 gives a flat outline.
EmbroideryShape box(const QString& name, double w, double h, double pull = 0.0)
{
    EmbroideryShape s;
    s.name = name;
    s.polygonContours = {{{-w / 2, -h / 2}, {w / 2, -h / 2}, {w / 2, h / 2}, {-w / 2, h / 2}}};
    s.stitchType = StitchType::fill;
    // A pull of 0 leaves the stitch settings unset; other values, infinity included, get a
    // settings object.
    if (pull != 0.0) {
        StitchSettings settings;
        settings.pullCompensation = pull;
        s.stitchSettings = settings;
    }
    return s;
}

// The smallest patch with the thinnest rings and no padding: a 9.2 mm interior.
PatchOptions smallest()
{
    // The interior is 12 - 2 * (1 + 0.4) = 9.2 mm. Fitting stays at its default, which is on, so
    // artwork is shrunk or enlarged; tests that need it off change their own copy.
    PatchOptions o;
    o.widthMM = 12;
    o.heightMM = 12;
    o.cornerRadiusMM = 2;
    o.outerBorderMM = 1;
    o.innerTrimMM = 0.4;
    o.artworkPaddingMM = 0;
    return o;
}

// Returns the sentence of the refusal, or nullopt when the patch can be built. An exception of
// another type isn't caught here and fails the test.
std::optional<QString> buildFailure(const PatchOptions& options, const QList<EmbroideryShape>& artwork)
{
    try {
        PatchBuilder::build(options, artwork);
    } catch (const PatchBuildError& e) {
        return e.message();
    }
    return std::nullopt;
}

QStringList names(const PatchBuildResult& r)
{
    QStringList out;
    for (const EmbroideryShape& s : r.shapes)
        out << s.name;
    return out;
}

// Starts from the defaults, a patch of 101.6 by 27 mm with 3 mm of rings, and applies the given
// change, so a table row states just what departs from a valid patch.
template <typename F> PatchOptions with(F&& change)
{
    PatchOptions o;
    change(o);
    return o;
}

} // namespace

TEST(PatchBuilder, RefusesWithTheSentenceForEachProblem)
{
    const QString notFinite = QStringLiteral("Patch dimensions must be finite numbers.");
    const QString size = QStringLiteral("Use a patch width and height between 12 and 500 mm.");
    const QString rings =
        QStringLiteral("Use a 1\u20135 mm outer border, 0.4\u20133 mm trim, 0\u201330 mm padding, and 0.25\u20130.6 mm "
                       "fill spacing.");
    const QString radius = QStringLiteral("Corner radius must fit within half the shorter patch edge.");
    const QString noRoom = QStringLiteral("The border, trim, and padding leave no room for artwork. Increase the "
                                          "patch height or reduce their widths.");
    const QString badPoints = QStringLiteral("Artwork contains invalid outline points.");
    const QString flat = QStringLiteral("Artwork must have both width and height.");
    const QString pull = QStringLiteral("Reduce artwork pull compensation or increase the patch's interior area.");
    const QString tooBig = QStringLiteral(
        "Artwork does not fit at its current size. Enable Fit artwork, enlarge the patch, or reduce the padding.");

    // One bad coordinate in one corner has to be enough to refuse the artwork.
    EmbroideryShape nanPoint = box(QStringLiteral("Broken"), 10, 5);
    nanPoint.polygonContours[0][1].x = std::numeric_limits<double>::quiet_NaN();
    // The outline itself is small and finite. It passes the limit once the offset is applied, so
    // the check has to look at placed points, not at stored ones.
    EmbroideryShape farAway = box(QStringLiteral("Far"), 10, 5);
    farAway.offsetX = 200000; // placed beyond the coordinate limit
    EmbroideryShape line = box(QStringLiteral("Line"), 10, 0);
    PatchOptions noFit = smallest();
    noFit.scaleArtworkToFit = false;
    // Padding takes 2 * 1.5 mm from the 9.2 mm interior. A margin of the same 6.2 mm then uses up
    // all that is left, so no width remains to scale the artwork into.
    PatchOptions wideRings = smallest();
    wideRings.artworkPaddingMM = 1.5; // interior 6.2 mm, the margin of 0.6 mm pull compensation
    // A circle of 3 mm radius that is valid in other respects. Its 100,001 points are one more
    // than the limit named in the expected sentence, so the earlier checks let it through and the
    // last one refuses it.
    EmbroideryShape dense = box(QStringLiteral("Dense"), 10, 5);
    dense.polygonContours = {Contour()};
    for (int i = 0; i < 100001; ++i) {
        const double a = 2 * M_PI * i / 100001;
        dense.polygonContours[0].append({3 * std::cos(a), 3 * std::sin(a)});
    }

    struct Case {
        const char* label;
        PatchOptions options;
        QList<EmbroideryShape> artwork;
        // nullopt marks a patch that must build.
        std::optional<QString> expected;
    };
    // Limits are tested just outside and, in some rows, exactly on the value, where building must
    // succeed, such as a width of 500 or a radius of 13.5 on a 27 mm side. With the default rings
    // of 3 mm, a padding of 10 leaves 27 - 2 * 13 = 1 mm of height, which is too little. Artwork
    // of 9.0 * 1.01 = 9.09 mm exceeds the 9.0 mm that the smallest patch offers when there is no
    // pull compensation.
    const Case cases[] = {
        {"width NaN", with([](auto& o) { o.widthMM = std::nan(""); }), {}, notFinite},
        {"fill spacing infinite", with([](auto& o) { o.fillSpacingMM = inf; }), {}, notFinite},
        {"corner radius infinite beats the size check",
         with([](auto& o) {
             // Both values are wrong here. The sentence about finite numbers is expected, so that
             // check has to come before the size range.
             o.cornerRadiusMM = -inf;
             o.widthMM = 2;
         }),
         {}, notFinite},
        {"width below 12", with([](auto& o) { o.widthMM = 11.99; }), {}, size},
        {"height above 500", with([](auto& o) { o.heightMM = 500.01; }), {}, size},
        {"width exactly 500", with([](auto& o) { o.widthMM = 500; }), {}, std::nullopt},
        {"border below 1", with([](auto& o) { o.outerBorderMM = 0.99; }), {}, rings},
        {"trim above 3", with([](auto& o) { o.innerTrimMM = 3.01; }), {}, rings},
        {"padding negative", with([](auto& o) { o.artworkPaddingMM = -0.1; }), {}, rings},
        {"fill spacing above 0.6", with([](auto& o) { o.fillSpacingMM = 0.61; }), {}, rings},
        {"fill spacing below 0.25", with([](auto& o) { o.fillSpacingMM = 0.24; }), {}, rings},
        {"negative corner radius", with([](auto& o) { o.cornerRadiusMM = -0.01; }), {}, radius},
        {"radius a hair above half the floored side", with([](auto& o) { o.cornerRadiusMM = 13.5000001; }), {}, radius},
        {"radius exactly half the floored side", with([](auto& o) { o.cornerRadiusMM = 13.5; }), {}, std::nullopt},
        {"radius half the unfloored side", with([](auto& o) {
             // The height is floored to 27.0 before the radius is checked, so the limit is 13.5
             // and 13.54 is refused. Measured against the unfloored height, the limit would be
             // 13.545 and the radius would pass.
             o.heightMM = 27.09;
             o.cornerRadiusMM = 13.54;
         }),
         {}, radius},
        {"rings leave no room", with([](auto& o) { o.artworkPaddingMM = 10; }), {}, noRoom},
        {"interior exactly 2 mm", with([](auto& o) {
             // 12 - 2 * (2 + 1 + 2) = 2 mm in both directions, which still has to be accepted.
             o.widthMM = 12;
             o.heightMM = 12;
             o.outerBorderMM = 2;
             o.innerTrimMM = 1;
             o.artworkPaddingMM = 2;
             o.cornerRadiusMM = 0;
         }),
         {}, std::nullopt},
        {"a NaN outline point", PatchOptions(), {nanPoint}, badPoints},
        {"an object placed beyond the limit", PatchOptions(), {farAway}, badPoints},
        {"flat artwork", PatchOptions(), {line}, flat},
        {"pull compensation on wide rings", wideRings, {box(QStringLiteral("A"), 10, 5, 0.6)}, pull},
        {"pull compensation clamped to 0.6", wideRings, {box(QStringLiteral("A"), 10, 5, 4.0)}, pull},
        {"non-finite pull compensation counts as none", wideRings, {box(QStringLiteral("A"), 10, 5, inf)},
         std::nullopt},
        {"artwork 1 % too large with fitting off", noFit, {box(QStringLiteral("A"), 9.0 * 1.01, 4)}, tooBig},
        {"generation limits are checked last", PatchOptions(), {dense},
         QStringLiteral("This design has more than 100,000 outline points. Increase trace simplification or split "
                        "it into separate designs.")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(buildFailure(c.options, c.artwork), c.expected);
    }
}

TEST(PatchBuilder, SizesFloorToTheTenth)
{
    // Flooring allows for tiny representation errors: 101.59999999 is 1e-8 mm short of 101.6 and
    // still counts as 101.6, while 101.5999, short by 1e-4 mm, drops to 101.5. A plain floor would
    // turn the first into 101.5 as well.
    const std::pair<double, double> cases[] = {
        {101.69, 101.6}, {101.6, 101.6}, {101.59999999, 101.6}, {101.5999, 101.5}, {12.0, 12.0}, {499.99, 499.9},
    };
    for (const auto& [given, floored] : cases) {
        SCOPED_TRACE(given);
        PatchOptions wide;
        wide.widthMM = given;
        // A radius of 0 fits within half of any side, so the radius check can't interfere with the
        // narrow 12 mm case.
        wide.cornerRadiusMM = 0;
        const PatchBuildResult r = PatchBuilder::build(wide, {});
        EXPECT_EQ(r.widthMM, floored);
        // The last shape is the outer border and its first contour the edge of the patch, so this
        // measures the outline itself and not just the reported number.
        EXPECT_NEAR(Bounds2D::enclosing(r.shapes.last().polygonContours[0]).width(), floored, 1e-9);
        PatchOptions tall = wide;
        // Swapping the sides sends the same number through the height, which has to be floored by
        // the same rule.
        std::swap(tall.widthMM, tall.heightMM);
        const PatchBuildResult t = PatchBuilder::build(tall, {});
        EXPECT_EQ(t.heightMM, floored);
        EXPECT_NEAR(Bounds2D::enclosing(t.shapes.last().polygonContours[0]).height(), floored, 1e-9);
    }
}

TEST(PatchBuilder, OuterEdgesLieOnTheTenthGrid)
{
    struct Case {
        double width;
        double height;
        double dx;
        double dy;
    };
    // A centred side with an odd number of tenths puts its edges between grid lines: 101.5 / 2 =
    // 50.75. A shift of 0.05 mm gives -50.70 and 50.80, both on the grid. An even number such as
    // 101.6 already gives 50.80 on either side and needs no shift. The axes are independent, hence
    // rows with neither, one or both shifted.
    const Case cases[] = {{101.6, 27.0, 0, 0}, {101.5, 27.0, 0.05, 0}, {101.6, 27.1, 0, 0.05}, {45.3, 30.7, 0.05, 0.05}};
    for (const Case& c : cases) {
        // Packs both sides into one number for the trace: 101.5 by 27 shows as 101527.
        SCOPED_TRACE(c.width * 1000 + c.height);
        PatchOptions o;
        o.widthMM = c.width;
        o.heightMM = c.height;
        const QList<EmbroideryShape> art = {box(QStringLiteral("Art"), 20, 8)};
        const PatchBuildResult r = PatchBuilder::build(o, art);
        // The reference outline uses the floored sizes and is centred on the origin, so the
        // difference between it and the border's edge is the shift alone.
        const Contour expected = DemoDesign::roundedRectangle(r.widthMM, r.heightMM, o.cornerRadiusMM);
        const Contour outer = r.shapes.last().polygonContours[0];
        ASSERT_EQ(outer.size(), expected.size());
        for (qsizetype i = 0; i < outer.size(); ++i) {
            EXPECT_NEAR(outer[i].x, expected[i].x + c.dx, 1e-12);
            EXPECT_NEAR(outer[i].y, expected[i].y + c.dy, 1e-12);
        }
        const Bounds2D edge = Bounds2D::enclosing(outer);
        for (const double v : {edge.minX, edge.maxX, edge.minY, edge.maxY})
            EXPECT_NEAR(v * 10, std::round(v * 10), 1e-9) << v;
        // Every object moves alike: the artwork's centre follows the patch's.
        const Bounds2D artBox = r.shapes[2].bounds();
        EXPECT_NEAR(artBox.center().x, c.dx, 1e-9);
        EXPECT_NEAR(artBox.center().y, c.dy, 1e-9);
        // The shift has to be in the points themselves. The placement fields stay neutral, so
        // reading the raw contours, as done above, gives the final position.
        for (const EmbroideryShape& s : r.shapes) {
            EXPECT_EQ(s.offsetX, 0.0);
            EXPECT_EQ(s.scaleX, 1.0);
            EXPECT_EQ(s.rotation, 0.0);
        }
    }
}

TEST(PatchBuilder, ObjectsInSewingOrder)
{
    // A colour name and a code with five digits have to come back unchanged, so the builder must
    // not validate or normalise colours.
    PatchOptions o;
    o.backgroundHex = QStringLiteral("navy");
    o.trimHex = QStringLiteral("#C0C0C");
    o.edgeHex = QStringLiteral("#ABCDEF");
    const PatchBuildResult r = PatchBuilder::build(o, {box(QStringLiteral("Star"), 30, 10)});
    EXPECT_EQ(names(r), QStringList({QStringLiteral("01 \u00B7 Placement line"),
                                     QStringLiteral("02 \u00B7 Fully stitched background"),
                                     QStringLiteral("03 \u00B7 Star"), QStringLiteral("04 \u00B7 Inner trim"),
                                     QStringLiteral("05 \u00B7 Outer finishing border")}));

    struct Expected {
        QString color;
        StitchType type;
        double spacing;
        bool underlay;
        double maxStitch;
        StitchSettings::UnderlayStyle underlayStyle;
        qsizetype contours;
        double outerWidth; // width of the first contour
    };
    // W is the default width. The outer border reaches b inwards from the edge, and the inner trim
    // ends at F, which the two hole widths below confirm.
    const double W = 101.6, b = 2.2, F = 3.0;
    // Widths follow from equal insets on both sides: the placement line lies 0.4 mm inside the
    // edge (100.8 mm), the background starts 1.9 mm in (97.8 mm) and the trim 2.1 mm in (97.4 mm).
    // The border covers the outer 2.2 mm, so it overlaps the background by 0.3 mm and the trim by
    // 0.1 mm, which leaves no gap between them. The empty entry stands for the artwork, which the
    // loop skips.
    const Expected expected[] = {
        {QStringLiteral("navy"), StitchType::running, 0.4, false, 2.5, StitchSettings::UnderlayStyle::off, 1, W - 0.8},
        {QStringLiteral("navy"), StitchType::fill, 0.4, true, 3.0, StitchSettings::UnderlayStyle::edge, 1,
         W - 2 * (b - 0.3)},
        {},
        {QStringLiteral("#C0C0C"), StitchType::satin, 0.4, true, 7.0, StitchSettings::UnderlayStyle::edge, 2,
         W - 2 * (b - 0.1)},
        {QStringLiteral("#ABCDEF"), StitchType::satin, 0.4, true, 7.0, StitchSettings::UnderlayStyle::edge, 2, W},
    };
    for (int i : {0, 1, 3, 4}) {
        SCOPED_TRACE(i);
        const EmbroideryShape& s = r.shapes[i];
        const Expected& e = expected[i];
        EXPECT_EQ(s.colorHex, e.color);
        EXPECT_EQ(s.stitchType, e.type);
        EXPECT_EQ(s.spacing, e.spacing);
        EXPECT_EQ(s.underlay, e.underlay);
        ASSERT_TRUE(s.stitchSettings);
        EXPECT_EQ(s.stitchSettings->maxStitchLength, e.maxStitch);
        EXPECT_EQ(s.stitchSettings->underlayStyle, e.underlayStyle);
        EXPECT_EQ(s.stitchSettings->pullCompensation, 0.0);
        EXPECT_TRUE(s.stitchSettings->tieInOut);
        EXPECT_EQ(s.stitchSettings->fillPattern, StitchSettings::FillPattern::staggered);
        EXPECT_EQ(s.stitchSettings->runningPasses, 1);
        EXPECT_FALSE(s.stitchSettings->satinMode || s.stitchSettings->fabricProfile);
        ASSERT_EQ(s.polygonContours.size(), e.contours);
        EXPECT_NEAR(Bounds2D::enclosing(s.polygonContours[0]).width(), e.outerWidth, 1e-9);
        EXPECT_FALSE(s.bezierContours || s.satinColumn || s.lettering);
        EXPECT_TRUE(s.visible && !s.locked);
    }
    // The second contour is the hole of a ring. The trim's hole is 95.6 mm wide and the border's
    // 97.2 mm; the latter is narrower than the trim's outer 97.4 mm, which is the overlap of 0.1
    // mm per side.
    EXPECT_NEAR(Bounds2D::enclosing(r.shapes[3].polygonContours[1]).width(), W - 2 * F, 1e-9);
    EXPECT_NEAR(Bounds2D::enclosing(r.shapes[4].polygonContours[1]).width(), W - 2 * b, 1e-9);

    PatchOptions noPlacement;
    // The numbers in the names belong to the role, not to the position: without a placement line
    // the list starts at 02 and isn't renumbered.
    noPlacement.includePlacement = false;
    const PatchBuildResult without = PatchBuilder::build(noPlacement, {});
    EXPECT_EQ(without.shapes.first().name, QStringLiteral("02 \u00B7 Fully stitched background"));
}

TEST(PatchBuilder, EmptyOrHiddenArtworkGivesTheRingsAlone)
{
    // Three ways of contributing nothing: a hidden object, one without contours, and one whose
    // empty curve list overrides a usable polygon. Together they have to give the same result as
    // no artwork.
    EmbroideryShape hidden = box(QStringLiteral("Hidden"), 10, 5);
    hidden.visible = false;
    EmbroideryShape empty;
    empty.name = QStringLiteral("Empty");
    EmbroideryShape emptyCurves = box(QStringLiteral("No curves"), 10, 5);
    emptyCurves.bezierContours = QList<BezierContour>(); // curves win even when empty
    for (const QList<EmbroideryShape>& art : {QList<EmbroideryShape>(), QList<EmbroideryShape>{hidden, empty, emptyCurves}}) {
        for (const bool placement : {true, false}) {
            PatchOptions o;
            o.includePlacement = placement;
            const PatchBuildResult r = PatchBuilder::build(o, art);
            // Placement line, background, trim and border make four objects, or three without the
            // placement line. With nothing to fit, the reported scale is 1.0.
            EXPECT_EQ(r.shapes.size(), placement ? 4 : 3);
            EXPECT_EQ(r.artworkScale, 1.0);
        }
    }
}

TEST(PatchBuilder, ArtworkIsFittedIntoTheInterior)
{
    struct Case {
        const char* label;
        PatchOptions options;
        QList<EmbroideryShape> artwork;
        double scale;
        double fittedWidth;
    };
    PatchOptions noFit = smallest();
    noFit.scaleArtworkToFit = false;
    // The expected numbers match a margin of 0.2 mm plus ten times the largest pull compensation.
    // In the last row, 0.3 mm gives 3.2 mm and leaves 6.0 mm for artwork 6 mm wide, so the scale
    // is 1; going by 0.1 mm would leave 8.0 mm and enlarge it. In the second row the width limits
    // the scale to 9, since the height alone would allow 18. With fitting off, 9.0000045 mm still
    // passes as 9.0 mm and isn't scaled.
    const Case cases[] = {
        // 9.2 mm interior less the 6.2 mm margin of 0.6 mm pull compensation leaves 3.0 mm.
        {"pull compensation margin", smallest(), {box(QStringLiteral("A"), 10, 5, 0.6)}, 0.3, 3.0},
        {"small artwork is enlarged", smallest(), {box(QStringLiteral("A"), 1, 0.5)}, 9.0, 9.0},
        {"an exact fit with fitting off stays", noFit, {box(QStringLiteral("A"), 9.0 / 0.9999995, 4)}, 1.0,
         9.0 / 0.9999995},
        {"the largest pull counts", smallest(),
         {box(QStringLiteral("A"), 4, 2, 0.1), box(QStringLiteral("B"), 6, 2, 0.3)}, 6.0 / 6.0, 6.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        const PatchBuildResult r = PatchBuilder::build(c.options, c.artwork);
        EXPECT_NEAR(r.artworkScale, c.scale, 1e-12);
        // Skips the placement line and the background. The fit applies to the joint bounds of the
        // artwork, not to each object by itself.
        const QList<EmbroideryShape> art = r.shapes.mid(2, c.artwork.size());
        EXPECT_NEAR(boundsOf(art).width(), c.fittedWidth, 1e-9);
    }

    // Placement is baked in and the artwork box is centred on the patch.
    EmbroideryShape turned = box(QStringLiteral("Turned"), 20, 4);
    // The box is stretched to 20 by 8 and then turned upright, 8 wide and 20 high. The ratio of
    // 2.5 checked at the end needs scaling before rotation and a uniform fit; turning first would
    // give 4 by 40, a ratio of 10.
    turned.rotation = 90;
    turned.offsetX = 40;
    turned.scaleY = 2;
    turned.locked = true;
    // Both sides have an even number of tenths, so no grid shift moves the centre away from the
    // origin.
    PatchOptions square;
    square.widthMM = 60;
    square.heightMM = 60;
    const PatchBuildResult r = PatchBuilder::build(square, {turned});
    const EmbroideryShape& copy = r.shapes[2];
    // The patch holds a copy with an id of its own, and it comes out unlocked although the source
    // is locked.
    EXPECT_NE(copy.id, turned.id);
    EXPECT_FALSE(copy.locked);
    EXPECT_EQ(copy.rotation, 0.0);
    EXPECT_EQ(copy.offsetX, 0.0);
    const Bounds2D placed = copy.bounds();
    EXPECT_NEAR(placed.center().x, 0.0, 1e-9);
    EXPECT_NEAR(placed.center().y, 0.0, 1e-9);
    EXPECT_NEAR(placed.height() / placed.width(), 20.0 / 8.0, 1e-9);
}

TEST(PatchBuilder, LetteringInTheArtworkGetsItsOwnGroup)
{
    LetteringOptions lettering;
    lettering.text = QStringLiteral("ACE");
    lettering.fontName = QStringLiteral("LiberationSans-Bold");
    const QList<EmbroideryShape> glyphs = LetteringGeometry::shapes(lettering, 1);
    ASSERT_EQ(glyphs.size(), 3);
    const PatchBuildResult r = PatchBuilder::build(PatchOptions(), glyphs);
    // Three glyphs join the four objects of the patch itself and take up positions 2 to 4.
    ASSERT_EQ(r.shapes.size(), 7);
    // The glyphs in the patch are copies, so keeping the old identifier would make them members of
    // the source group.
    const QUuid fresh = r.shapes[2].lettering->groupID;
    EXPECT_NE(fresh, glyphs[0].lettering->groupID);
    for (int i = 2; i < 5; ++i) {
        ASSERT_TRUE(r.shapes[i].lettering);
        EXPECT_EQ(r.shapes[i].lettering->groupID, fresh);
        EXPECT_TRUE(r.shapes[i].bezierContours) << "curves stay curves";
        EXPECT_TRUE(r.shapes[i].polygonContours.isEmpty());
        // The glyphs share the number 03 because it marks the artwork stage and not a place in the
        // list.
        EXPECT_EQ(r.shapes[i].name, QStringLiteral("03 \u00B7 ") + glyphs[i - 2].name);
    }
    // A patch of one glyph from a counted group keeps the glyph but not the group.
    const PatchBuildResult part = PatchBuilder::build(PatchOptions(), {glyphs[1]});
    // One glyph falls short of the recorded count of three, the same rule by which
    // re-identification drops the lettering of partial copies.
    EXPECT_FALSE(part.shapes[2].lettering);

    // The finished patch, with curved glyphs and polygon rings together, has to pass through the
    // stitch generator and yield a sequence closed by an end command.
    const QList<StitchPoint> stitches = EmbroideryEngine::generate(r.shapes);
    ASSERT_FALSE(stitches.isEmpty());
    EXPECT_EQ(stitches.last().command, StitchCommand::end);
}

} // namespace patch_builder_tests
