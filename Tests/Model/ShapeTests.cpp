/*
 * Checks how an embroidery shape is read from and written to JSON, how its outline is placed,
 * measured and turned into a path, and how thread colours are parsed and printed. A shape holds
 * its outline as plain polygon contours or as an optional list of curves, and the curves take
 * precedence whenever that list is present, even when it is empty. The placement tests set scale,
 * rotation and offset and then ask for the placed contours, the bounds or the path. Placing throws
 * a GeometryError for a broken outline, while bounds and path fall back to defaults.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "Model/BezierGeometry.h"
#include "Model/EmbroideryShape.h"
#include "Platform/Geometry/GeometryPath.h"
#include "Support/JsonTestSupport.h"

#include "Support/QtPrinters.h"
#include "Support/StraightContours.h"

// Its own namespace keeps this file's helpers apart from those of the files it is compiled with.
namespace shape_tests {

namespace {

using StraightContours::curveContour;
using StraightContours::rect;

// Turns the outcome of placing the outline into a string that can be compared: the error's message
// when a GeometryError is thrown, a null QString when placing succeeds. Exceptions of other types
// pass through and fail the test.
QString geometryMessage(const EmbroideryShape& s)
{
    try {
        s.validatedTransformedContours();
    } catch (const GeometryError& e) {
        return e.message();
    }
    return QString();
}

void expectPoint(const Point2D& p, double x, double y)
{
    EXPECT_NEAR(p.x, x, 1e-9);
    EXPECT_NEAR(p.y, y, 1e-9);
}

void expectBounds(const Bounds2D& b, double minX, double minY, double maxX, double maxY)
{
    EXPECT_NEAR(b.minX, minX, 1e-9);
    EXPECT_NEAR(b.minY, minY, 1e-9);
    EXPECT_NEAR(b.maxX, maxX, 1e-9);
    EXPECT_NEAR(b.maxY, maxY, 1e-9);
}

// The members a shape must have, without the surrounding braces, so that a test can append further
// keys before closing the object. The id is in upper case and the numbers have the form the writer
// gives them, which lets a round trip be compared byte for byte.
const QByteArray requiredKeys = R"("id":"3F2504E0-4F89-11D3-9A0C-0305E82C3301","name":"A","colorHex":"#112233",)"
                                R"("stitchType":"fill","spacing":0.4,"angle":0,"underlay":true,"visible":true,)"
                                R"("locked":false,"offsetX":0,"offsetY":0,"rotation":0,"scaleX":1,"scaleY":1)";

} // namespace

// Supplies both outline keys at once; decoding must keep the curves and drop the polygon, or the
// shape would hold two competing outlines.
TEST(ShapeJson, CurvesWinOverPolygons)
{
    const QByteArray curves = R"([{"id":"00000000-0000-0000-0000-000000000001","nodes":[)"
                              R"({"anchor":{"x":0,"y":0},"id":"00000000-0000-0000-0000-000000000002","incoming":{"x":0,"y":0},"mode":"corner","outgoing":{"x":0,"y":0}},)"
                              R"({"anchor":{"x":4,"y":0},"id":"00000000-0000-0000-0000-000000000003","incoming":{"x":4,"y":0},"mode":"corner","outgoing":{"x":4,"y":0}},)"
                              R"({"anchor":{"x":4,"y":4},"id":"00000000-0000-0000-0000-000000000004","incoming":{"x":4,"y":4},"mode":"corner","outgoing":{"x":4,"y":4}}]}])";
    const EmbroideryShape s =
        decoded<EmbroideryShape>("{" + requiredKeys + R"(,"contours":[[{"x":1,"y":1},{"x":2,"y":2},{"x":3,"y":1}]],"bezierContours":)" + curves + "}");
    ASSERT_TRUE(s.bezierContours);
    EXPECT_EQ(s.bezierContours->size(), 1);
    EXPECT_TRUE(s.polygonContours.isEmpty());
    // The contours key is still written when curves are the outline, but as an empty array, so the
    // dropped triangle must not reappear.
    const QByteArray written = encoded(s);
    EXPECT_TRUE(written.contains(R"("contours":[])"));
    EXPECT_TRUE(written.contains(R"("bezierContours":[{)"));

    // An empty curve list is still the outline: no contours, default bounds.
    const EmbroideryShape empty =
        decoded<EmbroideryShape>("{" + requiredKeys + R"(,"contours":[[{"x":1,"y":1},{"x":2,"y":2},{"x":3,"y":1}]],"bezierContours":[]})");
    ASSERT_TRUE(empty.bezierContours);
    EXPECT_TRUE(empty.polygonContours.isEmpty());
    EXPECT_TRUE(empty.validatedTransformedContours().isEmpty());
    // With nothing to measure, bounds gives a box 100 wide and 30 high centred on the origin, the
    // same one a failed outline gets.
    expectBounds(empty.bounds(), -50, -15, 50, 15);
}

TEST(ShapeJson, MinimalShapeRoundTripsAndWritesNoOptionalKeys)
{
    // A null under an optional key counts as absent, and an unknown key such as extra is skipped
    // rather than rejected.
    const EmbroideryShape s = decoded<EmbroideryShape>("{" + requiredKeys + R"(,"contours":null,"stitchSettings":null,"extra":1})");
    EXPECT_FALSE(s.bezierContours);
    EXPECT_TRUE(s.polygonContours.isEmpty());
    EXPECT_FALSE(s.stitchSettings || s.satinColumn || s.lettering);
    EXPECT_TRUE(s.validatedTransformedContours().isEmpty());
    const QByteArray json = encoded(s);
    // The whole text is compared: keys come out in alphabetical order, contours is written even
    // when empty, and absent optional members leave no key behind.
    EXPECT_EQ(json, QByteArray(R"({"angle":0,"colorHex":"#112233","contours":[],"id":"3F2504E0-4F89-11D3-9A0C-0305E82C3301",)"
                               R"("locked":false,"name":"A","offsetX":0,"offsetY":0,"rotation":0,"scaleX":1,"scaleY":1,)"
                               R"("spacing":0.4,"stitchType":"fill","underlay":true,"visible":true})"));

    // Neither outline key: no contours, no curves, otherwise a valid shape.
    const EmbroideryShape bare = decoded<EmbroideryShape>("{" + requiredKeys + "}");
    EXPECT_FALSE(bare.bezierContours);
    EXPECT_TRUE(bare.polygonContours.isEmpty());
    EXPECT_TRUE(bare.validatedTransformedContours().isEmpty());
    EXPECT_EQ(encoded(bare), json);

    // Either case reads; upper case is written.
    QByteArray lower = "{" + requiredKeys + "}";
    lower.replace("3F2504E0-4F89-11D3-9A0C-0305E82C3301", "3f2504e0-4f89-11d3-9a0c-0305e82c3301");
    EXPECT_EQ(encoded(decoded<EmbroideryShape>(lower)), json);
}

TEST(ShapeJson, FullShapeRoundTrips)
{
    EmbroideryShape s;
    s.name = QStringLiteral("Star");
    s.polygonContours = {rect(0, 0, 10, 10), rect(2, 2, 3, 3)};
    s.colorHex = QStringLiteral("#ABCDEF");
    s.stitchType = StitchType::satin;
    s.spacing = 0.35;
    s.angle = 45;
    s.underlay = false;
    s.visible = false;
    s.locked = true;
    s.offsetX = 1.5;
    s.offsetY = -2.25;
    s.rotation = 33;
    s.scaleX = 1.1;
    s.scaleY = 0.9;
    // The optional must hold a value before the arrow operator may reach into it, so a default
    // object is assigned first.
    s.stitchSettings = StitchSettings{};
    s.stitchSettings->runningPasses = 3;
    SatinSection section;
    section.left = {{0, 0}, {1, 0}};
    section.right = {{0, 1}, {1, 1}};
    s.satinColumn = SatinColumn{{section}};
    LetteringMetadata m;
    m.groupID = QUuid::createUuid();
    m.referenceWidthMM = 40;
    m.referenceHeightMM = 12;
    m.glyphCount = 7;
    s.lettering = m;

    const QByteArray json = encoded(s);
    const EmbroideryShape back = decoded<EmbroideryShape>(json);
    EXPECT_EQ(back.id, s.id);
    EXPECT_EQ(back.polygonContours, s.polygonContours);
    EXPECT_EQ(back.stitchSettings, s.stitchSettings);
    EXPECT_EQ(back.satinColumn, s.satinColumn);
    ASSERT_TRUE(back.lettering);
    EXPECT_EQ(back.lettering->groupID, m.groupID);
    // Encoding the decoded shape again covers the fields not compared one by one above, such as
    // colour, offsets, rotation and visibility: a written value that decoding changed would make
    // the two texts differ.
    EXPECT_EQ(encoded(back), json);
}

TEST(ShapeJson, RequiredKeysAndTypesFailTheShape)
{
    // Renaming a key leaves it missing and puts an unknown one in its place; since unknown keys
    // are ignored, the error must come from the missing member. The quotes belong to the search
    // text, so a short name such as id cannot match inside a longer word.
    for (const char* key : {"\"id\"", "\"name\"", "\"colorHex\"", "\"stitchType\"", "\"spacing\"", "\"angle\"",
                            "\"underlay\"", "\"visible\"", "\"locked\"", "\"offsetX\"", "\"offsetY\"", "\"rotation\"",
                            "\"scaleX\"", "\"scaleY\""}) {
        QByteArray json = "{" + requiredKeys + "}";
        json.replace(key, "\"renamed\"");
        EXPECT_THROW(decoded<EmbroideryShape>(json), JsonDecodingError) << key;
    }
    // A fault deep inside a nested value must fail the whole shape: here a point without y, then a
    // satin section without its sides.
    EXPECT_THROW(decoded<EmbroideryShape>("{" + requiredKeys + R"(,"contours":[[{"x":1}]]})"), JsonDecodingError);
    EXPECT_THROW(decoded<EmbroideryShape>("{" + requiredKeys + R"(,"satinColumn":{"sections":[{}]}})"), JsonDecodingError);
    QByteArray badType = "{" + requiredKeys + "}";
    badType.replace("\"stitchType\":\"fill\"", "\"stitchType\":\"zigzag\"");
    EXPECT_THROW(decoded<EmbroideryShape>(badType), JsonDecodingError);
}

TEST(ShapePlacement, ScalesAboutTheOutlineCentreAndRotatesClockwise)
{
    EmbroideryShape s;
    s.polygonContours = {rect(0, 0, 10, 10)};
    // The outline's centre is (5, 5), so doubling the width sends x = 0 to 5 - 5 * 2 = -5 and x =
    // 10 to 5 + 5 * 2 = 15, while y keeps its range. Scaling about the origin would give 0 to 20
    // instead.
    s.scaleX = 2;
    expectBounds(s.bounds(), -5, 0, 15, 10);

    EmbroideryShape r;
    r.polygonContours = {rect(0, 0, 10, 10)};
    r.rotation = 90;
    // Relative to the centre the point is (5, 0); a quarter turn makes that (0, 5), hence (5, 10).
    // With y pointing down, this turn is clockwise.
    expectPoint(r.transformedPoint({10, 5}), 5, 10);

    // The offset is added after the turn, so it is not rotated with the outline.
    r.offsetX = 3;
    r.offsetY = -4;
    const QList<Contour> placed = r.validatedTransformedContours();
    ASSERT_EQ(placed.size(), 1);
    expectPoint(placed[0][1], 13, 6); // (10, 0) turns to (10, 10), then moves
}

// Handles are absolute positions, not distances from their anchor, so placing must move them along
// with it: (2, -2) becomes (102, -2). Ids and node modes have to survive, so that a placed node
// can still be matched to its source.
TEST(ShapePlacement, CurveShapesPlaceAnchorsAndHandlesKeepingIdentity)
{
    EmbroideryShape s;
    BezierContour c = curveContour(rect(0, 0, 10, 10));
    c.nodes[0].outgoing = {2, -2};
    c.nodes[0].mode = BezierNodeMode::smooth;
    s.bezierContours = QList<BezierContour>{c};
    s.offsetX = 100;
    const std::optional<QList<BezierContour>> placed = s.transformedBezierContours();
    ASSERT_TRUE(placed);
    EXPECT_EQ(placed->first().id, c.id);
    EXPECT_EQ(placed->first().nodes[0].id, c.nodes[0].id);
    EXPECT_EQ(placed->first().nodes[0].mode, BezierNodeMode::smooth);
    expectPoint(placed->first().nodes[0].outgoing, 102, -2);
    expectPoint(placed->first().nodes[2].anchor, 110, 10);
    // A shape without curves yields an empty optional, which keeps it distinct from a shape whose
    // curve list is empty.
    EXPECT_FALSE(EmbroideryShape{}.transformedBezierContours());
}

TEST(ShapeValidation, RefusesBrokenOutlinesWithTheirSentences)
{
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::nan("");
    struct Case {
        const char* what;
        QList<Contour> contours;
        double scaleX;
        double rotation;
        QString message;
    };
    const QString invalidValue = QStringLiteral("An outline transform contains an invalid value.");
    const QString invalidCoords = QStringLiteral("An outline contains invalid coordinates.");
    const QString exceeds = QStringLiteral("An outline transform exceeds the coordinate limit.");
    // The limit of 100000 is inclusive and is checked before and after placing. The "placed
    // beyond" row has legal coordinates, but scaling by 2 about its centre at x = 0 sends 60000 to
    // 120000, which gives the transform message. Transform values are checked even when there are
    // no contours to place.
    const Case cases[] = {
        {"limit passes", {{{100000, 0}, {0, 1}, {1, 1}}}, 1, 0, QString()},
        {"beyond limit", {{{100000.001, 0}, {0, 1}, {1, 1}}}, 1, 0, invalidCoords},
        {"nan point", {{{nan, 0}, {0, 1}, {1, 1}}}, 1, 0, invalidCoords},
        {"placed beyond", {{{-60000, 0}, {60000, 1}, {0, 2}}}, 2, 0, exceeds},
        {"infinite rotation, no contours", {}, 1, inf, invalidValue},
        {"nan scale", {rect(0, 0, 1, 1)}, nan, 0, invalidValue},
    };
    for (const Case& c : cases) {
        EmbroideryShape s;
        s.polygonContours = c.contours;
        s.scaleX = c.scaleX;
        s.rotation = c.rotation;
        EXPECT_EQ(geometryMessage(s), c.message) << c.what;
    }

    // Flattening checks the placed curves against the coordinate limit too.
    EmbroideryShape curves;
    curves.bezierContours = QList<BezierContour>{curveContour({{-60000, 0}, {60000, 0}, {0, 10}})};
    EXPECT_EQ(geometryMessage(curves), QString());
    // At scale 1 the anchors at 60000 fit; at scale 2 they land at 120000 and are refused, with
    // the curve check's message instead of the transform sentence that polygons get.
    curves.scaleX = 2;
    EXPECT_EQ(geometryMessage(curves), QStringLiteral("A curve anchor or handle has invalid coordinates."));
    // The curve budget speaks for curve shapes.
    curves.bezierContours = QList<BezierContour>{curveContour({{0, 0}, {1, 0}})};
    // The two-node contour must produce an issue, as the result is dereferenced here, and placing
    // has to pass that same text on unchanged.
    EXPECT_EQ(geometryMessage(curves), *BezierGeometry::validationIssue(*curves.bezierContours));
}

// Placing throws for a NaN coordinate, but measuring and drawing must not let that exception out.
TEST(ShapeValidation, FailedOutlinesMeasureAsDefaultAndDrawNothing)
{
    EmbroideryShape s;
    s.polygonContours = {{{std::nan(""), 0}, {1, 0}, {1, 1}}};
    expectBounds(s.bounds(), -50, -15, 50, 15);
    EXPECT_TRUE(s.path().isEmpty());
}

// The two-point contour adds nothing to the path, yet its points still stretch the bounds: the
// maximum (30, 25) comes from it and the minimum (0, 0) from the square. The placed list keeps
// both contours in order.
TEST(ShapeGeometry, ShortContoursCountForBoundsButNotForThePath)
{
    EmbroideryShape s;
    s.polygonContours = {{{20, 20}, {30, 25}}, rect(0, 0, 10, 10)};
    const QList<Contour> placed = s.validatedTransformedContours();
    ASSERT_EQ(placed.size(), 2);
    EXPECT_EQ(placed[0].size(), 2);
    expectBounds(s.bounds(), 0, 0, 30, 25);
    const GeometryPath path = s.path();
    ASSERT_EQ(path.elementCount(), 5); // move, three lines, close
    EXPECT_EQ(path.elements().first().type, GeometryPath::ElementType::moveTo);
    EXPECT_EQ(path.elements().last().type, GeometryPath::ElementType::close);
}

TEST(ShapeGeometry, CanonicalPointCountCountsAnchorsOnly)
{
    EmbroideryShape s;
    s.polygonContours = {rect(0, 0, 1, 1)};
    s.bezierContours = QList<BezierContour>{curveContour(rect(0, 0, 1, 1)),
                                            curveContour({{0, 0}, {4, 0}, {4, 4}, {2, 6}, {0, 4}})};
    // The curves supply the count, 4 + 5 = 9 nodes, with handles and polygon points left out.
    // After the reset the polygon's four points count again.
    EXPECT_EQ(s.canonicalPointCount(), 9);
    s.bezierContours.reset();
    EXPECT_EQ(s.canonicalPointCount(), 4);
}

TEST(ShapeGeometry, CurveBoundsAreExactAndPathIsCubic)
{
    EmbroideryShape s;
    BezierContour c = curveContour(rect(0, 0, 10, 10));
    c.nodes[0].outgoing = {3, -6}; // the top edge bulges upward
    c.nodes[1].incoming = {7, -6};
    s.bezierContours = QList<BezierContour>{c};
    // With both ends at y = 0 and both handles at y = -6, the edge follows 3t(1 - t) * -6, which
    // is lowest at t = 0.5. A box around the handles would report -6 instead.
    const Bounds2D b = s.bounds();
    EXPECT_NEAR(b.minY, -4.5, 1e-9); // cubic extremum: 3/4 of the handle height
    EXPECT_NEAR(b.maxX, 10, 1e-9);
    int cubics = 0;
    const GeometryPath path = s.path(); // kept: elements() refers into it
    for (const auto& e : path.elements())
        cubics += e.type == GeometryPath::ElementType::cubicTo;
    // Each side of the square becomes one cubic, the straight ones and the closing one included.
    EXPECT_EQ(cubics, 4);
}

TEST(ThreadColor, ReadsHexLikeTheViews)
{
    const ThreadColor::Rgb grey{168 / 255.0, 168 / 255.0, 168 / 255.0};
    // Compares exactly; the expected channels are written as n / 255.0 so that no tolerance is
    // needed.
    auto same = [](const ThreadColor::Rgb& a, const ThreadColor::Rgb& b) {
        return a.red == b.red && a.green == b.green && a.blue == b.blue;
    };
    // The list mixes text that must be refused with spellings of the grey itself. A 0x prefix and
    // inner spaces are refused, and the seventeen-digit number does not fit in 64 bits, so these
    // give the fallback grey.
    for (const QString& text : {QString(), QStringLiteral("#"), QStringLiteral("zz"), QStringLiteral("0x112233"),
                                QStringLiteral("11 22 33"), QStringLiteral("A8A8A8"), QStringLiteral("#a8a8a8"),
                                QStringLiteral("  #A8A8A8  "), QStringLiteral("#12345678901234567")})
        EXPECT_TRUE(same(ThreadColor::fromHex(text), grey)) << text.toStdString();
    // The digits form one number whose low 24 bits are the colour, so short text is not expanded:
    // FFF is 0x000FFF, giving red 0, green 0x0F and blue 0xFF. An eight-digit value loses its top
    // byte, and leading zeros do not count towards overflow.
    EXPECT_TRUE(same(ThreadColor::fromHex(QStringLiteral("FFF")), ThreadColor::Rgb{0, 15 / 255.0, 1}));
    EXPECT_TRUE(same(ThreadColor::fromHex(QStringLiteral("80FF0000")), ThreadColor::Rgb{1, 0, 0}));
    EXPECT_TRUE(same(ThreadColor::fromHex(QStringLiteral("#0000000000000000ff")), ThreadColor::Rgb{0, 0, 1}));
    EXPECT_EQ(ThreadColor::hexString(ThreadColor::fromHex(QStringLiteral("1a2B3c"))), QStringLiteral("#1A2B3C"));
    // Channels are scaled by 255 and truncated: 0.5 * 255 = 127.5 becomes 127, or 7F. A NaN in one
    // channel turns the whole colour into this mid grey, while values outside 0 to 1 are clamped.
    EXPECT_EQ(ThreadColor::hexString({0.5, 0.5, 0.5}), QStringLiteral("#7F7F7F"));
    EXPECT_EQ(ThreadColor::hexString({std::nan(""), 0, 0}), QStringLiteral("#7F7F7F"));
    EXPECT_EQ(ThreadColor::hexString({1.2, -0.1, 1}), QStringLiteral("#FF00FF"));
}

} // namespace shape_tests
