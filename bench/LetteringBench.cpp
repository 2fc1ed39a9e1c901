// Setting a 200-character, two-line lettering in a bold font as Bézier glyph shapes, and
// those shapes plus their stitches: what the lettering sheet's live preview costs per
// keystroke (aim: shapes under 50 ms, shapes and stitches under 200 ms).
#include <benchmark/benchmark.h>

#include "Engine/EmbroideryEngine.h"
#include "Generators/LetteringGeometry.h"

namespace {

LetteringOptions twoLines(StitchType type)
{
    const QString line = QStringLiteral("Sphinx of black quartz, judge my vow! 0123456789 THE QUICK BROWN FOX "
                                        "JUMPS OVER THE LAZY DOG & co. 1");
    LetteringOptions o;
    o.text = line + QLatin1Char('\n') + line; // 100 characters a line
    o.fontName = QStringLiteral("LiberationSans-Bold");
    o.stitchType = type;
    return o;
}

void BM_LetteringShapes(benchmark::State& state)
{
    const LetteringOptions options = twoLines(StitchType::satin);
    qsizetype glyphs = 0;
    for (auto _ : state) {
        const QList<EmbroideryShape> shapes = LetteringGeometry::shapes(options, 1);
        glyphs = shapes.size();
        benchmark::DoNotOptimize(shapes.constData());
    }
    state.counters["glyphs"] = double(glyphs);
}

void BM_LetteringShapesAndStitches(benchmark::State& state)
{
    const LetteringOptions options = twoLines(StitchType(state.range(0)));
    qsizetype commands = 0;
    for (auto _ : state) {
        const QList<EmbroideryShape> shapes = LetteringGeometry::shapes(options, 1);
        const QList<StitchPoint> stitches = EmbroideryEngine::generate(shapes);
        commands = stitches.size();
        benchmark::DoNotOptimize(stitches.constData());
    }
    state.counters["commands"] = double(commands);
}

} // namespace

BENCHMARK(BM_LetteringShapes)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LetteringShapesAndStitches)
    ->Arg(int(StitchType::satin))
    ->Arg(int(StitchType::fill))
    ->ArgName("stitchType")
    ->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
