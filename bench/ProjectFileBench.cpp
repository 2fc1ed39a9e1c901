// Writes and reads a project at the sizes the format is built for: 200,000 outline points,
// 1,000,000 imported needle commands, a 20 MB source image and 10 revisions. Prints the
// throughput of each direction and the process's peak resident memory.
#include <benchmark/benchmark.h>

#include "LargeProjectFixture.h"
#include "ResidentMemory.h"

#include <QFile>
#include <QTemporaryDir>
#include <random>

#include "Document/ProjectFile.h"
#include "Document/ProjectFileAccess.h"
#include "Document/ProjectValidation.h"

namespace {


QTemporaryDir& folder()
{
    static QTemporaryDir dir;
    return dir;
}

QString projectPath() { return folder().filePath(QStringLiteral("bench.corvelloproject")); }

// Resident memory before the timed loop: the source project and the encoded bytes the
// benchmark itself holds. "peakRSS_MB" is the whole process's peak during the benchmark,
// "peakExtra_MB" what the measured operation added on top of the baseline.
double startBaseline()
{
    // Restarts the peak-resident figure, so each benchmark reports its own peak rather than
    // the largest of every benchmark run before it.
    ResidentMemory::resetPeakResident();
    return ResidentMemory::residentMB();
}

void report(benchmark::State& state, qint64 bytes, double baselineMB)
{
    state.SetBytesProcessed(state.iterations() * bytes);
    state.counters["MB"] = double(bytes) / 1e6;
    state.counters["MB/s"] = benchmark::Counter(double(bytes) / 1e6 * double(state.iterations()), benchmark::Counter::kIsRate);
    const double peak = ResidentMemory::peakResidentMB();
    state.counters["peakRSS_MB"] = peak;
    state.counters["peakExtra_MB"] = peak - baselineMB;
}

// Encodes the project on every iteration and hands the bytes to `use`, which is timed too.
template <typename Use> void encodeEach(benchmark::State& state, Use use)
{
    const ProjectFile& project = largeProject();
    qint64 size = 0;
    const double baseline = startBaseline();
    for (auto _ : state) {
        const QByteArray bytes = project.encoded();
        size = bytes.size();
        use(bytes);
    }
    report(state, size, baseline);
}

void encodeOnly(benchmark::State& state)
{
    encodeEach(state, [](const QByteArray& bytes) { benchmark::DoNotOptimize(bytes.constData()); });
}

void writeToDisk(benchmark::State& state)
{
    encodeEach(state, [](const QByteArray& bytes) { ProjectFileAccess::write(bytes, projectPath()); });
}

// Decodes bytes the caller keeps.
void decodeShared(benchmark::State& state)
{
    const QByteArray bytes = largeProject().encoded();
    const double baseline = startBaseline();
    for (auto _ : state) {
        const ProjectFile project = ProjectFile::decode(bytes);
        benchmark::DoNotOptimize(project.shapes.size());
    }
    report(state, bytes.size(), baseline);
}

// Decodes bytes handed over to the reader, as after reading a file.
void decodeOwned(benchmark::State& state)
{
    const QByteArray bytes = largeProject().encoded();
    const double baseline = startBaseline();
    for (auto _ : state) {
        state.PauseTiming();
        QByteArray own(bytes.constData(), bytes.size());
        state.ResumeTiming();
        const ProjectFile project = ProjectFile::decode(std::move(own));
        benchmark::DoNotOptimize(project.shapes.size());
    }
    // The copy made outside the timing is part of the baseline.
    report(state, bytes.size(), baseline + double(bytes.size()) / (1024.0 * 1024.0));
}

void readFromDisk(benchmark::State& state)
{
    ProjectFileAccess::write(largeProject().encoded(), projectPath());
    qint64 size = 0;
    const double baseline = startBaseline();
    for (auto _ : state) {
        QByteArray bytes = ProjectFileAccess::read(projectPath());
        size = bytes.size();
        const ProjectFile project = ProjectFile::decode(std::move(bytes));
        ProjectValidation::validate(project);
        benchmark::DoNotOptimize(project.shapes.size());
    }
    report(state, size, baseline);
}

} // namespace

BENCHMARK(encodeOnly)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();
BENCHMARK(writeToDisk)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(decodeShared)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();
BENCHMARK(decodeOwned)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();
BENCHMARK(readFromDisk)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

BENCHMARK_MAIN();
