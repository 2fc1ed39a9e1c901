#include <gtest/gtest.h>

#include "Engine/StitchDensity.h"
#include "Platform/Core/Cancellation.h"

#include <cmath>
#include <limits>

namespace {

StitchPoint S(double x, double y) { return StitchPoint{x, y, StitchCommand::stitch, 0}; }
StitchPoint J(double x, double y) { return StitchPoint{x, y, StitchCommand::jump, 0}; }
StitchPoint T(double x, double y) { return StitchPoint{x, y, StitchCommand::trim, 0}; }
StitchPoint C(double x, double y) { return StitchPoint{x, y, StitchCommand::color, 1}; }
StitchPoint E() { return StitchPoint{0, 0, StitchCommand::end, 0}; }

struct Expected {
    std::int64_t x, y, penetrations;
    double threadMM;
};

const StitchDensityCell* find(const StitchDensityReport& r, std::int64_t x, std::int64_t y)
{
    for (const StitchDensityCell& c : r.cells)
        if (c.x == x && c.y == y)
            return &c;
    return nullptr;
}

void expectCells(const StitchDensityReport& r, const std::vector<Expected>& cells)
{
    ASSERT_EQ(r.cellCount, std::int64_t(cells.size()));
    ASSERT_EQ(r.cells.size(), qsizetype(cells.size()));
    for (const Expected& e : cells) {
        const StitchDensityCell* c = find(r, e.x, e.y);
        ASSERT_NE(c, nullptr) << "cell " << e.x << "," << e.y;
        EXPECT_EQ(c->penetrations, e.penetrations) << "cell " << e.x << "," << e.y;
        EXPECT_NEAR(c->threadMM, e.threadMM, 1e-9) << "cell " << e.x << "," << e.y;
    }
}

// Back-and-forth passes inside one cell: each stitch ends in the cell and lays 0.5 mm.
void addAlternating(QList<StitchPoint>& plan, double cellX, double cellY, int count)
{
    plan << J(cellX + 0.25, cellY + 0.5);
    for (int i = 0; i < count; ++i)
        plan << S(cellX + (i % 2 == 0 ? 0.75 : 0.25), cellY + 0.5);
}

// Needle penetrations without thread: a jump to the spot, then stitches in place.
void addInPlace(QList<StitchPoint>& plan, double cellX, double cellY, int count)
{
    plan << J(cellX + 0.5, cellY + 0.5);
    for (int i = 0; i < count; ++i)
        plan << S(cellX + 0.5, cellY + 0.5);
}

} // namespace

TEST(StitchDensity, EmptyPlanGivesAnEmptyCompleteReport)
{
    for (const QList<StitchPoint>& plan : {QList<StitchPoint>{}, QList<StitchPoint>{E(), S(3, 3)}}) {
        const StitchDensityReport r = StitchDensity::analyze(plan, 16, 8);
        EXPECT_TRUE(r.complete);
        EXPECT_TRUE(r.cells.isEmpty());
        EXPECT_EQ(r.cellCount, 0);
        EXPECT_EQ(r.hotspotCount, 0);
        EXPECT_EQ(r.peakPenetrations, 0);
        EXPECT_EQ(r.peakThreadMM, 0.0);
    }
}

TEST(StitchDensity, SplitsThreadAtCellBorders)
{
    struct Case {
        const char* name;
        QList<StitchPoint> plan;
        std::vector<Expected> cells;
    };
    const double half = std::sqrt(0.5);
    const std::vector<Case> cases = {
        {"short diagonal", {S(0.5, 0.5)}, {{0, 0, 1, half}}},
        {"along x", {S(2.5, 0)}, {{0, 0, 0, 1.0}, {1, 0, 0, 1.0}, {2, 0, 1, 0.5}}},
        // Both axes cross at parameter 0.5; the zero-length gap between them is skipped.
        {"through a corner", {J(-0.5, -0.5), S(0.5, 0.5)}, {{-1, -1, 0, half}, {0, 0, 1, half}}},
        // Trims and colour changes do not move the needle, whatever their coordinates.
        {"trim and color keep the needle", {S(0.5, 0.5), T(5, 5), C(7, 7), S(0.5, 1.5)},
         {{0, 0, 1, half + 0.5}, {0, 1, 1, 0.5}}},
        // A piece along a grid line belongs to the cell on its positive side.
        {"on a grid line", {J(0, 1), S(0, 3)}, {{0, 1, 0, 1.0}, {0, 2, 0, 1.0}, {0, 3, 1, 0.0}}},
        {"stitch in place", {S(0, 0), S(0, 0)}, {{0, 0, 2, 0.0}}},
        {"negative coordinates", {J(-1.5, -0.25), S(-0.25, -0.25)}, {{-2, -1, 0, 0.5}, {-1, -1, 1, 0.75}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const StitchDensityReport r = StitchDensity::analyze(c.plan, 16, 8);
        EXPECT_TRUE(r.complete);
        expectCells(r, c.cells);
    }
}

TEST(StitchDensity, StopsAtUnusableCoordinatesWithTheCellsFoundSoFar)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    for (const StitchPoint& bad : {J(20000, 0), T(0, 10000), C(nan, 0), S(0, -std::numeric_limits<double>::infinity())}) {
        const StitchDensityReport r = StitchDensity::analyze({S(0.5, 0.5), bad, S(3.5, 3.5)}, 16, 8);
        EXPECT_FALSE(r.complete);
        expectCells(r, {{0, 0, 1, std::sqrt(0.5)}});
    }
    // An End stops the walk as complete, whatever it holds.
    EXPECT_TRUE(StitchDensity::analyze({S(0.5, 0.5), StitchPoint{nan, nan, StitchCommand::end, 0}}, 16, 8).complete);
}

TEST(StitchDensity, HotspotsAreStrictlyOverEitherLimit)
{
    QList<StitchPoint> plan;
    addAlternating(plan, 0, 5, 4); // 4 penetrations, 2 mm ...
    addInPlace(plan, 0, 5, 13);    // ... plus 13 in place: 17 penetrations
    addAlternating(plan, 3, 5, 16); // 16 penetrations, 8 mm: on both limits, not over
    const StitchDensityReport r = StitchDensity::analyze(plan, 16, 8);
    EXPECT_TRUE(r.complete);
    expectCells(r, {{0, 5, 17, 2.0}, {3, 5, 16, 8.0}});
    EXPECT_EQ(r.hotspotCount, 1);
    EXPECT_EQ(r.peakPenetrations, 17);
    EXPECT_DOUBLE_EQ(r.peakThreadMM, 8.0);
    EXPECT_EQ(r.cells.first().x, 0); // 17/16 ranks above 16/16

    // A thread-only overrun counts as well.
    QList<StitchPoint> threadHeavy;
    addAlternating(threadHeavy, 0, 0, 17); // 17 penetrations, 8.5 mm
    EXPECT_EQ(StitchDensity::analyze(threadHeavy, 100, 8).hotspotCount, 1);
    EXPECT_EQ(StitchDensity::analyze(threadHeavy, 100, 9).hotspotCount, 0);
}

TEST(StitchDensity, EqualSeverityOrdersByRowThenColumn)
{
    // Severity 1.0 each: 16 penetrations and 8 mm, or 16 penetrations alone.
    QList<StitchPoint> byRow;
    addAlternating(byRow, 7, 5, 16);
    addInPlace(byRow, 3, 2, 16);
    StitchDensityReport r = StitchDensity::analyze(byRow, 16, 8);
    ASSERT_EQ(r.cells.size(), 2);
    EXPECT_EQ(std::make_pair(r.cells[0].x, r.cells[0].y), std::make_pair(std::int64_t(3), std::int64_t(2)));
    EXPECT_EQ(std::make_pair(r.cells[1].x, r.cells[1].y), std::make_pair(std::int64_t(7), std::int64_t(5)));

    QList<StitchPoint> byColumn;
    addAlternating(byColumn, 7, 2, 16);
    addInPlace(byColumn, 3, 2, 16);
    r = StitchDensity::analyze(byColumn, 16, 8);
    ASSERT_EQ(r.cells.size(), 2);
    EXPECT_EQ(r.cells[0].x, 3);
    EXPECT_EQ(r.cells[1].x, 7);
}

TEST(StitchDensity, LimitBelowOneRanksTheRawFigure)
{
    QList<StitchPoint> plan;
    plan << J(-0.5, 10.5); // four passes through cell (0, 10): 4 mm, no penetration
    for (int i = 0; i < 4; ++i)
        plan << S(i % 2 == 0 ? 1.5 : -0.5, 10.5);
    addInPlace(plan, 5, 20, 3);

    auto order = [](const StitchDensityReport& r) {
        std::vector<std::pair<std::int64_t, std::int64_t>> cells;
        for (const StitchDensityCell& c : r.cells)
            cells.emplace_back(c.x, c.y);
        return cells;
    };
    using Cells = std::vector<std::pair<std::int64_t, std::int64_t>>;
    // Needle limit 0.5 ranks 3 penetrations as 3 (not 6), below 4 mm / 1.
    EXPECT_EQ(order(StitchDensity::analyze(plan, 0.5, 1)), (Cells{{0, 10}, {5, 20}, {-1, 10}, {1, 10}}));
    // With a thread limit of 2, 3 penetrations outrank 4 mm / 2; the three cells at 2 follow by column.
    EXPECT_EQ(order(StitchDensity::analyze(plan, 0.5, 2)), (Cells{{5, 20}, {-1, 10}, {0, 10}, {1, 10}}));
    // Needle limit 2 would rank the penetrations as 1.5, below 4 mm / 2.
    EXPECT_EQ(order(StitchDensity::analyze(plan, 2, 2)), (Cells{{0, 10}, {5, 20}, {-1, 10}, {1, 10}}));
}

TEST(StitchDensity, CellBudgetStopsTheWalkAndOnlyTheMostSevereCellsAreListed)
{
    // Each row crosses 20,000 cells; after ten rows the budget of 200,000 cells is spent.
    QList<StitchPoint> plan;
    for (int row = 0; row < 11; ++row)
        plan << J(-9999.5, row + 0.5) << S(9999.5, row + 0.5);
    const StitchDensityReport r = StitchDensity::analyze(plan, 16, 8);
    EXPECT_FALSE(r.complete);
    EXPECT_EQ(r.cellCount, 200'000);
    ASSERT_EQ(r.cells.size(), 20'000);
    // The inner cells of the rows hold about 1 mm (severity 1/8) and outrank the end cells
    // (0.5 mm and one penetration, 1/16); the listed ones come most severe first, then
    // by row, then by column.
    for (qsizetype i = 0; i < r.cells.size(); ++i) {
        const StitchDensityCell& c = r.cells[i];
        ASSERT_EQ(c.penetrations, 0);
        ASSERT_NEAR(c.threadMM, 1.0, 1e-6);
        if (i > 0) {
            const StitchDensityCell& p = r.cells[i - 1];
            ASSERT_TRUE(p.threadMM > c.threadMM || (p.threadMM == c.threadMM && (p.y < c.y || (p.y == c.y && p.x < c.x))))
                << "at " << i;
        }
    }
    EXPECT_EQ(r.peakPenetrations, 1);
}

TEST(StitchDensity, WorkBudgetStopsInsideTheStitchThatExceedsIt)
{
    // Every pass crosses 19,999 grid lines: 20,001 parameters plus 1 per command.
    QList<StitchPoint> plan{J(-9999.5, 0.5)};
    for (int i = 0; i < 300; ++i)
        plan << S(i % 2 == 0 ? 9999.5 : -9999.5, 0.5);
    const StitchDensityReport r = StitchDensity::analyze(plan, 16, 8);
    EXPECT_FALSE(r.complete);
    std::int64_t penetrations = 0;
    double thread = 0;
    for (const StitchDensityCell& c : r.cells) {
        penetrations += c.penetrations;
        thread += c.threadMM;
    }
    // 249 passes lay their thread; the 250th gets its penetration and then stops.
    EXPECT_EQ(penetrations, 250);
    EXPECT_NEAR(thread, 249 * 19999.0, 1e-3);
}

TEST(StitchDensity, CancellationGivesAnIncompleteReport)
{
    CancellationToken token;
    token.cancel();
    Cancellation::Scope scope(token);
    const StitchDensityReport r = StitchDensity::analyze({S(0.5, 0.5)}, 16, 8);
    EXPECT_FALSE(r.complete);
    EXPECT_EQ(r.cellCount, 0);
}
