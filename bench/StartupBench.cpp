// Start-up to a painted window: the application objects, the store opening the demo design
// (no recovery session), the main window built, shown and painted once.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QPainter>
#include <QStandardPaths>
#include <QTemporaryDir>

#include "Application/CorvelloApp.h"
#include "App/VantorStore.h"
#include "Document/StitchDocument.h"
#include "Workspace/WorkspaceWindow.h"
#include "BenchSupport.h"

static void BM_StartupToPaintedWindow(benchmark::State& state)
{
    QTemporaryDir recovery;
    for (auto _ : state) {
        CorvelloApp app(recovery.path() + QStringLiteral("/fresh"));
        WorkspaceWindow* window = app.launch();
        // A grab renders the whole window the way the first paint does.
        QImage painted = window->grab().toImage();
        benchmark::DoNotOptimize(painted.constBits());
        state.PauseTiming();
        QCoreApplication::processEvents();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_StartupToPaintedWindow)->Unit(benchmark::kMillisecond)->Iterations(5);

// The same with the demo design's first stitch plan on screen (the plan arrives from the
// background generation after its debounce).
static void BM_StartupToPaintedDesign(benchmark::State& state)
{
    QTemporaryDir recovery;
    for (auto _ : state) {
        CorvelloApp app(recovery.path() + QStringLiteral("/fresh"));
        WorkspaceWindow* window = app.launch();
        StitchDocument* demo = app.store()->documents().value(0);
        QElapsedTimer waited;
        waited.start();
        while (demo && (demo->isGenerating() || demo->stitches().isEmpty()) && waited.elapsed() < 10000)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
        QImage painted = window->grab().toImage();
        benchmark::DoNotOptimize(painted.constBits());
    }
}
BENCHMARK(BM_StartupToPaintedDesign)->Unit(benchmark::kMillisecond)->Iterations(5);

int main(int argc, char** argv)
{
    QStandardPaths::setTestModeEnabled(true);
    return runBenchmarks<QApplication>(argc, argv);
}
