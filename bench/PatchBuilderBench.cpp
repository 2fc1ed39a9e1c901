// Building a patch around lettering artwork: the patch sheet rebuilds on every change of
// its options, so this is the cost of one keystroke there.
#include <benchmark/benchmark.h>

#include "Generators/LetteringGeometry.h"
#include "Generators/PatchBuilder.h"

namespace {

void BM_PatchAroundLettering(benchmark::State& state)
{
    LetteringOptions lettering;
    lettering.text = QStringLiteral("CORVELLO EMBROIDERY");
    lettering.fontName = QStringLiteral("LiberationSans-Bold");
    const QList<EmbroideryShape> artwork = LetteringGeometry::shapes(lettering, 1);
    PatchOptions options;
    options.widthMM = 101.5; // odd tenths: the grid alignment pass runs too
    for (auto _ : state) {
        const PatchBuildResult result = PatchBuilder::build(options, artwork);
        benchmark::DoNotOptimize(result.shapes.constData());
    }
}

} // namespace

BENCHMARK(BM_PatchAroundLettering)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
