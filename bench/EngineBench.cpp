// Stitch engine timings: fill rows, travel routing and whole-design generation.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <map>
#include <random>
#include <string>

#include "Engine/EmbroideryEngine.h"
#include "Engine/FillTravelRouter.h"
#include "Engine/GenerationPreflight.h"
#include "Model/DemoDesign.h"
#include "Platform/Core/MemoryAdvice.h"
#include "Platform/Threads/ParallelWork.h"

#include <malloc.h> // before the counter, whose definitions replace the ones it declares
#include "AllocationCounter.h"
#include "Support/IslandShapes.h"
#include "Support/SewnRowTravel.h"

using namespace EmbroideryEngine;

namespace {

Contour rect(double x0, double y0, double x1, double y1) { return Contour{{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}}; }

Contour wobbly(int edges, double radius, double cx, double cy, double wobble)
{
    Contour c;
    for (int i = 0; i < edges; ++i) {
        const double a = 2.0 * std::numbers::pi * i / edges;
        const double r = radius * (1.0 + wobble * std::sin(7 * a) + 0.5 * wobble * std::cos(23 * a)
                                   + 0.01 * std::sin(97 * a));
        c.append(Point2D{cx + r * std::cos(a), cy + r * std::sin(a)});
    }
    return c;
}

// A traced-looking outline: 10,000 edges in all, an outer boundary and 50 holes.
QList<Contour> tracedOutline()
{
    QList<Contour> outline{wobbly(9000, 45, 0, 0, 0.05)};
    for (int i = 0; i < 50; ++i)
        outline.append(wobbly(20, 1.6, -27 + (i % 10) * 6, -12 + (i / 10) * 6, 0.1));
    return outline;
}

QList<Contour> square100() { return {rect(-50, -50, 50, 50)}; }

void scanTracksBench(benchmark::State& state, const QList<Contour>& outline)
{
    qsizetype spans = 0;
    for (auto _ : state) {
        const QList<ScanTrack> tracks = scanTracks(outline, state.range(0) * std::numbers::pi / 180.0, 0.4, false);
        spans = 0;
        for (const ScanTrack& t : tracks)
            spans += t.size();
        benchmark::DoNotOptimize(tracks);
    }
    state.counters["spans"] = double(spans);
}

void sewTracksBench(benchmark::State& state, const QList<Contour>& outline)
{
    const double angle = state.range(0) * std::numbers::pi / 180.0;
    const QList<ScanTrack> tracks = scanTracks(outline, angle, 0.4, false);
    const auto index = std::make_shared<InsideIndex>(outline);
    const auto router = std::make_shared<FillTravelRouter>(outline, index);
    qsizetype commands = 0;
    for (auto _ : state) {
        PathBuilder builder(index, 0, 3.0, true);
        builder.continuous = true;
        builder.setRouter(router);
        sewTracks(tracks, angle, 0.4, false, 0, StitchSettings{}, builder);
        builder.finish();
        commands = builder.points.size();
        benchmark::DoNotOptimize(builder.points);
    }
    state.counters["tracks"] = double(tracks.size());
    state.counters["commands"] = double(commands);
}

// segmentInside against one traced-looking outline of n edges: stitch-sized segments
// (3 mm) in random places, by the plain pass over all edges and through the edge grid.
QList<std::pair<Point2D, Point2D>> stitchQueries()
{
    std::mt19937 random(5);
    std::uniform_real_distribution<double> coordinate(-45, 45);
    std::uniform_real_distribution<double> turn(0, 2 * std::numbers::pi);
    QList<std::pair<Point2D, Point2D>> queries;
    for (int i = 0; i < 1024; ++i) {
        const Point2D a{coordinate(random), coordinate(random)};
        const double t = turn(random);
        queries.append({a, Point2D{a.x + 3 * std::cos(t), a.y + 3 * std::sin(t)}});
    }
    return queries;
}

void BM_SegmentInside_Plain(benchmark::State& state)
{
    const QList<Contour> outline{wobbly(int(state.range(0)), 40, 0, 0, 0.05)};
    const auto queries = stitchQueries();
    qsizetype i = 0;
    for (auto _ : state) {
        // One query a run: both ends read from the same pair.
        const auto& query = queries[i++ % 1024];
        benchmark::DoNotOptimize(segmentInside(query.first, query.second, outline));
    }
    state.counters["calls/s"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}

void BM_SegmentInside_Index(benchmark::State& state)
{
    const InsideIndex index(QList<Contour>{wobbly(int(state.range(0)), 40, 0, 0, 0.05)});
    const auto queries = stitchQueries();
    qsizetype i = 0;
    for (auto _ : state) {
        // One query a run: both ends read from the same pair.
        const auto& query = queries[i++ % 1024];
        benchmark::DoNotOptimize(index.segmentInside(query.first, query.second));
    }
    state.counters["calls/s"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}

void BM_ScanTracks_Square100(benchmark::State& state) { scanTracksBench(state, square100()); }
void BM_ScanTracks_Traced10k(benchmark::State& state) { scanTracksBench(state, tracedOutline()); }
void BM_SewTracks_Square100(benchmark::State& state) { sewTracksBench(state, square100()); }
void BM_SewTracks_Traced10k(benchmark::State& state) { sewTracksBench(state, tracedOutline()); }

// Routes across an island at the router's 2,500-point limit.
void BM_RouterRoutes(benchmark::State& state)
{
    QList<Contour> island{wobbly(2000, 40, 0, 0, 0.03)};
    for (int i = 0; i < 25; ++i)
        island.append(wobbly(20, 2.0, -24 + (i % 5) * 12, -24 + (i / 5) * 12, 0.1));
    const FillTravelRouter router(island);
    std::mt19937 random(11);
    std::uniform_real_distribution<double> coordinate(-28, 28);
    QList<std::pair<Point2D, Point2D>> queries;
    while (queries.size() < 256) {
        const Point2D a{coordinate(random), coordinate(random)};
        const Point2D b{a.x + coordinate(random) / 2, a.y + coordinate(random) / 2};
        if (pointInside(a, island) && pointInside(b, island) && !segmentInside(a, b, island))
            queries.append({a, b});
    }
    qsizetype found = 0;
    qsizetype i = 0;
    for (auto _ : state) {
        const auto& [a, b] = queries[i++ % queries.size()];
        const auto route = router.route(a, b);
        found += route.has_value();
        benchmark::DoNotOptimize(route);
    }
    state.counters["routes/s"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
    state.counters["found%"] = 100.0 * double(found) / double(std::max<qsizetype>(1, qsizetype(state.iterations())));
    state.counters["nodes"] = double(router.nodes().size());
}

EmbroideryShape shapeOf(QList<Contour> contours, StitchType type, const QString& color)
{
    EmbroideryShape s;
    s.name = "Shape";
    s.polygonContours = std::move(contours);
    s.stitchType = type;
    s.colorHex = color;
    return s;
}

// The memory one generation holds: the process's peak resident size while it runs
// ("peak_resident_MB") and the rise of that peak above the resident size before it
// ("peak_growth_MB"), its threads' stacks and heaps included. Every generation benchmark
// measures from the same process state: the pool's threads already started (see main) and
// freed heap pages handed back to the system. So the rises of the parallel and the
// one-thread benchmarks compare like with like, in any order; the absolute peak also holds
// what earlier benchmarks of the program left in their threads' heaps, so compare it
// between benchmarks run alone (--benchmark_filter). "cold_growth_MB" is the rise of the
// first generation from that state; the other two are of the generation after it, on the
// heap the first one left, as repeated generation in the program runs (trimming before
// every timed round would time page faults instead).
struct GenerationMemory {
    double coldGrowth = 0, peak = 0, growth = 0;
};

GenerationMemory generationMemory(const QList<EmbroideryShape>& design)
{
    GenerationMemory m;
    ::malloc_trim(0);
    for (int round = 0; round < 2; ++round) {
        AllocationCounter::resetPeakResident();
        const double before = AllocationCounter::residentBytes();
        benchmark::DoNotOptimize(generate(design));
        const double peak = AllocationCounter::peakResidentBytes();
        if (round == 0) {
            m.coldGrowth = peak - before;
        } else {
            m.peak = peak;
            m.growth = peak - before;
        }
    }
    return m;
}

// Beside the time: the commands of the plan, the bytes one generation allocates, and the
// memory above, measured once per benchmark (Google Benchmark calls a benchmark more than
// once, and the later calls would start from the heap the earlier ones' rounds left).
void generateBench(benchmark::State& state, const std::string& name, const QList<EmbroideryShape>& design)
{
    static std::map<std::string, GenerationMemory> measured;
    auto found = measured.find(name);
    if (found == measured.end())
        found = measured.emplace(name, generationMemory(design)).first;
    const GenerationMemory memory = found->second;
    qsizetype commands = 0;
    qsizetype trims = 0;
    double allocated = 0;
    for (auto _ : state) {
        const std::uint64_t allocatedBefore = AllocationCounter::allocated();
        const QList<StitchPoint> plan = generate(design);
        state.PauseTiming();
        allocated = double(AllocationCounter::allocated() - allocatedBefore);
        commands = plan.size();
        trims = std::count_if(plan.begin(), plan.end(), [](const StitchPoint& p) { return p.command == StitchCommand::trim; });
        benchmark::DoNotOptimize(plan);
        state.ResumeTiming();
    }
    state.counters["commands"] = double(commands);
    state.counters["trims"] = double(trims);
    state.counters["allocated_MB"] = allocated / 1048576.0;
    state.counters["peak_resident_MB"] = memory.peak / 1048576.0;
    state.counters["peak_growth_MB"] = memory.growth / 1048576.0;
    state.counters["cold_growth_MB"] = memory.coldGrowth / 1048576.0;
}

void BM_Generate_FillSquare100(benchmark::State& state)
{
    EmbroideryShape square = shapeOf(square100(), StitchType::fill, "#123456");
    square.angle = double(state.range(0));
    generateBench(state, "FillSquare100/" + std::to_string(state.range(0)), {square});
}

// The traced-looking outline as one fill shape: 10,000 points, so the island pipeline.
void BM_Generate_Traced10k(benchmark::State& state)
{
    EmbroideryShape traced = shapeOf(tracedOutline(), StitchType::fill, "#336699");
    traced.angle = double(state.range(0));
    generateBench(state, "Traced10k/" + std::to_string(state.range(0)), {traced});
}

// The largest outline a design may hold: 200,000 points, sewn as a fill (scan rows) and as
// a running outline.
void BM_Generate_Outline200k(benchmark::State& state)
{
    const StitchType type = state.range(0) == 0 ? StitchType::fill : StitchType::running;
    generateBench(state, "Outline200k/" + std::to_string(state.range(0)),
                  {shapeOf({wobbly(200000, 90, 0, 0, 0.05)}, type, "#445566")});
}

// A logo of 50 shapes: traced-looking fills with holes, satin rings and bars, running outlines.
QList<EmbroideryShape> logo()
{
    QList<EmbroideryShape> shapes;
    const QStringList colors{"#C0392B", "#2E86C1", "#F1C40F", "#1E8449"};
    for (int i = 0; i < 50; ++i) {
        const double cx = -90 + (i % 10) * 20;
        const double cy = -40 + (i / 10) * 20;
        const QString color = colors[i % colors.size()];
        switch (i % 5) {
        case 0:
        case 1: {
            QList<Contour> fill{wobbly(900, 8.5, cx, cy, 0.06)};
            fill.append(wobbly(40, 2, cx, cy, 0.1));
            EmbroideryShape s = shapeOf(fill, StitchType::fill, color);
            s.angle = 15.0 * i;
            shapes.append(s);
            break;
        }
        case 2:
            shapes.append(shapeOf({wobbly(32, 8, cx, cy, 0), wobbly(32, 5.5, cx, cy, 0)}, StitchType::satin, color));
            break;
        case 3: {
            EmbroideryShape bar = shapeOf({rect(cx - 8, cy - 1.5, cx + 8, cy + 1.5)}, StitchType::satin, color);
            bar.stitchSettings = StitchSettings{};
            bar.stitchSettings->satinMode = StitchSettings::SatinMode::adaptive;
            shapes.append(bar);
            break;
        }
        default:
            shapes.append(shapeOf({wobbly(600, 9, cx, cy, 0.04)}, StitchType::running, color));
        }
    }
    return shapes;
}

void BM_Generate_Logo50(benchmark::State& state)
{
    const QList<EmbroideryShape> design = logo();
    qsizetype points = 0;
    for (const EmbroideryShape& s : design)
        points += s.canonicalPointCount();
    state.counters["outlinePoints"] = double(points);
    generateBench(state, "Logo50", design);
}

// The same logo sewn shape by shape on one thread: the time and memory the parallel
// generation is measured against.
void BM_Generate_Logo50OneThread(benchmark::State& state)
{
    const ParallelWork::Limit oneThread(1);
    generateBench(state, "Logo50OneThread", logo());
}

// The built-in demo design ("BREVANT" and its frame).
void BM_Generate_DemoDesign(benchmark::State& state) { generateBench(state, "DemoDesign", DemoDesign::shapes()); }

// Nine dense 100 × 100 mm fills: the preflight estimates 900,000 commands.
void BM_Generate_NearCommandLimit(benchmark::State& state)
{
    QList<EmbroideryShape> design;
    for (int i = 0; i < 9; ++i) {
        EmbroideryShape s = shapeOf({rect(-150 + (i % 3) * 100, -150 + (i / 3) * 100, -50 + (i % 3) * 100,
                                          -50 + (i / 3) * 100)},
                                    StitchType::fill, i % 2 ? "#000000" : "#FFFFFF");
        s.spacing = 0.2;
        s.angle = 45;
        s.stitchSettings = StitchSettings{};
        s.stitchSettings->maxStitchLength = 0.8;
        design.append(s);
    }
    state.counters["preflightOK"] = GenerationPreflight::issue(design) ? 0 : 1;
    generateBench(state, "NearCommandLimit", design);
}

// What a sewn sample of each shape shows of its travel: millimetres of thread across the row
// direction on top of rows already sewn ("onSewnRows_mm"), trims and stitches, beside the
// generation time. Row spacing 0.4 mm, stitches of at most 4 mm, no ties; underlay off (0) and
// zigzag (1).
void BM_Generate_TravelShapes(benchmark::State& state)
{
    struct Shape {
        QList<Contour> outline;
        double angle;
    };
    const Shape shapes[] = {{SewnRowTravel::plateWithHole(), 0},
                            {SewnRowTravel::star(), 0},
                            {SewnRowTravel::letterB(), 0},
                            {{rect(-25, -25, 25, 25)}, 0},
                            {{rect(-25, -25, 25, 25)}, 45},
                            {SewnRowTravel::annulus(), 30},
                            {SewnRowTravel::plateWithHole(2), 90},
                            {{rect(-40, -25, 40, 25), SewnRowTravel::circle(5, -33, 0, 64), SewnRowTravel::circle(5, 33, 17, 64)}, 15}};
    const Shape& shape = shapes[state.range(0)];
    const QList<EmbroideryShape> design{SewnRowTravel::fill(shape.outline, shape.angle, state.range(1) != 0)};
    QList<StitchPoint> plan;
    for (auto _ : state) {
        plan = generate(design);
        benchmark::DoNotOptimize(plan);
    }
    state.counters["onSewnRows_mm"] = SewnRowTravel::lengthOnSewnRows(plan, shape.angle);
    state.counters["acrossFill_mm"] = SewnRowTravel::lengthOnSewnRows(plan, shape.angle, shape.outline);
    state.counters["trims"] = double(SewnRowTravel::countOf(plan, StitchCommand::trim));
    state.counters["stitches"] = double(SewnRowTravel::countOf(plan, StitchCommand::stitch));
}

// Each kind of shape of the island table (random outlines with holes near their edges, stars,
// the 3,000-point outline, lettering of three scripts), each shape generated on its own: the
// time for all shapes of the kind, their trims against their islands, and the travel across
// the finished fill ("acrossFill_mm": off the band along the outline where rows turn), summed
// and for the worst shape. Judged settings (0.4 mm rows, 4 mm stitches, no ties, no underlay)
// (0) and the defaults (1).
void BM_Generate_IslandShapes(benchmark::State& state)
{
    static const char* const kinds[] = {"random outline", "5-point star",  "9-point star", "3,000-point outline",
                                        "Latin glyph",    "Arabic glyph", "CJK glyph"};
    const QString kind = QString::fromLatin1(kinds[state.range(0)]);
    QList<EmbroideryShape> shapes;
    for (const IslandShapes::Case& c : IslandShapes::table(state.range(1) != 0))
        if (c.kind == kind)
            shapes.append(c.shape);
    std::vector<QList<StitchPoint>> plans(size_t(shapes.size()));
    for (auto _ : state)
        for (qsizetype i = 0; i < shapes.size(); ++i) {
            plans[size_t(i)] = generate({shapes[i]});
            benchmark::DoNotOptimize(plans[size_t(i)]);
        }
    double trims = 0, islands = 0, across = 0, worst = 0;
    for (qsizetype i = 0; i < shapes.size(); ++i) {
        const QList<StitchPoint>& plan = plans[size_t(i)];
        trims += double(SewnRowTravel::countOf(plan, StitchCommand::trim));
        islands += double(IslandShapes::islandCount(shapes[i]));
        const double travel = SewnRowTravel::lengthOnSewnRows(plan, shapes[i].angle, transformedContours(shapes[i]));
        across += travel;
        worst = std::max(worst, travel);
    }
    state.SetLabel(kinds[state.range(0)]);
    state.counters["shapes"] = double(shapes.size());
    state.counters["islands"] = islands;
    state.counters["trims"] = trims;
    state.counters["acrossFill_mm"] = across;
    state.counters["worst_mm"] = worst;
}

} // namespace

BENCHMARK(BM_Generate_TravelShapes)
    ->ArgNames({"shape", "underlay"})
    ->ArgsProduct({{0, 1, 2, 3, 4, 5, 6, 7}, {0, 1}})
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Generate_IslandShapes)
    ->ArgNames({"kind", "defaults"})
    ->ArgsProduct({{0, 1, 2, 3, 4, 5, 6}, {0, 1}})
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SegmentInside_Plain)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SegmentInside_Index)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ScanTracks_Square100)->Arg(0)->Arg(45)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ScanTracks_Traced10k)->Arg(0)->Arg(45)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SewTracks_Square100)->Arg(0)->Arg(45)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SewTracks_Traced10k)->Arg(0)->Arg(45)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RouterRoutes)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Generate_FillSquare100)->Arg(0)->Arg(45)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Generate_Traced10k)->Arg(0)->Arg(45)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Generate_Outline200k)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_Generate_Logo50)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Generate_Logo50OneThread)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Generate_DemoDesign)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Generate_NearCommandLimit)->Unit(benchmark::kMillisecond)->Iterations(1);

// The pool's threads are started before any benchmark, as they are in the program once
// anything has run in parallel, so no generation benchmark pays for their start (or
// inherits it from one that ran before it).
int main(int argc, char** argv)
{
    MemoryAdvice::holdHeapThresholds(); // as the program does
    ParallelWork::forEach(ParallelWork::threadCount() * 4, [](qsizetype) {});
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
