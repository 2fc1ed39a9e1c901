// Placing and flattening a large curve shape, measuring it, and nesting the contours of a
// large outline: the work every generation and every canvas refresh does per shape.
#include <benchmark/benchmark.h>

#include <cmath>
#include <numbers>

#include "Model/EmbroideryShape.h"
#include "Model/GeometryTools.h"

namespace {

// A closed wavy ring of `nodes` smooth nodes (radius 50 mm, 0.8 mm waves), placed with a
// scale, a turn and an offset so that every node goes through the placement.
EmbroideryShape wavyCurveShape(int nodes)
{
    BezierContour contour;
    contour.nodes.reserve(nodes);
    const double waves = nodes / 8.0;
    auto at = [&](double a) {
        const double r = 50.0 + 0.8 * std::sin(waves * a);
        return Point2D{r * std::cos(a), r * std::sin(a)};
    };
    const double step = 2.0 * std::numbers::pi / nodes;
    for (int i = 0; i < nodes; ++i) {
        const double a = i * step;
        const Point2D p = at(a);
        const Point2D before = at(a - 1e-4);
        const Point2D after = at(a + 1e-4);
        // Handles along the tangent, a third of the segment long.
        const double tx = (after.x - before.x) / 2e-4 * step / 3.0;
        const double ty = (after.y - before.y) / 2e-4 * step / 3.0;
        BezierNode n;
        n.anchor = p;
        n.incoming = {p.x - tx, p.y - ty};
        n.outgoing = {p.x + tx, p.y + ty};
        n.mode = BezierNodeMode::smooth;
        contour.nodes.append(n);
    }
    EmbroideryShape s;
    s.bezierContours = QList<BezierContour>{contour};
    s.scaleX = 1.2;
    s.scaleY = 0.9;
    s.rotation = 17;
    s.offsetX = 10;
    s.offsetY = -5;
    return s;
}

void BM_ValidatedTransformedContours(benchmark::State& state)
{
    const EmbroideryShape shape = wavyCurveShape(int(state.range(0)));
    qsizetype points = 0;
    for (auto _ : state) {
        const QList<Contour> placed = shape.validatedTransformedContours();
        points = placed.first().size();
        benchmark::DoNotOptimize(placed);
    }
    state.counters["nodes"] = double(state.range(0));
    state.counters["points"] = double(points);
    state.counters["calls/s"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_ValidatedTransformedContours)->Arg(20000)->Unit(benchmark::kMillisecond);

void BM_CurveBounds(benchmark::State& state)
{
    const EmbroideryShape shape = wavyCurveShape(int(state.range(0)));
    for (auto _ : state)
        benchmark::DoNotOptimize(shape.bounds());
    state.counters["calls/s"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_CurveBounds)->Arg(20000)->Unit(benchmark::kMillisecond);

// An outer ring of `edges` points around 100 small holes, each enclosed by the ring.
void BM_ContourParents(benchmark::State& state)
{
    const int edges = int(state.range(0));
    QList<Contour> contours;
    Contour ring;
    for (int i = 0; i < edges; ++i) {
        const double a = 2.0 * std::numbers::pi * i / edges;
        ring.append({100.0 * std::cos(a), 100.0 * std::sin(a)});
    }
    contours.append(ring);
    for (int h = 0; h < 100; ++h) {
        const double cx = -60.0 + 12.0 * (h % 10);
        const double cy = -60.0 + 12.0 * (h / 10);
        Contour hole;
        for (int i = 0; i < 40; ++i) {
            const double a = 2.0 * std::numbers::pi * i / 40;
            hole.append({cx + 4.0 * std::cos(a), cy + 4.0 * std::sin(a)});
        }
        contours.append(hole);
    }
    for (auto _ : state)
        benchmark::DoNotOptimize(GeometryTools::contourParents(contours));
    state.counters["ringEdges"] = double(edges);
    state.counters["calls/s"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_ContourParents)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
