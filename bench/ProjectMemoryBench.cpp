// A project of 8.6 MB of text (190 traced outlines of 1,000 points) opened through the store
// and closed again, ten times in one process, as the program runs (the heap's thresholds held,
// the pools giving the heap back once idle). Printed: the time of each open (from the request
// to the design on the store), and after each close, once the work has gone quiet, the heap
// the program's allocations hold (MiB, mallinfo2: small blocks in the arenas and large blocks
// mapped on their own), the heap's whole size with its free space, and the resident size; and
// each figure's rise from before the first open to after the last close.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTimer>
#include <QUrl>
#include <algorithm>
#include <malloc.h>
#include <random>
#include <string>
#include <vector>

#include "App/VantorStore.h"
#include "Document/ProjectFile.h"
#include "Document/StitchDocument.h"
#include "Platform/Core/MemoryAdvice.h"
#include "DesignProjects.h"
#include "LargeProjectFixture.h"
#include "ResidentMemory.h"

namespace {

// The bytes the program's allocations hold now, and the heap's whole size (the arenas with
// their free space, and the mapped blocks), MiB.
double heapInUseMB()
{
    const struct mallinfo2 info = mallinfo2();
    return double(info.uordblks + info.hblkhd) / 1048576.0;
}

double heapSizeMB()
{
    const struct mallinfo2 info = mallinfo2();
    return double(info.arena + info.hblkhd) / 1048576.0;
}

QByteArray tracedProject()
{
    std::mt19937_64 random(7);
    return designProject(QStringLiteral("Traced outlines"), outlineShapes(190, 1000, random)).encoded();
}

void BM_OpenAndCloseProject(benchmark::State& state)
{
    QTemporaryDir folder;
    const QString path = QDir(folder.path()).filePath(QStringLiteral("traced.corvelloproject"));
    {
        QFile f(path);
        if (!f.open(QIODevice::WriteOnly) || f.write(tracedProject()) <= 0) {
            state.SkipWithError("cannot write the project");
            return;
        }
    }
    state.counters["file_MB"] = double(QFileInfo(path).size()) / 1e6;
    for (auto _ : state) {
        VantorStore store(std::nullopt);
        runEventsFor(1000);
        const double heapBefore = heapInUseMB();
        const double sizeBefore = heapSizeMB();
        const double residentBefore = ResidentMemory::residentMB();
        std::vector<double> openMS;
        for (int round = 1; round <= 10; ++round) {
            QElapsedTimer timer;
            timer.start();
            store.open(QUrl::fromLocalFile(path));
            while (store.isOpening())
                QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
            openMS.push_back(double(timer.nsecsElapsed()) * 1e-6);
            if (store.errorMessage()) {
                state.SkipWithError(store.errorMessage()->toStdString().c_str());
                return;
            }
            // Left open a moment, as a user looks at it, then closed.
            runEventsFor(300);
            store.close(store.active());
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            // The pools give the heap back once idle.
            runEventsFor(1000);
            const std::string n = std::to_string(round);
            state.counters["open_ms_" + n] = openMS.back();
            state.counters["heap_MB_after_close_" + n] = heapInUseMB();
            state.counters["heap_size_MB_after_close_" + n] = heapSizeMB();
            state.counters["resident_MB_after_close_" + n] = ResidentMemory::residentMB();
        }
        std::vector<double> sorted = openMS;
        std::sort(sorted.begin(), sorted.end());
        state.counters["open_ms_median"] = sorted[sorted.size() / 2];
        state.counters["heap_MB_before"] = heapBefore;
        state.counters["heap_rise_MB"] = heapInUseMB() - heapBefore;
        state.counters["heap_size_rise_MB"] = heapSizeMB() - sizeBefore;
        state.counters["resident_rise_MB"] = ResidentMemory::residentMB() - residentBefore;
    }
}
BENCHMARK(BM_OpenAndCloseProject)->Unit(benchmark::kSecond)->Iterations(1)->UseRealTime();

} // namespace

int main(int argc, char** argv)
{
    MemoryAdvice::holdHeapThresholds(); // as the program does
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
