// DST encoding and decoding of a 1,000,000-command plan: commands per second in each
// direction, and the memory a decoded StitchPoint takes (its size and what the plan's
// allocation actually costs per point). BM_SessionRounds repeats encoding, decoding and the
// export's inspection seven times in one process, each on the threads the program runs it on,
// with the heap given back between rounds as when the work goes quiet, and the room of the
// read and inspected plans kept as the program keeps it while the design is open: commands per
// second of each step in each round, the process's resident memory against the opened design,
// and what the reserve keeps. The process holds the plan alone, so its peak against the opened
// figure shows the rounds' own file and lists; a whole session's figure is the memory
// benchmark's (bench_DesignMemoryBench, its reviews row for the export review opened again).
#include <benchmark/benchmark.h>

#include <malloc.h>

#include <QDir>
#include <QElapsedTimer>
#include <QString>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>

#include "Engine/DST.h"
#include "Engine/DSTInspection.h"
#include "Engine/StitchBufferReserve.h"
#include "Platform/Core/MemoryAdvice.h"
#include "Platform/Threads/BackgroundWork.h"
#include "Platform/Threads/MediaWork.h"
#include "ResidentMemory.h"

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

// Runs `step` on the shared pool (an export's encoding and inspection) or on the threads of
// the temporary folder's medium (a file being opened is read and decoded there) and waits for
// it; the seconds it took.
template <typename Step> double secondsOf(bool onMedium, Step step)
{
    QElapsedTimer timer;
    timer.start();
    if (onMedium) {
        MediaWork::start(QDir::tempPath(), step);
        MediaWork::waitForDone(600'000);
    } else {
        BackgroundWork::start(step);
        BackgroundWork::waitForDone();
    }
    return double(timer.nsecsElapsed()) * 1e-9;
}

void BM_SessionRounds(benchmark::State& state)
{
    MemoryAdvice::holdHeapThresholds(); // as the program does
    constexpr int rounds = 7;
    // The opened design: its plan read from its file, as the program holds it.
    QList<StitchPoint> design = EmbroideryEngine::decodeDST(encoded());
    // As the store does once the design is open: the reserve is bounded by its plan.
    StitchBufferReserve::setLimit(design.size());
    MemoryAdvice::releaseFreeHeap();
    const double opened = ResidentMemory::residentMB();
    ResidentMemory::resetPeakResident();
    for (auto _ : state) {
        for (int round = 1; round <= rounds; ++round) {
            QByteArray file;
            QList<StitchPoint> decoded;
            QList<StitchPoint> inspected;
            const double encode = secondsOf(false, [&] { file = EmbroideryEngine::encodeDST(design, QStringLiteral("Benchmark")); });
            const double decode = secondsOf(true, [&] { decoded = EmbroideryEngine::decodeDST(file); });
            const double inspect = secondsOf(false, [&] { inspected = DSTExportInspector::inspect(file); });
            const std::string n = std::to_string(round);
            state.counters["encode_Mps_" + n] = double(design.size()) / encode * 1e-6;
            state.counters["decode_Mps_" + n] = double(decoded.size()) / decode * 1e-6;
            state.counters["inspect_Mps_" + n] = double(inspected.size()) / inspect * 1e-6;
            file = QByteArray();
            decoded = QList<StitchPoint>();
            inspected = QList<StitchPoint>();
            // The work has gone quiet until the user's next step: the heap is given back.
            MemoryAdvice::releaseFreeHeap();
        }
    }
    const double peak = ResidentMemory::peakResidentMB();
    state.counters["opened_MB"] = opened;
    state.counters["peak_MB"] = peak;
    state.counters["after_MB"] = ResidentMemory::residentMB();
    state.counters["peak_to_opened"] = peak / opened;
    state.counters["reserve_MB"] = double(StitchBufferReserve::keptBytes()) / (1024.0 * 1024.0);
    StitchBufferReserve::setLimit(0);
}

} // namespace

BENCHMARK(BM_EncodeDST)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DecodeDST)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_InspectDST)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SessionRounds)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_MAIN();
