// The geometric AI edits at the sizes the limits allow: a silhouette rebuilt from a
// 50,000-stitch design, a preview of 100,000 stitch segments, and a pattern fill of a
// background with 300 objects over it.
#include <benchmark/benchmark.h>

#include <cmath>
#include <numbers>

#include "AIModel/AIEditing.h"
#include "Platform/Json/TextCodec.h"

namespace {

// Fill blocks of 60 × 20 mm sewn in rows 0.4 mm apart with 1 mm stitches, a jump between
// blocks and a trim after every fifth: 50,000 needle commands.
QList<StitchPoint> filledBlocks()
{
    // A full block is one jump and 50 × 60 stitches, 3,001 commands. Sixteen blocks and three
    // trims make 48,019, and the seventeenth block ends after 33 rows. The size is tested at every
    // level so that the list stops at exactly 50,000.
    QList<StitchPoint> stitches;
    int block = 0;
    while (stitches.size() < 50000) {
        const double x0 = (block % 4) * 65.0, y0 = (block / 4) * 25.0;
        stitches.append({x0, y0, StitchCommand::jump, 0});
        for (int row = 0; row < 50 && stitches.size() < 50000; ++row) {
            const double y = y0 + row * 0.4;
            for (int k = 1; k <= 60 && stitches.size() < 50000; ++k) {
                // Rows alternate in direction: row 0 ends at x0 + 60 and row 1 starts at x0 + 59,
                // so no long stitch leads back to the left edge.
                const double x = row % 2 ? x0 + 60 - k : x0 + k;
                stitches.append({x, y, StitchCommand::stitch, 0});
            }
        }
        // The increment stands first in the condition so that it happens for every block, whether
        // or not a trim follows.
        if (++block % 5 == 0 && stitches.size() < 50000)
            stitches.append({0, 0, StitchCommand::trim, 0});
    }
    return stitches;
}

void BM_Reconstruction50000(benchmark::State& state)
{
    const QList<StitchPoint> stitches = filledBlocks();
    for (auto _ : state) {
        QList<EmbroideryShape> shapes = VantorAIEditing::outlines(stitches);
        benchmark::DoNotOptimize(shapes);
    }
    state.counters["stitches"] = double(stitches.size());
}
BENCHMARK(BM_Reconstruction50000)->Unit(benchmark::kMillisecond);

void BM_Preview100000Segments(benchmark::State& state)
{
    QList<StitchPoint> stitches;
    stitches.append({0, 0, StitchCommand::jump, 0});
    for (int i = 0; i < 100000; ++i) {
        const double t = i * 0.01;
        stitches.append({100 * std::sin(t * 1.3) + 20 * std::cos(t * 7), 60 * std::cos(t * 0.7), StitchCommand::stitch, 0});
    }
    // Encloses the whole path: x reaches at most 100 + 20 and y at most 60 from the centre. The
    // leading jump gives the first of the 100,000 stitches a starting point.
    const Bounds2D box{-120, -60, 120, 60};
    for (auto _ : state) {
        QByteArray png = VantorAIEditing::preview({}, stitches, box);
        benchmark::DoNotOptimize(png);
    }
}
BENCHMARK(BM_Preview100000Segments)->Unit(benchmark::kMillisecond);

void BM_BackgroundFillUnder300Objects(benchmark::State& state)
{
    QList<EmbroideryShape> shapes;
    EmbroideryShape background;
    background.name = QStringLiteral("Background");
    background.polygonContours = {{{0, 0}, {200, 0}, {200, 150}, {0, 150}}};
    shapes.append(background);
    for (int i = 0; i < 300; ++i) {
        EmbroideryShape dot;
        dot.name = QStringLiteral("Dot");
        Contour c;
        // Twenty columns and 15 rows put the centres at 5 to 195 and 5 to 145. With a radius of 3,
        // every dot lies inside the 200 × 150 background, 4 away from its neighbours.
        const double cx = 5 + (i % 20) * 10.0, cy = 5 + (i / 20) * 10.0;
        for (int k = 0; k < 24; ++k) {
            const double a = 2 * std::numbers::pi * k / 24;
            c.append({cx + 3 * std::cos(a), cy + 3 * std::sin(a)});
        }
        dot.polygonContours = {c};
        shapes.append(dot);
    }
    VantorAIPlan plan;
    plan.summary = QStringLiteral("Leopard background");
    plan.pattern = QStringLiteral("leopard");
    plan.baseColor = QStringLiteral("#E0B060");
    plan.accentColor = QStringLiteral("#302010");
    plan.scaleMM = 10;
    // The seed is fixed, so each pass is given the same plan.
    plan.seed = 99;
    plan.target = QStringLiteral("background");
    for (auto _ : state) {
        VantorAIEditResult result = VantorAIEditing::preparePatternFill(plan, shapes, {}, false);
        benchmark::DoNotOptimize(result);
    }
}
BENCHMARK(BM_BackgroundFillUnder300Objects)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
