/*
 * Exercises the satin half of the embroidery engine with small hand-made shapes whose results can
 * be worked out on paper. It covers four areas in turn: zigzag rings between two contours, the
 * choice of row angle, the planner that checks and samples hand-placed rail pairs, and the
 * automatic proposal of columns from a bare outline. The planner tests build their input through
 * the two small builders below and compare whole message texts, so rewording a message or
 * reordering the checks in the planner shows up here. Refusals appear as an empty optional or an
 * empty path, while for an issue query the empty optional means the column is acceptable.
 */
#include <gtest/gtest.h>

#include <numbers>

#include "Engine/AutomaticSatin.h"
#include "Engine/EmbroideryEngine.h"
#include "Engine/SatinColumnPlanner.h"
#include "Fixtures.h"
#include "Platform/Core/Cancellation.h"

using namespace EmbroideryEngine;
using namespace EngineFixtures;

namespace {

// Sets the two rails only, so direction and start side keep their defaults. Points with the same
// index in left and right form one edge pair. Unequal or too short lists are accepted here on
// purpose, because several tests need such sections.
SatinSection section(QList<Point2D> left, QList<Point2D> right)
{
    SatinSection s;
    s.left = std::move(left);
    s.right = std::move(right);
    return s;
}

// Keeps the sections in the order given. That order matters to the message tests, since the column
// number in a message is the section's index plus one.
SatinColumn columnOf(QList<SatinSection> sections)
{
    SatinColumn c;
    c.sections = std::move(sections);
    return c;
}

double distance(const Point2D& a, const Point2D& b) { return std::hypot(b.x - a.x, b.y - a.y); }

} // namespace

// ---- Contour satin -------------------------------------------------------------------------

TEST(ContourSatin, ConcentricPolygonsGiveAZigzagRing)
{
    const QList<Contour> ring{regularPolygon(32, 10), regularPolygon(32, 7)};
    const auto path = contourSatinPath(ring, 0.4, 0);
    ASSERT_TRUE(path.has_value());
    // Two points for each of 134 rungs. The polygons' perimeters are about 62.7 and 43.9, their
    // mean is about 53.3, and 53.3 / 0.4 rounded up is 134.
    ASSERT_EQ(path->size(), 268);
    // Even points lie on the outer contour and odd ones on the inner. The tolerance is needed
    // because points part-way along a polygon side are closer to the centre than its corners.
    for (int h = 0; h < 8; ++h)
        EXPECT_NEAR(std::hypot((*path)[h].x, (*path)[h].y), h % 2 == 0 ? 10 : 7, 0.6) << h;
    // With an inset of 0 the path starts exactly on the first outer vertex, so an exact comparison
    // is possible.
    EXPECT_EQ(path->first(), ring[0][0]);
}

TEST(ContourSatin, RefusedRings)
{
    // The base shapes would form a plausible ring, and a single changed vertex spoils each: one is
    // pulled in to (0, 5) to make a dent, the other pushed out to radius 11, beyond the outer
    // radius of 10.
    Contour concave = regularPolygon(8, 10);
    concave[2] = Point2D{0, 5};
    Contour pokingOut = regularPolygon(32, 7);
    pokingOut[0] = Point2D{11, 0};
    // The rung length is roughly the difference of the radii: 10 - 2.5 = 7.5 is refused as too
    // long and 10 - 9.95 = 0.05 as too short, whereas the accepted ring above has rungs of 3.
    const QList<std::pair<const char*, QList<Contour>>> cases = {
        {"rungs too long", {regularPolygon(32, 10), regularPolygon(32, 2.5)}},
        {"rungs too short", {regularPolygon(32, 10), regularPolygon(32, 9.95)}},
        {"different counts", {regularPolygon(32, 10), regularPolygon(30, 7)}},
        {"three contours", {regularPolygon(32, 10), regularPolygon(32, 7), regularPolygon(32, 8)}},
        {"concave", {concave, regularPolygon(8, 7)}},
        {"inner pokes out", {regularPolygon(32, 10), pokingOut}},
        {"tiny ring", {regularPolygon(8, 0.068), regularPolygon(8, 0.06)}},
        {"one contour", {regularPolygon(32, 10)}},
    };
    for (const auto& [name, contours] : cases)
        EXPECT_FALSE(contourSatinPath(contours, 0.4, 0)) << name;
}

TEST(ContourSatin, WindingDoesNotMatter)
{
    Contour inner = regularPolygon(32, 7);
    // Reversing the list changes the start vertex as well as the direction, because the former
    // last point comes first. Equal paths therefore require the two contours to be realigned, not
    // just turned the same way.
    Contour reversed(inner.rbegin(), inner.rend());
    EXPECT_EQ(contourSatinPath({regularPolygon(32, 10), inner}, 0.4, 0),
              contourSatinPath({regularPolygon(32, 10), reversed}, 0.4, 0));
}

TEST(ContourSatin, InsetIsCappedAtAQuarterOfTheRung)
{
    // The requested inset is 0.3. With radii 10 and 9 the rung is 1 long, so the cap of 1 / 4 =
    // 0.25 applies; with radii 10 and 6 a quarter is 1, so the full 0.3 is used.
    for (const auto& [innerRadius, moved] : QList<std::pair<double, double>>{{9, 0.25}, {6, 0.3}}) {
        const auto path = contourSatinPath({regularPolygon(4, 10), regularPolygon(4, innerRadius)}, 0.4, 0.3);
        ASSERT_TRUE(path.has_value());
        EXPECT_NEAR(distance(path->first(), Point2D{10, 0}), moved, 1e-9);
    }
}

TEST(ContourSatin, RailAreaIsSignedShoelace)
{
    // Counter-clockwise order gives a positive area and clockwise a negative one, here 2 × 3 = 6
    // either way. An empty contour yields 0.
    EXPECT_DOUBLE_EQ(railArea(rect(0, 0, 2, 3)), 6);
    EXPECT_DOUBLE_EQ(railArea(Contour{{0, 0}, {0, 3}, {2, 3}, {2, 0}}), -6);
    EXPECT_DOUBLE_EQ(railArea({}), 0);
}

TEST(SatinAngle, BarGetsRowsAcross)
{
    // The bar is 40 long and 3 high, so rows at a right angle to its length give the short
    // stitches satin needs, even though the preferred angle is 0.
    EXPECT_DOUBLE_EQ(adaptiveSatinAngle({rect(-20, -1.5, 20, 1.5)}, 0), std::numbers::pi / 2);
    // A preferred angle that scores as well as a later candidate wins the tie.
    const double nearlyAcross = std::numbers::pi / 2 + 1e-12;
    // Compared exactly, since a tolerance would also accept plain pi / 2 and hide which of the two
    // angles won.
    EXPECT_EQ(adaptiveSatinAngle({rect(-20, -1.5, 20, 1.5)}, nearlyAcross), nearlyAcross);
    // Here, and for an empty contour list, the preferred angle comes back unchanged.
    EXPECT_DOUBLE_EQ(adaptiveSatinAngle({wobblyRing(2001, 10)}, 0.3), 0.3);
    EXPECT_DOUBLE_EQ(adaptiveSatinAngle({}, 0.3), 0.3);
}

// ---- Satin column planner --------------------------------------------------------------------

TEST(SatinPlanner, Samples)
{
    // Both rails are 10 long, which makes the counts below easy to read: 51 samples are 50 steps
    // of 0.2, half the spacing of 0.4. Spacing 5 gives 10 steps of 1 and spacing 0.1 gives 125
    // steps of 0.08, so the step does not follow the spacing at either extreme. A NaN spacing
    // gives the same count as 0.4.
    const SatinSection rails = section({{0, 0}, {10, 0}}, {{0, 2}, {10, 2}});
    EXPECT_EQ(SatinColumnPlanner::samples(rails, 0.4)->size(), 51);
    EXPECT_EQ(SatinColumnPlanner::samples(rails, 5)->size(), 11);
    EXPECT_EQ(SatinColumnPlanner::samples(rails, 0.1)->size(), 126);
    EXPECT_EQ(SatinColumnPlanner::samples(rails, std::nan(""))->size(), 51);
    // Two pairs at the same place have no length to divide, and a single pair has no direction, so
    // both give an empty optional.
    EXPECT_FALSE(SatinColumnPlanner::samples(section({{0, 0}, {0, 0}}, {{0, 2}, {0, 2}}), 0.4));
    EXPECT_FALSE(SatinColumnPlanner::samples(section({{0, 0}}, {{0, 2}}), 0.4));
    SatinSection reversed = rails;
    // Reversal starts from the last pair but does not swap the rails: the first sample is still
    // left then right.
    reversed.reverseDirection = true;
    EXPECT_EQ(SatinColumnPlanner::samples(reversed, 0.4)->first(), (SatinColumnPlanner::Pair{{10, 0}, {10, 2}}));
}

TEST(SatinPlanner, PathOffsetsAndStartSide)
{
    // The outline leaves 1 mm of room on each side of the rails, which decides whether
    // compensation fits in the checks below.
    const QList<Contour> outline{rect(-1, -1, 11, 3)};
    SatinSection rails = section({{0, 0}, {10, 0}}, {{0, 2}, {10, 2}});
    QList<Point2D> points = SatinColumnPlanner::path(rails, 0.4, 1.0, 0, outline);
    // The rung runs from y = 0 to y = 2, and the third argument of 1.0 moves each end 0.5 inwards,
    // to 0.5 and 1.5.
    EXPECT_EQ(points[0], (Point2D{0, 0.5}));
    EXPECT_EQ(points[1].y, 1.5);
    // From here on the first point is on the right rail at y = 2. Compensation of 0.3 pushes the
    // ends outwards, to 2.3 and -0.3.
    rails.startOnRight = true;
    points = SatinColumnPlanner::path(rails, 0.4, 0, 0.3, outline);
    EXPECT_NEAR(points[0].y, 2.3, 1e-12);
    EXPECT_NEAR(points[1].y, -0.3, 1e-12);
    // Compensation that would leave the outline keeps the rail point.
    points = SatinColumnPlanner::path(rails, 0.4, 0, 2.0, outline);
    // Compensation of 2.0 would put the point at y = 4, beyond the outline's edge at y = 3.
    EXPECT_EQ(points[0], (Point2D{0, 2}));
    EXPECT_TRUE(SatinColumnPlanner::path(section({{0, 0}}, {{0, 2}}), 0.4, 0, 0, outline).isEmpty());
}

TEST(SatinPlanner, EdgePathsRunInsideTheRails)
{
    // The rails are 1 apart and the runs lie a quarter of that width inside each, at y = 0.25 and
    // y = 0.75. The second run goes backwards, so it begins at the end where the first one stops
    // and the pair makes a round trip.
    const auto runs = SatinColumnPlanner::edgePaths(section({{0, 0}, {10, 0}}, {{0, 1}, {10, 1}}), {});
    ASSERT_EQ(runs.size(), 2);
    EXPECT_EQ(runs[0].size(), 11);
    EXPECT_EQ(runs[0].first(), (Point2D{0, 0.25}));
    EXPECT_EQ(runs[1].first(), (Point2D{10, 0.75}));
    EXPECT_EQ(runs[1].last(), (Point2D{0, 0.75}));
}

TEST(SatinPlanner, Messages)
{
    const QList<Contour> box{rect(0, 0, 100, 100)};
    const SatinSection good = section({{10, 10}, {10, 50}}, {{16, 10}, {16, 50}});
    // One section more than the limit of 64, each valid by itself, so only the count can be the
    // cause.
    QList<SatinSection> tooMany;
    for (int i = 0; i < 65; ++i)
        tooMany.append(good);
    // One pair over the limit of 256. The last pair sits at y = 10 + 256 × 0.2 = 61.2, still
    // inside the box and 6 mm wide, so no other rule is broken.
    QList<Point2D> pairs257Left, pairs257Right;
    for (int i = 0; i < 257; ++i) {
        pairs257Left.append({10, 10 + i * 0.2});
        pairs257Right.append({16, 10 + i * 0.2});
    }
    const QString widthMessage = "Column 1: edge pairs must be 0.08–40 mm apart except at a tapered endpoint; wider "
                                 "stitches are split at the maximum stitch length.";
    // An empty message means the column must be accepted.
    struct Case {
        const char* name;
        SatinColumn column;
        QList<Contour> contours;
        std::optional<QString> message;
    };
    // The first failing check decides the message, so each faulty case has to satisfy the checks
    // that run before its own. Zero width is allowed at a tapered endpoint, but 0.05 mm at a
    // middle pair is not. In "collapsed" both pairs are endpoints, so the taper exception covers
    // them and a separate check on the whole column catches it. In "rail leaves" the first three
    // sections follow the ring's bands, and only the fourth cuts diagonally through the hole,
    // hence "Column 4". The crossing rails meet at (5, 20), although both end pairs are 6 mm wide.
    const QList<Case> cases = {
        {"acceptable", columnOf({good}), box, std::nullopt},
        {"no sections", columnOf({}), box, "Add between 1 and 64 satin columns."},
        {"65 sections", columnOf(tooMany), box, "Add between 1 and 64 satin columns."},
        {"no outline", columnOf({good}), {},
         "The outline and rail combination is too complex. Simplify the outline or divide it into smaller objects."},
        {"unmatched rails", columnOf({section({{10, 10}, {10, 20}, {10, 30}}, {{16, 10}, {16, 20}})}), box,
         "Column 1: place at least two matched edge pairs (maximum 256)."},
        {"single pair in section 2", columnOf({good, section({{10, 10}}, {{16, 10}})}), box,
         "Column 2: place at least two matched edge pairs (maximum 256)."},
        {"257 pairs", columnOf({section(pairs257Left, pairs257Right)}), box,
         "Column 1: place at least two matched edge pairs (maximum 256)."},
        {"coordinate limit", columnOf({section({{10, 10}, {10000, 50}}, {{16, 10}, {16, 50}})}), box,
         "Column 1: an edge point is outside the supported coordinate range."},
        {"pointed ends", columnOf({section({{50, 10}, {45, 30}, {50, 50}}, {{50, 10}, {55, 30}, {50, 50}})}), box,
         std::nullopt},
        {"narrow middle pair", columnOf({section({{10, 10}, {10, 30}, {10, 50}}, {{16, 10}, {10.05, 30}, {16, 50}})}),
         box, widthMessage},
        {"40 mm pair", columnOf({section({{10, 10}, {10, 50}}, {{50, 10}, {50, 50}})}), box, std::nullopt},
        {"40.01 mm pair", columnOf({section({{10, 10}, {10, 50}}, {{50.01, 10}, {50, 50}})}), box, widthMessage},
        {"collapsed", columnOf({section({{10, 10}, {10, 50}}, {{10.05, 10}, {10.05, 50}})}), box,
         "Column 1: the two rails collapse into a line. Give the column a width of at least 0.08 mm."},
        {"pair across a counter", columnOf({section({{-8, -2}, {-8, 2}}, {{8, -2}, {8, 2}})}), squareRing(20, 10),
         "Column 1: an edge pair crosses a counter or leaves the original outline. Move its points onto the same "
         "letter stroke."},
        {"rail point on the outline", columnOf({section({{0, 10}, {0, 50}}, {{6, 10}, {6, 50}})}), box, std::nullopt},
        {"rail leaves", columnOf({section({{-8, -8}, {-8, 8}}, {{-6, -8}, {-6, 8}}), section({{-8, 8}, {8, 8}}, {{-8, 6}, {8, 6}}),
                                  section({{8, -6}, {-8, -6}}, {{8, -8}, {-8, -8}}), section({{-7, -7}, {7, 7}}, {{-6, -7}, {8, 7}})}),
         squareRing(20, 10),
         "Column 4: a rail leaves the outline. Add pairs around the curve or split this stroke into separate columns."},
        {"rails cross", columnOf({section({{2, 5}, {8, 35}}, {{8, 5}, {2, 35}})}), {rect(0, 0, 10, 40)},
         "Column 1: the left and right rails cross. Keep both rails in the same sewing order."},
        {"stitch budget", columnOf({section({{-4000, 0}, {0, 0}, {4000, 0}}, {{-4000, 5}, {0, 5}, {4000, 5}})}),
         {rect(-4001, -1, 4001, 6)},
         "The satin columns exceed the per-object stitch budget. Divide the object into smaller parts."},
    };
    for (const Case& c : cases)
        EXPECT_EQ(SatinColumnPlanner::issue(c.column, c.contours, 0.4), c.message) << c.name;
}

TEST(SatinPlanner, BudgetOpeningAndCancellationMessages)
{
    // Identical pairs: nothing to sample.
    EXPECT_EQ(SatinColumnPlanner::issue(columnOf({section({{10, 10}, {10, 10}}, {{16, 10}, {16, 10}})}),
                                        {rect(0, 0, 100, 100)}, 0.4),
              "Column 1: the column has no usable length or exceeds the stitch budget.");
    // 100 outline points × 50,001 dense rungs is above 5,000,000.
    Contour hundred;
    // Walks along the bottom edge from x = -1 to 4001, then the second loop returns along the top,
    // giving a plain rectangle with 100 vertices. The extra points add cost without changing the
    // shape. The rung count is 4000 / 0.08 = 50,000 steps plus one.
    for (int i = 0; i < 50; ++i)
        hundred.append({-1 + 4002.0 * i / 49, -1});
    for (int i = 0; i < 50; ++i)
        hundred.append({4001 - 4002.0 * i / 49, 6});
    EXPECT_EQ(SatinColumnPlanner::issue(columnOf({section({{0, 0}, {4000, 0}}, {{0, 5}, {4000, 5}})}), {hundred}, 0.4),
              "The satin direction preview exceeds the geometry budget. Simplify the outline or divide it into "
              "smaller objects.");
    // Both pairs lie in the ring's bands, but the rungs between them sweep across the hole.
    EXPECT_EQ(SatinColumnPlanner::issue(columnOf({section({{-8, -8}, {-8, 8}}, {{8, -8}, {8, 8}})}),
                                        squareRing(20, 10), 0.4),
              "Column 1: the proposed stitches cross an opening. Add a direction pair or split the stroke.");
    const SatinColumn good = columnOf({section({{10, 10}, {10, 50}}, {{16, 10}, {16, 50}})});
    {
        // The block limits the cancellation: the scope ends with it, and the later checks in this
        // test need an uncancelled run to get their normal results.
        CancellationToken token;
        token.cancel();
        Cancellation::Scope scope(token);
        EXPECT_EQ(SatinColumnPlanner::issue(good, {rect(0, 0, 100, 100)}, 0.4), "Satin generation was canceled.");
        EXPECT_FALSE(SatinColumnPlanner::samples(good.sections[0], 0.4));
    }
    // Through a shape: its name in front; an outline that fails validation is no outline.
    EmbroideryShape shape;
    shape.name = "Stem";
    shape.stitchType = StitchType::satin;
    shape.polygonContours = {rect(0, 0, 100, 100)};
    shape.satinColumn = good;
    EXPECT_EQ(SatinColumnPlanner::issue(shape), std::nullopt);
    shape.polygonContours = {Contour{{0, 0}, {std::nan(""), 0}, {1, 1}}};
    EXPECT_EQ(SatinColumnPlanner::issue(shape), "Stem: The outline and rail combination is too complex. Simplify the "
                                                "outline or divide it into smaller objects.");
    // The broken outline and the column are still in place, yet no issue is reported, because the
    // rules apply only to shapes stitched as satin.
    shape.stitchType = StitchType::fill;
    EXPECT_EQ(SatinColumnPlanner::issue(shape), std::nullopt);
    // Just inside the coordinate range the point passes that check and fails the next.
    const auto nearLimit = SatinColumnPlanner::issue(
        columnOf({section({{10, 10}, {9999.99, 50}}, {{16, 10}, {16, 50}})}), {rect(0, 0, 100, 100)}, 0.4);
    ASSERT_TRUE(nearLimit.has_value());
    EXPECT_FALSE(nearLimit->contains("coordinate range"));
}

TEST(SatinPlanner, TurnChecks)
{
    // An L-shaped stroke: horizontal arm 0 <= y <= 2, vertical arm 8 <= x <= 10, inner corner (8, 2).
    const QList<Contour> l{Contour{{0, 0}, {10, 0}, {10, 10}, {8, 10}, {8, 2}, {0, 2}}};
    // The middle pair joins the inner corner (8, 2) to the outer corner (10, 0), so each rail
    // follows its own side of the bend.
    const SatinColumn around = columnOf({section({{0, 2}, {8, 2}, {8, 10}}, {{0, 0}, {10, 0}, {10, 10}})});
    EXPECT_EQ(SatinColumnPlanner::issue(around, l, 0.4), std::nullopt);
    // Rungs turning about a centre C: every rung passes through C, the diagonals between
    // neighbouring rungs pass beside it by (rotation step) / 2.
    auto turning = [](Point2D c) {
        return columnOf({section({{c.x - 1, c.y - 1}, {c.x - 0.5, c.y - 1.5}}, {{c.x + 1, c.y + 1}, {c.x + 0.5, c.y + 1.5}})});
    };
    EXPECT_EQ(SatinColumnPlanner::issue(turning({8, 2}), l, 0.4),
              "Column 1: a turn crosses an opening. Add pairs around the turn or use a separate column.");
    // 0.1 mm clear of the corner: dense rungs pass, a coarse spacing does not.
    EXPECT_EQ(SatinColumnPlanner::issue(turning({8.1, 1.9}), l, 0.4), std::nullopt);
    // Why a coarse step fails: a stitch straight from the first left point (7.1, 0.9) to the last
    // right point (8.6, 3.4) reaches y = 2 at x = 7.76, which is left of the inner corner and so
    // outside the stroke just above it.
    EXPECT_EQ(SatinColumnPlanner::issue(turning({8.1, 1.9}), l, 5.0),
              "Column 1: the selected density crosses an opening at a turn. Add more direction pairs or reduce the "
              "spacing.");
    // Same start and a valid end pair, but no pair at the bend. The left rail then runs straight
    // through (4, 5), which lies in neither arm.
    const SatinColumn cut = columnOf({section({{0, 2}, {8.0, 8}}, {{0, 0}, {10, 8}})});
    EXPECT_EQ(SatinColumnPlanner::issue(cut, l, 0.4),
              "Column 1: a rail leaves the outline. Add pairs around the curve or split this stroke into separate "
              "columns.");
}

TEST(SatinPlanner, Proposal)
{
    const Contour bar{{0, 0}, {20, 0}, {20, 4}, {0, 4}};
    for (int start = 0; start < 4; ++start) {
        // Moves the first vertices to the end, so the same bar is tried from every starting
        // corner. The rungs must span the 4 mm side each time, never the 20 mm one.
        Contour rotated = bar.mid(start) + bar.mid(0, start);
        const auto column = SatinColumnPlanner::proposal({rotated});
        ASSERT_TRUE(column.has_value()) << start;
        const SatinSection& s = column->sections[0];
        EXPECT_EQ(s.name, "Stroke 1");
        EXPECT_NEAR(distance(s.left[0], s.right[0]), 4, 1e-12) << start;
        EXPECT_NEAR(distance(s.left[1], s.right[1]), 4, 1e-12) << start;
    }
    const auto square = SatinColumnPlanner::proposal({rect(0, 0, 5, 5)});
    ASSERT_TRUE(square.has_value());
    // All sides are equal, so width cannot decide. The expected pairs fix the outcome: the rungs
    // run along x and the column along y.
    EXPECT_EQ(square->sections[0].left, (QList<Point2D>{{0, 0}, {0, 5}}));
    EXPECT_EQ(square->sections[0].right, (QList<Point2D>{{5, 0}, {5, 5}}));
    EXPECT_FALSE(SatinColumnPlanner::proposal({regularPolygon(5, 3)}));
}

// ---- Automatic satin -------------------------------------------------------------------------

TEST(AutomaticSatin, BarWithMidpointsGivesThreeRungs)
{
    // The midpoints give the outline six vertices, which keeps it off the four-point route that
    // yields "Stroke 1". With the short ends as caps, three points remain on each long side, and
    // they pair up across the 3 mm width.
    const Contour bar{{0, 0}, {15, 0}, {30, 0}, {30, 3}, {15, 3}, {0, 3}};
    const auto column = AutomaticSatin::proposal({bar}, 0.4);
    ASSERT_TRUE(column.has_value());
    ASSERT_EQ(column->sections.size(), 1);
    const SatinSection& s = column->sections[0];
    EXPECT_EQ(s.name, "Automatic stroke");
    ASSERT_EQ(s.left.size(), 3);
    for (int k = 0; k < 3; ++k)
        EXPECT_NEAR(distance(s.left[k], s.right[k]), 3, 1e-9);
}

TEST(AutomaticSatin, Refusals)
{
    Contour withNan{{0, 0}, {15, 0}, {30, 0}, {30, 3}, {15, 3}, {0, std::nan("")}};
    // Same layout as the accepted bar, but the ends are 8 mm instead of 3 mm.
    const Contour longEnds{{0, 0}, {15, 0}, {30, 0}, {30, 8}, {15, 8}, {0, 8}};
    // The 50 mm square has four points and goes to the planner, but its rungs would exceed the 40
    // mm limit on pair width.
    const QList<std::pair<const char*, QList<Contour>>> cases = {
        {"two contours", squareRing(20, 10)},
        {"four points refused by the planner", {rect(0, 0, 50, 50)}},
        {"129 points", {regularPolygon(129, 3)}},
        {"not a number", {withNan}},
        {"tiny area", {Contour{{0, 0}, {1, 0}, {1, 0.05}, {0.5, 0.06}, {0, 0.05}}}},
        {"no cap short enough", {longEnds}},
    };
    for (const auto& [name, contours] : cases)
        EXPECT_FALSE(AutomaticSatin::proposal(contours, 0.4)) << name;
    const auto four = AutomaticSatin::proposal({rect(0, 0, 20, 4)}, 0.4);
    ASSERT_TRUE(four.has_value());
    // The name shows which route was taken: four-point outlines get the planner's own proposal.
    EXPECT_EQ(four->sections[0].name, "Stroke 1");
}

TEST(AutomaticSatin, Helpers)
{
    EXPECT_DOUBLE_EQ(AutomaticSatin::turn({0, 0}, {1, 0}, {2, 0}), 0);
    EXPECT_DOUBLE_EQ(AutomaticSatin::turn({0, 0}, {1, 0}, {1, 1}), std::numbers::pi / 2);
    // A repeated point leaves the first leg without a direction, and the result is then a right
    // angle rather than NaN.
    EXPECT_DOUBLE_EQ(AutomaticSatin::turn({0, 0}, {0, 0}, {1, 1}), std::numbers::pi / 2);
    EXPECT_DOUBLE_EQ(AutomaticSatin::signedArea({{0, 0}, {1, 0}, {1, 1}, {0, 1}}), 1);
    EXPECT_DOUBLE_EQ(AutomaticSatin::signedArea({{0, 0}, {0, 1}, {1, 1}, {1, 0}}), -1);
    EXPECT_DOUBLE_EQ(AutomaticSatin::signedArea({}), 0);
    const QList<Point2D> line{{0, 0}, {3, 0}, {3, 4}};
    const QList<double> lengths = AutomaticSatin::lengths(line);
    // Running totals from the first point, one entry per point: 0, then 3, then 3 + 4 = 7.
    // Sampling needs this list together with the line it was made from.
    EXPECT_EQ(lengths, (QList<double>{0, 3, 7}));
    EXPECT_EQ(AutomaticSatin::sample(line, lengths, 0), (Point2D{0, 0}));
    // Distance 5 is 2 past the corner at 3, giving (3, 2). Distances beyond the total of 7 stay on
    // the last point.
    EXPECT_EQ(AutomaticSatin::sample(line, lengths, 5), (Point2D{3, 2}));
    EXPECT_EQ(AutomaticSatin::sample(line, lengths, 7), (Point2D{3, 4}));
    EXPECT_EQ(AutomaticSatin::sample(line, lengths, 9), (Point2D{3, 4}));
    // The index names the edge that starts at that point. Edge 2 is the 3 mm end from (30, 0) to
    // (30, 3) and scores well; edge 0 is half of a long side and scores nothing.
    EXPECT_GT(AutomaticSatin::capScore(2, {{0, 0}, {15, 0}, {30, 0}, {30, 3}, {15, 3}, {0, 3}}), 1.5);
    EXPECT_DOUBLE_EQ(AutomaticSatin::capScore(0, {{0, 0}, {15, 0}, {30, 0}, {30, 3}, {15, 3}, {0, 3}}), 0);
}
