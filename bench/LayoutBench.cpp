// Arranging and resizing a large selection: 2,000 shapes with 200,000 outline points.
#include <benchmark/benchmark.h>

#include <QGuiApplication>
#include <cmath>
#include <numbers>

#include "Document/StitchDocument.h"
#include "BenchSupport.h"

namespace {

std::unique_ptr<StitchDocument> largeSelection()
{
    QList<EmbroideryShape> shapes;
    QSet<QUuid> ids;
    for (int s = 0; s < 2000; ++s) {
        EmbroideryShape shape;
        shape.name = QStringLiteral("Dot");
        Contour c;
        for (int i = 0; i < 100; ++i) {
            const double a = 2 * std::numbers::pi * i / 100;
            // Integer division gives the row and the remainder the column, 50 to a row: shape 51
            // is centred at (5, 5). With a radius of 2 and centres 5 apart, neighbours keep a gap
            // of 1.
            c.append(Point2D{(s % 50) * 5.0 + std::cos(a) * 2, (s / 50) * 5.0 + std::sin(a) * 2});
        }
        shape.polygonContours = {c};
        ids.insert(shape.id);
        shapes.append(shape);
    }
    auto doc = std::make_unique<StitchDocument>(QUuid::createUuid(), QStringLiteral("Grid"), shapes);
    doc->setSelectedIDs(ids);
    return doc;
}

// Each operation with its undo step; the undo that resets the state is not timed.
template <typename Operation>
void run(benchmark::State& state, Operation operation)
{
    // Built once before the loop, so its cost stays out of the timing and all iterations share one
    // document.
    auto doc = largeSelection();
    for (auto _ : state) {
        operation(*doc);
        state.PauseTiming();
        // Without this, the second pass of an alignment would start from shapes that are already
        // aligned and measure different work.
        doc->undo();
        state.ResumeTiming();
    }
    state.counters["shapes"] = double(doc->shapes().size());
}

void BM_AlignLeft(benchmark::State& state)
{
    run(state, [](StitchDocument& d) { d.alignSelection(LayoutAlignment::left); });
}
// A fixed count replaces the library's own search for one, so a run makes ten edits and ten undos.
BENCHMARK(BM_AlignLeft)->Unit(benchmark::kMillisecond)->Iterations(10);

void BM_Rotate90(benchmark::State& state)
{
    run(state, [](StitchDocument& d) { d.rotateSelection(90); });
}
BENCHMARK(BM_Rotate90)->Unit(benchmark::kMillisecond)->Iterations(10);

void BM_ResizeSelected(benchmark::State& state)
{
    // The grid measures 249 by 199 units, so 300 matches neither side.
    run(state, [](StitchDocument& d) { d.resizeSelected(300.0, std::nullopt, true); });
}
BENCHMARK(BM_ResizeSelected)->Unit(benchmark::kMillisecond)->Iterations(10);

} // namespace

int main(int argc, char** argv)
{
    return runBenchmarks<QGuiApplication>(argc, argv);
}
