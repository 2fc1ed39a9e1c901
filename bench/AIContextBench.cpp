// The request context of a large design and the fingerprint of a large project.
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <cmath>
#include <numbers>

#include "AIRequests/AIWorkspace.h"
#include "Document/ProjectFile.h"
#include "AllocationCounter.h"
#include "BenchSupport.h"

namespace {

// Lays the objects out in 50 columns and 40 rows, each an ellipse of 40 points. Object 57 is in
// column 7, row 1, so its centre is (35, 4). Half axes of 2 and 1.5 against steps of 5 and 4 keep
// neighbours apart.
QList<EmbroideryShape> shapes2000()
{
    QList<EmbroideryShape> shapes;
    for (int i = 0; i < 2'000; ++i) {
        EmbroideryShape s;
        s.name = QStringLiteral("Object %1").arg(i);
        Contour ring;
        for (int k = 0; k < 40; ++k) {
            const double a = 2.0 * std::numbers::pi * k / 40;
            ring.append({(i % 50) * 5.0 + 2.0 * std::cos(a), (i / 50) * 4.0 + 1.5 * std::sin(a)});
        }
        s.polygonContours = {ring};
        s.colorHex = i % 2 ? QStringLiteral("#112233") : QStringLiteral("#AA3344");
        shapes.append(s);
    }
    return shapes;
}

QList<StitchPoint> stitches(qsizetype count)
{
    QList<StitchPoint> list;
    list.reserve(count);
    for (qsizetype i = 0; i < count; ++i) {
        const double t = double(i);
        StitchCommand command = i % 5'000 == 4'999 ? StitchCommand::trim : StitchCommand::stitch;
        // Index 99,999 also satisfies the trim rule, so this test has to come second to win. The
        // colour command still carries block 0; index 100,000 is the first with block 1.
        if (i % 100'000 == 99'999)
            command = StitchCommand::color;
        list.append({std::fmod(t * 0.37, 120.0) - 60.0, std::fmod(t * 0.011, 80.0) - 40.0, command, i / 100'000});
    }
    return list;
}

void BM_ContextOf2000ObjectsAndAMillionStitches(benchmark::State& state)
{
    const QList<EmbroideryShape> shapes = shapes2000();
    const QList<StitchPoint> plan = stitches(1'000'000);
    for (auto _ : state) {
        const VantorAIWorkflowContext context =
            VantorAIWorkspace::context(shapes, {}, "auto", "outlines", {}, plan, MachineSettings{});
        benchmark::DoNotOptimize(context.encoded());
    }
}
BENCHMARK(BM_ContextOf2000ObjectsAndAMillionStitches)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_FingerprintOf20MBImageAndAMillionStitches(benchmark::State& state)
{
    ProjectFile project;
    project.name = QStringLiteral("Large");
    project.shapes = shapes2000().mid(0, 10);
    QByteArray image(20 * 1024 * 1024, '\0');
    // The index is 64 bits wide, so the product does not overflow even at the last byte; the shift
    // and the cast then keep eight of its middle bits.
    for (qsizetype i = 0; i < image.size(); ++i)
        image[i] = char((i * 2'654'435'761u) >> 13);
    project.imageData = image;
    project.importedStitches = stitches(1'000'000);
    double allocatedMB = 0;
    for (auto _ : state) {
        // The difference is the bytes requested during one call, with nothing subtracted for
        // memory freed again. Each pass overwrites the figure, so the last one is reported.
        const std::uint64_t allocatedBefore = AllocationCounter::allocated();
        benchmark::DoNotOptimize(VantorAIWorkspace::fingerprint(project));
        allocatedMB = double(AllocationCounter::allocated() - allocatedBefore) / 1e6;
    }
    state.counters["allocated_MB"] = allocatedMB;
}
BENCHMARK(BM_FingerprintOf20MBImageAndAMillionStitches)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

int main(int argc, char** argv)
{
    return runBenchmarks<QCoreApplication>(argc, argv);
}
