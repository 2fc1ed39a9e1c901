// Canvas painting at the largest plan the program opens: a full repaint (paths and
// design layer built from nothing), a pan and a playback tick served from the caches, and
// the same with a 4000 × 3000 source image shown behind the design; then as the canvas
// widget paints, on its canvas colour: a drag over the kept still picture, and the part of
// the view an overlay uncovers. Last, the canvas widget of a 5,000-shape design shown as
// artwork takes a change notice and paints what it asks for: the autosave's (a field the
// canvas does not draw) and a nudge of one selected shape. And the canvas widget showing a
// million needle commands in point editing: one needle command moved (the notice naming the
// command replaced, to the moved command painted) and a zoom in or out (to its first frame,
// and to the exact picture of the view drawn in the background); and a press there that selects
// the stitch under the pointer.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QSignalBlocker>
#include <QThread>
#include <cmath>
#include <memory>

#include "Document/StitchDocument.h"
#include "SharedViews/CanvasDesignLayer.h"
#include "SharedViews/CanvasRenderer.h"
#include "Workspace/DesignCanvas.h"
#include "BenchSupport.h"
#include "Support/GeneratedPlan.h"

namespace {

constexpr QSize viewSize(1400, 900);

struct Scene {
    StitchDocument document{QUuid::createUuid(), QStringLiteral("Bench"), {}};
    CanvasFrame frame;
    // darkThreads: every thread near-black on the dark canvas, so that every stitch is drawn on
    // its edge (the most the edges cost).
    explicit Scene(bool withSource, bool darkThreads = false)
    {
        QList<EmbroideryShape> shapes;
        for (int b = 0; b < 20; ++b) {
            EmbroideryShape s;
            s.polygonContours = {{{-100, -75.0 + b * 7.5}, {100, -75.0 + b * 7.5}, {100, -70.0 + b * 7.5}, {-100, -70.0 + b * 7.5}}};
            s.colorHex = darkThreads ? QStringLiteral("#111111") : QColor::fromHsv(b * 18, 200, 220).name();
            shapes.append(s);
        }
        document.setGenerator([](const QList<EmbroideryShape>&) { return QList<StitchPoint>(); });
        document.edit([&](StitchDocument::Edit& starting) { starting.setShapes(shapes); }, startingContent);
        GeneratedPlan::arrive(document, millionCommands());
        if (withSource) {
            QImage image(4000, 3000, QImage::Format_ARGB32_Premultiplied);
            QPainter p(&image);
            QLinearGradient g(0, 0, 4000, 3000);
            g.setColorAt(0, Qt::red);
            g.setColorAt(1, Qt::blue);
            p.fillRect(image.rect(), g);
            p.end();
            document.edit([&](StitchDocument::Edit& starting) { starting.setSourcePreview(image); }, startingContent);
            document.edit([&](StitchDocument::Edit& starting) { starting.setSourceBounds(Bounds2D{-100, -75, 100, 75}); }, startingContent);
            document.setShowSource(true);
        }
        frame.transform = CanvasTransform(document.bounds(), QSizeF(viewSize), 1.0, QSizeF());
        frame.dark = darkThreads;
    }
    void pan(double dx)
    {
        frame.transform = CanvasTransform(document.bounds(), QSizeF(viewSize), 1.0, QSizeF(dx, 0));
    }
};

void paintOnce(CanvasRenderer& renderer, Scene& scene, QImage& target)
{
    QPainter painter(&target);
    renderer.paint(painter, scene.document, scene.frame);
}

void BM_FullRepaint(benchmark::State& state)
{
    Scene scene(state.range(0) != 0);
    QImage target(viewSize, QImage::Format_ARGB32_Premultiplied);
    for (auto _ : state) {
        CanvasRenderer renderer; // nothing cached
        paintOnce(renderer, scene, target);
    }
    state.counters["commands"] = double(scene.document.stitches().size());
}
// "CPU" is the process's time over all threads: the work of a repaint, which a busy machine
// inflates less than the wall time.
BENCHMARK(BM_FullRepaint)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->UseRealTime();

// The same repaint with every thread near-black on the dark canvas: each of the million
// commands is drawn on its contrasting edge (coloured:0), against the same threads in colours that
// read by themselves (coloured:1).
void BM_FullRepaintDarkThreads(benchmark::State& state)
{
    Scene scene(false, state.range(0) == 0);
    scene.frame.dark = true;
    QImage target(viewSize, QImage::Format_ARGB32_Premultiplied);
    for (auto _ : state) {
        CanvasRenderer renderer; // nothing cached
        paintOnce(renderer, scene, target);
    }
    state.counters["commands"] = double(scene.document.stitches().size());
}
BENCHMARK(BM_FullRepaintDarkThreads)->ArgName("coloured")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->UseRealTime();

void BM_PanRepaint(benchmark::State& state)
{
    Scene scene(state.range(0) != 0);
    QImage target(viewSize, QImage::Format_ARGB32_Premultiplied);
    CanvasRenderer renderer;
    paintOnce(renderer, scene, target);
    int step = 0;
    for (auto _ : state) {
        scene.pan(double((step++ % 40) * 5)); // within the layer's margin, as a drag pans
        paintOnce(renderer, scene, target);
    }
}
BENCHMARK(BM_PanRepaint)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_PlaybackTick(benchmark::State& state)
{
    Scene scene(state.range(0) != 0);
    QImage target(viewSize, QImage::Format_ARGB32_Premultiplied);
    CanvasRenderer renderer;
    scene.document.setStitchProgress(0.0);
    paintOnce(renderer, scene, target);
    // 600 commands per second at 30 ticks per second: 20 commands a tick.
    const double tick = 20.0 / 1000000.0;
    double progress = 0.0;
    for (auto _ : state) {
        progress += tick;
        if (progress > 1)
            progress = 0;
        scene.document.setStitchProgress(progress);
        paintOnce(renderer, scene, target);
    }
}
BENCHMARK(BM_PlaybackTick)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// A marquee drag: the still picture (grid, hoop, source, a million commands) is kept, and
// each frame copies it and draws the passes above it.
void BM_DragRepaint(benchmark::State& state)
{
    Scene scene(state.range(0) != 0);
    scene.frame.background = QColor(244, 244, 244);
    scene.frame.marquee = true;
    scene.frame.dragStart = Point2D{-60, -40};
    QImage target(viewSize, QImage::Format_ARGB32_Premultiplied);
    CanvasRenderer renderer;
    paintOnce(renderer, scene, target);
    int step = 0;
    for (auto _ : state) {
        scene.frame.dragEnd = Point2D{double(step++ % 80), 30};
        paintOnce(renderer, scene, target);
    }
}
BENCHMARK(BM_DragRepaint)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// An overlay label changes over the canvas: only the part it covered is painted again.
void BM_ExposedPart(benchmark::State& state)
{
    Scene scene(state.range(0) != 0);
    scene.frame.background = QColor(244, 244, 244);
    QImage target(viewSize, QImage::Format_ARGB32_Premultiplied);
    CanvasRenderer renderer;
    paintOnce(renderer, scene, target);
    const QRect part(14, 26, 320, 40);
    for (auto _ : state) {
        QPainter painter(&target);
        renderer.paint(painter, scene.document, scene.frame, part);
    }
}
BENCHMARK(BM_ExposedPart)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// The canvas widget on a 5,000-shape design (artwork, grid and hoop shown), painted once.
QList<EmbroideryShape> fiveThousandShapes()
{
    QList<EmbroideryShape> shapes;
    for (int i = 0; i < 5000; ++i) {
        EmbroideryShape s;
        const double x = -180 + (i % 100) * 3.6;
        const double y = -90 + (i / 100) * 3.6;
        s.polygonContours = {{{x, y}, {x + 3, y}, {x + 3, y + 3}, {x, y + 3}}};
        s.colorHex = QColor::fromHsv((i * 7) % 360, 200, 220).name();
        shapes.append(s);
    }
    return shapes;
}

struct ShownCanvas {
    StitchDocument document{QUuid::createUuid(), QStringLiteral("Widget"), fiveThousandShapes()};
    std::unique_ptr<DesignCanvas> canvas;
    ShownCanvas()
    {
        document.setGenerator([](const QList<EmbroideryShape>&) { return QList<StitchPoint>(); });
        document.setMode(CanvasMode::artwork);
        document.setSelectedIDs({document.shapes()[2550].id});
        canvas = std::make_unique<DesignCanvas>(&document);
        canvas->resize(viewSize);
        canvas->show();
        settle();
    }
    // The notice, the overlay's refresh and the repaint the canvas asked for.
    static void settle()
    {
        for (int i = 0; i < 3; ++i)
            QCoreApplication::processEvents();
    }
};

void BM_CanvasNotice(benchmark::State& state)
{
    ShownCanvas shown;
    int step = 0;
    for (auto _ : state) {
        if (state.range(0) == 0) {
            shown.document.setLastRecoveryDate(Timestamp::now());
            ShownCanvas::settle();
        } else {
            shown.document.nudge(step++ % 2 ? -0.5 : 0.5, 0);
            ShownCanvas::settle();
        }
    }
    state.SetLabel(state.range(0) == 0 ? "autosave" : "nudge");
}
BENCHMARK(BM_CanvasNotice)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// A million imported needle commands in 20 colour blocks: zigzag rows over 200 × 150 mm, a
// jump at each row's start, a colour change between blocks, an end.
QList<StitchPoint> importedMillion()
{
    constexpr int total = 1000000;
    constexpr int blocks = 20;
    constexpr int perBlock = total / blocks;
    QList<StitchPoint> plan;
    plan.reserve(total);
    for (int i = 0; i < total - 1; ++i) {
        const int block = i / perBlock;
        const int inBlock = i - block * perBlock;
        const double x = -100 + (inBlock % 2000) * 0.1;
        const double y = -75 + block * 7.5 + ((inBlock / 2000) % 25) * 0.2 + ((i & 1) ? 2.5 : 0);
        const StitchCommand c = (inBlock == 0 && block > 0) ? StitchCommand::color
            : (inBlock % 2000 == 0 ? StitchCommand::jump : StitchCommand::stitch);
        plan.append(StitchPoint{x, y, c, block});
    }
    plan.append(StitchPoint{plan.last().x, plan.last().y, StitchCommand::end, blocks - 1});
    return plan;
}

// The canvas widget showing a million needle commands as the needle-command editor leaves it:
// one command selected in the middle, the commands up to it drawn, with their needle points
// or without them (hidden with the toolbar's toggle).
struct MillionCanvas {
    static constexpr qsizetype selected = 500001; // a stitch
    StitchDocument document{QUuid::createUuid(), QStringLiteral("Million"), {}};
    std::unique_ptr<DesignCanvas> canvas;
    explicit MillionCanvas(bool needlePoints)
    {
        document.setGenerator([](const QList<EmbroideryShape>&) { return QList<StitchPoint>(); });
        QStringList colours;
        for (int k = 0; k < 20; ++k)
            colours << QColor::fromHsv((k * 37) % 360, 200, 180).name().toUpper();
        const QList<StitchPoint> commands = importedMillion();
        document.edit(
            [&](StitchDocument::Edit& starting) {
                starting.setRawStitches(commands);
                starting.setRawThreadColors(colours);
            },
            startingContent);
        document.regenerate();
        document.inspectNeedleCommand(selected);
        document.setShowNeedlePoints(needlePoints);
        canvas = std::make_unique<DesignCanvas>(&document);
        canvas->resize(windowCanvasSize);
        canvas->show();
        settle();
    }
    // The canvas of the maximised main window on a 1920 × 1080 screen.
    static constexpr QSize windowCanvasSize{1391, 768};
    // Runs the notice, the repaints it asked for and whatever the canvas left for later.
    static void settle()
    {
        for (int i = 0; i < 3; ++i) {
            QCoreApplication::processEvents();
            QThread::msleep(5);
        }
        QCoreApplication::processEvents();
    }
};

// A press in point editing that selects the stitch under the pointer, the controller's work
// alone (the repaint it asks for is not run): through the segments the canvas keeps, and by a
// walk over every command, as without a canvas.
void BM_PressOnANeedleCommand(benchmark::State& state)
{
    MillionCanvas shown(false);
    StitchDocument& document = shown.document;
    document.setTool(EditorTool::nodes);
    MillionCanvas::settle();
    CanvasController& controller = *shown.canvas->controller();
    if (!controller.drawnStitches || !controller.drawnStitches->holds(document.stitches())) {
        state.SkipWithError("the canvas did not draw the commands");
        return;
    }
    controller.drawnStitches->waitForSegmentIndex();
    if (state.range(0) == 0)
        controller.drawnStitches = nullptr;
    const CanvasTransform frame = shown.canvas->currentTransform();
    const StitchPoint a = document.stitches().at(300001), b = document.stitches().at(700001);
    int step = 0;
    for (auto _ : state) {
        const StitchPoint& p = step++ % 2 ? a : b;
        const QSignalBlocker quiet(&document);
        controller.dragChanged(frame.toView(Point2D{p.x, p.y}), QPointF(0, 0), false, frame);
        controller.finishDrag(false);
    }
    if (!document.selectedStitch())
        state.SkipWithError("the press selected nothing");
    state.counters["commands"] = double(document.stitches().size());
}
BENCHMARK(BM_PressOnANeedleCommand)->ArgName("through_segments")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// The selected command moved by half a millimetre and back. The new plan is stored without a
// notice while the clock stands; the clock runs from the document's notice (naming the one
// command replaced) until the canvas has painted what it asked for.
void BM_CanvasMovedCommand(benchmark::State& state)
{
    MillionCanvas shown(state.range(0) != 0);
    StitchDocument& document = shown.document;
    int step = 0;
    for (auto _ : state) {
        StitchList moved = document.stitches();
        StitchPoint point = moved[MillionCanvas::selected];
        point.x += step++ % 2 ? -0.5 : 0.5;
        moved.replace(MillionCanvas::selected, point);
        StitchDocument::ContentChange change;
        change.stitches = StitchDocument::ContentChange::Commands{document.stitches(), {{MillionCanvas::selected, 1, 1}}};
        {
            const QSignalBlocker quiet(&document);
            const StitchDocument::ChangeBatch batch(&document);
            GeneratedPlan::arrive(document, std::move(moved));
        }
        QElapsedTimer clock;
        clock.start();
        Q_EMIT document.objectDidChange(StitchDocument::Fields{StitchDocument::Field::stitches}, change);
        for (int i = 0; i < 3; ++i)
            QCoreApplication::processEvents();
        state.SetIterationTime(double(clock.nsecsElapsed()) * 1e-9);
        MillionCanvas::settle();
    }
    state.counters["commands"] = double(document.stitches().size());
    state.counters["pixels_per_mm"] = shown.canvas->currentTransform().scale();
}
BENCHMARK(BM_CanvasMovedCommand)->ArgName("needle_points")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseManualTime();

// One step of Ctrl+= and Ctrl+- in turn (in on even steps), repainted at once.
void zoomAndRepaint(MillionCanvas& shown, int step)
{
    const double zoom = shown.document.zoom();
    {
        const StitchDocument::ChangeBatch batch(&shown.document);
        shown.document.setZoom(step % 2 ? zoom / 1.2 : zoom * 1.2);
    }
    shown.canvas->repaint();
}

// Ctrl+= and Ctrl+- in turn, from the fitted view (range 1: from four steps closer, where
// the view shows a part of the design): the clock runs from the new zoom until the canvas's
// first frame at it is painted; what the canvas leaves for later runs while the clock stands.
void BM_CanvasZoomFirstFrame(benchmark::State& state)
{
    MillionCanvas shown(state.range(0) != 0);
    StitchDocument& document = shown.document;
    if (state.range(1) != 0) {
        document.setZoom(document.zoom() * 1.2 * 1.2 * 1.2 * 1.2);
        MillionCanvas::settle();
    }
    int step = 0;
    for (auto _ : state) {
        QElapsedTimer clock;
        clock.start();
        zoomAndRepaint(shown, step++);
        state.SetIterationTime(double(clock.nsecsElapsed()) * 1e-9);
        MillionCanvas::settle();
    }
    state.counters["pixels_per_mm"] = shown.canvas->currentTransform().scale();
}
BENCHMARK(BM_CanvasZoomFirstFrame)
    ->ArgNames({"needle_points", "closer"})
    ->Args({0, 0})
    ->Args({1, 0})
    ->Args({0, 1})
    ->Args({1, 1})
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime();

// The same zooms, the clock running on until the exact picture of the view has replaced the
// scaled one standing in for it (drawn in the background); then the margin is left to finish.
void BM_CanvasZoomExactView(benchmark::State& state)
{
    MillionCanvas shown(state.range(0) != 0);
    const CanvasDesignLayer& layer = shown.canvas->designLayer();
    const auto waitForTheBackground = [&layer] {
        while (layer.hasBackgroundWork() || layer.hasLaterWork()) {
            QCoreApplication::processEvents();
            QThread::msleep(1);
        }
    };
    waitForTheBackground();
    int step = 0;
    for (auto _ : state) {
        QElapsedTimer clock;
        clock.start();
        zoomAndRepaint(shown, step++);
        while (layer.preview()) {
            QCoreApplication::processEvents();
            QThread::usleep(200);
        }
        state.SetIterationTime(double(clock.nsecsElapsed()) * 1e-9);
        waitForTheBackground();
    }
    state.counters["pixels_per_mm"] = shown.canvas->currentTransform().scale();
}
BENCHMARK(BM_CanvasZoomExactView)->ArgName("needle_points")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseManualTime();

} // namespace

int main(int argc, char** argv)
{
    return runBenchmarks<QApplication>(argc, argv);
}
