#include <gtest/gtest.h>

#include <algorithm>
#include <numbers>
#include <random>
#include <thread>

#include "Engine/EmbroideryEngine.h"
#include "Fixtures.h"
#include "Platform/Core/Cancellation.h"
#include "Platform/Threads/ParallelWork.h"

// Its own namespace keeps this file's helpers apart from those of the files it is compiled with.
namespace generate_tests {

using namespace EmbroideryEngine;
using namespace EngineFixtures;

namespace {

EmbroideryShape shapeOf(QList<Contour> contours, StitchType type, const QString& color = "#FF0000")
{
    EmbroideryShape s;
    s.name = "Shape";
    s.polygonContours = std::move(contours);
    s.stitchType = type;
    s.colorHex = color;
    return s;
}

EmbroideryShape runningSquare(const QString& color, double x = 0, double side = 10)
{
    return shapeOf({rect(x, 0, x + side, side)}, StitchType::running, color);
}

constexpr StitchCommand S = StitchCommand::stitch;
constexpr StitchCommand J = StitchCommand::jump;
constexpr StitchCommand T = StitchCommand::trim;
constexpr StitchCommand C = StitchCommand::color;
constexpr StitchCommand E = StitchCommand::end;

QList<StitchCommand> commandsOf(const QList<StitchPoint>& plan)
{
    QList<StitchCommand> out;
    for (const StitchPoint& p : plan)
        out.append(p.command);
    return out;
}

QList<StitchCommand> repeated(StitchCommand c, int n) { return QList<StitchCommand>(n, c); }

double longestStitch(const QList<StitchPoint>& plan)
{
    double longest = 0;
    for (int i = 1; i < plan.size(); ++i)
        if (plan[i].command == S)
            longest = std::max(longest, std::hypot(plan[i].x - plan[i - 1].x, plan[i].y - plan[i - 1].y));
    return longest;
}

QList<std::int64_t> blocksOf(const QList<StitchPoint>& plan)
{
    QList<std::int64_t> out;
    for (const StitchPoint& p : plan)
        if (out.isEmpty() || out.last() != p.colorIndex)
            out.append(p.colorIndex);
    return out;
}

} // namespace

TEST(Generate, EmptyAndHiddenGiveTheEmptyPlan)
{
    EXPECT_TRUE(generate({}).isEmpty());
    EmbroideryShape hidden = runningSquare("#FF0000");
    hidden.visible = false;
    EXPECT_TRUE(generate({hidden, hidden}).isEmpty());
    EXPECT_TRUE(generate({shapeOf({}, StitchType::fill)}).isEmpty());
}

TEST(Generate, TwoRunningSquaresInTwoColours)
{
    const QList<StitchPoint> plan = generate({runningSquare("#ff0000"), runningSquare("#0000ff", 20)});
    // Per square: jump, four tie-in stitches, 16 stitches of 2.5 mm around, four tie-off stitches, trim.
    QList<StitchCommand> piece{J};
    piece += repeated(S, 24);
    piece.append(T);
    QList<StitchCommand> expected = piece;
    expected.append(C);
    expected += piece;
    expected.append(E);
    ASSERT_EQ(commandsOf(plan), expected);
    EXPECT_EQ(plan[0].x, 0.0);
    EXPECT_EQ(plan[0].y, 0.0);
    EXPECT_NEAR(plan[1].x, 0.45, 1e-12);
    EXPECT_EQ(plan[25].colorIndex, 0);
    const StitchPoint& color = plan[26];
    EXPECT_EQ(color.colorIndex, 1);
    EXPECT_EQ(color.x, plan[25].x);
    EXPECT_EQ(color.y, plan[25].y);
    EXPECT_EQ(plan[27].x, 20.0);
    EXPECT_EQ(plan[27].colorIndex, 1);
    const StitchPoint& end = plan.last();
    EXPECT_EQ(end.colorIndex, 1);
    EXPECT_EQ(end.x, plan[plan.size() - 2].x);
    EXPECT_EQ(end.y, plan[plan.size() - 2].y);
}

TEST(Generate, ColourBlocks)
{
    EmbroideryShape hiddenBlue = runningSquare("#0000FF", 20);
    hiddenBlue.visible = false;
    struct Case {
        const char* name;
        QList<EmbroideryShape> shapes;
        QList<std::int64_t> blocks;
        int colorCommands;
    };
    const QList<Case> cases = {
        {"same thread in two spellings", {runningSquare("#ff0000"), runningSquare("#FF0000", 20)}, {0}, 0},
        {"hidden shape between", {runningSquare("#FF0000"), hiddenBlue, runningSquare("#FF0000", 40)}, {0}, 0},
        {"empty shape between",
         {runningSquare("#FF0000"), shapeOf({}, StitchType::fill, "#0000FF"), runningSquare("#FF0000", 40)}, {0}, 0},
        {"red blue red", {runningSquare("#FF0000"), runningSquare("#0000FF", 20), runningSquare("#FF0000", 40)},
         {0, 1, 2}, 2},
    };
    for (const Case& c : cases) {
        const QList<StitchPoint> plan = generate(c.shapes);
        EXPECT_EQ(blocksOf(plan), c.blocks) << c.name;
        EXPECT_EQ(commandsOf(plan).count(C), c.colorCommands) << c.name;
        EXPECT_EQ(plan.first().command, J) << c.name;
        EXPECT_EQ(plan.last().command, E) << c.name;
        for (int i = 1; i < plan.size(); ++i)
            if (plan[i].command == C) {
                EXPECT_EQ(plan[i - 1].command, T);
                EXPECT_EQ(plan[i].x, plan[i - 1].x);
            }
    }
}

TEST(Generate, SettingsFallBackAndClamp)
{
    struct Case {
        const char* name;
        double maxStitchLength;
        double longest;
    };
    // A 14 mm running square: edges are split into equal stitches no longer than L.
    for (const Case& c : QList<Case>{{"above the range", 10, 7}, {"below the range", 0.5, 14.0 / 18},
                                     {"not a number", std::nan(""), 2.8}, {"in range", 3.5, 3.5}}) {
        EmbroideryShape s = runningSquare("#FF0000", 0, 14);
        s.stitchSettings = StitchSettings{};
        s.stitchSettings->maxStitchLength = c.maxStitchLength;
        EXPECT_NEAR(longestStitch(generate({s})), c.longest, 1e-9) << c.name;
    }
    EXPECT_NEAR(longestStitch(generate({runningSquare("#FF0000", 0, 14)})), 2.8, 1e-9);

    for (const auto& [pull, grown] : QList<std::pair<double, double>>{{1.0, 0.6}, {0.3, 0.3}, {-0.2, 0}, {std::nan(""), 0}}) {
        EmbroideryShape s = runningSquare("#FF0000");
        s.stitchSettings = StitchSettings{};
        s.stitchSettings->pullCompensation = pull;
        const QList<StitchPoint> plan = generate({s});
        EXPECT_NEAR(plan.first().x, -grown, 1e-9) << pull;
        EXPECT_NEAR(plan.first().y, -grown, 1e-9) << pull;
    }
}

TEST(Generate, RunningPasses)
{
    for (const auto& [passes, pieces] : QList<std::pair<int, int>>{{0, 1}, {1, 1}, {2, 2}, {5, 3}}) {
        EmbroideryShape s = runningSquare("#FF0000");
        s.stitchSettings = StitchSettings{};
        s.stitchSettings->runningPasses = passes;
        const QList<StitchPoint> plan = generate({s});
        EXPECT_EQ(commandsOf(plan).count(J), pieces) << passes;
        EXPECT_EQ(commandsOf(plan).count(T), pieces) << passes;
    }
    // The second pass sews the contour in reverse point order: from (0, 10) toward (10, 10).
    EmbroideryShape s = runningSquare("#FF0000");
    s.stitchSettings = StitchSettings{};
    s.stitchSettings->runningPasses = 2;
    s.stitchSettings->tieInOut = false;
    const QList<StitchPoint> plan = generate({s});
    EXPECT_EQ(plan[1].x, 2.5);
    EXPECT_EQ(plan[1].y, 0.0);
    EXPECT_EQ(plan[18].command, J);
    EXPECT_EQ(plan[18].x, 0.0);
    EXPECT_EQ(plan[18].y, 10.0);
    EXPECT_EQ(plan[19].x, 2.5);
    EXPECT_EQ(plan[19].y, 10.0);
}

TEST(Generate, FillSquareStaysInsideAndEndsOnce)
{
    EmbroideryShape fill = shapeOf({rect(0, 0, 10, 10)}, StitchType::fill);
    const QList<StitchPoint> plan = generate({fill});
    ASSERT_GT(plan.size(), 100);
    EXPECT_EQ(plan.first().command, J);
    EXPECT_EQ(commandsOf(plan).count(E), 1);
    EXPECT_EQ(plan[plan.size() - 2].command, T);
    // Underlay and top rows are joined by covered travel: one piece.
    EXPECT_EQ(commandsOf(plan).count(J), 1);
    EXPECT_LE(longestStitch(plan), 3.0 + 1e-9);
    for (const StitchPoint& p : plan) {
        EXPECT_GE(p.x, -1e-9);
        EXPECT_LE(p.x, 10 + 1e-9);
    }
}

TEST(Generate, FillIslandsEachGetATrim)
{
    EmbroideryShape two = shapeOf({rect(0, 0, 10, 10), rect(20, 0, 30, 10), rect(3, 3, 7, 7)}, StitchType::fill);
    two.underlay = false;
    const QList<StitchPoint> plan = generate({two});
    EXPECT_EQ(commandsOf(plan).count(T), 2);
    for (const StitchPoint& p : plan)
        if (p.command == S) {
            EXPECT_FALSE(p.x > 3.2 && p.x < 6.8 && p.y > 3.2 && p.y < 6.8) << p.x << "," << p.y;
        }
}

TEST(Generate, LargeFillUsesScanRows)
{
    // 10,001 outline points: rows over the whole outline without covered travel.
    EmbroideryShape big = shapeOf({wobblyRing(10001, 30)}, StitchType::fill);
    const QList<StitchPoint> plan = generate({big});
    ASSERT_FALSE(plan.isEmpty());
    EXPECT_EQ(plan.last().command, E);
}

TEST(Generate, SatinShapes)
{
    EmbroideryShape bar = shapeOf({rect(-20, -1.5, 20, 1.5)}, StitchType::satin);
    bar.stitchSettings = StitchSettings{};
    bar.stitchSettings->satinMode = StitchSettings::SatinMode::adaptive;
    bar.stitchSettings->maxStitchLength = 7; // satin stitches across 3 mm stay whole
    const QList<StitchPoint> adaptive = generate({bar});
    ASSERT_FALSE(adaptive.isEmpty());
    // The automatic column sews across the bar: needle points alternate between its long sides.
    int acrossStitches = 0;
    for (int i = 1; i < adaptive.size(); ++i)
        if (adaptive[i].command == S && std::abs(adaptive[i].y - adaptive[i - 1].y) > 2.5)
            ++acrossStitches;
    EXPECT_GT(acrossStitches, 50);

    EmbroideryShape ring = shapeOf({regularPolygon(32, 10), regularPolygon(32, 7)}, StitchType::satin);
    ring.underlay = false;
    const QList<StitchPoint> contour = generate({ring});
    // Contour satin: jump, tie-in, the ring's 268 points, tie-off, trim, end.
    EXPECT_EQ(commandsOf(contour).count(J), 1);
    EXPECT_GE(contour.size(), 268);
}

TEST(Generate, SatinColumnRules)
{
    EmbroideryShape column = shapeOf({rect(0, 0, 40, 10)}, StitchType::satin);
    SatinSection section;
    section.left = {{5, 2}, {35, 2}};
    section.right = {{5, 8}, {35, 8}};
    column.satinColumn = SatinColumn{{section}};
    EXPECT_FALSE(generate({column}).isEmpty());

    EmbroideryShape broken = column;
    broken.satinColumn->sections[0].right = {{5, 8}};
    EXPECT_TRUE(generate({column, runningSquare("#00FF00", 50), broken}).isEmpty());
    EmbroideryShape hiddenBroken = broken;
    hiddenBroken.visible = false;
    EXPECT_FALSE(generate({column, hiddenBroken}).isEmpty());
    EmbroideryShape fillWithColumn = broken;
    fillWithColumn.stitchType = StitchType::fill;
    EXPECT_FALSE(generate({fillWithColumn}).isEmpty());
}

TEST(Generate, InvalidPlacementGivesTheEmptyPlan)
{
    EmbroideryShape bad = runningSquare("#FF0000", 20);
    bad.rotation = std::nan("");
    EXPECT_TRUE(generate({runningSquare("#FF0000"), bad}).isEmpty());
}

TEST(Generate, CancelledGenerationIsNeverPartial)
{
    QList<EmbroideryShape> design;
    for (int i = 0; i < 6; ++i) {
        design.append(shapeOf({rect(i * 42, 0, i * 42 + 40, 40), rect(i * 42 + 10, 10, i * 42 + 20, 20)},
                              StitchType::fill, i % 2 ? "#FF0000" : "#00FF00"));
        design.append(runningSquare("#0000FF", i * 42, 8));
        design.append(shapeOf({regularPolygon(32, 10, i * 42 + 20, 60), regularPolygon(32, 7, i * 42 + 20, 60)},
                              StitchType::satin));
    }
    const auto started = std::chrono::steady_clock::now();
    const QList<StitchPoint> full = generate(design);
    const auto duration =
        std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - started).count();
    ASSERT_FALSE(full.isEmpty());
    {
        CancellationToken token;
        token.cancel();
        Cancellation::Scope scope(token);
        EXPECT_TRUE(generate(design).isEmpty());
    }
    std::mt19937 random(3);
    // Cancellation lands anywhere within the run (or just after it).
    std::uniform_int_distribution<int> delay(0, int(std::max<long long>(duration, 1)));
    int cancelledRuns = 0;
    for (int run = 0; run < 16; ++run) {
        CancellationToken token;
        const int micros = delay(random);
        std::thread canceller([token, micros] {
            std::this_thread::sleep_for(std::chrono::microseconds(micros));
            token.cancel();
        });
        QList<StitchPoint> plan;
        {
            Cancellation::Scope scope(token);
            plan = generate(design);
        }
        canceller.join();
        if (plan.isEmpty())
            ++cancelledRuns;
        else
            EXPECT_EQ(plan.size(), full.size()) << run;
    }
    EXPECT_GT(cancelledRuns, 0);
}

namespace {

// A convex outline around (cx, cy): points on an ellipse at jittered, increasing angles,
// with arbitrary coordinates. It holds the circle of 0.55 × min(rx, ry) around its centre.
Contour randomConvex(std::mt19937_64& rng, double cx, double cy, double rx, double ry, int points)
{
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    const double phase = unit(rng) * 2 * std::numbers::pi;
    Contour c;
    for (int i = 0; i < points; ++i) {
        const double a = phase + (i + 0.5 * unit(rng)) * 2 * std::numbers::pi / points;
        c.append(Point2D{cx + rx * std::cos(a), cy + ry * std::sin(a)});
    }
    return c;
}

} // namespace

// Rows, travel and the inside tests of a fill agree on one outline wherever its
// coordinates fall: random islands (some with a hole), shifted, scaled and rotated off the
// path operations' grid, sew with the trims the same outline gets on that grid (one per
// island without a hole), and every needle position lies inside the placed outline or on
// its edge.
TEST(Generate, FillIslandsSewAsOnePieceWhereverTheirCoordinatesFall)
{
    std::mt19937_64 rng(1500);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    auto between = [&](double lo, double hi) { return lo + (hi - lo) * unit(rng); };
    for (int trial = 0; trial < 300; ++trial) {
        SCOPED_TRACE(trial);
        const int islands = 1 + int(unit(rng) * 3);
        QList<Contour> contours;
        for (int i = 0; i < islands; ++i) {
            const double cx = 40.0 * i + between(-1, 1), cy = between(-1, 1);
            const double rx = between(3, 12), ry = between(3, 12);
            contours.append(randomConvex(rng, cx, cy, rx, ry, 5 + int(unit(rng) * 60)));
            if (unit(rng) < 0.4) {
                const double r = std::min(rx, ry) * between(0.15, 0.25);
                contours.append(randomConvex(rng, cx + between(-0.3, 0.3), cy, r, r * between(0.6, 1.0),
                                             5 + int(unit(rng) * 20)));
            }
        }
        EmbroideryShape shape = shapeOf(contours, StitchType::fill);
        shape.offsetX = between(-30, 30);
        shape.offsetY = between(-30, 30);
        shape.rotation = between(-180, 180);
        shape.scaleX = between(0.6, 1.7);
        shape.scaleY = between(0.6, 1.7);
        shape.angle = between(0, 180);
        shape.spacing = between(0.3, 0.8);
        shape.underlay = unit(rng) < 0.5;
        const QList<StitchPoint> plan = generate({shape});
        ASSERT_FALSE(plan.isEmpty());
        // The same outline with its coordinates on the path operations' 0.0001 mm grid.
        QList<Contour> snapped = transformedContours(shape);
        for (Contour& c : snapped)
            for (Point2D& p : c)
                p = Point2D{std::round(p.x * 1e4) / 1e4, std::round(p.y * 1e4) / 1e4};
        EmbroideryShape onGrid = shapeOf(snapped, StitchType::fill);
        onGrid.angle = shape.angle;
        onGrid.spacing = shape.spacing;
        onGrid.underlay = shape.underlay;
        const qsizetype trims = commandsOf(plan).count(T);
        // Islands without holes never need a route that can fail: one trim each. Around a
        // hole the router may give up (its budget and link limits); that must not depend on
        // where the coordinates fall.
        if (contours.size() == islands)
            EXPECT_EQ(trims, islands);
        else
            EXPECT_GE(trims, islands);
        EXPECT_EQ(trims, commandsOf(generate({onGrid})).count(T));
        EXPECT_EQ(commandsOf(plan).count(J), trims);
        const InsideIndex outline(transformedContours(shape));
        int outside = 0;
        for (const StitchPoint& p : plan)
            outside += !outline.pointInside({p.x, p.y}) && !outline.nearEdge({p.x, p.y});
        EXPECT_EQ(outside, 0);
    }
}

// A run of stitches is split only where it is longer than the maximum: the stitch counts
// of one square at several row angles differ by what the row geometry explains, and no
// full-length stitch of a row is sewn as two collinear halves.
TEST(Generate, FullLengthStitchesAreNotSplitAtAnyAngle)
{
    QList<qsizetype> counts;
    for (double angle : {0.0, 10.0, 45.0, 60.0, 90.0, 135.0}) {
        SCOPED_TRACE(angle);
        EmbroideryShape square = shapeOf({rect(-50, -50, 50, 50)}, StitchType::fill);
        square.angle = angle;
        square.underlay = false;
        const QList<StitchPoint> plan = generate({square});
        counts.append(commandsOf(plan).count(S));
        int splitPairs = 0;
        for (qsizetype i = 2; i < plan.size(); ++i) {
            if (plan[i].command != S || plan[i - 1].command != S)
                continue;
            const double ux = plan[i - 1].x - plan[i - 2].x, uy = plan[i - 1].y - plan[i - 2].y;
            const double vx = plan[i].x - plan[i - 1].x, vy = plan[i].y - plan[i - 1].y;
            const double lu = std::hypot(ux, uy), lv = std::hypot(vx, vy);
            const bool collinear = std::fabs(ux * vy - uy * vx) <= 1e-9 * lu * lv && ux * vx + uy * vy > 0;
            // Two equal halves of one stitch that fits the maximum: a full-length stitch
            // split in two. (A short row may hold a grid point at any place, so a pair
            // that sums to less than the maximum is no fault by itself.)
            const bool halves = std::fabs(lu - lv) <= 1e-6 * lu && lu + lv <= 3.0 * (1 + 1e-9) && lu + lv > 2.9;
            splitPairs += collinear && halves;
        }
        EXPECT_EQ(splitPairs, 0);
    }
    const auto [least, most] = std::minmax_element(counts.begin(), counts.end());
    EXPECT_LT(double(*most) / double(*least), 1.05) << counts.first() << " … " << *most;
}

namespace {

// A random design of `count` shapes around a 200 × 120 mm area: fills with holes and
// several islands, contour satins, adaptive satin bars, satin columns, running outlines,
// hidden and empty shapes, colours repeated in either letter case.
QList<EmbroideryShape> randomDesign(std::mt19937_64& rng, int count)
{
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    const QStringList colors{"#c0392b", "#C0392B", "#2E86C1", "#1e8449", "#F1C40F"};
    QList<EmbroideryShape> design;
    for (int i = 0; i < count; ++i) {
        const double cx = -100 + 200 * unit(rng);
        const double cy = -60 + 120 * unit(rng);
        const double r = 3 + 9 * unit(rng);
        const QString color = colors[qsizetype(unit(rng) * colors.size()) % colors.size()];
        EmbroideryShape s;
        switch (int(unit(rng) * 8)) {
        case 0:
            s = shapeOf({wobblyRing(60 + int(unit(rng) * 300), r, cx, cy), regularPolygon(12, r / 3, cx, cy)},
                        StitchType::fill, color);
            break;
        case 1:
            s = shapeOf({rect(cx - r, cy - r, cx, cy), rect(cx + 1, cy, cx + r, cy + r)}, StitchType::fill, color);
            break;
        case 2:
            s = shapeOf({regularPolygon(32, r, cx, cy), regularPolygon(32, r * 0.7, cx, cy)}, StitchType::satin, color);
            break;
        case 3:
            s = shapeOf({rect(cx - r, cy - 1.5, cx + r, cy + 1.5)}, StitchType::satin, color);
            s.stitchSettings = StitchSettings{};
            s.stitchSettings->satinMode = StitchSettings::SatinMode::adaptive;
            break;
        case 4: {
            s = shapeOf({rect(cx, cy, cx + 4 * r, cy + r)}, StitchType::satin, color);
            SatinSection section;
            section.left = {{cx + 1, cy + 0.2 * r}, {cx + 4 * r - 1, cy + 0.2 * r}};
            section.right = {{cx + 1, cy + 0.8 * r}, {cx + 4 * r - 1, cy + 0.8 * r}};
            s.satinColumn = SatinColumn{{section}};
            break;
        }
        case 5:
            s = shapeOf({wobblyRing(40 + int(unit(rng) * 200), r, cx, cy)}, StitchType::running, color);
            break;
        case 6:
            s = shapeOf({}, StitchType::fill, color); // nothing to sew
            break;
        default:
            s = runningSquare(color, cx, r);
            s.visible = false;
        }
        s.angle = 180 * unit(rng);
        s.underlay = unit(rng) < 0.5;
        s.rotation = unit(rng) < 0.2 ? 360 * unit(rng) : 0.0;
        design.append(s);
    }
    return design;
}

bool samePlan(const QList<StitchPoint>& a, const QList<StitchPoint>& b)
{
    return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](const StitchPoint& p, const StitchPoint& q) {
        return p.x == q.x && p.y == q.y && p.command == q.command && p.colorIndex == q.colorIndex;
    });
}

} // namespace

// Shapes are sewn on all cores and joined in design order: on random designs the plan is
// exactly, bit for bit, the one the shape-by-shape pass on one thread gives, however the
// shapes were spread over the threads; a design with a shape that cannot be placed or a
// broken satin column gives the empty plan either way.
TEST(Generate, ParallelPlanEqualsTheSequentialOne)
{
    std::mt19937_64 rng(46);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    int nonEmpty = 0;
    for (int round = 0; round < 24; ++round) {
        QList<EmbroideryShape> design = randomDesign(rng, 2 + int(unit(rng) * 40));
        const int faulty = round % 6 == 5 ? int(unit(rng) * 3) + 1 : 0;
        if (faulty) {
            EmbroideryShape& victim = design[qsizetype(unit(rng) * design.size())];
            victim.visible = true;
            if (faulty == 1) {
                victim.rotation = std::nan("");
            } else {
                victim.stitchType = StitchType::satin;
                SatinSection broken;
                broken.left = {{0, 0}, {10, 0}};
                broken.right = {{0, 5}};
                victim.satinColumn = SatinColumn{{broken}};
            }
        }
        QList<StitchPoint> sequential;
        {
            const ParallelWork::Limit oneThread(1);
            sequential = generate(design);
        }
        for (int repeat = 0; repeat < 2; ++repeat) {
            const QList<StitchPoint> parallel = generate(design);
            EXPECT_TRUE(samePlan(parallel, sequential)) << "round " << round << " repeat " << repeat;
        }
        if (faulty) {
            EXPECT_TRUE(sequential.isEmpty()) << round;
        }
        nonEmpty += sequential.isEmpty() ? 0 : 1;
    }
    EXPECT_GE(nonEmpty, 15); // the designs mostly sew
}

} // namespace generate_tests
