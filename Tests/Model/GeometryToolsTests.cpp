/*
 * Checks the geometry operations that bake a placement into points, generate basic shapes, find
 * which contours enclose which, and split a shape into islands. Small hand-built outlines give
 * exact expected values, while the nesting tests also compare large outlines with smaller ones or
 * with the engine's own inside test. Nesting results mostly pass through one helper that reduces
 * parent lists to depths, so a single list of numbers describes a whole arrangement. Random cases
 * use fixed seeds, and their tests also check that both outcomes occurred often enough for the
 * agreement to mean something.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "Engine/EmbroideryEngine.h"
#include "Model/BezierGeometry.h"
#include "Model/DemoDesign.h"
#include "Model/GeometryTools.h"

#include "Support/QtPrinters.h"
#include "Support/RepeatableNoise.h"
#include "Support/StraightContours.h"

// Its own namespace keeps this file's helpers apart from those of the files it is compiled with.
namespace geometry_tools_tests {

namespace {

using StraightContours::curveContour;
using StraightContours::rect;

// Compares the four sides separately, so a failure shows which one is off. The tolerance absorbs
// rounding in computed outlines; pass a larger one only where the geometry itself is approximate.
void expectBounds(const Bounds2D& b, double minX, double minY, double maxX, double maxY, double tol = 1e-9)
{
    EXPECT_NEAR(b.minX, minX, tol);
    EXPECT_NEAR(b.minY, minY, tol);
    EXPECT_NEAR(b.maxX, maxX, tol);
    EXPECT_NEAR(b.maxY, maxY, tol);
}

// Counts the enclosing contours of each contour, in input order: three nested squares give {0, 1,
// 2}. The count hides which contours are the parents, so a test that cares must call
// contourParents itself.
QList<qsizetype> depths(const QList<Contour>& contours)
{
    QList<qsizetype> d;
    for (const QList<qsizetype>& parents : GeometryTools::contourParents(contours))
        d.append(parents.size());
    return d;
}

// Moves nothing, so any change that applying makes with it comes from the shape's own placement.
const GeometryTools::PointTransform identity = [](const Point2D& p) { return p; };

} // namespace

TEST(LayoutEnums, RawValuesRoundTrip)
{
    // The fixed sizes keep the loops honest: a loop over an empty or shortened list would pass
    // without testing the missing values.
    EXPECT_EQ(allShapePrimitives().size(), 4);
    for (ShapePrimitive p : allShapePrimitives())
        EXPECT_EQ(shapePrimitiveFromRaw(rawValue(p)), p);
    EXPECT_EQ(rawValue(ShapePrimitive::frame), QStringLiteral("Frame"));
    // Raw values are matched by case: "Frame" is the stored form, and "frame" yields no value
    // instead of a near match.
    EXPECT_FALSE(shapePrimitiveFromRaw(QStringLiteral("frame")));
    EXPECT_EQ(allLayoutAlignments().size(), 6);
    for (LayoutAlignment a : allLayoutAlignments())
        EXPECT_EQ(layoutAlignmentFromRaw(rawValue(a)), a);
    EXPECT_EQ(rawValue(LayoutAlignment::verticalCenter), QStringLiteral("verticalCenter"));
    EXPECT_FALSE(layoutAlignmentFromRaw(QStringLiteral("middle")));
}

TEST(Applying, IdentityBakesThePlacementIn)
{
    EmbroideryShape s;
    s.name = QStringLiteral("Box");
    s.polygonContours = {rect(0, 0, 10, 4)};
    s.offsetX = 10;
    s.offsetY = 5;
    s.rotation = 90;
    s.scaleX = 2;
    s.scaleY = 2;
    SatinSection section;
    section.left = {{0, 0}, {10, 0}};
    section.right = {{0, 4}, {10, 4}};
    s.satinColumn = SatinColumn{{section}};
    s.stitchSettings = StitchSettings{};
    // Taken before baking, as the reference: the baked contours must equal these placed points
    // exactly, not just within a tolerance.
    const QList<Contour> before = s.validatedTransformedContours();

    const EmbroideryShape baked = GeometryTools::applying(identity, s);
    EXPECT_EQ(baked.id, s.id);
    EXPECT_EQ(baked.name, s.name);
    EXPECT_EQ(baked.stitchSettings, s.stitchSettings);
    EXPECT_EQ(baked.polygonContours, before);
    // The placement must return to neutral because the points already contain it; a value left
    // behind would move, turn or scale the shape a second time.
    EXPECT_EQ(baked.offsetX, 0.0);
    EXPECT_EQ(baked.rotation, 0.0);
    EXPECT_EQ(baked.scaleX, 1.0);
    EXPECT_EQ(baked.scaleY, 1.0);
    const Bounds2D a = s.bounds();
    // Bounds are taken with the placement applied, so this also catches a leftover that has no
    // check of its own above, such as offsetY.
    expectBounds(baked.bounds(), a.minX, a.minY, a.maxX, a.maxY);
    ASSERT_TRUE(baked.satinColumn);
    EXPECT_EQ(baked.satinColumn->sections[0].id, section.id);
    EXPECT_EQ(baked.satinColumn->sections[0].name, section.name);
    // The rails must go through the same placement as the outline, or the column would no longer
    // lie on its shape. Section ids and names survive because only the points are mapped.
    EXPECT_EQ(baked.satinColumn->sections[0].left[1], s.transformedPoint({10, 0}));
    EXPECT_EQ(baked.satinColumn->sections[0].right[0], s.transformedPoint({0, 4}));
    EXPECT_FALSE(GeometryTools::applying(identity, EmbroideryShape{}).satinColumn);
}

TEST(Applying, BrokenPolygonOutlineBecomesEmpty)
{
    EmbroideryShape s;
    // One NaN coordinate empties the whole outline: the valid second square is dropped too, so no
    // partly converted shape comes out. The placement is reset all the same.
    s.polygonContours = {{{std::nan(""), 0}, {1, 0}, {1, 1}}, rect(0, 0, 1, 1)};
    s.offsetX = 3;
    const EmbroideryShape out = GeometryTools::applying(identity, s);
    EXPECT_TRUE(out.polygonContours.isEmpty());
    EXPECT_EQ(out.offsetX, 0.0);
}

TEST(Applying, CurvesMapAnchorsAndHandlesAndDropPolygons)
{
    EmbroideryShape s;
    // Polygons are set next to the curves on purpose, to show that the result holds curves only.
    s.polygonContours = {rect(0, 0, 1, 1)};
    BezierContour c = curveContour(rect(0, 0, 10, 10));
    // Gives the second node a handle off its edge, so that a handle left unmapped, or mapped like
    // its anchor, would show.
    c.nodes[1].incoming = {8, -1};
    c.nodes[1].mode = BezierNodeMode::smooth;
    s.bezierContours = QList<BezierContour>{c};
    s.offsetY = 2;
    const EmbroideryShape out =
        GeometryTools::applying([](const Point2D& p) { return Point2D{-p.x, p.y}; }, s); // a mirror
    EXPECT_TRUE(out.polygonContours.isEmpty());
    ASSERT_TRUE(out.bezierContours);
    const BezierContour& m = out.bezierContours->first();
    EXPECT_EQ(m.id, c.id);
    EXPECT_EQ(m.nodes[1].id, c.nodes[1].id);
    EXPECT_EQ(m.nodes[1].mode, BezierNodeMode::smooth);
    // The placement comes first, then the transform: anchor (10, 0) moves by offsetY 2 to (10, 2)
    // and is mirrored to (-10, 2). The handle (8, -1) goes the same way, through (8, 1) to (-8,
    // 1).
    EXPECT_EQ(m.nodes[1].anchor, (Point2D{-10, 2}));
    EXPECT_EQ(m.nodes[1].incoming, (Point2D{-8, 1}));
    EXPECT_EQ(out.offsetY, 0.0);
}

TEST(Applying, MirrorKeepsPointOrder)
{
    EmbroideryShape s;
    s.polygonContours = {rect(0, 0, 10, 10)};
    const EmbroideryShape out = GeometryTools::applying([](const Point2D& p) { return Point2D{-p.x, p.y}; }, s);
    ASSERT_EQ(out.polygonContours.size(), 1);
    // A mirror flips the winding, yet point i must still be the image of point i. Reversing the
    // list to restore the winding would break this match.
    for (qsizetype i = 0; i < 4; ++i)
        EXPECT_EQ(out.polygonContours[0][i], (Point2D{-s.polygonContours[0][i].x, s.polygonContours[0][i].y}));
}

TEST(Primitive, EllipseAndRectangleBecomeCurves)
{
    const EmbroideryShape e = GeometryTools::primitive(ShapePrimitive::ellipse, 40, 20, 0, 0, 0);
    EXPECT_EQ(e.name, QStringLiteral("Ellipse"));
    EXPECT_EQ(e.stitchType, StitchType::fill);
    ASSERT_TRUE(e.bezierContours);
    EXPECT_EQ(e.bezierContours->size(), 1);
    EXPECT_TRUE(e.polygonContours.isEmpty());
    EXPECT_FALSE(BezierGeometry::validationIssue(*e.bezierContours));
    // The size is the full width and height centred on the origin, so 40 by 20 spans -20 to 20 and
    // -10 to 10.
    expectBounds(e.bounds(), -20, -10, 20, 10, 1e-9);

    const EmbroideryShape r = GeometryTools::primitive(ShapePrimitive::rectangle, 30, 20, 4, 0, 0);
    ASSERT_TRUE(r.bezierContours);
    EXPECT_EQ(r.bezierContours->size(), 1);
    EXPECT_EQ(r.bezierContours->first().nodes.size(), 8); // four edges, four corners
    expectBounds(r.bounds(), -15, -10, 15, 10, 1e-9);
    const EmbroideryShape sharp = GeometryTools::primitive(ShapePrimitive::rectangle, 30, 20, 0, 0, 0);
    ASSERT_TRUE(sharp.bezierContours);
    EXPECT_EQ(sharp.bezierContours->first().nodes.size(), 4);
    // A radius of half the side leaves no straight edge between the corners. The outline must
    // still pass validation and keep its full 20 by 20 extent.
    const EmbroideryShape round = GeometryTools::primitive(ShapePrimitive::rectangle, 20, 20, 10, 0, 0);
    ASSERT_TRUE(round.bezierContours);
    EXPECT_FALSE(BezierGeometry::validationIssue(*round.bezierContours));
    expectBounds(round.bounds(), -10, -10, 10, 10, 1e-9);
}

TEST(Primitive, ClampsItsArguments)
{
    // Rectangle of width 0, height -3, radius 9: 0.5 by 0.5 with radius 0.25.
    const EmbroideryShape tiny = GeometryTools::primitive(ShapePrimitive::rectangle, 0, -3, 9, 0, 0);
    expectBounds(tiny.bounds(), -0.25, -0.25, 0.25, 0.25, 1e-9);
    // NaN falls back to the lower limit and a huge value stops at the upper one: width NaN becomes
    // 0.5 and height 1e9 becomes 2000, hence 0.25 and 1000 on either side of the centre.
    const EmbroideryShape nanRect = GeometryTools::primitive(ShapePrimitive::rectangle, std::nan(""), 1e9, std::nan(""), 0, 0);
    expectBounds(nanRect.bounds(), -0.25, -1000, 0.25, 1000, 1e-9);

    // Two sides are raised to three. The first corner sits at (0, -15), and the outline is
    // stretched to fill its 30 by 30 box: an unstretched triangle in a circle of radius 15 would
    // end at y = 7.5, not 15.
    const EmbroideryShape triangle = GeometryTools::primitive(ShapePrimitive::polygon, 30, 30, 5, 2, 0);
    EXPECT_FALSE(triangle.bezierContours);
    ASSERT_EQ(triangle.polygonContours.size(), 1);
    ASSERT_EQ(triangle.polygonContours[0].size(), 3);
    EXPECT_NEAR(triangle.polygonContours[0][0].x, 0, 1e-12);
    EXPECT_NEAR(triangle.polygonContours[0][0].y, -15, 1e-12);
    expectBounds(triangle.bounds(), -15, -15, 15, 15, 1e-12);
    // The side count has an upper limit as well: 100 is cut to 32.
    EXPECT_EQ(GeometryTools::primitive(ShapePrimitive::polygon, 30, 30, 0, 100, 0).polygonContours[0].size(), 32);
}

TEST(Primitive, FrameBand)
{
    // Radius 3 is limited to 2, half of the height 4. Band width 5 is limited to 1.95, so the
    // inner outline measures 10 - 3.9 = 6.1 by 4 - 3.9 = 0.1 and the hole never closes. The inner
    // radius shrinks by the same 1.95.
    const EmbroideryShape f = GeometryTools::primitive(ShapePrimitive::frame, 10, 4, 3, 0, 5);
    EXPECT_EQ(f.stitchType, StitchType::satin);
    EXPECT_EQ(f.name, QStringLiteral("Frame"));
    EXPECT_FALSE(f.bezierContours);
    ASSERT_EQ(f.polygonContours.size(), 2);
    EXPECT_EQ(f.polygonContours[0], DemoDesign::roundedRectangle(10, 4, 2));
    EXPECT_EQ(f.polygonContours[1], DemoDesign::roundedRectangle(10 - 3.9, 4 - 3.9, 2 - 1.95));
    const Bounds2D inner = Bounds2D::enclosing(f.polygonContours[1]);
    EXPECT_NEAR(inner.width(), 6.1, 1e-12);
    EXPECT_NEAR(inner.height(), 0.1, 1e-12);
    EXPECT_EQ(depths(f.polygonContours), (QList<qsizetype>{0, 1}));

    // A band of 0 is raised to 0.2 on each side, which leaves an inner width of 20 - 0.4 = 19.6.
    const EmbroideryShape thin = GeometryTools::primitive(ShapePrimitive::frame, 20, 20, 0, 0, 0);
    EXPECT_NEAR(Bounds2D::enclosing(thin.polygonContours[1]).width(), 19.6, 1e-12);
}

TEST(ContourParents, NestingCases)
{
    const Contour outer = rect(0, 0, 10, 10);
    const Contour diamond = {{5, 0}, {10, 5}, {5, 10}, {0, 5}}; // touches the square's edges
    struct Case {
        const char* what;
        QList<Contour> contours;
        QList<qsizetype> depths;
    };
    // Touching from inside counts as enclosed, but identical contours do not enclose each other,
    // which keeps two copies from being each other's parent. In the notch case the small rectangle
    // lies within the outline's bounding box, in the gap from x = 4 to 6, so a box test alone
    // would wrongly nest it.
    const Case cases[] = {
        {"none", {}, {}},
        {"one", {outer}, {0}},
        {"disjoint", {outer, rect(20, 0, 30, 10)}, {0, 0}},
        {"hole", {outer, rect(2, 2, 8, 8)}, {0, 1}},
        {"hole listed first", {rect(2, 2, 8, 8), outer}, {1, 0}},
        {"three nested", {outer, rect(1, 1, 9, 9), rect(3, 3, 7, 7)}, {0, 1, 2}},
        {"identical", {outer, outer}, {0, 0}},
        {"crossing", {outer, rect(5, 5, 15, 15)}, {0, 0}},
        {"touching hole", {outer, rect(0, 2, 4, 6)}, {0, 1}},
        {"diamond touching every edge", {outer, diamond}, {0, 1}},
        // A contour without points measures as the default box and has no edges to test.
        {"empty contour within the default box's reach", {rect(-60, -60, 60, 60), {}}, {0, 1}},
        {"empty contour beyond a small square", {outer, {}}, {0, 0}},
        {"hole outside a notch", {{{0, 0}, {10, 0}, {10, 10}, {6, 10}, {6, 2}, {4, 2}, {4, 10}, {0, 10}}, rect(4.5, 4, 5.5, 6)}, {0, 0}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(depths(c.contours), c.depths) << c.what;
    // Parents are all enclosing contours, not just the nearest one: the innermost square lists
    // both 0 and 1.
    EXPECT_EQ(GeometryTools::contourParents({outer, rect(1, 1, 9, 9), rect(3, 3, 7, 7)})[2],
              (QList<qsizetype>{0, 1}));
}

TEST(ContourParents, LargeOutlinesGiveTheSameAnswerAsSmallOnes)
{
    // A ring of many points (indexed search) around holes that touch, cross and clear it.
    auto circle = [](double cx, double cy, double r, int n) {
        // The first point is not repeated at the end; contours close themselves, so n points make
        // n edges.
        Contour c;
        for (int i = 0; i < n; ++i) {
            const double a = 2 * std::numbers::pi * i / n;
            c.append({cx + r * std::cos(a), cy + r * std::sin(a)});
        }
        return c;
    };
    // Runs the same arrangement against a coarse and a fine ring. The circle at x = 45 with radius
    // 10 reaches x = 55 and crosses the ring of radius 50, so its depth stays 0. The square's
    // corners lie about 14.1 from the centre, inside the circle of radius 20 and the ring, which
    // gives depth 2.
    for (int n : {16, 5000}) {
        const Contour ring = circle(0, 0, 50, n);
        const QList<Contour> contours = {ring, circle(0, 0, 20, 40), circle(45, 0, 10, 40), circle(200, 0, 5, 40),
                                         rect(-10, -10, 10, 10)};
        EXPECT_EQ(depths(contours), (QList<qsizetype>{0, 1, 0, 0, 2})) << n;
    }
}

TEST(Separated, SplitsIslandsAndKeepsTheirHoles)
{
    EmbroideryShape s;
    s.name = QStringLiteral("Star");
    s.colorHex = QStringLiteral("#123456");
    s.stitchSettings = StitchSettings{};
    // Depths are 0, 1, 2, 0 for the four squares. An even depth starts a new island and an odd one
    // is a hole in it, so the 4 to 6 square becomes a shape of its own. The two-point contour
    // encloses no area and is left out, which makes three shapes, not four.
    s.polygonContours = {rect(0, 0, 10, 10), rect(2, 2, 8, 8), rect(4, 4, 6, 6), rect(20, 0, 30, 10),
                         {{40, 0}, {41, 1}}};
    s.offsetX = 100;
    SatinSection section;
    s.satinColumn = SatinColumn{{section}};
    s.lettering = LetteringMetadata{};
    const QList<EmbroideryShape> out = GeometryTools::separated(s);
    ASSERT_EQ(out.size(), 3);
    const QStringList names = {QStringLiteral("Star \u00B7 1"), QStringLiteral("Star \u00B7 2"),
                               QStringLiteral("Star \u00B7 3")};
    for (qsizetype i = 0; i < 3; ++i) {
        EXPECT_EQ(out[i].name, names[i]);
        // Each piece needs a fresh id, or it would be confused with the original. Colour and
        // stitch settings carry over; satin column and lettering describe the whole shape and are
        // dropped.
        EXPECT_NE(out[i].id, s.id);
        EXPECT_EQ(out[i].colorHex, s.colorHex);
        EXPECT_EQ(out[i].stitchSettings, s.stitchSettings);
        EXPECT_FALSE(out[i].satinColumn);
        EXPECT_FALSE(out[i].lettering);
        EXPECT_EQ(out[i].offsetX, 0.0);
    }
    EXPECT_NE(out[0].id, out[1].id);
    // The pieces hold placed points, shifted by 100 here, so their own offset must be 0.
    const QList<Contour> placed = s.validatedTransformedContours();
    EXPECT_EQ(out[0].polygonContours, (QList<Contour>{placed[0], placed[1]}));
    EXPECT_EQ(out[1].polygonContours, (QList<Contour>{placed[2]}));
    EXPECT_EQ(out[2].polygonContours, (QList<Contour>{placed[3]}));
}

TEST(Separated, ReturnsTheInputWhenNothingSplits)
{
    EmbroideryShape single;
    // Only one contour has enough points to count, so there is nothing to split and the shape
    // comes back with its own id.
    single.polygonContours = {rect(0, 0, 10, 10), {{1, 1}, {2, 2}}};
    QList<EmbroideryShape> out = GeometryTools::separated(single);
    ASSERT_EQ(out.size(), 1);
    EXPECT_EQ(out[0].id, single.id);

    EmbroideryShape broken;
    broken.polygonContours = {rect(0, 0, 10, 10), rect(20, 0, 30, 10)};
    // A NaN rotation leaves no valid placed points. The input is returned whole, although its two
    // squares would otherwise separate, so the shape isn't lost.
    broken.rotation = std::nan("");
    out = GeometryTools::separated(broken);
    ASSERT_EQ(out.size(), 1);
    EXPECT_EQ(out[0].id, broken.id);

    // One island with a hole still comes back as a new shape.
    EmbroideryShape holed;
    holed.name = QStringLiteral("Ring");
    holed.polygonContours = {rect(0, 0, 10, 10), rect(2, 2, 8, 8)};
    out = GeometryTools::separated(holed);
    ASSERT_EQ(out.size(), 1);
    EXPECT_NE(out[0].id, holed.id);
    EXPECT_EQ(out[0].name, QStringLiteral("Ring \u00B7 1"));
    EXPECT_EQ(out[0].polygonContours.size(), 2);
}

TEST(Separated, CurveShapesKeepTheirCurves)
{
    EmbroideryShape s;
    s.name = QStringLiteral("Dots");
    s.bezierContours = QList<BezierContour>{curveContour(rect(0, 0, 10, 10)), curveContour(rect(20, 0, 30, 10))};
    s.offsetX = 5;
    const QList<EmbroideryShape> out = GeometryTools::separated(s);
    ASSERT_EQ(out.size(), 2);
    for (qsizetype i = 0; i < 2; ++i) {
        ASSERT_TRUE(out[i].bezierContours);
        ASSERT_EQ(out[i].bezierContours->size(), 1);
        // Contour ids are kept although the shapes are new. The anchors are placed: node 0 of the
        // second square moves from (20, 0) to (25, 0).
        EXPECT_EQ(out[i].bezierContours->first().id, s.bezierContours->at(i).id);
        EXPECT_TRUE(out[i].polygonContours.isEmpty());
    }
    EXPECT_EQ(out[1].bezierContours->first().nodes[0].anchor, (Point2D{25, 0}));
}

TEST(PointInside, EvenOddOverAllContours)
{
    const QList<Contour> ring = {rect(0, 0, 10, 10), rect(2, 2, 8, 8)};
    // A point is inside when an odd number of contours contain it: (1, 5) lies in one, (5, 5) in
    // two and so in the hole, (11, 5) in none.
    EXPECT_TRUE(GeometryTools::pointInside({1, 5}, ring));
    EXPECT_FALSE(GeometryTools::pointInside({5, 5}, ring));
    EXPECT_FALSE(GeometryTools::pointInside({11, 5}, ring));
    EXPECT_FALSE(GeometryTools::pointInside({1, 5}, {}));
}

TEST(ContourParents, SubdividedOutlineNestsTheSame)
{
    // The same star once with 12 corners (searched edge by edge) and once with every edge
    // cut into 20 collinear pieces (searched through the edge index): every small triangle
    // scattered over it must nest the same way in both.
    Contour star;
    for (int i = 0; i < 12; ++i) {
        const double a = 2 * std::numbers::pi * i / 12;
        // Alternating radii of 45 and 20 give deep notches, so many triangles lie in the star's
        // box but outside its outline.
        const double r = i % 2 ? 20.0 : 45.0;
        star.append({r * std::cos(a), r * std::sin(a)});
    }
    Contour fine;
    for (qsizetype i = 0; i < star.size(); ++i) {
        const Point2D a = star[i];
        const Point2D b = star[(i + 1) % star.size()];
        // Stops at 19 because the next edge adds the shared corner as its own first point; going
        // to 20 would double every corner. The result has 12 * 20 = 240 points.
        for (int k = 0; k < 20; ++k)
            fine.append({a.x + (b.x - a.x) * k / 20.0, a.y + (b.y - a.y) * k / 20.0});
    }
    RepeatableNoise noise(12345);
    QList<Contour> coarseSet{star};
    QList<Contour> fineSet{fine};
    int enclosed = 0;
    for (int t = 0; t < 300; ++t) {
        const double x = -50 + 100 * noise.fraction();
        const double y = -50 + 100 * noise.fraction();
        const double s = 0.5 + 3 * noise.fraction();
        const Contour tri = {{x, y}, {x + s, y + 0.3 * s}, {x + 0.2 * s, y + s}};
        coarseSet = {star, tri};
        fineSet = {fine, tri};
        const QList<qsizetype> d = depths(coarseSet);
        EXPECT_EQ(depths(fineSet), d) << t;
        enclosed += d[1] == 1;
    }
    // If nearly all 300 triangles fell on one side, two searches that were wrong in the same way
    // could still agree. These limits demand a real mix of enclosed and free ones.
    EXPECT_GT(enclosed, 30);
    EXPECT_LT(enclosed, 270);
}

TEST(ContourParents, TouchingIsDecidedByTheEngineInsideTest)
{
    // A hole whose edge u-v runs parallel just outside the outer triangle's edge a-b, at the
    // edge tolerance: the midpoint of u-v lies 0.00001 mm from a-b up to the last bit, so
    // only the engine's own arithmetic decides whether it touches. Nesting must agree with
    // EmbroideryEngine::segmentInside on every edge of the hole.
    const Point2D a{-73.22467119749345, -72.718592726760548};
    const Point2D b{-9.7570192310923716, -95.795154316654589};
    const Point2D u{-62.423766711512549, -76.64574387459065};
    const Point2D v{-23.57572552023915, -90.770722307253394};
    const double length = std::hypot(b.x - a.x, b.y - a.y);
    // A unit vector at right angles to a-b. The outer triangle's third corner lies 30 along it and
    // the hole's only 5, so just the edge u-v can decide the result.
    const Point2D inward{(b.y - a.y) / length, -(b.x - a.x) / length}; // away from u and v
    const Point2D mid{(a.x + b.x) / 2, (a.y + b.y) / 2};
    const Contour outer = {a, b, {mid.x + 30 * inward.x, mid.y + 30 * inward.y}};
    const Contour hole = {u, v, {mid.x + 5 * inward.x, mid.y + 5 * inward.y}};

    bool enclosed = true;
    for (qsizetype j = 0; j < hole.size(); ++j)
        enclosed = enclosed && EmbroideryEngine::segmentInside(hole[j], hole[(j + 1) % hole.size()], {outer});
    // Checks the fixture before the result: if the engine's arithmetic or tolerance changes and
    // this fails, the coordinates need choosing again.
    EXPECT_FALSE(enclosed); // the fixture sits just beyond the tolerance
    EXPECT_EQ(depths({outer, hole}), (QList<qsizetype>{0, 0}));
}

TEST(ContourParents, SpokesSpanningTheWholeOutlineStillNest)
{
    // A sunburst whose 50 000 spokes each reach across half the outline's height, with a
    // small hole at its centre: the edge search must not list every spoke in every row.
    const Contour sunburst = StraightContours::sunburst(50000, 1, 50);
    Contour hole;
    for (int i = 0; i < 40; ++i) {
        const double a = 2 * std::numbers::pi * i / 40;
        hole.append({0.5 * std::cos(a), 0.5 * std::sin(a)});
    }
    EXPECT_EQ(depths({sunburst, hole}), (QList<qsizetype>{0, 1}));
    // A hole reaching past the spokes' inner ends is cut by them.
    const Contour wide = DemoDesign::roundedRectangle(3, 3, 1.5);
    // The square encloses both others, so each has depth 1. A depth of 2 for the last would mean
    // the spokes had failed to cut it: its radius is 1.5, while the hole above reaches only 0.5.
    EXPECT_EQ(depths({rect(-60, -60, 60, 60), sunburst, wide}), (QList<qsizetype>{0, 1, 1}));
}

TEST(ContourParents, AgreesWithTheEngineInsideTestOnLargeOutlines)
{
    // A wobbly ring of 3000 points (searched through the edge rows) and small triangles
    // scattered over it, a third of them with a corner on a ring vertex: each enclosure must
    // be what the area and box tests and EmbroideryEngine::segmentInside decide.
    Contour ring;
    for (int i = 0; i < 3000; ++i) {
        const double a = 2 * std::numbers::pi * i / 3000;
        const double r = 40 * (1 + 0.1 * std::sin(7 * a) + 0.05 * std::cos(23 * a));
        ring.append({r * std::cos(a), r * std::sin(a)});
    }
    RepeatableNoise noise(99);
    // Shoelace formula; the absolute value makes the area independent of the winding.
    auto area = [](const Contour& c) {
        double sum = 0;
        for (qsizetype j = 0; j < c.size(); ++j)
            sum += c[j].x * c[(j + 1) % c.size()].y - c[j].y * c[(j + 1) % c.size()].x;
        return std::abs(sum) / 2;
    };
    int enclosed = 0;
    for (int t = 0; t < 300; ++t) {
        // Every third triangle starts exactly on a ring vertex, such as vertex 111 for t = 3,
        // where touching and crossing are hardest to tell apart. The step of 37 spreads these
        // vertices round the ring.
        const Point2D corner = t % 3 == 0 ? ring[(t * 37) % ring.size()]
                                          : Point2D{-50 + 100 * noise.fraction(), -50 + 100 * noise.fraction()};
        const double s = 0.2 + 2 * noise.fraction();
        const double turn = 2 * std::numbers::pi * noise.fraction();
        const Contour tri = {corner,
                             {corner.x + s * std::cos(turn), corner.y + s * std::sin(turn)},
                             {corner.x + s * std::cos(turn + 1), corner.y + s * std::sin(turn + 1)}};
        const Bounds2D bi = Bounds2D::enclosing(ring);
        const Bounds2D bk = Bounds2D::enclosing(tri);
        // Mirrors the conditions for nesting: the outer area must be larger by more than 1e-8,
        // while the box may be overstepped by 1e-5 so that touching still counts. These margins
        // have to follow any change to the ones contourParents uses.
        bool expected = area(ring) > area(tri) + 1e-8 && bi.minX <= bk.minX + 1e-5 && bi.maxX >= bk.maxX - 1e-5
            && bi.minY <= bk.minY + 1e-5 && bi.maxY >= bk.maxY - 1e-5;
        // Runs the engine's test only while the triangle still qualifies; one edge outside is
        // enough to reject it.
        for (qsizetype j = 0; j < 3 && expected; ++j)
            expected = EmbroideryEngine::segmentInside(tri[j], tri[(j + 1) % 3], {ring});
        EXPECT_EQ(GeometryTools::contourParents({ring, tri})[1], expected ? QList<qsizetype>{0} : QList<qsizetype>{})
            << t;
        enclosed += expected;
    }
    EXPECT_GT(enclosed, 30);
    EXPECT_LT(enclosed, 270);
}

} // namespace geometry_tools_tests
