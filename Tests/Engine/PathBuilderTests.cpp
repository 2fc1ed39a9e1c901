#include <gtest/gtest.h>

#include <numbers>
#include <random>

#include "Engine/EmbroideryEngine.h"
#include "Engine/FillTravelRouter.h"
#include "Fixtures.h"

// Its own namespace keeps this file's helpers apart from those of the files it is compiled with.
namespace path_builder_tests {

using namespace EmbroideryEngine;
using namespace EngineFixtures;

namespace {

QList<StitchCommand> commandsOf(const PathBuilder& b)
{
    QList<StitchCommand> out;
    for (const StitchPoint& p : b.points)
        out.append(p.command);
    return out;
}

constexpr StitchCommand S = StitchCommand::stitch;
constexpr StitchCommand J = StitchCommand::jump;
constexpr StitchCommand T = StitchCommand::trim;

double lengthBetween(const StitchPoint& a, const StitchPoint& b) { return std::hypot(b.x - a.x, b.y - a.y); }

} // namespace

TEST(PathBuilder, DropsTinyAndGridDuplicateStitches)
{
    struct Case {
        bool continuous;
        Point2D from;
        Point2D to;
        bool added;
    };
    const QList<Case> cases = {
        {false, {1, 1}, {1.02, 1}, false},       // closer than 0.025 mm
        {false, {1.04, 2}, {0.96, 2}, true},     // 0.08 mm: kept outside continuous mode
        {true, {1.04, 2}, {0.96, 2}, false},     // same 0.1 mm grid cell (10, 20)
        {true, {1.04, 2}, {1.07, 2}, true},      // 10 against 11 tenths
        {true, {-1.05, 2}, {-0.96, 2}, true},    // half away from zero: -11 against -10
    };
    for (const Case& c : cases) {
        PathBuilder b({rect(-10, -10, 10, 10)}, 0, 3, false);
        b.continuous = c.continuous;
        b.add(J, c.from);
        b.add(S, c.to);
        EXPECT_EQ(b.points.size(), c.added ? 2 : 1) << c.from.x << " -> " << c.to.x;
    }
}

TEST(PathBuilder, SplitsLongStitchesEvenly)
{
    struct Case {
        double length;
        int pieces;
    };
    for (const Case& c : QList<Case>{{7, 3}, {6, 2}, {3, 1}, {3.0001, 2}}) {
        PathBuilder b({rect(-10, -10, 10, 10)}, 4, 3, false);
        b.add(J, {0, 0});
        b.add(S, {c.length, 0});
        ASSERT_EQ(b.points.size(), 1 + c.pieces) << c.length;
        for (int i = 1; i < b.points.size(); ++i) {
            EXPECT_NEAR(lengthBetween(b.points[i - 1], b.points[i]), c.length / c.pieces, 1e-12);
            EXPECT_EQ(b.points[i].colorIndex, 4);
        }
    }
}

// A move of a whole number of maximum lengths in any direction, from any start, gives that
// many stitches: the rounding of rotated coordinates never adds one.
TEST(PathBuilder, WholeMultiplesOfTheMaximumAreNotSplitFurther)
{
    std::mt19937_64 rng(45);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    for (int trial = 0; trial < 5000; ++trial) {
        const double maxLength = 0.8 + unit(rng) * 6.2;
        const int whole = 1 + int(unit(rng) * 5);
        const double angle = unit(rng) * 2 * std::numbers::pi;
        const Point2D from{(unit(rng) - 0.5) * 200, (unit(rng) - 0.5) * 200};
        // The end as a rotated fill row computes it: through the row frame and back.
        const double along = (from.x * std::cos(angle) + from.y * std::sin(angle)) + whole * maxLength;
        const double across = -from.x * std::sin(angle) + from.y * std::cos(angle);
        const Point2D to{along * std::cos(angle) - across * std::sin(angle), across * std::cos(angle) + along * std::sin(angle)};
        PathBuilder b({rect(-300, -300, 300, 300)}, 0, maxLength, false);
        b.add(J, from);
        b.add(S, to);
        EXPECT_EQ(b.points.size(), 1 + whole) << trial << " " << maxLength << " " << angle;
    }
}

TEST(PathBuilder, JumpsAreNeverSplitOrDropped)
{
    PathBuilder b({rect(-10, -10, 10, 10)}, 0, 3, true);
    b.add(J, {0, 0});
    b.add(J, {0, 0});
    b.add(J, {50, 50});
    EXPECT_EQ(commandsOf(b), (QList<StitchCommand>{J, J, J}));
}

TEST(PathBuilder, TieInAndTieOffAroundAPath)
{
    const QList<Point2D> path{{0, 0}, {1, 0}, {2, 0}, {3, 0}};
    PathBuilder b({rect(-10, -10, 10, 10)}, 0, 3, true);
    b.sew(path);
    EXPECT_EQ(commandsOf(b), (QList<StitchCommand>{J, S, S, S, S, S, S, S, S, S, S, S, T}));
    // Tie-in: 0.45 mm toward the second point and back, twice.
    EXPECT_NEAR(b.points[1].x, 0.45, 1e-12);
    EXPECT_NEAR(b.points[2].x, 0.0, 1e-12);
    EXPECT_NEAR(b.points[3].x, 0.45, 1e-12);
    EXPECT_NEAR(b.points[4].x, 0.0, 1e-12);
    // Tie-off runs back toward the previous point and ends where the path ended.
    EXPECT_NEAR(b.points[8].x, 2.55, 1e-12);
    EXPECT_NEAR(b.points[11].x, 3.0, 1e-12);
    EXPECT_NEAR(b.points[12].x, 3.0, 1e-12);

    PathBuilder plain({rect(-10, -10, 10, 10)}, 0, 3, false);
    plain.sew(path);
    EXPECT_EQ(commandsOf(plain), (QList<StitchCommand>{J, S, S, S, T}));
}

TEST(PathBuilder, NoTiesWhenEverythingIsCloserThanClearance)
{
    PathBuilder b({rect(-10, -10, 10, 10)}, 0, 3, true);
    b.sew({{0, 0}, {0.3, 0}, {0.1, 0.2}});
    EXPECT_EQ(commandsOf(b), (QList<StitchCommand>{J, S, S, T}));
}

TEST(PathBuilder, FinishTwiceAddsOneTrim)
{
    PathBuilder b({rect(-10, -10, 10, 10)}, 0, 3, false);
    b.finish();
    EXPECT_TRUE(b.points.isEmpty());
    b.add(J, {0, 0});
    b.add(S, {1, 0});
    b.finish();
    b.finish();
    EXPECT_EQ(commandsOf(b), (QList<StitchCommand>{J, S, T}));
}

// A U shape: two 2 mm wide legs joined at the bottom; the gap between the legs is outside.
static QList<Contour> uShape() { return {Contour{{0, 0}, {10, 0}, {10, 10}, {8, 10}, {8, 2}, {2, 2}, {2, 10}, {0, 10}}}; }

TEST(PathBuilder, PathLeavingTheOutlineIsCut)
{
    PathBuilder b(uShape(), 0, 3, true);
    b.sew({{1, 9}, {1, 8}, {9, 8}, {9, 9}});
    // Jump, tie-in, one stitch, tie-off, trim; then the same on the other leg.
    EXPECT_EQ(commandsOf(b), (QList<StitchCommand>{J, S, S, S, S, S, S, S, S, S, T, J, S, S, S, S, S, S, S, S, S, T}));
    EXPECT_EQ(b.points[11].x, 9.0);
    EXPECT_EQ(b.points[11].y, 8.0);
}

TEST(PathBuilder, ContinuousModeTravelsAroundGaps)
{
    const QList<Contour> u = uShape();
    PathBuilder b(u, 0, 3, true);
    b.continuous = true;
    b.setRouter(std::make_shared<FillTravelRouter>(u));
    b.sew({{1, 9}, {1, 8}, {9, 8}, {9, 9}});
    b.finish();
    const QList<StitchCommand> commands = commandsOf(b);
    EXPECT_EQ(commands.count(T), 1);
    EXPECT_EQ(commands.count(J), 1);
    for (int i = 1; i < b.points.size(); ++i) {
        const Point2D a{b.points[i - 1].x, b.points[i - 1].y};
        const Point2D c{b.points[i].x, b.points[i].y};
        EXPECT_TRUE(segmentInside(a, c, u)) << i;
        EXPECT_LE(lengthBetween(b.points[i - 1], b.points[i]), 3.0 + 1e-9);
    }
    EXPECT_EQ(b.points.last().x, 9.0);
    EXPECT_EQ(b.points.last().y, 9.0);
}

TEST(PathBuilder, OutlineGoesOnceAroundAndSimplifiesInContinuousMode)
{
    // A square with dense points along its bottom edge (like a flattened curve).
    Contour dense;
    for (int i = 0; i < 100; ++i)
        dense.append(Point2D{i * 0.1, 0});
    dense.append({10, 0});
    dense.append({10, 10});
    dense.append({0, 10});
    PathBuilder plain({dense}, 0, 3, false);
    plain.outline(dense, 3);
    EXPECT_EQ(plain.points.first().command, J);
    EXPECT_EQ(plain.points[plain.points.size() - 2].x, 0.0);
    EXPECT_EQ(plain.points[plain.points.size() - 2].y, 0.0);

    PathBuilder continuous({dense}, 0, 3, false);
    continuous.continuous = true;
    continuous.outline(dense, 3);
    continuous.finish();
    EXPECT_LT(continuous.points.size(), plain.points.size() / 3);
    EXPECT_EQ(continuous.points[continuous.points.size() - 2].x, 0.0);
}

TEST(PathBuilder, LengthsThatAreNotPositiveDoNotSplit)
{
    PathBuilder b({rect(-10, -10, 10, 10)}, 0, 0, false);
    b.add(J, {0, 0});
    b.add(S, {5, 0});
    EXPECT_EQ(b.points.size(), 2);
    PathBuilder outline({rect(0, 0, 10, 10)}, 0, 100, false);
    outline.outline(rect(0, 0, 10, 10), 0);
    EXPECT_EQ(commandsOf(outline), (QList<StitchCommand>{J, S, S, S, S, T}));
}

TEST(PathBuilder, SimplificationSumsThePathFromTheRetainedPoint)
{
    // Collinear points 0.1 mm apart along the bottom of a rectangle: chords of exactly one
    // stitch length are decided by the path length summed from the retained point onward.
    Contour c;
    for (int i = 4; i <= 40; ++i)
        c.append(Point2D{0.1 * i, 0});
    c << Point2D{4.0, 2} << Point2D{0.4, 2};
    const double s = 1.0;

    QList<Point2D> list{c[0]};
    for (qsizetype j = 0; j < c.size(); ++j) {
        const Point2D a = c[j], b = c[(j + 1) % c.size()];
        const double steps = std::max(1.0, std::ceil(planarLength(b.x - a.x, b.y - a.y) / s));
        for (int t = 1; t <= int(steps); ++t)
            list.append(Point2D{a.x + (b.x - a.x) * double(t) / steps, a.y + (b.y - a.y) * double(t) / steps});
    }
    QList<Point2D> kept{list[0]};
    for (qsizetype a = 0; a < list.size() - 1;) {
        qsizetype next = a + 1;
        double path = planarLength(list[a + 1].x - list[a].x, list[a + 1].y - list[a].y);
        for (qsizetype b = a + 2; b < list.size(); ++b) {
            path += planarLength(list[b].x - list[b - 1].x, list[b].y - list[b - 1].y);
            if (path > s)
                break;
            bool close = true;
            for (qsizetype i = a + 1; i < b; ++i)
                close = close && distanceToSegment(list[i], list[a], list[b]) <= 0.04;
            if (close && segmentInside(list[a], list[b], {c}))
                next = b;
        }
        kept.append(list[next]);
        a = next;
    }

    PathBuilder expected({c}, 0, 3, false);
    expected.continuous = true;
    expected.sew(kept);
    PathBuilder built({c}, 0, 3, false);
    built.continuous = true;
    built.outline(c, s);
    ASSERT_EQ(built.points.size(), expected.points.size());
    for (qsizetype i = 0; i < built.points.size(); ++i) {
        EXPECT_EQ(built.points[i].x, expected.points[i].x) << i;
        EXPECT_EQ(built.points[i].y, expected.points[i].y) << i;
    }
    // Summed from 1.4 the ten steps to 2.4 come to just over 1 mm, so 2.3 is the next point.
    EXPECT_NEAR(built.points[2].x, 2.3, 1e-9);
}

} // namespace path_builder_tests
