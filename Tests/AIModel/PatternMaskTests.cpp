/*
 * Checks the pattern masks below the level of a whole fill: the random numbers of a cell, the
 * limit on cells, the effect of the seed and the width of the drawn bands. patternPlan() sets the
 * three plan fields varied here, and patternMask() turns them and a box into one path. The last
 * test leaves masks aside and hands built contours to productionMotifs, which drops those too fine
 * to sew and counts them.
 */
#include <gtest/gtest.h>

#include "AIModel/AIEditing.h"
#include "AIShapes.h"
#include "Platform/Geometry/PathOps.h"
#include "Support/QtPrinters.h"

using namespace AIShapes;

namespace {

VantorAIPlan patternPlan(const char* pattern, double scale, std::int64_t seed)
{
    VantorAIPlan plan;
    plan.pattern = QLatin1StringView(pattern);
    plan.scaleMM = scale;
    plan.seed = seed;
    return plan;
}

// Compares element by element with no tolerance added here, since a repeated seed must give the
// same path and not merely a similar one. The size check comes first because the loop indexes both
// lists by the length of `x`.
bool samePath(const GeometryPath& a, const GeometryPath& b)
{
    const auto& x = a.elements();
    const auto& y = b.elements();
    if (x.size() != y.size())
        return false;
    for (qsizetype i = 0; i < x.size(); ++i) {
        if (x[i].type != y[i].type)
            return false;
        for (int k = 0; k < x[i].pointCount(); ++k)
            if (x[i].points[k] != y[i].points[k])
                return false;
    }
    return true;
}

TEST(PatternMask, CellRandomNumbers)
{
    // Worked by hand from the cell hash: column, row, seed, then rand(0) … rand(3).
    const struct {
        // Signed, because cells left of or above the origin have negative numbers, as in the
        // second case.
        std::int64_t i, j, seed;
        double values[4];
    } cases[] = {
        {0, 0, 1, {0.6177, 0.5865, 0.9376, 0.8619}},
        {-1, -1, 42, {0.9669, 0.5309, 0.7892, 0.5375}},
        {3, 5, 1000000, {0.6082, 0.9674, 0.3971, 0.1912}},
    };
    // EXPECT_DOUBLE_EQ allows only a few units in the last place, so patternRandom must return
    // these four-decimal values themselves, not longer fractions that round to them.
    for (const auto& c : cases)
        for (int k = 0; k < 4; ++k)
            EXPECT_DOUBLE_EQ(VantorAIEditing::patternRandom(c.i, c.j, c.seed, k), c.values[k]) << c.i << "," << c.j << " k" << k;
}

// At most 900 cells are accepted. The labels count ceil(side / pitch) + 2 each way: 112 / 4 = 28
// gives 30, and 204 / 4 = 51 gives 53. A snake row is only 0.6 × 4 = 2.4 mm high, so 78 mm needs
// 33 + 2 = 35 rows where a cow needs 20 + 2 = 22.
TEST(PatternMask, CellLimit)
{
    const QString refusal = QStringLiteral("Use a larger pattern scale for this design size.");
    const struct {
        const char* label;
        const char* pattern;
        Bounds2D box;
        QString error;
    } cases[] = {
        {"30 × 30 = 900 cells", "cow", {0, 0, 112, 112}, QString()},
        {"17 × 53 = 901 cells", "cow", {0, 0, 60, 204}, refusal},
        {"100 × 60 at 4 mm: 459 cells", "leopard", {0, 0, 100, 60}, QString()},
        {"150 × 100 at 4 mm: 1,080 cells", "zebra", {0, 0, 150, 100}, refusal},
        // The snake's 0.6 pitch: 27 × 35 = 945 where a cow needs 27 × 22.
        {"snake rows", "snake", {0, 0, 100, 78}, refusal},
        {"same box as cow", "cow", {0, 0, 100, 78}, QString()},
    };
    for (const auto& c : cases)
        EXPECT_EQ(failure([&] { VantorAIEditing::patternMask(patternPlan(c.pattern, 4, 7), c.box); }), c.error) << c.label;
}

TEST(PatternMask, SeedMovesOnlyTheRandomPatterns)
{
    const Bounds2D box{0, 0, 40, 30};
    for (const char* pattern : {"cow", "leopard", "snake", "zebra"}) {
        const GeometryPath first = VantorAIEditing::patternMask(patternPlan(pattern, 8, 11), box);
        const GeometryPath again = VantorAIEditing::patternMask(patternPlan(pattern, 8, 11), box);
        const GeometryPath reseeded = VantorAIEditing::patternMask(patternPlan(pattern, 8, 12), box);
        // Two empty paths would pass as equal, so the mask must first be shown to hold something.
        EXPECT_FALSE(first.isEmpty()) << pattern;
        EXPECT_TRUE(samePath(first, again)) << pattern;
        // QByteArray compares the characters; == on the bare pointers would compare addresses.
        const bool random = QByteArray(pattern) == "cow" || QByteArray(pattern) == "leopard";
        EXPECT_EQ(!samePath(first, reseeded), random) << pattern;
    }
}

TEST(PatternMask, BandWidthsFromArea)
{
    // Zebra: one band 0.26 d wide per column (cols + 3 of them), each d beyond the box in y.
    const double d = 10, w = 40, h = 30;
    const GeometryPath zebra = VantorAIEditing::patternMask(patternPlan("zebra", d, 5), {0, 0, w, h});
    // 40 / 10 + 3 = 7 bands, each 30 + 2 × 10 = 50 long. Dividing the area by 350 leaves the mean
    // width, which must be 2.6 within one percent.
    const double stripes = (w / d) + 3;
    EXPECT_NEAR(PathOps::area(zebra) / (stripes * (h + 2 * d)), 0.26 * d, 0.01 * 0.26 * d);

    // Snake: the net between the scales is 0.7 mm wide beside each vertical edge, so each
    // visited cell holds the hexagon ring 0.6 d² (1 − u²).
    const double u = 1 - 1.4 / d;
    const GeometryPath snake = VantorAIEditing::patternMask(patternPlan("snake", d, 5), {0, 0, w, h});
    // 7 columns by 5 + 3 = 8 rows make 56 cells of 60 × 0.2604 = 15.624, about 875 in all. The
    // drawing visits one row and column more than the count in CellLimit.
    const double cells = (w / d + 3) * (std::ceil(h / (0.6 * d)) + 3);
    EXPECT_NEAR(PathOps::area(snake), cells * 0.6 * d * d * (1 - u * u), 0.01 * PathOps::area(snake));
}

// Width and area are separate grounds for dropping: the 0.5 × 10 strip has an area of 5 and still
// goes, while the 0.6 square is wider but too small. A ring counts as one motif, hole included.
TEST(ProductionMotifs, Thresholds)
{
    const auto square = [](double x, double y, double w, double h) {
        GeometryPath p;
        p.addPolygon({QPointF(x, y), QPointF(x + w, y), QPointF(x + w, y + h), QPointF(x, y + h)});
        return p;
    };
    // The hole is centred and wound against the outer square. The band is (outer − hole) / 2 wide:
    // (20 − 18.6) / 2 = 0.7 and (10 − 9.6) / 2 = 0.2.
    const auto ringPath = [&](double x, double outer, double hole) {
        GeometryPath p = square(x, 0, outer, outer);
        const double inset = (outer - hole) / 2;
        p.addPolygon({QPointF(x + inset, inset), QPointF(x + inset, inset + hole), QPointF(x + inset + hole, inset + hole),
                      QPointF(x + inset + hole, inset)});
        return p;
    };
    const struct {
        const char* label;
        GeometryPath path;
        std::int64_t dropped;
        double keptArea;
    } cases[] = {
        {"empty", GeometryPath(), 0, 0},
        {"0.5 × 10 strip", square(0, 0, 0.5, 10), 1, 0},
        {"1 × 1 square", square(0, 0, 1, 1), 0, 1},
        {"0.6 × 0.6: area 0.36", square(0, 0, 0.6, 0.6), 1, 0},
        {"0.7 mm ring", ringPath(0, 20, 18.6), 0, 400 - 18.6 * 18.6},
        {"0.2 mm ring", ringPath(0, 10, 9.6), 1, 0},
        {"one kept, one dropped", [&] { GeometryPath p = square(0, 0, 2, 2); p.append(square(10, 0, 0.3, 5)); return p; }(), 1, 4},
    };
    for (const auto& c : cases) {
        const VantorAIEditing::ProductionMotifs motifs =
            VantorAIEditing::productionMotifs(PathOps::normalized(c.path, PathOps::FillRule::evenOdd));
        EXPECT_EQ(motifs.dropped, c.dropped) << c.label;
        EXPECT_NEAR(PathOps::area(motifs.path), c.keptArea, 1e-6) << c.label;
    }
}

} // namespace
