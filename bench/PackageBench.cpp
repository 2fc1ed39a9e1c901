// Production packages: assembling and writing the package of the largest allowed design
// (1,000,000 needle commands with a 20 MB traced image in its project), and a batch of 20
// designs, whose memory must stay near one package rather than grow with the batch.
#include <benchmark/benchmark.h>

#include "Document/ProjectFile.h"
#include "Production/BatchExport.h"
#include "Production/PackageAssembly.h"
#include "Production/PackageWriter.h"
#include "ResidentMemory.h"
#include "BenchSupport.h"

#include "Platform/Crypto/Sha256.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QRandomGenerator>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdlib>

// Every byte the program asks the C allocator for (QByteArray, QList and operator new all
// end there), counted so the benchmark can print what an operation allocates: fresh memory
// costs as much as the work on it on these machines.
extern "C" {
void* __libc_malloc(size_t size);
void* __libc_calloc(size_t count, size_t size);
void* __libc_realloc(void* pointer, size_t size);
}
namespace {
std::atomic<std::uint64_t> allocatedBytes{0};
}
extern "C" void* malloc(size_t size)
{
    allocatedBytes.fetch_add(size, std::memory_order_relaxed);
    return __libc_malloc(size);
}
extern "C" void* calloc(size_t count, size_t size)
{
    allocatedBytes.fetch_add(count * size, std::memory_order_relaxed);
    return __libc_calloc(count, size);
}
extern "C" void* realloc(void* pointer, size_t size)
{
    allocatedBytes.fetch_add(size, std::memory_order_relaxed);
    return __libc_realloc(pointer, size);
}

namespace {

constexpr int blocks = 20;

QStringList palette()
{
    QStringList colors;
    for (int b = 0; b < blocks; ++b)
        colors << QStringLiteral("#%1").arg(0x102030 + b * 0x050505, 6, 16, QLatin1Char('0'));
    return colors;
}

QByteArray projectOf(const QString& name, const QList<StitchPoint>& plan, qsizetype imageBytes)
{
    QByteArray image(imageBytes, '\0');
    QRandomGenerator noise(5);
    noise.fillRange(reinterpret_cast<quint32*>(image.data()), image.size() / 4);
    ProjectFile p;
    p.name = name;
    p.imageData = image;
    p.importedStitches = plan;
    p.threadColors = palette();
    return p.encoded();
}

struct Design {
    QList<StitchPoint> plan;
    QByteArray project;
};

const Design& largest()
{
    static const Design d = [] {
        const QList<StitchPoint> plan = fillPlan(1'000'000);
        return Design{plan, projectOf(QStringLiteral("Largest design"), plan, 20 * 1024 * 1024)};
    }();
    return d;
}

// Runs `write` once an iteration, timed: it writes into the folder it is given under a name
// made of the iteration's number and returns the path it wrote, which goes again outside the
// timing. Prints, beside the time, the bytes allocated per run and the growth of the resident
// peak above the resident size before the run, both in MiB.
template <typename Write> void measureWrites(benchmark::State& state, Write write)
{
    QTemporaryDir dir;
    int n = 0;
    std::uint64_t allocated = 0;
    double growth = 0;
    for (auto _ : state) {
        state.PauseTiming();
        const double before = ResidentMemory::residentMB();
        ResidentMemory::resetPeakResident();
        const std::uint64_t allocatedBefore = allocatedBytes.load();
        state.ResumeTiming();
        const QString path = write(dir, n++);
        state.PauseTiming();
        allocated += allocatedBytes.load() - allocatedBefore;
        growth = std::max(growth, ResidentMemory::peakResidentMB() - before);
        QDir(path).removeRecursively();
        state.ResumeTiming();
    }
    state.counters["allocatedMB"] = double(allocated) / double(std::max<benchmark::IterationCount>(1, state.iterations())) / 1048576.0;
    state.counters["peakGrowthMB"] = growth;
}

// The milliseconds one SHA-256 of every byte of the package takes on this machine (the least of
// three), printed beside a write: what hashing its files once more would add to it.
double sha256OfPackageMS(const ExportPipeline::PreparedExport& p)
{
    double least = 0;
    for (int run = 0; run < 3; ++run) {
        QElapsedTimer timer;
        timer.start();
        for (const QByteArray& f : p.files)
            benchmark::DoNotOptimize(Sha256::hashHex(f));
        const double ms = double(timer.nsecsElapsed()) / 1e6;
        least = run == 0 ? ms : std::min(least, ms);
    }
    return least;
}

// Also prints the package's own size, and one SHA-256 of its bytes.
void BM_PrepareAndWritePackage(benchmark::State& state)
{
    const Design& d = largest();
    const QSet<QString> acknowledged =
        ExportPipeline::review(QStringLiteral("Largest design"), d.plan, MachineSettings{}, ExportPolicy{}).requiredAcknowledgments();
    qint64 packageBytes = 0;
    double sha256MS = 0;
    measureWrites(state, [&](const QTemporaryDir& dir, int n) {
        const ExportPipeline::PreparedExport p = ExportPipeline::prepare(
            QStringLiteral("Largest design"), d.plan, MachineSettings{}, ExportPolicy{}, palette(), d.project, acknowledged,
            ProductionJob{});
        const QString path = dir.filePath(QStringLiteral("P%1.corvelloexport").arg(n));
        ExportPipeline::writePackage(p, QUrl::fromLocalFile(path));
        state.PauseTiming();
        packageBytes = 0;
        for (const QByteArray& f : p.files)
            packageBytes += f.size();
        if (n == 0)
            sha256MS = sha256OfPackageMS(p);
        state.ResumeTiming();
        return path;
    });
    state.counters["commands"] = double(d.plan.size());
    state.counters["packageMB"] = double(packageBytes) / 1048576.0;
    state.counters["sha256OfItMS"] = sha256MS;
}

// The two halves apart: assembly in memory, and staged writing with its syncs.
void BM_PrepareOnly(benchmark::State& state)
{
    const Design& d = largest();
    const QSet<QString> acknowledged =
        ExportPipeline::review(QStringLiteral("Largest design"), d.plan, MachineSettings{}, ExportPolicy{}).requiredAcknowledgments();
    for (auto _ : state)
        benchmark::DoNotOptimize(ExportPipeline::prepare(QStringLiteral("Largest design"), d.plan, MachineSettings{},
                                                         ExportPolicy{}, palette(), d.project, acknowledged, ProductionJob{}));
}

// Prints one SHA-256 of the package's bytes beside the write.
void BM_WriteOnly(benchmark::State& state)
{
    const Design& d = largest();
    const QSet<QString> acknowledged =
        ExportPipeline::review(QStringLiteral("Largest design"), d.plan, MachineSettings{}, ExportPolicy{}).requiredAcknowledgments();
    const ExportPipeline::PreparedExport p = ExportPipeline::prepare(
        QStringLiteral("Largest design"), d.plan, MachineSettings{}, ExportPolicy{}, palette(), d.project, acknowledged, ProductionJob{});
    QTemporaryDir dir;
    int n = 0;
    for (auto _ : state) {
        const QString path = dir.filePath(QStringLiteral("P%1.corvelloexport").arg(n++));
        ExportPipeline::writePackage(p, QUrl::fromLocalFile(path));
        state.PauseTiming();
        QDir(path).removeRecursively();
        state.ResumeTiming();
    }
    state.counters["sha256OfItMS"] = sha256OfPackageMS(p);
}

void BM_BatchOf20(benchmark::State& state)
{
    QList<BatchProductionSnapshot> snapshots;
    qint64 largestPackage = 0;
    for (int i = 0; i < 20; ++i) {
        BatchProductionSnapshot s;
        s.name = QStringLiteral("Design %1").arg(i);
        s.stitches = fillPlan(100'000);
        s.threadColors = palette();
        s.projectData = projectOf(s.name, s.stitches, 4 * 1024 * 1024);
        s.review();
        largestPackage = std::max<qint64>(largestPackage, s.projectData.size() + s.assessment.encodedDST->size());
        snapshots << s;
    }
    measureWrites(state, [&](const QTemporaryDir& dir, int n) {
        const QList<BatchExportPipeline::NamedPackage> packages = BatchExportPipeline::prepare(snapshots, true);
        const QString path = dir.filePath(QStringLiteral("Batch %1").arg(n));
        BatchExportPipeline::write(packages, QUrl::fromLocalFile(path));
        return path;
    });
    state.counters["onePackageMB"] = double(largestPackage) / 1048576.0;
    state.counters["allPackagesMB"] = double(largestPackage) * 20 / 1048576.0;
}

BENCHMARK(BM_PrepareAndWritePackage)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();
// The work runs on worker threads: time on the clock, not the main thread's CPU.
BENCHMARK(BM_PrepareOnly)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_WriteOnly)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_BatchOf20)->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace

int main(int argc, char** argv)
{
    // The writes keep their records of unfinished work in the data folder: a run that dies
    // mid-write must not leave one for the user's next start.
    QStandardPaths::setTestModeEnabled(true);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
