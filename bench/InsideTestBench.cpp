// The inside test of the stitch engine: one call per stitch, travel leg and tie target.
// segmentInside walks every edge of the outline, so its rate against outlines of 1 000,
// 10 000 and 100 000 edges says how far the plain test carries; the same queries through
// the edge grid (InsideIndex) show what indexing buys. A sunburst, whose spokes each span
// half the outline, shows what building the grid costs when edges are tall.
#include <benchmark/benchmark.h>
#include <malloc.h>

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <new>
#include <numbers>
#include <random>
#include <vector>

#include "Engine/EmbroideryEngine.h"

// Live and peak heap of the program, so that the index build can report its memory.
namespace {
std::atomic<std::int64_t> liveBytes{0};
std::atomic<std::int64_t> peakBytes{0};

void* track(void* p)
{
    if (!p)
        throw std::bad_alloc();
    const std::int64_t now = liveBytes += std::int64_t(malloc_usable_size(p));
    std::int64_t peak = peakBytes.load();
    while (now > peak && !peakBytes.compare_exchange_weak(peak, now)) {
    }
    return p;
}
void untrack(void* p)
{
    if (p)
        liveBytes -= std::int64_t(malloc_usable_size(p));
    std::free(p);
}
} // namespace

void* operator new(std::size_t n) { return track(std::malloc(n ? n : 1)); }
void* operator new[](std::size_t n) { return track(std::malloc(n ? n : 1)); }
void operator delete(void* p) noexcept { untrack(p); }
void operator delete[](void* p) noexcept { untrack(p); }
void operator delete(void* p, std::size_t) noexcept { untrack(p); }
void operator delete[](void* p, std::size_t) noexcept { untrack(p); }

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

// A sunburst of `points` points: spokes from radius 1 out to radius 50 and back, every
// spoke spanning up to half the outline's height.
QList<Contour> sunburst(int points)
{
    Contour c;
    c.reserve(points);
    const int spokes = points / 2;
    for (int i = 0; i < spokes; ++i) {
        const double a = 2.0 * std::numbers::pi * i / spokes;
        const double b = 2.0 * std::numbers::pi * (i + 0.5) / spokes;
        c.append(Point2D{std::cos(a), std::sin(a)});
        c.append(Point2D{50.0 * std::cos(b), 50.0 * std::sin(b)});
    }
    return {c};
}

// Building the index over a sunburst: time per build, peak heap during the build and heap
// kept by the index, in MB.
void BM_SunburstIndexBuild(benchmark::State& state)
{
    const QList<Contour> contours = sunburst(int(state.range(0)));
    double peakMB = 0.0;
    double keptMB = 0.0;
    for (auto _ : state) {
        const std::int64_t before = liveBytes.load();
        peakBytes = before;
        {
            const EmbroideryEngine::InsideIndex index(contours);
            benchmark::DoNotOptimize(&index);
            keptMB = double(liveBytes.load() - before) / 1048576.0;
        }
        peakMB = double(peakBytes.load() - before) / 1048576.0;
    }
    state.counters["points"] = double(state.range(0));
    state.counters["peakMB"] = peakMB;
    state.counters["keptMB"] = keptMB;
}
BENCHMARK(BM_SunburstIndexBuild)->Arg(20000)->Arg(200000)->Unit(benchmark::kMillisecond)->Iterations(2);

// Stitch-sized queries against the sunburst, indexed and plain.
void BM_SunburstSegmentInside(benchmark::State& state)
{
    const QList<Contour> contours = sunburst(int(state.range(0)));
    const bool indexed = state.range(1) != 0;
    const EmbroideryEngine::InsideIndex index(indexed ? contours : QList<Contour>{});
    const auto queries = segments();
    size_t next = 0;
    std::int64_t inside = 0;
    for (auto _ : state) {
        const auto& [a, b] = queries[next++ % queries.size()];
        inside += indexed ? index.segmentInside(a, b) : EmbroideryEngine::segmentInside(a, b, contours);
    }
    state.counters["points"] = double(state.range(0));
    state.counters["insideShare"] = double(inside) / double(state.iterations());
    state.counters["calls/s"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_SunburstSegmentInside)
    ->Args({200000, 0})
    ->Args({200000, 1})
    ->Unit(benchmark::kMicrosecond);

// Memory of the index over the traced-looking outlines, to show the cap leaves them alone.
void BM_OutlineIndexBuild(benchmark::State& state)
{
    const QList<Contour> contours = outline(int(state.range(0)));
    double keptMB = 0.0;
    for (auto _ : state) {
        const std::int64_t before = liveBytes.load();
        const EmbroideryEngine::InsideIndex index(contours);
        benchmark::DoNotOptimize(&index);
        keptMB = double(liveBytes.load() - before) / 1048576.0;
    }
    state.counters["edges"] = double(edgeCount(contours));
    state.counters["keptMB"] = keptMB;
}
BENCHMARK(BM_OutlineIndexBuild)->Arg(100000)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
