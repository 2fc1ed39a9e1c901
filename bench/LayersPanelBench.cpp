// The layers panel of a 5,000-shape design: opening it (model, list and the first screen
// of rows painted) and scrolling a page, both of which must touch only the rows on screen.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QImage>
#include <QPainter>
#include <QScrollBar>

#include "Document/StitchDocument.h"
#include "Workspace/LayersPanel.h"
#include "BenchSupport.h"

namespace {

QList<EmbroideryShape> manyShapes(int count)
{
    QList<EmbroideryShape> shapes;
    shapes.reserve(count);
    for (int i = 0; i < count; ++i) {
        EmbroideryShape s;
        s.name = QStringLiteral("Region %1").arg(i);
        const double x = (i % 100) * 4.0;
        const double y = (i / 100) * 4.0;
        s.polygonContours = {{{x, y}, {x + 3, y}, {x + 3, y + 3}, {x, y + 3}}};
        s.colorHex = QColor::fromHsv((i * 7) % 360, 200, 220).name();
        shapes.append(s);
    }
    return shapes;
}

struct Fixture {
    StitchDocument document{QUuid::createUuid(), QStringLiteral("Bench"), {}};
    Fixture()
    {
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
        value = (value + 800) % std::max(1, bar->maximum());
        bar->setValue(value);
        render(panel, target);
    }
}
BENCHMARK(BM_ScrollPage)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    return runBenchmarks<QApplication>(argc, argv);
}
