// The layers panel of a 5,000-shape design: opening it (model, list and the first screen
// of rows painted) and scrolling a page, both of which must touch only the rows on screen;
// and the list taking an edit that adds an object, removes one or moves one a layer up (the
// edit itself, the panel's answer to its notice and the rows painted).
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QImage>
#include <QPainter>
#include <QScrollBar>

#include "Document/StitchDocument.h"
#include "Workspace/LayersPanel.h"
#include "BenchSupport.h"

namespace {

// Measures a layers panel painted into an offscreen image, over a document of 5,000 square shapes.
// The opening benchmark makes a new panel in every pass, while the others keep one panel and
// change its scroll position or its document. After an edit, pending events must run before
// painting, or the panel's posted work would fall outside the measured step. The add and remove
// benchmarks undo their edit with the clock stopped, so each pass starts from the same number of
// shapes.
QList<EmbroideryShape> manyShapes(int count)
{
    QList<EmbroideryShape> shapes;
    shapes.reserve(count);
    for (int i = 0; i < count; ++i) {
        EmbroideryShape s;
        s.name = QStringLiteral("Region %1").arg(i);
        // Squares of side 3 on a pitch of 4, 100 to a row. Shape 2500 starts row 25, at (0, 100).
        const double x = (i % 100) * 4.0;
        const double y = (i / 100) * 4.0;
        s.polygonContours = {{{x, y}, {x + 3, y}, {x + 3, y + 3}, {x, y + 3}}};
        // The remainder keeps the hue within 0 to 359. Since 7 and 360 share no factor, hues
        // repeat only after 360 shapes.
        s.colorHex = QColor::fromHsv((i * 7) % 360, 200, 220).name();
        shapes.append(s);
    }
    return shapes;
}

struct Fixture {
    StitchDocument document{QUuid::createUuid(), QStringLiteral("Bench"), {}};
    Fixture()
    {
        // An empty stitch list keeps the cost of generating stitches out of the timings, so it is
        // set before the shapes go in.
        document.setGenerator([](const QList<EmbroideryShape>&) { return QList<StitchPoint>(); });
        document.edit([&](StitchDocument::Edit& starting) { starting.setShapes(manyShapes(5000)); }, startingContent);
    }
};

void render(QWidget& widget, QImage& target)
{
    QPainter painter(&target);
    widget.render(&painter);
}

void BM_OpenPanel(benchmark::State& state)
{
    Fixture fixture;
    QImage target(280, 900, QImage::Format_ARGB32_Premultiplied);
    for (auto _ : state) {
        // Built inside the loop, so its destruction at the end of each pass is timed as well.
        LayersPanel panel(&fixture.document, nullptr, {});
        panel.resize(280, 900);
        panel.show();
        render(panel, target);
        benchmark::DoNotOptimize(panel.model()->rowCount());
    }
    state.counters["shapes"] = double(fixture.document.shapes().size());
}
BENCHMARK(BM_OpenPanel)->Unit(benchmark::kMillisecond);

void BM_ScrollPage(benchmark::State& state)
{
    Fixture fixture;
    QImage target(280, 900, QImage::Format_ARGB32_Premultiplied);
    LayersPanel panel(&fixture.document, nullptr, {});
    panel.resize(280, 900);
    panel.show();
    render(panel, target);
    QScrollBar* bar = panel.list()->verticalScrollBar();
    int value = 0;
    for (auto _ : state) {
        // Wraps to stay within the bar's range: with a maximum of 2000 the values go 800, 1600,
        // 400. The lower limit of 1 avoids a remainder by zero when there is nothing to scroll.
        value = (value + 800) % std::max(1, bar->maximum());
        bar->setValue(value);
        render(panel, target);
    }
}
BENCHMARK(BM_ScrollPage)->Unit(benchmark::kMillisecond);

// The panel open on the design, painted once, with the last object selected.
struct OpenPanel : Fixture {
    QImage target{280, 900, QImage::Format_ARGB32_Premultiplied};
    // The document lives in the base, so it is constructed before the panel that points to it and
    // destroyed after it.
    LayersPanel panel{&document, nullptr, {}};
    OpenPanel()
    {
        panel.resize(280, 900);
        panel.show();
        document.setSelectedIDs({document.shapes().last().id});
        // Handles what opening and selecting have posted, so that the first timed pass does not
        // pay for it.
        QCoreApplication::processEvents();
        render(panel, target);
    }
    // Runs the notice and the list's posted layout, then paints the panel.
    void settle()
    {
        QCoreApplication::processEvents();
        render(panel, target);
    }
};

void BM_AddObject(benchmark::State& state)
{
    OpenPanel open;
    EmbroideryShape added = open.document.shapes().first();
    for (auto _ : state) {
        // A fresh id each pass, as the copied shape would otherwise share the id of the first one.
        added.id = QUuid::createUuid();
        open.document.edit([&added](StitchDocument::Edit& edit) {
            ShapeList shapes = edit.shapes();
            shapes.insert(2500, added);
            edit.setShapes(std::move(shapes));
        });
        open.settle();
        // The settling after the undo is also untimed. Left pending, its work would be counted in
        // the next pass.
        state.PauseTiming();
        open.document.edit([](StitchDocument::Edit& edit) {
            ShapeList shapes = edit.shapes();
            shapes.removeAt(2500);
            edit.setShapes(std::move(shapes));
        });
        open.settle();
        state.ResumeTiming();
    }
    state.counters["rows"] = double(open.panel.model()->rowCount());
}
BENCHMARK(BM_AddObject)->Unit(benchmark::kMillisecond);

void BM_RemoveObject(benchmark::State& state)
{
    OpenPanel open;
    for (auto _ : state) {
        // Held by value, because the shape must outlive its removal to be put back at the same
        // index with the same id.
        const EmbroideryShape removed = open.document.shapes()[2500];
        open.document.edit([](StitchDocument::Edit& edit) {
            ShapeList shapes = edit.shapes();
            shapes.removeAt(2500);
            edit.setShapes(std::move(shapes));
        });
        open.settle();
        state.PauseTiming();
        open.document.edit([&removed](StitchDocument::Edit& edit) {
            ShapeList shapes = edit.shapes();
            shapes.insert(2500, removed);
            edit.setShapes(std::move(shapes));
        });
        open.settle();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_RemoveObject)->Unit(benchmark::kMillisecond);

void BM_MoveLayer(benchmark::State& state)
{
    OpenPanel open;
    // Kept as an id, since the index changes with each move.
    const QUuid moved = open.document.shapes()[2500].id;
    int direction = 1;
    for (auto _ : state) {
        open.document.moveLayer(moved, direction);
        open.settle();
        // Alternating directions bring the shape back every second pass, so it stays near the
        // middle however many passes run. Both directions are timed.
        direction = -direction;
    }
}
BENCHMARK(BM_MoveLayer)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    // Widgets need a QApplication, not just a QCoreApplication.
    return runBenchmarks<QApplication>(argc, argv);
}
