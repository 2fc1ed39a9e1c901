/*
 * Times flattening and bounds on the same closed outline of 20,000 nodes, which is built before
 * the timed loops.
 */
#include <benchmark/benchmark.h>

#include <cmath>

#include "Model/BezierGeometry.h"

// A scalloped closed outline of `count` nodes around a circle of 80 mm radius: every
// segment bulges outward between its anchors, so flattening has to subdivide it, as in
// traced or lettered artwork.
static QList<BezierContour> scallopedOutline(qsizetype count)
{
    BezierContour c;
    c.nodes.reserve(count);
    const double radius = 80.0;
    const double step = 2.0 * M_PI / double(count);
    // A third of the arc between two nodes, the usual handle length for a nearly circular segment.
    const double handle = radius * step / 3.0;
    const double bulge = 0.08;
    for (qsizetype i = 0; i < count; ++i) {
        const double a = step * double(i);
        const double nx = std::cos(a), ny = std::sin(a);
        BezierNode n;
        n.anchor = {radius * nx, radius * ny};
        const double tx = -ny * handle, ty = nx * handle;
        // Both handles are also pushed outward along the normal. At node 0 the anchor is (80, 0)
        // and the handles are at x = 80.08, about 0.0084 below and above it. They do not line up
        // through the anchor, which fits the corner mode.
        n.incoming = {n.anchor.x - tx + nx * bulge, n.anchor.y - ty + ny * bulge};
        n.outgoing = {n.anchor.x + tx + nx * bulge, n.anchor.y + ty + ny * bulge};
        n.mode = BezierNodeMode::corner;
        c.nodes.append(n);
    }
    return {c};
}

static void BM_Flatten20000Nodes(benchmark::State& state)
{
    const QList<BezierContour> outline = scallopedOutline(20000);
    qsizetype points = 0;
    for (auto _ : state) {
        const QList<Contour> lines = BezierGeometry::flatten(outline);
        points = lines.first().size();
        benchmark::DoNotOptimize(lines);
    }
    state.counters["nodes"] = 20000;
    state.counters["points"] = double(points);
    // kIsRate divides by the elapsed time, so the value given must be the total over all
    // iterations, not the points of one pass.
    state.counters["points_per_second"] =
        benchmark::Counter(double(points) * double(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_Flatten20000Nodes)->Unit(benchmark::kMillisecond);

static void BM_Bounds20000Nodes(benchmark::State& state)
{
    const QList<BezierContour> outline = scallopedOutline(20000);
    for (auto _ : state)
        benchmark::DoNotOptimize(BezierGeometry::bounds(outline));
    state.counters["nodes_per_second"] =
        benchmark::Counter(20000.0 * double(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_Bounds20000Nodes)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
