// Canvas painting at the largest plan the program opens: a full repaint (paths and
// design layer built from nothing), a pan and a playback tick served from the caches, and
// the same with a 4000 × 3000 source image shown behind the design; then as the canvas
// widget paints, on its canvas colour: a drag over the kept still picture, and the part of
// the view an overlay uncovers. Last, the canvas widget of a 5,000-shape design shown as
// artwork takes a change notice and paints what it asks for: the autosave's (a field the
// canvas does not draw) and a nudge of one selected shape.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <cmath>
#include <memory>

#include "Document/StitchDocument.h"
#include "SharedViews/CanvasRenderer.h"
#include "Workspace/DesignCanvas.h"
#include "BenchSupport.h"

namespace {

constexpr QSize viewSize(1400, 900);

struct Scene {
    StitchDocument document{QUuid::createUuid(), QStringLiteral("Bench"), {}};
    CanvasFrame frame;
    explicit Scene(bool withSource)
    {
        QList<EmbroideryShape> shapes;
        for (int b = 0; b < 20; ++b) {
            EmbroideryShape s;
            s.polygonContours = {{{-100, -75.0 + b * 7.5}, {100, -75.0 + b * 7.5}, {100, -70.0 + b * 7.5}, {-100, -70.0 + b * 7.5}}};
            s.colorHex = QColor::fromHsv(b * 18, 200, 220).name();
            shapes.append(s);
        }
        document.setGenerator([](const QList<EmbroideryShape>&) { return QList<StitchPoint>(); });
        document.edit([&](StitchDocument::Edit& starting) { starting.setShapes(shapes); }, startingContent);
        document.setStitches(millionCommands());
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

} // namespace

int main(int argc, char** argv)
{
    return runBenchmarks<QApplication>(argc, argv);
}
