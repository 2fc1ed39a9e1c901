// Scanning a shared production library: every package is verified from its own bytes
// (digests, project decoding and validation, DST re-encoding, a fresh export review).
// Prints the scan time of 100 and 50 packages, read cold: the library's files are dropped
// from the page cache before each scan. The scan verifies packages on several threads, so
// the time is wall-clock time.
//
// The library sheet with 500 unavailable package folders: the window thread's time to show
// their list (the toggle pressed, the sheet laid out and painted) and to refresh it while it
// is shown (Refresh pressed, a new scan of 500 others applied, the sheet painted). The scan
// itself runs beside the window and is not counted.
#include <benchmark/benchmark.h>

#include "AllocationCounter.h"
#include "BenchSupport.h"
#include "Document/ProjectFile.h"
#include "Document/StitchDocument.h"
#include "Platform/Json/TextCodec.h"
#include "Production/SharedLibrary.h"
#include "ProductionWindows/SharedLibraryView.h"

#include <QApplication>
#include <QDirIterator>
#include <QFile>
#include <QListView>
#include <QPushButton>
#include <QTemporaryDir>

#include <atomic>
#include <cmath>
#include <memory>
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

// A scan of 500 package folders that all failed, made anew each time as a scan makes it: the
// reasons are those a library meets, some naming a long path.
SharedLibraryScan unavailable(int scanNumber)
{
    const QStringList reasons{
        QStringLiteral("The package contains unexpected or missing files."),
        QStringLiteral("Checksum verification failed for design.corvelloproject. The package was changed or is still syncing."),
        QStringLiteral("This package is unfinished: writing it ended before all of its files were in place. Publish its approved "
                       "revision again to replace it."),
        QStringLiteral("\u201C/media/ada/TEAM STICK/Production library/Customers/North/%1.corvelloexport\u201D could not be "
                       "examined: Input/output error"),
    };
    SharedLibraryScan scan;
    for (int i = 0; i < 500; ++i) {
        const QString name = QStringLiteral("%1-%2.corvelloexport").arg(scanNumber).arg(i, 3, 10, QLatin1Char('0'));
        const QString& reason = reasons[i % reasons.size()];
        scan.rejected.append({name, reason.contains(QLatin1String("%1")) ? reason.arg(name) : reason});
    }
    return scan;
}

// The sheet (980 × 745) on a library whose scan gives 500 unavailable folders.
struct UnavailableSheet {
    StitchDocument document{QUuid::createUuid(), QStringLiteral("Design"), {}};
    std::atomic<int> scans = 0;
    std::unique_ptr<SharedLibraryView> view;

    UnavailableSheet()
    {
        SharedLibraryLocation location;
        location.path = QStringLiteral("/media/ada/TEAM STICK/Production library");
        location.name = QStringLiteral("Production library");
        SharedLibraryController::Services services;
        services.loadLocations = [location] { return QList<SharedLibraryLocation>{location}; };
        services.scan = [this](const SharedLibraryLocation&, const SharedLibraryService::ScanProgress&) { return unavailable(++scans); };
        view = std::make_unique<SharedLibraryView>(&document, nullptr, services);
        view->show();
        settle();
    }

    void settle()
    {
        while (view->controller()->isLoading())
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        QCoreApplication::processEvents();
        view->repaint();
    }
};

void BM_UnavailableFoldersShown(benchmark::State& state)
{
    UnavailableSheet sheet;
    double windowThread = 0;
    for (auto _ : state) {
        const double start = threadSeconds();
        sheet.view->rejectedButton()->click();
        QCoreApplication::processEvents();
        sheet.view->repaint();
        const double spent = threadSeconds() - start;
        windowThread += spent;
        state.SetIterationTime(spent);
        if (!sheet.view->rejectedList()->isVisible()) {
            state.SkipWithError("the list is not shown");
            return;
        }
        sheet.view->rejectedButton()->click(); // hidden again, not counted
        QCoreApplication::processEvents();
    }
    state.counters["rows"] = double(sheet.view->rejectedList()->model()->rowCount());
    state.counters["window_thread_ms"] = windowThread * 1e3 / double(state.iterations());
}
BENCHMARK(BM_UnavailableFoldersShown)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(20);

void BM_UnavailableFoldersRefreshedWhileShown(benchmark::State& state)
{
    UnavailableSheet sheet;
    sheet.view->rejectedButton()->click();
    sheet.settle();
    double windowThread = 0;
    for (auto _ : state) {
        const int before = sheet.scans;
        const double start = threadSeconds();
        sheet.view->refreshButton()->click();
        sheet.settle(); // waiting for the scan takes no time of the window's thread
        const double spent = threadSeconds() - start;
        windowThread += spent;
        state.SetIterationTime(spent);
        if (sheet.scans == before || !sheet.view->rejectedList()->isVisible()) {
            state.SkipWithError("no new scan was shown");
            return;
        }
    }
    state.counters["rows"] = double(sheet.view->rejectedList()->model()->rowCount());
    state.counters["window_thread_ms"] = windowThread * 1e3 / double(state.iterations());
}
BENCHMARK(BM_UnavailableFoldersRefreshedWhileShown)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(20);

} // namespace

int main(int argc, char** argv)
{
    return runBenchmarks<QApplication>(argc, argv);
}
