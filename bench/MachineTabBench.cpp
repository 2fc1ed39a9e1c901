// The Machine tab on the largest plan the program accepts (1,000,000 needle commands), with
// its inspection list open: how long a new plan or an analysed setting blocks the main
// thread (the tab refreshes at once and the analysis runs on a worker), how long the
// analysis takes to arrive, and the longest single main-thread stretch while it does.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QThread>
#include <QUuid>
#include <ctime>

#include "Document/StitchDocument.h"
#include "Inspector/MachineIssuesModel.h"
#include "Inspector/ProductionPanel.h"
#include "BenchSupport.h"
#include "Support/GeneratedPlan.h"

namespace {

struct Scene {
    StitchDocument document{QUuid::createUuid(), QStringLiteral("Bench"), {}};
    QList<StitchPoint> plans[2] = {millionCommands(0), millionCommands(0.05)};
    std::unique_ptr<ProductionPanel> panel;

    Scene()
    {
        document.setGenerator([](const QList<EmbroideryShape>&) { return QList<StitchPoint>(); });
        GeneratedPlan::arrive(document, plans[0]);
        panel = std::make_unique<ProductionPanel>(&document);
        panel->resize(320, 1400);
        panel->show();
        panel->controller().setShowInspection(true);
        panel->controller().setInspectionFilter(MachineFindings::InspectionFilter::travel);
        settle();
    }
    static double threadMilliseconds()
    {
        timespec t{};
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
        return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
    }
    // Runs the event loop until the pending analysis has been applied (and the panel has
    // repainted); returns the longest single pass of the loop in wall-clock and in main-thread
    // CPU milliseconds.
    std::pair<double, double> settle()
    {
        double wall = 0;
        double cpu = 0;
        QElapsedTimer pass;
        bool pending = true;
        while (pending) {
            pending = panel->controller().analysisPending();
            pass.start();
            const double started = threadMilliseconds();
            QCoreApplication::processEvents(QEventLoop::AllEvents);
            cpu = std::max(cpu, threadMilliseconds() - started);
            wall = std::max(wall, pass.nsecsElapsed() / 1e6);
            if (pending)
                QThread::msleep(1);
        }
        return {wall, cpu};
    }
};

Scene& scene()
{
    static Scene s;
    return s;
}

void BM_NewPlanBlocksMainThread(benchmark::State& state)
{
    Scene& s = scene();
    int k = 0;
    for (auto _ : state) {
        GeneratedPlan::arrive(s.document, s.plans[++k % 2]);
        state.PauseTiming();
        s.settle();
        state.ResumeTiming();
    }
    state.counters["commands"] = double(s.document.stitches().size());
}
BENCHMARK(BM_NewPlanBlocksMainThread)->Unit(benchmark::kMillisecond)->Iterations(20);

void BM_SpeedChangeBlocksMainThread(benchmark::State& state)
{
    Scene& s = scene();
    int k = 0;
    for (auto _ : state) {
        s.panel->controller().commitNumber(ProductionPanelController::Number::speed, 600 + (++k % 2) * 100);
        state.PauseTiming();
        s.settle();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_SpeedChangeBlocksMainThread)->Unit(benchmark::kMillisecond)->Iterations(20);

void BM_AnalysisArrives(benchmark::State& state)
{
    Scene& s = scene();
    int k = 0;
    double wall = 0;
    double cpu = 0;
    for (auto _ : state) {
        GeneratedPlan::arrive(s.document, s.plans[++k % 2]);
        const auto [passWall, passCpu] = s.settle();
        wall = std::max(wall, passWall);
        cpu = std::max(cpu, passCpu);
    }
    state.counters["longest_pass_wall_ms"] = wall;
    state.counters["longest_pass_cpu_ms"] = cpu;
    state.counters["issues_listed"] = double(s.panel->issueModel()->rowCount());
}
BENCHMARK(BM_AnalysisArrives)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(10);

} // namespace

int main(int argc, char** argv)
{
    return runBenchmarks<QApplication>(argc, argv);
}
