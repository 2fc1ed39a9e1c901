// One playback tick on a 1,000,000-command plan, as the main thread runs it: the
// controller advances the position, the playback bar (strip, slider, counter) redraws and
// the canvas paints the newly sewn commands.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QImage>
#include <QPainter>
#include <QTimer>

#include "Document/StitchDocument.h"
#include "SharedViews/CanvasRenderer.h"
#include "Workspace/StitchSimulator.h"
#include "BenchSupport.h"
#include "Support/GeneratedPlan.h"

namespace {

constexpr QSize canvasSize(1400, 900);

void BM_PlaybackTick(benchmark::State& state)
{
    StitchDocument document(QUuid::createUuid(), QStringLiteral("Bench"), {});
    const QList<StitchPoint> plan = millionCommands();
    document.setGenerator([plan](const QList<EmbroideryShape>&) { return plan; });
    EmbroideryShape shape;
    shape.polygonContours = {{{-100, -75}, {100, -75}, {100, 75}, {-100, 75}}};
    document.edit([&](StitchDocument::Edit& starting) { starting.setShapes({shape}); }, startingContent);
    GeneratedPlan::arrive(document, plan);
    while (document.isGenerating())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    document.setStitchProgress(0.0);
    document.setPlaybackSpeed(600);

    QTimer timer; // never started: the benchmark drives the ticks
    StitchSimulator bar(&document, &timer);
    bar.resize(1400, 64);
    bar.show();
    QImage barImage(bar.size(), QImage::Format_ARGB32_Premultiplied);
    CanvasRenderer renderer;
    CanvasFrame frame;
    frame.transform = CanvasTransform(document.bounds(), QSizeF(canvasSize), 1.0, QSizeF());
    QImage canvas(canvasSize, QImage::Format_ARGB32_Premultiplied);
    {
        QPainter p(&canvas);
        renderer.paint(p, document, frame); // the caches a running canvas already holds
    }
    bar.controller()->playPause();

    for (auto _ : state) {
        if (!document.isPlaying()) {
            document.setStitchProgress(0.0);
            bar.controller()->playPause();
        }
        bar.controller()->tick();
        QCoreApplication::processEvents(); // the bar's refresh after the change
        {
            QPainter p(&barImage);
            bar.render(&p);
        }
        QPainter p(&canvas);
        renderer.paint(p, document, frame);
    }
    state.counters["commands"] = double(document.stitches().size());
}
BENCHMARK(BM_PlaybackTick)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    return runBenchmarks<QApplication>(argc, argv);
}
