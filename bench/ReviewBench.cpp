// Export review of the largest allowed plan: 1,000,000 needle commands.
// Prints the time of the whole review and of its parts (encode, inspect, analyse, density).
#include <benchmark/benchmark.h>

#include "Engine/DST.h"
#include "Engine/DSTInspection.h"
#include "Engine/MachineAnalysis.h"
#include "Engine/StitchDensity.h"
#include "Engine/ExportPipeline.h"

#include "BenchSupport.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>

namespace {

// Includes the closing end command, so the stitches and block changes before it must stop at
// planSize - 1.
constexpr qsizetype planSize = 1'000'000;

// A fill design of 20 thread blocks spread over the hoop: rows 0.4 mm apart of stitches
// up to 3 mm long, staggered, each block reached by a trim and a jump.
QList<StitchPoint> largestPlan()
{
    QList<StitchPoint> plan;
    plan.reserve(planSize);
    const int blocks = 20;
    // Integer division: 999,999 / 20 gives 49,999 and drops 19 commands, which the padding loop at
    // the end makes up.
    const qsizetype perBlock = (planSize - 1) / blocks;
    std::int64_t block = 0;
    double x = 0, y = 0;
    for (int b = 0; b < blocks && plan.size() < planSize - 1; ++b) {
        // A grid of 5 columns and 4 rows. Block 7 is column 2, row 1, so left = -28 and top = -40.
        // Columns 56 apart leave 6 mm between blocks 50 mm wide.
        const double left = -140 + (b % 5) * 56;
        const double top = -80 + (b / 5) * 40;
        const double width = 50;
        startBlock(plan, x, y, block, left, top);
        // Counted after startBlock has appended its own commands. The cap keeps the last slot free
        // for the end command.
        const qsizetype stop = std::min(planSize - 1, plan.size() + perBlock - 3);
        int row = 0;
        while (plan.size() < stop) {
            const bool forward = row % 2 == 0;
            const double stagger = (row % 3) * 1.0;
            // Wraps to the block's top after 90 rows, which keeps the rows inside the 40 mm grid
            // pitch. As 90 is a multiple of 2 and 3, row 90 has the direction and stagger of row
            // 0, so the passes lie on top of each other.
            y = top + std::fmod(row * 0.4, 36.0);
            double cx = forward ? left : left + width;
            plan.append(StitchPoint{cx, y, StitchCommand::stitch, block});
            // Only the first step is shortened, by 0, 1 or 2 mm, so needle points of neighbouring
            // rows do not line up: forward rows begin at 3, 2 or 1 mm from the edge.
            double step = forward ? 3.0 - stagger : -(3.0 - stagger);
            while (plan.size() < stop) {
                cx += step;
                step = forward ? 3.0 : -3.0;
                // The row's last stitch is clamped to the edge. With no stagger the points run to
                // 48 mm, the next would be 51, so the row ends at 50 with a 2 mm stitch.
                if ((forward && cx >= left + width) || (!forward && cx <= left)) {
                    cx = forward ? left + width : left;
                    plan.append(StitchPoint{cx, y, StitchCommand::stitch, block});
                    break;
                }
                plan.append(StitchPoint{cx, y, StitchCommand::stitch, block});
            }
            // Carries the needle position on to the next startBlock, the padding and the end
            // command.
            x = cx;
            ++row;
        }
    }
    // Fills up to the exact size with stitches repeated at the last position.
    while (plan.size() < planSize - 1)
        plan.append(StitchPoint{x, y, StitchCommand::stitch, block});
    plan.append(StitchPoint{x, y, StitchCommand::end, block});
    return plan;
}

const QList<StitchPoint>& plan()
{
    // Built on the first call and then shared by reference, so later calls cost no construction.
    static const QList<StitchPoint> p = largestPlan();
    return p;
}

void BM_Review(benchmark::State& state)
{
    const MachineSettings settings;
    const ExportPolicy policy = ExportPolicy::documentDefault();
    // Outlives the loop because the counters read the last review.
    ExportAssessment a;
    for (auto _ : state) {
        a = ExportPipeline::review(QStringLiteral("Largest design"), plan(), settings, policy);
        benchmark::DoNotOptimize(a.reviewID);
    }
    state.counters["commands"] = double(plan().size());
    // A DST file is a 512-byte header followed by 3-byte records, so 3,000,512 bytes would count
    // as 1,000,000. Without an encoded file the counter is 0.
    state.counters["records"] = a.encodedDST ? double((a.encodedDST->size() - 512) / 3) : 0.0;
    state.counters["canExport"] = a.canExport() ? 1 : 0;
    state.counters["densityComplete"] = a.analysis.density.complete ? 1 : 0;
    state.counters["findings"] = double(a.findings.size());
}

void BM_Encode(benchmark::State& state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(EmbroideryEngine::encodeDST(plan(), QStringLiteral("Largest design")));
}

void BM_Inspect(benchmark::State& state)
{
    // Encoded once outside the loop, so only the inspection is timed.
    const QByteArray dst = EmbroideryEngine::encodeDST(plan(), QStringLiteral("Largest design"));
    for (auto _ : state)
        benchmark::DoNotOptimize(DSTExportInspector::inspect(dst));
}

void BM_Analyse(benchmark::State& state)
{
    // The input is the stitches read back from the encoded file, not plan() itself, as in main.
    const QList<StitchPoint> decoded =
        DSTExportInspector::inspect(EmbroideryEngine::encodeDST(plan(), QStringLiteral("Largest design")));
    for (auto _ : state)
        benchmark::DoNotOptimize(MachineAnalysis::analyze(decoded, MachineSettings{}));
}

void BM_Density(benchmark::State& state)
{
    const QList<StitchPoint> decoded =
        DSTExportInspector::inspect(EmbroideryEngine::encodeDST(plan(), QStringLiteral("Largest design")));
    StitchDensityReport r;
    // Keep these arguments equal to those in main, or the two density figures stop being
    // comparable.
    for (auto _ : state)
        r = StitchDensity::analyze(decoded, 16, 8);
    state.counters["cells"] = double(r.cellCount);
    state.counters["complete"] = r.complete ? 1 : 0;
}

BENCHMARK(BM_Review)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_Encode)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Inspect)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Analyse)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Density)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    // Builds the shared plan before any clock starts; otherwise the first review would include its
    // construction.
    plan();
    // Plain measurements first, in a fresh process, so the figures are printed even with a
    // benchmark filter: the whole review, then its parts one after another.
    using Clock = std::chrono::steady_clock;
    auto since = [](Clock::time_point start) { return std::chrono::duration<double, std::milli>(Clock::now() - start).count(); };
    auto start = Clock::now();
    const ExportAssessment a = ExportPipeline::review(QStringLiteral("Largest design"), plan(), MachineSettings{},
                                                      ExportPolicy::documentDefault());
    const double reviewMS = since(start);
    std::printf("Export review of %lld commands (first run in this process): %.1f ms (canExport %d, %lld findings)\n",
                static_cast<long long>(plan().size()), reviewMS, a.canExport() ? 1 : 0,
                static_cast<long long>(a.findings.size()));
    // The clock restarts before each part, and each result feeds the next: the bytes are
    // inspected, and the decoded stitches go to both analyses.
    start = Clock::now();
    const QByteArray dst = EmbroideryEngine::encodeDST(plan(), QStringLiteral("Largest design"));
    const double encodeMS = since(start);
    start = Clock::now();
    const QList<StitchPoint> decoded = DSTExportInspector::inspect(dst);
    const double inspectMS = since(start);
    start = Clock::now();
    const MachineAnalysis::Result result = MachineAnalysis::analyze(decoded, MachineSettings{});
    const double analyseMS = since(start);
    start = Clock::now();
    // A separate run on the same stitches. The printout gives it as a share of the analyse time,
    // so do not add it to the other parts.
    const StitchDensityReport density = StitchDensity::analyze(decoded, 16, 8);
    const double densityMS = since(start);
    std::printf("  parts: encode %.1f ms, inspect %.1f ms, analyse %.1f ms (%lld stitches), of which density %.1f ms (%lld cells)\n",
                encodeMS, inspectMS, analyseMS, static_cast<long long>(result.stitchCount), densityMS,
                static_cast<long long>(density.cellCount));
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
