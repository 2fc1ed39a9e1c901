// The inside test of the stitch engine: one call per stitch, travel leg and tie target.
// segmentInside walks every edge of the outline, so its rate against outlines of 1 000,
// 10 000 and 100 000 edges says how far the plain test carries; the same queries through
// the edge grid (InsideIndex) show what indexing buys.
#include <benchmark/benchmark.h>

#include <cmath>
#include <numbers>
#include <random>
#include <vector>

#include "Engine/EmbroideryEngine.h"

namespace {

// A traced-looking outline of `edges` edges: a wobbly ring of radius 50 mm around four
// wobbly holes, the holes taking a tenth of the edges.
QList<Contour> outline(int edges)
{
    auto ring = [](int n, double radius, double cx, double cy) {
        Contour c;
        c.reserve(n);
        for (int i = 0; i < n; ++i) {
            const double a = 2.0 * std::numbers::pi * i / n;
            const double r = radius * (1.0 + 0.08 * std::sin(7 * a) + 0.04 * std::cos(23 * a));
            c.append(Point2D{cx + r * std::cos(a), cy + r * std::sin(a)});
        }
        return c;
    };
    const int holeEdges = edges / 40;
    QList<Contour> contours{ring(edges - 4 * holeEdges, 50.0, 0, 0)};
    for (int h = 0; h < 4; ++h)
        contours.append(ring(holeEdges, 6.0, h % 2 ? 20.0 : -20.0, h < 2 ? -20.0 : 20.0));
    return contours;
}

// Stitch-sized segments (up to 4 mm) scattered over the outline's extent: most lie in the
// fill, some cross a hole or the border.
std::vector<std::pair<Point2D, Point2D>> segments()
{
    std::mt19937 random(2026);
    std::uniform_real_distribution<double> coordinate(-52.0, 52.0);
    std::uniform_real_distribution<double> step(-2.8, 2.8);
    std::vector<std::pair<Point2D, Point2D>> out;
    for (int i = 0; i < 1024; ++i) {
        const Point2D a{coordinate(random), coordinate(random)};
        out.emplace_back(a, Point2D{a.x + step(random), a.y + step(random)});
    }
    return out;
}

qsizetype edgeCount(const QList<Contour>& contours)
{
    qsizetype n = 0;
    for (const Contour& c : contours)
        n += c.size();
    return n;
}

void BM_SegmentInside(benchmark::State& state)
{
    const QList<Contour> contours = outline(int(state.range(0)));
    const auto queries = segments();
    size_t next = 0;
    std::int64_t inside = 0;
    for (auto _ : state) {
        const auto& [a, b] = queries[next++ % queries.size()];
        inside += EmbroideryEngine::segmentInside(a, b, contours);
    }
    state.counters["edges"] = double(edgeCount(contours));
    state.counters["insideShare"] = double(inside) / double(state.iterations());
    state.counters["calls/s"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_SegmentInside)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMicrosecond);

void BM_SegmentInsideIndexed(benchmark::State& state)
{
    const QList<Contour> contours = outline(int(state.range(0)));
    const EmbroideryEngine::InsideIndex index(contours);
    const auto queries = segments();
    size_t next = 0;
    std::int64_t inside = 0;
    for (auto _ : state) {
        const auto& [a, b] = queries[next++ % queries.size()];
        inside += index.segmentInside(a, b);
    }
    state.counters["edges"] = double(index.edgeCount());
    state.counters["insideShare"] = double(inside) / double(state.iterations());
    state.counters["calls/s"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_SegmentInsideIndexed)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
