// The Machine tab on the largest plan the program accepts (1,000,000 needle commands), with
// its inspection list open: how long a new plan or an analysed setting blocks the main
// thread (the tab refreshes at once and the analysis runs on a worker), how long the
// analysis takes to arrive, and the longest single main-thread stretch while it does.
// And what a drag of one needle command costs the whole program on a design opened from a DST
// file, in the main window with the Machine inspector shown and with the Design inspector
// instead: one second of pointer motions 16 ms apart, the process's CPU time (every thread)
// from the press until the program is idle again, per motion, how long after the release it
// became idle, and its resident growth; and isolated motions, on the first drag of the opened
// design and on a drag after undoing back to its opened content, of the file as the program
// writes it and as other programs write it (colour changes that move the needle).
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QEventLoop>
#include <QMouseEvent>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>
#include <QUuid>
#include <algorithm>
#include <cstdio>
#include <ctime>
#include <map>
#include <vector>

#include "Application/CorvelloApp.h"
#include "App/VantorStore.h"
#include "Document/StitchDocument.h"
#include "Engine/MachineAnalysis.h"
#include "Inspector/MachineIssuesModel.h"
#include "Inspector/ProductionPanel.h"
#include "SharedViews/StitchPathCache.h"
#include "Workspace/CanvasController.h"
#include "Workspace/DesignCanvas.h"
#include "Workspace/EditorArea.h"
#include "Workspace/WorkspaceWindow.h"
#include "BenchSupport.h"
#include "ImportedCommands.h"
#include "MillionCommandDST.h"
#include "ResidentMemory.h"
#include "Support/ColourChangeMoves.h"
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

double processSeconds()
{
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

// Runs the event loop for `ms` milliseconds, as the program runs between two pointer motions.
void runEventsFor(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

// The main window on a design of 1,000,000 needle commands opened from a DST file as a user
// opens one: written by the program's own writer, or with its colour changes moving the needle
// as other programs write them; read through the store, no outlines, the commands are the plan,
// point editing on.
struct DragWindow {
    QTemporaryDir recovery;
    QTemporaryDir files;
    QString paths[2];
    bool thirdParty = false;
    std::unique_ptr<CorvelloApp> app;
    WorkspaceWindow* window = nullptr;
    StitchDocument* document = nullptr;
    DesignCanvas* canvas = nullptr;
    QPointF pressed;

    DragWindow()
    {
        app = std::make_unique<CorvelloApp>(recovery.path() + QStringLiteral("/fresh"));
        window = app->launch();
        window->resize(1920, 1080);
        window->show();
        const QByteArray own = millionCommandDSTBytes();
        const QByteArray bytes[2] = {own, ColourChangeMoves::movedIntoColourChanges(own)};
        for (int kind = 0; kind < 2; ++kind) {
            paths[kind] = files.filePath(kind ? QStringLiteral("MillionThirdParty.dst") : QStringLiteral("Million.dst"));
            QFile file(paths[kind]);
            if (!file.open(QIODevice::WriteOnly) || file.write(bytes[kind]) <= 0)
                std::abort();
        }
        open(false);
    }

    // Opens the file of the kind asked for again as a new design (the one opened before closes,
    // its edits dropped) and readies the press on a stitch in its middle. No drag is made.
    void open(bool ofThirdParty)
    {
        StitchDocument* before = document;
        thirdParty = ofThirdParty;
        app->store()->open(QUrl::fromLocalFile(paths[ofThirdParty ? 1 : 0]));
        QElapsedTimer waited;
        waited.start();
        while (window->document() == before || !window->document() || !window->document()->rawStitches()) {
            if (waited.elapsed() > 60000)
                std::abort();
            runEventsFor(10);
        }
        document = window->document();
        if (before) {
            // Its drags are dropped: closing it asks nothing.
            before->setIsDirty(false);
            app->store()->close(before);
        }
        canvas = window->editorArea()->canvas();
        document->setTool(EditorTool::nodes);
        const StitchList& commands = *document->rawStitches();
        qsizetype index = 500000;
        while (commands.at(index).command != StitchCommand::stitch)
            ++index;
        canvas->setFocus();
        runEventsFor(500);
        if (const StitchPathCache* drawn = canvas->controller()->drawnStitches)
            drawn->waitForSegmentIndex();
        const StitchPoint& p = commands.at(index);
        pressed = canvas->currentTransform().toView(Point2D{p.x, p.y});
        untilIdle();
    }

    // Undoes every step: the design holds the file's own commands again.
    void undoToOpened()
    {
        while (document->canUndo())
            document->undo();
        untilIdle();
    }

    // Presses on the command, moves the pointer `steps` times 16 ms apart and releases it.
    void drag(int steps, int round = 0)
    {
        send(QEvent::MouseButtonPress, pressed);
        for (int k = 0; k < std::max(steps, 1); ++k) {
            // Back and forth by a few pixels, so every motion moves the command.
            send(QEvent::MouseMove, pressed + QPointF(6 + (k % 8), (round % 2) ? 1 : 0));
            runEventsFor(16);
        }
        send(QEvent::MouseButtonRelease, pressed + QPointF(6, 0));
    }

    void send(QEvent::Type type, QPointF at)
    {
        const Qt::MouseButtons held = type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton;
        QMouseEvent event(type, at, canvas->mapToGlobal(at), type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton, held,
                          Qt::NoModifier);
        QCoreApplication::sendEvent(canvas, &event);
    }

    // Runs the program until it has used less than 5 ms of CPU over the last half second (1 %
    // of a core; the window at rest uses about half that), the Machine tab's analysis, the
    // recovery write a second after the last edit and the pool's return of freed memory
    // included; returns the seconds from the start until the quiet half second began.
    double untilIdle()
    {
        QElapsedTimer waited;
        waited.start();
        std::vector<std::pair<qint64, double>> samples{{0, processSeconds()}};
        while (waited.elapsed() < 30000) {
            runEventsFor(50);
            samples.emplace_back(waited.elapsed(), processSeconds());
            const auto from = std::find_if(samples.begin(), samples.end(),
                                           [&](const auto& s) { return s.first >= samples.back().first - 500; });
            if (samples.back().first >= 1500 && from != samples.begin() && samples.back().second - (from - 1)->second < 0.005)
                return double((from - 1)->first) / 1e3;
        }
        return double(waited.elapsed()) / 1e3;
    }
};

// Made on first use; gone before the application object.
std::unique_ptr<DragWindow>& openDragWindow()
{
    static std::unique_ptr<DragWindow> w;
    return w;
}

DragWindow& dragWindow()
{
    if (!openDragWindow())
        openDragWindow() = std::make_unique<DragWindow>();
    return *openDragWindow();
}

// One second of dragging one needle command among 1,000,000: 60 pointer motions 16 ms apart,
// the release, and the program left until it is idle again. The time reported is the process's
// CPU time per motion.
void BM_NeedleDragStepCpu(benchmark::State& state)
{
    const bool machine = state.range(0) != 0;
    DragWindow& w = dragWindow();
    w.document->setInspectorTab(machine ? QStringLiteral("Machine") : QStringLiteral("Design"));
    w.untilIdle();
    constexpr int steps = 60;
    double idleAfter = 0;
    double growth = 0;
    double peak = 0;
    int round = 0;
    for (auto _ : state) {
        const double residentBefore = ResidentMemory::residentMB();
        ResidentMemory::resetPeakResident();
        const double start = processSeconds();
        w.drag(steps, round++);
        idleAfter += w.untilIdle();
        state.SetIterationTime((processSeconds() - start) / steps);
        growth += ResidentMemory::residentMB() - residentBefore;
        peak += ResidentMemory::peakResidentMB() - residentBefore;
    }
    state.counters["idle_after_release_s"] = benchmark::Counter(idleAfter, benchmark::Counter::kAvgIterations);
    state.counters["resident_growth_MB"] = benchmark::Counter(growth, benchmark::Counter::kAvgIterations);
    state.counters["peak_growth_MB"] = benchmark::Counter(peak, benchmark::Counter::kAvgIterations);
    state.counters["resident_MB"] = ResidentMemory::residentMB();
    state.counters["commands"] = double(w.document->stitches().size());
}
BENCHMARK(BM_NeedleDragStepCpu)
    ->ArgName("machine_tab")
    ->Arg(0)
    ->Arg(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->Repetitions(5);

// The analysis alone for one isolated step: one command among 1,000,000 moved, then the plan
// analysed again, by the analysis that follows the plan's edits (arg 1) or whole (arg 0).
void BM_AnalysisOfOneMovedCommand(benchmark::State& state)
{
    const bool following = state.range(0) != 0;
    StitchList plan(importedCommands(201));
    const MachineSettings settings;
    MachineAnalysis::Follower follower;
    follower.follow(plan, settings);
    qsizetype index = 500000;
    while (plan.at(index).command != StitchCommand::stitch)
        ++index;
    int k = 0;
    for (auto _ : state) {
        StitchPoint p = plan.at(index);
        p.x += (++k % 2) ? 0.6 : -0.6;
        plan.replace(index, p);
        const MachineAnalysis::Result r = following ? follower.follow(plan, settings) : MachineAnalysis::analyze(plan, settings);
        benchmark::DoNotOptimize(r.stitchCount);
    }
    state.counters["commands_walked"] = following ? double(follower.lastWalkedCommands()) : double(plan.size());
}
BENCHMARK(BM_AnalysisOfOneMovedCommand)->ArgName("following")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// Isolated steps of a drag of one needle command among 1,000,000 on the design as it was
// opened, as a user moving carefully makes them: the press, then `steps` pointer motions each
// followed by a pause longer than the quiet that ends a burst (so each motion is analysed on
// its own), the release, and the program left until it is idle again. With after_undo 0 the
// file is opened anew and its first drag measured; with 1 the last drag is undone back to the
// opened content first. With third_party 1 the file's colour changes move the needle. The time reported is the process's CPU time (every thread) per
// motion; until_last_pause_ms is the process's CPU time per motion from the press until the
// last pause ends (each motion's analysis has arrived by then), window_thread_ms the window
// thread's.
void BM_NeedleIsolatedStepCpu(benchmark::State& state)
{
    const bool machine = state.range(0) != 0;
    const bool afterUndo = state.range(1) != 0;
    const bool thirdParty = state.range(2) != 0;
    DragWindow& w = dragWindow();
    constexpr int steps = 8;
    constexpr int pauseMS = ProductionPanelController::settleMS * 2;
    double windowThread = 0;
    double stepsProcess = 0;
    int round = 0;
    for (auto _ : state) {
        state.PauseTiming();
        if (afterUndo && w.thirdParty != thirdParty) {
            // A drag to undo on the file of this kind.
            w.open(thirdParty);
            w.drag(4);
        }
        if (afterUndo)
            w.undoToOpened();
        else
            w.open(thirdParty);
        w.document->setInspectorTab(machine ? QStringLiteral("Machine") : QStringLiteral("Design"));
        w.untilIdle();
        state.ResumeTiming();
        const double start = processSeconds();
        const double startWindow = Scene::threadMilliseconds();
        w.send(QEvent::MouseButtonPress, w.pressed);
        for (int k = 0; k < steps; ++k) {
            w.send(QEvent::MouseMove, w.pressed + QPointF(6 + (k % 4) * 2, (round % 2) ? 1 : 0));
            runEventsFor(pauseMS);
        }
        windowThread += (Scene::threadMilliseconds() - startWindow) / steps;
        stepsProcess += (processSeconds() - start) * 1e3 / steps;
        w.send(QEvent::MouseButtonRelease, w.pressed + QPointF(6, 0));
        ++round;
        w.untilIdle();
        state.SetIterationTime((processSeconds() - start) / steps);
    }
    state.counters["window_thread_ms"] = benchmark::Counter(windowThread, benchmark::Counter::kAvgIterations);
    state.counters["until_last_pause_ms"] = benchmark::Counter(stepsProcess, benchmark::Counter::kAvgIterations);
    state.counters["commands"] = double(w.document->stitches().size());
}
BENCHMARK(BM_NeedleIsolatedStepCpu)
    ->ArgNames({"machine_tab", "after_undo", "third_party"})
    ->ArgsProduct({{0, 1}, {0, 1}, {0, 1}})
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->Repetitions(3);

} // namespace

int main(int argc, char** argv)
{
    QStandardPaths::setTestModeEnabled(true);
    // Offscreen unless a platform is named, with a full HD screen for the main window.
    QTemporaryDir screens;
    useFullHdOffscreenScreen(screens);
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    openDragWindow().reset();
    return 0;
}
