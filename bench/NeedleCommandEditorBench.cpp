// The needle-command editor on a plan of 1,000,000 commands: opening the sheet (rows, table
// and the first screen painted), choosing a filter for the first time on that plan, and
// scrolling a page. None of them may build a row per command.
#include <benchmark/benchmark.h>

#include <QAbstractButton>
#include <QApplication>
#include <QImage>
#include <QPainter>
#include <QScrollBar>
#include <QTableView>

#include "Document/StitchDocument.h"
#include "Editors/StitchCommandEditor.h"
#include "BenchSupport.h"

namespace {

constexpr qsizetype planSize = 1000000;

// Rows of stitches with a jump, trim and colour change now and then, ending in End.
QList<StitchPoint> largePlan()
{
    QList<StitchPoint> plan;
    plan.reserve(planSize);
    std::int64_t block = 0;
    for (qsizetype i = 0; i + 1 < planSize; ++i) {
        StitchCommand c = StitchCommand::stitch;
        if (i % 5000 == 4999)
            c = StitchCommand::color;
        else if (i % 997 == 996)
            c = StitchCommand::trim;
        else if (i % 331 == 330)
            c = StitchCommand::jump;
        block += c == StitchCommand::color;
        plan.append(StitchPoint{double(i % 400) * 0.25 - 50.0, double((i / 400) % 200) * 0.4 - 40.0, c, block});
    }
    plan.append(StitchPoint{0, 0, StitchCommand::end, block});
    return plan;
}

struct Fixture {
    StitchDocument document{QUuid::createUuid(), QStringLiteral("Bench"), {}};
    Fixture()
    {
        document.edit([&](StitchDocument::Edit& starting) { starting.setRawStitches(largePlan()); }, startingContent);
        document.regenerate();
    }
};

void render(QWidget& widget, QImage& target)
{
    QPainter painter(&target);
    widget.render(&painter);
}

void BM_OpenEditor(benchmark::State& state)
{
    Fixture fixture;
    QImage target(800, 700, QImage::Format_ARGB32_Premultiplied);
    for (auto _ : state) {
        StitchCommandEditor editor(&fixture.document);
        editor.show();
        render(editor, target);
        benchmark::DoNotOptimize(editor.controller()->filteredCount());
    }
    state.counters["commands"] = double(fixture.document.stitches().size());
}
BENCHMARK(BM_OpenEditor)->Unit(benchmark::kMillisecond);

// The first use of a filter on a plan gathers its rows; later uses reuse them. Each
// iteration opens a new editor (untimed) so every filter is a first use.
void BM_FilterStitches(benchmark::State& state)
{
    Fixture fixture;
    QImage target(800, 700, QImage::Format_ARGB32_Premultiplied);
    for (auto _ : state) {
        state.PauseTiming();
        auto editor = std::make_unique<StitchCommandEditor>(&fixture.document);
        editor->show();
        render(*editor, target);
        state.ResumeTiming();
        editor->filterButton(NeedleCommandFilter::stitch)->click();
        render(*editor, target);
        benchmark::DoNotOptimize(editor->controller()->filteredCount());
        state.PauseTiming();
        editor.reset();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_FilterStitches)->Unit(benchmark::kMillisecond);

void BM_ScrollPage(benchmark::State& state)
{
    Fixture fixture;
    QImage target(800, 700, QImage::Format_ARGB32_Premultiplied);
    StitchCommandEditor editor(&fixture.document);
    editor.show();
    render(editor, target);
    QScrollBar* bar = editor.table()->verticalScrollBar();
    int value = 0;
    for (auto _ : state) {
        value = int((qint64(value) + 7919 * 22) % std::max(1, bar->maximum()));
        bar->setValue(value);
        render(editor, target);
    }
}
BENCHMARK(BM_ScrollPage)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    return runBenchmarks<QApplication>(argc, argv);
}
