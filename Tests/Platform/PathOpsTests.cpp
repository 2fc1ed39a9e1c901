/*
 * Checks the PathOps operations (normalising, booleans, flattening, stroking and running large
 * inputs in strips) through the area, outline count and point membership of their results. Small
 * helpers build squares and circles, which the tests join into one path or pass as separate
 * operands. The earlier tests compare with areas worked out by hand. Where no such figure exists,
 * later tests take two routes to the same region and compare them: one strip against nine, or
 * point lists against a path. Seeded random engines supply the irregular inputs, and a second
 * group of helpers asks whether a point lies inside a result.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "Model/BezierGeometry.h"
#include "Platform/Core/Cancellation.h"
#include "Platform/Geometry/PathOps.h"

using PathOps::FillRule;

namespace {

// The two branches visit the same corners in opposite directions, so the flag flips the sign of
// the winding number. Under non-zero that decides whether an overlap adds up or cancels; under
// even-odd it makes no difference.
GeometryPath rect(double x0, double y0, double x1, double y1, bool clockwise = false)
{
    GeometryPath p;
    if (clockwise)
        p.addPolygon({{x0, y0}, {x0, y1}, {x1, y1}, {x1, y0}});
    else
        p.addPolygon({{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}});
    return p;
}

// The paths are only placed one after the other in a single operand, nothing is merged. What their
// overlap means is left to the fill rule of the operation that receives the result.
GeometryPath both(const GeometryPath& a, const GeometryPath& b)
{
    GeometryPath p = a;
    p.append(b);
    return p;
}

// Four cubics of a quarter turn each, starting and ending at (cx + r, cy). Keep this layout:
// `reversed` in the strip test reads element 0 as the move and elements 1 to 4 as these curves.
GeometryPath circle(double cx, double cy, double r)
{
    // Distance from an end point to its control point when a cubic stands in for a quarter circle,
    // about 5.52 for a radius of 10. The fit is not exact, so area checks on these circles need
    // some slack.
    const double k = 0.5522847498 * r;
    GeometryPath p;
    p.moveTo({cx + r, cy});
    p.cubicTo({cx + r, cy + k}, {cx + k, cy + r}, {cx, cy + r});
    p.cubicTo({cx - k, cy + r}, {cx - r, cy + k}, {cx - r, cy});
    p.cubicTo({cx - r, cy - k}, {cx - k, cy - r}, {cx, cy - r});
    p.cubicTo({cx + k, cy - r}, {cx + r, cy - k}, {cx + r, cy});
    p.closeSubpath();
    return p;
}

// Counts the moves, so a hole counts like an outer outline: a square ring gives 2, and an empty
// path gives 0.
int subpathCount(const GeometryPath& p)
{
    int n = 0;
    for (const auto& e : p.elements())
        n += e.type == GeometryPath::ElementType::moveTo;
    return n;
}

} // namespace

// Area and outline count are checked together because either alone can miss a mistake: two squares
// left unmerged, or a hole filled in, may still match one of the two figures.
TEST(PathOps, AreaTable)
{
    const GeometryPath outer = rect(0, 0, 10, 10);
    const GeometryPath inner = rect(3, 3, 7, 7);
    const GeometryPath a = rect(0, 0, 4, 4);
    const GeometryPath b = rect(2, 2, 6, 6); // overlaps a in a 2 x 2 square
    const GeometryPath bReversed = rect(2, 2, 6, 6, true);
    struct Case {
        const char* name;
        GeometryPath result;
        double area;
        int subpaths;
    };
    // With areas 100 and 16 for the nested squares, the ring is 100 - 16 = 84. Squares a and b are
    // 16 each and share 4: the union is 16 + 16 - 4 = 28, a difference 16 - 4 = 12, and even-odd
    // drops the shared part, 28 - 4 = 24. That leaves two L shapes meeting only at corners, hence
    // 2 outlines. With b reversed, the windings in the shared part sum to 1 - 1 = 0, so non-zero
    // gives the same 24.
    const Case cases[] = {
        {"square minus inner square, even-odd", PathOps::normalized(both(outer, inner), FillRule::evenOdd), 84, 2},
        {"same-direction squares, non-zero", PathOps::normalized(both(outer, inner), FillRule::nonZero), 100, 1},
        {"overlapping squares, non-zero", PathOps::normalized(both(a, b), FillRule::nonZero), 28, 1},
        {"overlapping squares, even-odd", PathOps::normalized(both(a, b), FillRule::evenOdd), 24, 2},
        {"opposite overlapping squares, non-zero", PathOps::normalized(both(a, bReversed), FillRule::nonZero), 24, 2},
        {"union", PathOps::unite(a, FillRule::nonZero, b, FillRule::nonZero), 28, 1},
        {"intersection", PathOps::intersect(a, FillRule::nonZero, b, FillRule::nonZero), 4, 1},
        {"difference", PathOps::subtract(a, FillRule::nonZero, b, FillRule::nonZero), 12, 1},
        {"difference the other way", PathOps::subtract(b, FillRule::nonZero, a, FillRule::nonZero), 12, 1},
        {"ring minus centre", PathOps::subtract(outer, FillRule::evenOdd, inner, FillRule::nonZero), 84, 2},
        {"operand overlapping itself merges", PathOps::unite(both(a, b), FillRule::nonZero, rect(20, 0, 21, 1), FillRule::nonZero), 29, 2},
        {"disjoint intersection", PathOps::intersect(a, FillRule::nonZero, rect(10, 10, 11, 11), FillRule::nonZero), 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_NEAR(PathOps::area(c.result), c.area, 1e-9);
        EXPECT_EQ(subpathCount(c.result), c.subpaths);
    }
}

TEST(PathOps, CurvesFlattenWithinTolerance)
{
    const GeometryPath disc = circle(5, -5, 10);
    const double exact = M_PI * 100.0;
    for (double tolerance : {0.02, 0.001}) {
        const double a = PathOps::area(PathOps::normalized(disc, FillRule::nonZero, tolerance));
        EXPECT_LT(a, exact + 0.1); // four cubics bulge outside the true circle by 0.03%
        // Chords cut inside the curve by up to the tolerance, so the loss is at most about
        // circumference times tolerance: 62.83 * 0.02 = 1.26 for the coarse pass and 0.06 for the
        // fine one. The extra 0.05 is slack.
        EXPECT_GT(a, exact - 2.0 * M_PI * 10.0 * tolerance - 0.05);
    }
    const QList<QList<QPointF>> polys = PathOps::flatten(disc, 0.02);
    ASSERT_EQ(polys.size(), 1);
    // A flattened closed outline must not repeat its first point at the end; the closing edge is
    // implied.
    EXPECT_NE(polys[0].first(), polys[0].last());
    for (const QPointF& p : polys[0])
        EXPECT_NEAR(std::hypot(p.x() - 5, p.y() + 5), 10.0, 0.03);
}

TEST(PathOps, StrokeOfSegmentIsACapsule)
{
    GeometryPath segment;
    segment.moveTo({0, 0});
    segment.lineTo({1, 0});
    // A 1 x 0.45 rectangle plus two half discs of radius 0.225: 0.45 + 0.159 = 0.609.
    const double capsule = 0.45 + M_PI * 0.225 * 0.225;
    EXPECT_NEAR(PathOps::area(PathOps::stroked(segment, 0.45)), capsule, 0.005);
    EXPECT_NEAR(PathOps::area(PathOps::stroked(segment, 0.45, 0.0005)), capsule, 0.001);
    EXPECT_TRUE(PathOps::stroked(segment, 0).isEmpty());
    // NaN compares false with everything, so a plain `width <= 0` test would let it through; this
    // case needs its own check.
    EXPECT_TRUE(PathOps::stroked(segment, NAN).isEmpty());

    // A zero-length segment leaves a round dot.
    GeometryPath dot;
    dot.moveTo({3, 3});
    dot.lineTo({3, 3});
    EXPECT_NEAR(PathOps::area(PathOps::stroked(dot, 1.0, 0.0005)), M_PI * 0.25, 0.002);

    // Long subpaths are stroked in chunks: a straight run of 2001 points and a closed
    // 3000-gon (radius 20) come out as one capsule and one ring.
    GeometryPath run, loop;
    QList<QPointF> runPoints, loopPoints;
    for (int i = 0; i <= 2000; ++i)
        runPoints.append(QPointF(i * 0.05, 0));
    for (int i = 0; i < 3000; ++i)
        loopPoints.append(QPointF(20 * std::cos(2 * M_PI * i / 3000), 20 * std::sin(2 * M_PI * i / 3000)));
    run.addPolygon(runPoints, false);
    loop.addPolygon(loopPoints, true);
    // Leftover seams between chunks would show up as extra outlines or as area counted twice, so
    // both are checked. The run is 2000 * 0.05 = 100 long and 1 wide, with two half discs of
    // radius 0.5 at its ends.
    const GeometryPath runStroke = PathOps::stroked(run, 1.0, 0.0005);
    EXPECT_EQ(subpathCount(runStroke), 1);
    EXPECT_NEAR(PathOps::area(runStroke), 100 + M_PI * 0.25, 0.005);
    const GeometryPath loopStroke = PathOps::stroked(loop, 1.0, 0.0005);
    EXPECT_EQ(subpathCount(loopStroke), 2);
    EXPECT_NEAR(PathOps::area(loopStroke), M_PI * (20.5 * 20.5 - 19.5 * 19.5), 0.01);

    // A closed square is stroked all round: a ring of width 1 (outer corners rounded).
    const GeometryPath ring = PathOps::stroked(rect(0, 0, 10, 10), 1.0, 0.0005);
    EXPECT_EQ(subpathCount(ring), 2);
    // The outer edge is an 11 x 11 square and the inner one 9 x 9, giving 40. Rounding the four
    // outer corners at radius 0.5 removes (4 - pi) * 0.25 = 0.215, while the inner corners stay
    // sharp.
    EXPECT_NEAR(PathOps::area(ring), 11 * 11 - 9 * 9 - (4 - M_PI) * 0.25, 0.01);
}

// Four nodes per contour means the straight sides gained no extra points on the way through
// normalising and conversion.
TEST(PathOps, ResultsBecomeCleanContours)
{
    const GeometryPath ring = PathOps::normalized(both(rect(0, 0, 10, 10), rect(3, 3, 7, 7)), FillRule::evenOdd);
    const QList<BezierContour> contours = BezierGeometry::fromPath(ring);
    ASSERT_EQ(contours.size(), 2);
    EXPECT_EQ(contours[0].nodes.size(), 4);
    EXPECT_EQ(contours[1].nodes.size(), 4);
    EXPECT_FALSE(BezierGeometry::validationIssue(contours));
}

TEST(PathOps, SkipsStrayElementsAndContinuesAfterClose)
{
    GeometryPath p;
    p.lineTo({100, 100}); // no current point: skipped
    p.moveTo({0, 0});
    p.lineTo({2, 0});
    p.lineTo({2, 2});
    p.closeSubpath();
    p.lineTo({0, 2}); // continues from (0, 0)
    p.lineTo({-2, 2});
    const QList<QList<QPointF>> polys = PathOps::flatten(p, 0.02);
    ASSERT_EQ(polys.size(), 2);
    EXPECT_EQ(polys[1], (QList<QPointF>{{0, 0}, {0, 2}, {-2, 2}}));
    // The two triangles have area 2 each and touch only at (0, 0), so the total is 4 with nothing
    // shared.
    EXPECT_NEAR(PathOps::area(PathOps::normalized(p, FillRule::nonZero)), 4.0, 1e-9);
}

// The token is cancelled before the scope installs it, so the operations meet the request from
// their start. Since they throw, neither assignment to `out` takes place and it stays empty.
TEST(PathOps, CancellationStopsWithNoResult)
{
    CancellationToken token;
    token.cancel();
    Cancellation::Scope scope(token);
    GeometryPath out;
    EXPECT_THROW(out = PathOps::normalized(circle(0, 0, 5), FillRule::nonZero), CancellationError);
    EXPECT_THROW(out = PathOps::unite(rect(0, 0, 1, 1), FillRule::nonZero, rect(2, 2, 3, 3), FillRule::nonZero),
                 CancellationError);
    EXPECT_TRUE(out.isEmpty());
}

TEST(PathOps, StripDecompositionCoversTheSameRegion)
{
    // Overlapping discs of both orientations (they cancel under non-zero) and squares.
    std::mt19937 rng(7);
    std::uniform_real_distribution<double> pos(-20, 20), size(0.5, 3);
    // Walks the curves from last to first and swaps the two control points of each, so the same
    // outline is drawn the other way round. The end of curve k - 1 is where curve k began; for k =
    // 1 that is the move point. Starting at the move point is right because curve 4 ends there
    // too.
    const auto reversed = [](const GeometryPath& c) {
        GeometryPath r;
        const auto& e = c.elements();
        r.moveTo(e[0].points[0]);
        for (int k = 4; k >= 1; --k)
            r.cubicTo(e[k].points[1], e[k].points[0], e[k - 1].endPoint());
        r.closeSubpath();
        return r;
    };
    // A large ring spanning every strip: the reversed inner circle is a hole under non-zero.
    GeometryPath discs = circle(0, 0, 19);
    discs.append(reversed(circle(1, 0, 15)));
    GeometryPath squares;
    for (int i = 0; i < 300; ++i) {
        const GeometryPath c = circle(pos(rng), pos(rng), size(rng));
        discs.append(i % 3 == 0 ? reversed(c) : c);
        const double x = pos(rng), y = pos(rng), d = size(rng);
        squares.append(rect(x, y, x + d, y + d));
    }
    using PathOps::detail::BooleanKind;
    for (BooleanKind kind : {BooleanKind::unite, BooleanKind::intersect, BooleanKind::subtract}) {
        for (FillRule rule : {FillRule::nonZero, FillRule::evenOdd}) {
            SCOPED_TRACE(int(kind) * 2 + int(rule));
            // The last argument is the number of strips, so `one` is the uncut reference that the
            // nine-strip result is held against.
            const GeometryPath one = PathOps::detail::booleanInStrips(kind, discs, rule, squares, FillRule::nonZero, 1);
            const GeometryPath cut = PathOps::detail::booleanInStrips(kind, discs, rule, squares, FillRule::nonZero, 9);
            const double a = PathOps::area(one);
            // Guards the comparisons below: two empty results would agree with each other
            // perfectly.
            EXPECT_GT(a, 10.0);
            EXPECT_NEAR(PathOps::area(cut), a, 1e-4);
            // The area covered by exactly one of the two results. Equal totals could hide a piece
            // missing in one place and added in another; this sum cannot.
            const double apart = PathOps::area(PathOps::subtract(one, FillRule::nonZero, cut, FillRule::nonZero))
                + PathOps::area(PathOps::subtract(cut, FillRule::nonZero, one, FillRule::nonZero));
            // Intersection points round to the 0.1 µm grid in each run: thin triangles of
            // about 1e-5 mm² where the two roads rounded differently, nothing more.
            EXPECT_LT(apart, 1e-3);
            EXPECT_FALSE(BezierGeometry::validationIssue(BezierGeometry::fromPath(cut)));
        }
    }
    // Reversed discs really cancel under non-zero: the rule reaches every strip.
    const GeometryPath nonZero = PathOps::detail::booleanInStrips(BooleanKind::unite, discs, FillRule::nonZero, {}, FillRule::nonZero, 9);
    // Where two discs of the same direction overlap, the winding is 2: filled under non-zero,
    // empty under even-odd. If the rule were lost on the way to the strips, the two areas would
    // come out alike.
    const GeometryPath evenOdd = PathOps::detail::booleanInStrips(BooleanKind::unite, discs, FillRule::evenOdd, {}, FillRule::nonZero, 9);
    EXPECT_NE(std::lround(PathOps::area(nonZero)), std::lround(PathOps::area(evenOdd)));
}

// Polygons handed over as point lists normalise exactly as the path built from them:
// the same outlines, points and order, including the path's treatment of stray points.
TEST(PathOps, NormalizedPolygonsEqualTheNormalizedPath)
{
    const double nan = std::nan("");
    QList<QPointF> bigRing;
    for (int i = 0; i < 25000; ++i) // above the strip threshold
        bigRing.append(QPointF(20 * std::cos(i * 2 * M_PI / 25000), 20 * std::sin(i * 2 * M_PI / 25000)));
    // The figure eight crosses itself at (2, 2), so its result needs a point that no input list
    // holds. In the hole and island case the outlines alternate in direction, giving windings 1, 0
    // and 1, so both rules fill the same parts.
    const struct {
        const char* name;
        QList<QList<QPointF>> polygons;
    } cases[] = {
        {"figure eight", {{{0, 0}, {4, 4}, {4, 0}, {0, 4}}}},
        {"square with hole and island",
         {{{0, 0}, {10, 0}, {10, 10}, {0, 10}}, {{2, 2}, {2, 8}, {8, 8}, {8, 2}}, {{4, 4}, {6, 4}, {6, 6}, {4, 6}}}},
        {"overlapping squares", {{{0, 0}, {5, 0}, {5, 5}, {0, 5}}, {{3, 3}, {8, 3}, {8, 8}, {3, 8}}}},
        {"repeated closing point and duplicates", {{{0, 0}, {0, 0}, {3, 0}, {3, 0}, {3, 3}, {0, 3}, {0, 0}}}},
        {"collinear points", {{{0, 0}, {1, 0}, {2, 0}, {2, 2}, {1, 2}, {0, 2}}}},
        {"non-finite first point draws nothing", {{{nan, 0}, {1, 0}, {1, 1}, {0, 1}}, {{5, 5}, {6, 5}, {6, 6}}}},
        {"non-finite later points are dropped", {{{0, 0}, {4, 0}, {nan, 1}, {4, 4}, {0, 4}, {INFINITY, 2}}}},
        {"degenerate and tiny", {{{0, 0}, {1, 1}}, {}, {{0, 0}, {0.00001, 0}, {0, 0.00001}}, {{0, 0}, {1, 1}, {2, 2}}}},
        {"large input in strips", {bigRing, {{-5, -5}, {5, -5}, {5, 5}, {-5, 5}}}},
    };
    qsizetype outlines = 0;
    for (const auto& c : cases) {
        for (const FillRule rule : {FillRule::evenOdd, FillRule::nonZero}) {
            GeometryPath path;
            for (const QList<QPointF>& polygon : c.polygons)
                path.addPolygon(polygon, true);
            const GeometryPath normalized = PathOps::normalized(path, rule);
            // Rebuilds point lists from the path's elements: a move opens a list and a line
            // extends it. `last()` relies on a move coming first, and closing elements add no
            // point.
            QList<QList<QPointF>> expected;
            for (const auto& e : normalized.elements()) {
                if (e.type == GeometryPath::ElementType::moveTo)
                    expected.append(QList<QPointF>{e.points[0]});
                else if (e.type == GeometryPath::ElementType::lineTo)
                    expected.last().append(e.points[0]);
            }
            const QList<QList<QPointF>> actual = PathOps::normalizedPolygons(c.polygons, rule);
            // A fatal check, as are the size checks below: the loops index both lists by the sizes
            // of `actual`.
            ASSERT_EQ(actual.size(), expected.size()) << c.name;
            outlines += actual.size();
            for (qsizetype i = 0; i < actual.size(); ++i) {
                ASSERT_EQ(actual[i].size(), expected[i].size()) << c.name;
                for (qsizetype k = 0; k < actual[i].size(); ++k) {
                    // Exact equality: the fuzzy QPointF comparison would hide a changed rounding.
                    EXPECT_EQ(actual[i][k].x(), expected[i][k].x()) << c.name;
                    EXPECT_EQ(actual[i][k].y(), expected[i][k].y()) << c.name;
                }
            }
        }
    }
    EXPECT_GE(outlines, 20); // the table exercises real outlines, not empty results
}

namespace {

// Random small polygons of 5 to 8 corners taken in random order (so most cross themselves)
// spread so that they overlap and touch: the kind of input that crosses the strip threshold.
GeometryPath randomPolygons(std::mt19937& rng, int count, double extent)
{
    std::uniform_real_distribution<double> pos(-extent, extent), radius(0.5, 2.5), unit(0, 1);
    GeometryPath out;
    for (int i = 0; i < count; ++i) {
        const double cx = pos(rng), cy = pos(rng), r = radius(rng);
        // `unit` stays below 1, so the cast yields 0 to 3 and n is 5 to 8.
        const int n = 5 + int(unit(rng) * 4);
        QList<QPointF> points;
        for (int k = 0; k < n; ++k) {
            // Angles are drawn independently and left unsorted, which is what makes the outline
            // jump across the circle and cross itself.
            const double a = unit(rng) * 2 * M_PI;
            points.append(QPointF(cx + r * std::cos(a), cy + r * std::sin(a)));
        }
        out.addPolygon(points, true);
    }
    return out;
}

// Even-odd membership of a point in a result (its outlines never overlap), and its
// distance to the nearest edge.
struct Region {
    QList<QList<QPointF>> polygons;
    // Counts the edges crossed by a ray running to the right. An edge counts only if exactly one
    // end lies above p, so a corner level with p is not counted twice, and horizontal edges drop
    // out before the division by their zero height. For (5, 5) in a square from 0 to 10, the side
    // at x = 10 flips `in` and the side at x = 0 does not: inside. A point in a hole is flipped
    // twice and ends outside.
    bool contains(QPointF p) const
    {
        bool in = false;
        for (const QList<QPointF>& poly : polygons)
            for (qsizetype i = 0, j = poly.size() - 1; i < poly.size(); j = i++)
                if ((poly[i].y() > p.y()) != (poly[j].y() > p.y())
                    && p.x() < poly[j].x() + (p.y() - poly[j].y()) * (poly[i].x() - poly[j].x()) / (poly[i].y() - poly[j].y()))
                    in = !in;
        return in;
    }
    // With no edges the result is infinity, so a point tested against an empty region counts as
    // far from its border.
    double edgeDistance(QPointF p) const
    {
        double best = INFINITY;
        for (const QList<QPointF>& poly : polygons)
            for (qsizetype i = 0, j = poly.size() - 1; i < poly.size(); j = i++) {
                const QPointF a = poly[j], d = poly[i] - poly[j];
                // This is the squared length, so the division below gives the position along the
                // edge as a fraction.
                const double len = d.x() * d.x() + d.y() * d.y();
                // Clamping keeps the nearest point on the edge rather than on its extension. For
                // the edge (0, 0) to (10, 0) and p = (13, 4), t = 130 / 100 is cut to 1 and the
                // distance is hypot(3, 4) = 5. A zero-length edge takes t = 0 to avoid dividing by
                // zero.
                const double t = len > 0 ? std::clamp(((p - a).x() * d.x() + (p - a).y() * d.y()) / len, 0.0, 1.0) : 0.0;
                best = std::min(best, std::hypot(p.x() - a.x() - d.x() * t, p.y() - a.y() - d.y() * t));
            }
        return best;
    }
};

} // namespace

// Large inputs run in strips; for every operation (normalisation included) and every pair
// of fill rules the strips give the region one Clipper run gives: the same area and the
// same answer at random points.
TEST(PathOps, StripsAgreeWithOneRunForEveryOperationAndFillRule)
{
    using PathOps::detail::BooleanKind;
    std::mt19937 rng(3);
    const GeometryPath a = randomPolygons(rng, 2700, 36);
    const GeometryPath b = randomPolygons(rng, 500, 36);
    // The polygons average 6.5 corners, so 3200 of them bring about 20800. Lowering the counts
    // above can fail this check.
    ASSERT_GT(PathOps::nodeCount(a) + PathOps::nodeCount(b), 20000);
    // Corners lie up to 36 + 2.5 = 38.5 from the axes, so the samples cover nearly the whole
    // spread, gaps and outskirts included.
    std::uniform_real_distribution<double> sample(-38, 38);
    QList<QPointF> points;
    for (int i = 0; i < 400; ++i)
        points.append(QPointF(sample(rng), sample(rng)));
    struct Operation {
        BooleanKind kind;
        bool withB; // false: the normalisation of `a` alone
    };
    for (const Operation op : {Operation{BooleanKind::unite, false}, Operation{BooleanKind::unite, true},
                               Operation{BooleanKind::intersect, true}, Operation{BooleanKind::subtract, true}}) {
        for (FillRule ruleA : {FillRule::nonZero, FillRule::evenOdd}) {
            for (FillRule ruleB : {FillRule::nonZero, FillRule::evenOdd}) {
                // Without b its rule has nothing to act on, so one pass per rule of `a` is enough:
                // 2 runs alone and 3 * 4 = 12 with b.
                if (!op.withB && ruleB != ruleA)
                    continue;
                SCOPED_TRACE(std::to_string(int(op.kind)) + (op.withB ? " with b " : " alone ") + std::to_string(int(ruleA))
                             + std::to_string(int(ruleB)));
                // The conditional yields a temporary in both cases, a copy of b or an empty path,
                // and binding it to a const reference keeps it alive to the end of the loop body.
                const GeometryPath& other = op.withB ? b : GeometryPath();
                const GeometryPath one = PathOps::detail::booleanInStrips(op.kind, a, ruleA, other, ruleB, 1);
                const GeometryPath cut = PathOps::detail::booleanInStrips(op.kind, a, ruleA, other, ruleB, 9);
                const double area = PathOps::area(one);
                ASSERT_GT(area, 100.0);
                // Intersection points round to the integer grid in each run.
                EXPECT_NEAR(PathOps::area(cut), area, 0.02);
                const Region r1{PathOps::flatten(one, 0.02)}, r2{PathOps::flatten(cut, 0.02)};
                int differ = 0;
                // Rounding may shift an edge slightly between the runs, so a sample within 1e-3 of
                // the border may fall on either side. Only disagreements farther from it count,
                // and none is allowed.
                for (QPointF p : points)
                    if (r1.contains(p) != r2.contains(p) && r1.edgeDistance(p) > 1e-3)
                        ++differ;
                EXPECT_EQ(differ, 0);
            }
        }
    }
}
