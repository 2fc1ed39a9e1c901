// One playback tick on a 1,000,000-command plan, as the main thread runs it: the
// controller advances the position, the playback bar (strip, slider, counter) redraws and
// the canvas paints the newly sewn commands.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QImage>
#include <QPainter>
#include <QTimer>

#include "Document/StitchDocument.h"
#include "Workspace/CanvasRenderer.h"
#include "Workspace/StitchSimulator.h"

namespace {

constexpr QSize canvasSize(1400, 900);

QList<StitchPoint> millionCommands()
{
    QList<StitchPoint> plan;
    plan.reserve(1000000);
    for (int i = 0; i < 1000000; ++i) {
        const int block = i / 50000;
        const double x = -100 + (i % 2000) * 0.1;
        const double y = -75 + block * 7.5 + ((i / 2000) % 25) * 0.3 + ((i & 1) ? 2.5 : 0);
        const StitchCommand c = (i % 50000 == 0 && i > 0) ? StitchCommand::color
            : (i % 2000 == 0 ? StitchCommand::jump : StitchCommand::stitch);
        plan.append(StitchPoint{x, y, c, block});
    }
    return plan;
}

void BM_PlaybackTick(benchmark::State& state)
{
    StitchDocument document(QUuid::createUuid(), QStringLiteral("Bench"), {});
    const QList<StitchPoint> plan = millionCommands();
    document.setGenerator([plan](const QList<EmbroideryShape>&) { return plan; });
    EmbroideryShape shape;
    shape.polygonContours = {{{-100, -75}, {100, -75}, {100, 75}, {-100, 75}}};
    document.setShapes({shape});
    document.setStitches(plan);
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
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    return 0;
}
