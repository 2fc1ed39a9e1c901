// One edit with the whole main window open (offscreen, 1920 × 1080), as a user makes it: an
// inspector value typed and confirmed with Return, an arrow-key nudge on the canvas, and
// Undo from the toolbar. Each figure is the main thread's time from the user's action until
// every view has taken the result and the window is painted again (the posted refreshes and
// repaints included); the stitch plan that arrives later is waited for outside the timing.
// Designs: the demo design, 2,000 shapes of one colour, and 2,000 shapes in three
// alternating colours (about 2,000 sewing blocks in the thread sequence).
#include <benchmark/benchmark.h>

#include <QAction>
#include <QApplication>
#include <QColor>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QKeyEvent>
#include <QLineEdit>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <algorithm>
#include <ctime>
#include <string>
#include <utility>
#include <vector>
#include <map>
#include <memory>

#include "Application/CorvelloApp.h"
#include "App/VantorStore.h"
#include "Document/StitchDocument.h"
#include "Inspector/InspectorPanel.h"
#include "SharedViews/ValueField.h"
#include "Workspace/DesignCanvas.h"
#include "Workspace/EditorArea.h"
#include "Workspace/WorkspaceActions.h"
#include "Workspace/WorkspaceWindow.h"
#include "BenchSupport.h"

namespace {

enum class Design { demo, oneColour, threeColours };

QList<EmbroideryShape> gridOfShapes(int count, const QStringList& colours)
{
    QList<EmbroideryShape> shapes;
    shapes.reserve(count);
    for (int i = 0; i < count; ++i) {
        EmbroideryShape s;
        s.name = QStringLiteral("Region %1").arg(i + 1);
        const double x = -90 + (i % 50) * 3.6;
        const double y = -72 + (i / 50) * 3.6;
        s.polygonContours = {{{x, y}, {x + 3, y}, {x + 3, y + 3}, {x, y + 3}}};
        s.colorHex = colours[i % colours.size()];
        shapes.append(s);
    }
    return shapes;
}

double threadSeconds()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

// Runs what the action posted: the deferred refreshes and the repaints of the window.
void settleViews()
{
    for (int i = 0; i < 4; ++i)
        QCoreApplication::processEvents(QEventLoop::AllEvents);
}

// Lets the background generation finish and every view take its plan.
void waitForPlan(StitchDocument* document)
{
    QElapsedTimer waited;
    waited.start();
    do
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 5);
    while ((document->isGenerating() || document->stitches().isEmpty()) && waited.elapsed() < 60000);
    settleViews();
}

struct Window {
    QTemporaryDir recovery;
    std::unique_ptr<CorvelloApp> app;
    WorkspaceWindow* window = nullptr;
    StitchDocument* document = nullptr;
    int nudges = 0;
    int edits = 0;

    explicit Window(Design design)
    {
        app = std::make_unique<CorvelloApp>(recovery.path() + QStringLiteral("/fresh"));
        window = app->launch();
        window->resize(1920, 1080);
        window->show();
        document = app->store()->documents().value(0);
        if (design != Design::demo) {
            // The demo design sews its imported commands; the large designs sew the plan
            // generated from their shapes, so the canvas and the strip draw every block.
            const StitchDocument::ChangeBatch batch(document);
            document->setRawStitches(std::nullopt);
            document->setRawThreadColors({});
            document->setShapes(design == Design::oneColour
                                    ? gridOfShapes(2000, {QStringLiteral("#C8102E")})
                                    : gridOfShapes(2000, {QStringLiteral("#C8102E"), QStringLiteral("#1B5E20"), QStringLiteral("#0D47A1")}));
            document->regenerate();
        }
        document->setSelectedIDs({document->shapes().first().id});
        waitForPlan(document);
        window->grab();
    }

    InspectorPanel* inspector() const
    {
        QWidget* column = window->editorArea()->inspectorColumn();
        if (auto* panel = qobject_cast<InspectorPanel*>(column))
            return panel;
        return column->findChild<InspectorPanel*>();
    }

    // Types `text` into the inspector's X field; the Return that commits it is the action.
    QLineEdit* typeX(const QString& text) const
    {
        ValueField* field = inspector()->valueField(QStringLiteral("X"));
        QLineEdit* edit = field->lineEdit();
        edit->setFocus();
        edit->selectAll();
        for (const QChar c : text) {
            QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, QString(c));
            QCoreApplication::sendEvent(edit, &press);
        }
        return edit;
    }
};

std::map<Design, std::unique_ptr<Window>>& windows()
{
    static std::map<Design, std::unique_ptr<Window>> open;
    return open;
}

// One window open at a time: the benchmarks of a design run together.
Window& windowFor(Design design)
{
    auto& open = windows();
    if (open.find(design) == open.end()) {
        open.clear();
        open.emplace(design, std::make_unique<Window>(design));
    }
    return *open.at(design);
}

template <typename Prepare, typename Act>
void measure(benchmark::State& state, Window& w, Prepare prepare, Act act)
{
    double wallTotal = 0;
    for (auto _ : state) {
        prepare();
        QElapsedTimer wall;
        wall.start();
        const double start = threadSeconds();
        act();
        settleViews();
        state.SetIterationTime(threadSeconds() - start);
        wallTotal += double(wall.nsecsElapsed()) / 1e6;
        waitForPlan(w.document);
    }
    state.counters["wall_ms"] = benchmark::Counter(wallTotal, benchmark::Counter::kAvgIterations);
    state.counters["shapes"] = double(w.document->shapes().size());
    state.counters["blocks"] = double(w.document->threadPalette().size());
    state.counters["commands"] = double(w.document->stitches().size());
}

void BM_InspectorEdit(benchmark::State& state, Design design)
{
    Window& w = windowFor(design);
    QLineEdit* edit = nullptr;
    measure(
        state, w,
        [&] {
            w.document->setSelectedIDs({w.document->shapes().first().id});
            settleViews();
            edit = w.typeX(QString::number(10 + (w.edits++ % 2)));
        },
        [&] {
            QKeyEvent press(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
            QCoreApplication::sendEvent(edit, &press);
        });
}

void BM_Nudge(benchmark::State& state, Design design)
{
    Window& w = windowFor(design);
    DesignCanvas* canvas = w.window->editorArea()->canvas();
    measure(
        state, w,
        [&] {
            w.document->setSelectedIDs({w.document->shapes().first().id});
            canvas->setFocus();
            settleViews();
        },
        [&] {
            QKeyEvent press(QEvent::KeyPress, (w.nudges++ % 2) ? Qt::Key_Left : Qt::Key_Right, Qt::NoModifier);
            QCoreApplication::sendEvent(canvas, &press);
        });
}

void BM_Undo(benchmark::State& state, Design design)
{
    Window& w = windowFor(design);
    QAction* undo = w.window->actions()->toolbarItem(QStringLiteral("Undo"));
    measure(
        state, w,
        [&] {
            // An edit to undo, its plan arrived, as a user would have it on screen.
            w.document->setSelectedIDs({w.document->shapes().first().id});
            w.document->nudge(0.5, 0);
            waitForPlan(w.document);
        },
        [&] { undo->trigger(); });
}

void configure(benchmark::internal::Benchmark* b)
{
    b->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(15);
    b->ComputeStatistics("min", [](const std::vector<double>& v) { return *std::min_element(v.begin(), v.end()); });
    b->ReportAggregatesOnly(true);
}

void registerAll()
{
    const std::pair<Design, const char*> designs[] = {
        {Design::demo, "demo"}, {Design::oneColour, "2000_one_colour"}, {Design::threeColours, "2000_three_colours"}};
    for (const auto& [design, name] : designs) {
        configure(benchmark::RegisterBenchmark((std::string("BM_InspectorEdit/") + name).c_str(), BM_InspectorEdit, design));
        configure(benchmark::RegisterBenchmark((std::string("BM_Nudge/") + name).c_str(), BM_Nudge, design));
        configure(benchmark::RegisterBenchmark((std::string("BM_Undo/") + name).c_str(), BM_Undo, design));
    }
}

} // namespace

int main(int argc, char** argv)
{
    QStandardPaths::setTestModeEnabled(true);
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    registerAll();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    // The windows go before the application object.
    windows().clear();
    return 0;
}
