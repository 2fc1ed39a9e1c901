// DST encoding and decoding of a 1,000,000-command plan: commands per second in each
// direction, and the memory a decoded StitchPoint takes (its size and what the plan's
// allocation actually costs per point).
#include <benchmark/benchmark.h>

#include <malloc.h>

#include <cmath>
#include <cstdio>

#include "Engine/DST.h"
#include "Engine/DSTInspection.h"

namespace {

constexpr int kCommands = 1'000'000;

// A plausible production plan: short stitches along rows, a jump every 500 commands, a trim
// every 2,000 and a colour change every 100,000, ending with one end. No move needs splitting,
// so the file reads back as exactly 1,000,000 commands, the most a read plan may hold.
QList<StitchPoint> makePlan()
{
    QList<StitchPoint> plan;
    plan.reserve(kCommands);
    double x = 0;
    double y = 0;
    std::int64_t block = 0;
    for (int i = 0; i < kCommands - 1; ++i) {
        StitchCommand c = StitchCommand::stitch;
        if (i % 100'000 == 99'999) {
            c = StitchCommand::color;
            ++block;
        } else if (i % 2'000 == 1'999) {
            c = StitchCommand::trim;
        } else if (i % 500 == 499) {
            c = StitchCommand::jump;
            x += x > 0 ? -9.5 : 9.5;
            y += y > 0 ? -6.0 : 6.0;
        } else {
            x += (i / 40) % 2 == 0 ? 2.7 : -2.7;
            y += 0.35 * std::sin(i * 0.01);
        }
        plan.append(StitchPoint{x, y, c, block});
    }
    plan.append(StitchPoint{x, y, StitchCommand::end, block});
    return plan;
}

const QList<StitchPoint>& plan()
{
    static const QList<StitchPoint> p = makePlan();
    return p;
}

const QByteArray& encoded()
{
    static const QByteArray file = EmbroideryEngine::encodeDST(plan(), QStringLiteral("Benchmark"));
    return file;
}

std::size_t heapInUse()
{
    const struct mallinfo2 info = mallinfo2();
    return info.uordblks + info.hblkhd;
}

void BM_EncodeDST(benchmark::State& state)
{
    const QList<StitchPoint>& p = plan();
    qsizetype bytes = 0;
    for (auto _ : state) {
        QByteArray file = EmbroideryEngine::encodeDST(p, QStringLiteral("Benchmark"));
        bytes = file.size();
        benchmark::DoNotOptimize(file.constData());
    }
    state.counters["commands_per_second"] = benchmark::Counter(double(p.size()), benchmark::Counter::kIsIterationInvariantRate);
    state.counters["records"] = double((bytes - 512) / 3);
}

// Reads the encoded plan back with `read` once an iteration; prints the commands read a second.
template <typename Read> void readEach(benchmark::State& state, Read read)
{
    const QByteArray& file = encoded();
    qsizetype commands = 0;
    for (auto _ : state) {
        QList<StitchPoint> back = read(file);
        commands = back.size();
        benchmark::DoNotOptimize(back.constData());
    }
    state.counters["commands_per_second"] = benchmark::Counter(double(commands), benchmark::Counter::kIsIterationInvariantRate);
}

void BM_DecodeDST(benchmark::State& state)
{
    readEach(state, [](const QByteArray& file) { return EmbroideryEngine::decodeDST(file); });

    // Memory of one decoded plan, measured outside the timed loop.
    const std::size_t before = heapInUse();
    QList<StitchPoint> read = EmbroideryEngine::decodeDST(encoded());
    const std::size_t after = heapInUse();
    state.counters["commands"] = double(read.size());
    state.counters["sizeof_StitchPoint"] = double(sizeof(StitchPoint));
    state.counters["allocated_bytes_per_StitchPoint"] = double(after - before) / double(read.size());
}

void BM_InspectDST(benchmark::State& state)
{
    readEach(state, [](const QByteArray& file) { return DSTExportInspector::inspect(file); });
}

} // namespace

BENCHMARK(BM_EncodeDST)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DecodeDST)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_InspectDST)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
