// Scanning a shared production library: every package is verified from its own bytes
// (digests, project decoding and validation, DST re-encoding, a fresh export review).
// Prints the scan time of 100 and 50 packages, read cold: the library's files are dropped
// from the page cache before each scan. The scan verifies packages on several threads, so
// the time is wall-clock time.
#include <benchmark/benchmark.h>

#include "AllocationCounter.h"
#include "Document/ProjectFile.h"
#include "Platform/Json/TextCodec.h"
#include "Production/SharedLibrary.h"

#include <QDirIterator>
#include <QFile>
#include <QTemporaryDir>

#include <cmath>
#include <fcntl.h>
#include <unistd.h>

namespace {

// A small satin-like design: 10,000 needle commands in two thread blocks.
QList<StitchPoint> design(int variant)
{
    QList<StitchPoint> plan;
    std::int64_t block = 0;
    for (int i = 0; i < 10'000 - 2; ++i) {
        if (i == 5000) {
            plan.append(StitchPoint{plan.last().x, plan.last().y, StitchCommand::color, ++block});
            continue;
        }
        const double x = -40 + (i % 200) * 0.4 + variant * 0.01;
        const double y = -20 + (i / 200) * 0.8 + ((i % 2) ? 0.4 : 0.0);
        plan.append(StitchPoint{x, y, StitchCommand::stitch, block});
    }
    plan.append(StitchPoint{plan.last().x, plan.last().y, StitchCommand::end, block});
    return plan;
}

QTemporaryDir* library(int packages)
{
    auto* dir = new QTemporaryDir;
    for (int i = 0; i < packages; ++i) {
        ProjectFile p;
        p.name = QStringLiteral("Design %1").arg(i);
        p.importedStitches = design(i);
        p.threadColors = QStringList{QStringLiteral("#112233"), QStringLiteral("#445566")};
        ProjectRevision r;
        r.title = QStringLiteral("Approved");
        r.approvedBy = QStringLiteral("Ada");
        r.projectData = p.encoded();
        r.contentHash = TextCodec::sha256Hex(r.projectData);
        const QSet<QString> acknowledged = SharedLibraryService::review(r).requiredAcknowledgments();
        SharedLibraryService::publish(r, QUrl::fromLocalFile(dir->path()), acknowledged);
    }
    return dir;
}

void dropFromCache(const QString& folder)
{
    QDirIterator it(folder, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const int fd = ::open(QFile::encodeName(it.next()).constData(), O_RDONLY);
        if (fd >= 0) {
            ::fdatasync(fd);
            ::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
            ::close(fd);
        }
    }
}

void scanCold(benchmark::State& state, int packages)
{
    const std::unique_ptr<QTemporaryDir> dir(library(packages));
    SharedLibraryScan scan;
    double allocatedMB = 0;
    for (auto _ : state) {
        state.PauseTiming();
        dropFromCache(dir->path());
        const std::uint64_t allocatedBefore = AllocationCounter::allocated();
        state.ResumeTiming();
        scan = SharedLibraryService::scan(QUrl::fromLocalFile(dir->path()));
        allocatedMB = double(AllocationCounter::allocated() - allocatedBefore) / 1048576.0;
    }
    state.counters["allocated_MB"] = allocatedMB; // by one scan
    state.counters["entries"] = double(scan.entries.size());
    state.counters["rejected"] = double(scan.rejected.size());
    state.counters["secondsPerPackage"] = benchmark::Counter(double(packages) * double(state.iterations()),
                                                        benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

// The library scan of 100 packages, and of 50 beside it to show how it grows.
void BM_LibraryScanCold(benchmark::State& state) { scanCold(state, 100); }
void BM_LibraryScanColdOf50(benchmark::State& state) { scanCold(state, 50); }

BENCHMARK(BM_LibraryScanCold)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();
BENCHMARK(BM_LibraryScanColdOf50)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();

} // namespace

BENCHMARK_MAIN();
