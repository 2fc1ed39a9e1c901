/*
 * Times three ways of turning many overlapping outlines into merged geometry: uniting two paths,
 * normalizing one path that overlaps itself, and stroking separate segments. Input is built from
 * fixed seeds before the timed loop, so runs of one build work on the same shapes. Each loop keeps
 * its last result, and the node and area counters are computed from it after timing ends.
 */
#include <benchmark/benchmark.h>

#include <cmath>
#include <random>

#include "Platform/Geometry/PathOps.h"

// `count` capsules 2 mm long and 0.45 mm wide (two half circles as cubics joined by
// lines) scattered with a fixed seed over a 150 mm square, so many overlap.
static GeometryPath capsules(int count, unsigned seed)
{
    // The draws below come in a fixed order (x, y, angle); reordering them changes the shapes and
    // makes earlier figures incomparable.
    std::mt19937 rng(seed);
    // Half a turn covers every orientation, since a capsule turned by pi looks the same.
    std::uniform_real_distribution<double> pos(-75.0, 75.0), angle(0.0, M_PI);
    // k places the control points so that one cubic closely follows a quarter circle: 0.5522847498
    // * 0.225 is about 0.124.
    const double r = 0.225, half = 1.0, k = 0.5522847498 * r;
    GeometryPath p;
    for (int i = 0; i < count; ++i) {
        const double cx = pos(rng), cy = pos(rng), a = angle(rng);
        const double c = std::cos(a), s = std::sin(a);
        // Rotates about the capsule's centre, then shifts. No mirroring, so all capsules wind the
        // same way and overlaps add up under the nonzero rule instead of cancelling.
        auto at = [&](double x, double y) { return QPointF(cx + x * c - y * s, cy + x * s + y * c); };
        p.moveTo(at(-half, -r));
        p.lineTo(at(half, -r));
        p.cubicTo(at(half + k, -r), at(half + r, -k), at(half + r, 0));
        p.cubicTo(at(half + r, k), at(half + k, r), at(half, r));
        p.lineTo(at(-half, r));
        p.cubicTo(at(-half - k, r), at(-half - r, k), at(-half - r, 0));
        p.cubicTo(at(-half - r, -k), at(-half - k, -r), at(-half, -r));
        p.closeSubpath();
    }
    return p;
}

static void BM_UniteCapsules(benchmark::State& state)
{
    const int total = int(state.range(0));
    const GeometryPath a = capsules(total / 2, 1);
    // Subtracting keeps an odd total whole: 50001 gives 25000 and 25001.
    const GeometryPath b = capsules(total - total / 2, 2);
    GeometryPath result;
    for (auto _ : state) {
        result = PathOps::unite(a, PathOps::FillRule::nonZero, b, PathOps::FillRule::nonZero);
        benchmark::DoNotOptimize(result);
    }
    state.counters["capsules"] = total;
    state.counters["input_nodes"] = double(PathOps::nodeCount(a) + PathOps::nodeCount(b));
    state.counters["output_nodes"] = double(PathOps::nodeCount(result));
    // One capsule covers about 1.06 mm², so 50,000 sum to roughly 53,000, while the union must fit
    // within about 152.45 mm squared, some 23,240.
    state.counters["output_area_mm2"] = PathOps::area(result);
}
BENCHMARK(BM_UniteCapsules)->Arg(50000)->Unit(benchmark::kMillisecond)->Iterations(3);

static void BM_NormalizeCapsulesNonZero(benchmark::State& state)
{
    // A single operand: the overlaps lie between subpaths of the same path.
    const GeometryPath all = capsules(int(state.range(0)), 3);
    GeometryPath result;
    for (auto _ : state) {
        result = PathOps::normalized(all, PathOps::FillRule::nonZero);
        benchmark::DoNotOptimize(result);
    }
    state.counters["output_nodes"] = double(PathOps::nodeCount(result));
}
BENCHMARK(BM_NormalizeCapsulesNonZero)->Arg(50000)->Unit(benchmark::kMillisecond)->Iterations(3);

// The same capsules made the other way: 50 000 separate 2 mm segments stroked 0.45 mm wide.
static void BM_StrokeSegments(benchmark::State& state)
{
    std::mt19937 rng(4);
    std::uniform_real_distribution<double> pos(-75.0, 75.0), angle(0.0, M_PI);
    GeometryPath segments;
    for (int i = 0; i < int(state.range(0)); ++i) {
        const double cx = pos(rng), cy = pos(rng), a = angle(rng);
        // One unit either side of the centre: centre (10, 5) at angle 0 runs from (9, 5) to (11,
        // 5).
        segments.moveTo(QPointF(cx - std::cos(a), cy - std::sin(a)));
        segments.lineTo(QPointF(cx + std::cos(a), cy + std::sin(a)));
    }
    GeometryPath result;
    for (auto _ : state) {
        result = PathOps::stroked(segments, 0.45);
        benchmark::DoNotOptimize(result);
    }
    state.counters["output_nodes"] = double(PathOps::nodeCount(result));
}
BENCHMARK(BM_StrokeSegments)->Arg(50000)->Unit(benchmark::kMillisecond)->Iterations(3);

BENCHMARK_MAIN();
