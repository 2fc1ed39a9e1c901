// One edit with the whole main window open at 1920 × 1080 (on an offscreen screen of that
// size unless QT_QPA_PLATFORM names another platform), as a user makes it: an inspector value
// typed and confirmed with Return, an arrow-key nudge on the canvas, and Undo and Redo from
// the toolbar; and the autosave's notice (the recovery date set, which no view but the
// status bar shows). Each figure is the main thread's time from the user's action until every view
// has taken the result and the window is painted again (the posted refreshes and repaints
// included); the stitch plan that arrives later is timed apart (the main thread's time while
// it is waited for: taking the plan, the views' refresh, the repaint), and so are the bytes
// allocated from the action until the window is painted.
// On the design of imported needle commands, in point editing: one selected command moved by an
// arrow key, one step of a drag of it (the pointer moved while pressed), and a click that
// selects another command. A revision recorded a moment after an edit (after the recovery draft
// that follows it), on every design and on 200 outlines traced from a 20 MB artwork image.
// Designs: the demo design, 2,000 shapes of one colour, 2,000 and 5,000 shapes in three
// alternating colours (about 2,000 and 5,000 sewing blocks in the thread sequence), and 200
// outlines with 1,000,000 imported needle commands in 201 colour blocks, in zigzag rows or
// spread over the whole field (every segment a long move); and the 200 outlines with a 20 MB
// source image (bytes that decode to no picture: the revision copies and seals them all the same).
// The program ends with one table of the medians, a row per design.
#include <benchmark/benchmark.h>

#include <QAction>
#include <QApplication>
#include <QColor>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QRandomGenerator>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "Application/CorvelloApp.h"
#include "App/VantorStore.h"
#include "Document/ProjectFile.h"
#include "Document/StitchDocument.h"
#include "Inspector/InspectorPanel.h"
#include "SharedViews/MenuCommands.h"
#include "SharedViews/ValueField.h"
#include "Workspace/DesignCanvas.h"
#include "Workspace/EditorArea.h"
#include "Workspace/WorkspaceActions.h"
#include "Workspace/WorkspaceWindow.h"
#include "AllocationCounter.h"
#include "BenchSupport.h"
#include "ImportedCommands.h"

namespace {

enum class Design { demo, oneColour, threeColours, fiveThousand, millionImported, millionLongMoves, largeImage };

const char* designName(Design design)
{
    switch (design) {
    case Design::demo: return "demo";
    case Design::oneColour: return "2000_one_colour";
    case Design::threeColours: return "2000_three_colours";
    case Design::fiveThousand: return "5000_three_colours";
    case Design::millionImported: return "200_outlines_1M_imported";
    case Design::millionLongMoves: return "200_outlines_1M_long_moves";
    case Design::largeImage: return "200_outlines_20MB_image";
    }
    return "";
}

const QStringList threeColours{QStringLiteral("#C8102E"), QStringLiteral("#1B5E20"), QStringLiteral("#0D47A1")};

QList<EmbroideryShape> gridOfShapes(int count, const QStringList& colours)
{
    QList<EmbroideryShape> shapes;
    shapes.reserve(count);
    for (int i = 0; i < count; ++i) {
        EmbroideryShape s;
        s.name = QStringLiteral("Region %1").arg(i + 1);
        // 50 to a row up to 2,000 shapes, 100 beyond (5,000 fill 360 × 180 mm).
        const int perRow = count > 2000 ? 100 : 50;
        const double x = (perRow == 50 ? -90 : -180) + (i % perRow) * 3.6;
        const double y = (perRow == 50 ? -72 : -90) + (i / perRow) * 3.6;
        s.polygonContours = {{{x, y}, {x + 3, y}, {x + 3, y + 3}, {x, y + 3}}};
        s.colorHex = colours[i % colours.size()];
        shapes.append(s);
    }
    return shapes;
}

// 20 MiB of random bytes, as a photograph's: base64 cannot shorten them.
QByteArray twentyMegabyteImage()
{
    QByteArray image(20 * 1024 * 1024, Qt::Uninitialized);
    QRandomGenerator(7).fillRange(reinterpret_cast<quint32*>(image.data()), image.size() / 4);
    return image;
}

QStringList blockColours(int blocks)
{
    QStringList colours;
    for (int k = 0; k < blocks; ++k)
        colours << QColor::fromHsv((k * 37) % 360, 200, 180).name().toUpper();
    return colours;
}

// Runs what the action posted: the deferred refreshes and the repaints of the window.
void settleViews()
{
    for (int i = 0; i < 4; ++i)
        QCoreApplication::processEvents(QEventLoop::AllEvents);
}

// Lets the background generation finish and every view take its plan. Returns the main
// thread's time (ms) from the turn of the event loop that takes the plan until the views have
// taken it and the window is painted; nothing when no plan was awaited (an imported design's
// commands are its plan at once, inside the edit).
double waitForPlan(StitchDocument* document)
{
    QElapsedTimer waited;
    waited.start();
    double arrival = 0;
    while ((document->isGenerating() || document->stitches().isEmpty()) && waited.elapsed() < 60000) {
        const bool generating = document->isGenerating();
        // Sleeps until an event comes (the debounce timer, the engine's result), at most 5 ms.
        QEventLoop loop;
        QTimer::singleShot(5, &loop, &QEventLoop::quit);
        const double start = threadSeconds();
        loop.exec();
        if (generating && !document->isGenerating()) {
            settleViews();
            arrival = (threadSeconds() - start) * 1e3;
            return arrival;
        }
    }
    settleViews();
    return arrival;
}

// The medians of one design's actions, for the closing table.
struct Figures {
    std::map<std::string, std::vector<double>> ms;    // main-thread time per action
    std::map<std::string, std::vector<double>> bytes; // bytes allocated per action
    std::map<std::string, std::vector<double>> wallMs; // wall time per action
    std::vector<double> planMs;                       // main-thread time of each plan's arrival
    double shapes = 0, blocks = 0, commands = 0;
};

std::map<Design, Figures>& figures()
{
    static std::map<Design, Figures> all;
    return all;
}

double median(std::vector<double> v)
{
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

struct Window {
    Design design;
    QTemporaryDir recovery;
    std::unique_ptr<CorvelloApp> app;
    WorkspaceWindow* window = nullptr;
    StitchDocument* document = nullptr;
    int nudges = 0;
    int edits = 0;

    explicit Window(Design shown)
        : design(shown)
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
            // The imported design sews its million commands: the plan is the commands.
            const bool imported = design == Design::millionImported || design == Design::millionLongMoves;
            document->edit([&](StitchDocument::Edit& starting) {
                starting.setRawStitches(!imported ? std::nullopt
                                        : design == Design::millionLongMoves ? std::optional(longMoveCommands(201))
                                                                              : std::optional(importedCommands(201)));
            }, startingContent);
            document->edit([&](StitchDocument::Edit& starting) { starting.setRawThreadColors(imported ? blockColours(201) : QStringList()); }, startingContent);
            switch (design) {
            case Design::oneColour: document->edit([&](StitchDocument::Edit& starting) { starting.setShapes(gridOfShapes(2000, {QStringLiteral("#C8102E")})); }, startingContent); break;
            case Design::threeColours: document->edit([&](StitchDocument::Edit& starting) { starting.setShapes(gridOfShapes(2000, threeColours)); }, startingContent); break;
            case Design::fiveThousand: document->edit([&](StitchDocument::Edit& starting) { starting.setShapes(gridOfShapes(5000, threeColours)); }, startingContent); break;
            case Design::millionImported:
            case Design::millionLongMoves: document->edit([&](StitchDocument::Edit& starting) { starting.setShapes(gridOfShapes(200, threeColours)); }, startingContent); break;
            case Design::largeImage:
                document->edit([&](StitchDocument::Edit& starting) {
                    starting.setShapes(gridOfShapes(200, threeColours));
                    starting.setImageData(twentyMegabyteImage());
                }, startingContent);
                break;
            case Design::demo: break;
            }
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
void measure(benchmark::State& state, Window& w, const char* action, Prepare prepare, Act act)
{
    Figures& f = figures()[w.design];
    double wallTotal = 0;
    double bytesTotal = 0;
    double planTotal = 0;
    for (auto _ : state) {
        prepare();
        QElapsedTimer wall;
        wall.start();
        const std::uint64_t allocatedBefore = AllocationCounter::allocated();
        const double start = threadSeconds();
        act();
        settleViews();
        const double seconds = threadSeconds() - start;
        const double bytes = double(AllocationCounter::allocated() - allocatedBefore);
        state.SetIterationTime(seconds);
        wallTotal += double(wall.nsecsElapsed()) / 1e6;
        f.wallMs[action].push_back(double(wall.nsecsElapsed()) / 1e6);
        bytesTotal += bytes;
        const double planMs = waitForPlan(w.document);
        planTotal += planMs;
        f.ms[action].push_back(seconds * 1e3);
        f.bytes[action].push_back(bytes);
        f.planMs.push_back(planMs);
    }
    state.counters["wall_ms"] = benchmark::Counter(wallTotal, benchmark::Counter::kAvgIterations);
    state.counters["alloc_bytes"] = benchmark::Counter(bytesTotal, benchmark::Counter::kAvgIterations);
    state.counters["plan_ms"] = benchmark::Counter(planTotal, benchmark::Counter::kAvgIterations);
    f.shapes = double(w.document->shapes().size());
    f.blocks = double(w.document->threadPalette().size());
    f.commands = double(w.document->stitches().size());
    state.counters["shapes"] = f.shapes;
    state.counters["blocks"] = f.blocks;
    state.counters["commands"] = f.commands;
}

void BM_InspectorEdit(benchmark::State& state, Design design)
{
    Window& w = windowFor(design);
    QLineEdit* edit = nullptr;
    measure(
        state, w, "edit",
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
        state, w, "nudge",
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
        state, w, "undo",
        [&] {
            // An edit to undo, its plan arrived, as a user would have it on screen.
            w.document->setSelectedIDs({w.document->shapes().first().id});
            w.document->nudge(0.5, 0);
            waitForPlan(w.document);
        },
        [&] { undo->trigger(); });
}

void BM_Redo(benchmark::State& state, Design design)
{
    Window& w = windowFor(design);
    QAction* redo = w.window->actions()->toolbarItem(QStringLiteral("Redo"));
    measure(
        state, w, "redo",
        [&] {
            // An edit undone, each plan arrived, so that Redo has a step to take.
            w.document->setSelectedIDs({w.document->shapes().first().id});
            w.document->nudge(0.5, 0);
            waitForPlan(w.document);
            w.document->undo();
            waitForPlan(w.document);
        },
        [&] {
            const qsizetype redoable = w.document->redoDepthUsed();
            redo->trigger();
            if (w.document->redoDepthUsed() != redoable - 1)
                std::fprintf(stderr, "Redo took no step\n");
        });
}

// Point editing with nothing selected, a stitch near the middle of the commands, and where it
// shows on the canvas.
struct NeedleCommandAt {
    qsizetype index = 0;
    QPointF view;
};

NeedleCommandAt prepareNeedleCommand(Window& w, qsizetype near)
{
    StitchDocument& document = *w.document;
    DesignCanvas* canvas = w.window->editorArea()->canvas();
    document.setSelectedIDs({});
    document.setTool(EditorTool::nodes);
    const StitchList& commands = *document.rawStitches();
    qsizetype index = near;
    while (commands.at(index).command != StitchCommand::stitch)
        ++index;
    const StitchPoint& p = commands.at(index);
    canvas->setFocus();
    settleViews();
    // As a user finds the design once it has settled: the canvas has filed where its segments
    // lie, and the recovery write a second after the last action has passed.
    if (const StitchPathCache* drawn = canvas->controller()->drawnStitches)
        drawn->waitForSegmentIndex();
    QElapsedTimer settling;
    settling.start();
    while (settling.elapsed() < 1500)
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 50);
    return {index, canvas->currentTransform().toView(Point2D{p.x, p.y})};
}

void sendMouse(QWidget* widget, QEvent::Type type, QPointF at)
{
    const Qt::MouseButtons held = type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton;
    QMouseEvent event(type, at, widget->mapToGlobal(at), type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton, held,
                      Qt::NoModifier);
    QCoreApplication::sendEvent(widget, &event);
}

void BM_NeedleCommandKeyMove(benchmark::State& state, Design design)
{
    Window& w = windowFor(design);
    DesignCanvas* canvas = w.window->editorArea()->canvas();
    measure(
        state, w, "needle key",
        [&] {
            const NeedleCommandAt at = prepareNeedleCommand(w, 500000);
            w.document->setSelectedStitch(at.index);
            settleViews();
        },
        [&] {
            QKeyEvent press(QEvent::KeyPress, (w.nudges++ % 2) ? Qt::Key_Left : Qt::Key_Right, Qt::NoModifier);
            QCoreApplication::sendEvent(canvas, &press);
        });
}

// The drag's first step (which takes its undo step) is made before the one timed. The step
// timed moves the pointer by one pixel (about 0.2 mm here), near the key move's 0.1 mm: the
// canvas repaints the old and new segments of the command, so a longer step repaints more.
void BM_NeedleCommandDragStep(benchmark::State& state, Design design)
{
    Window& w = windowFor(design);
    DesignCanvas* canvas = w.window->editorArea()->canvas();
    QPointF pressed;
    measure(
        state, w, "needle drag",
        [&] {
            pressed = prepareNeedleCommand(w, 500000).view;
            sendMouse(canvas, QEvent::MouseButtonPress, pressed);
            sendMouse(canvas, QEvent::MouseMove, pressed + QPointF(6, 0));
            settleViews();
            if (!w.document->selectedStitch())
                std::fprintf(stderr, "The press selected no needle command\n");
        },
        [&] { sendMouse(canvas, QEvent::MouseMove, pressed + QPointF(7, 0)); });
    sendMouse(canvas, QEvent::MouseButtonRelease, pressed + QPointF(7, 0));
    settleViews();
}

// A press and release on a stitch while another is selected.
void BM_NeedleCommandClick(benchmark::State& state, Design design)
{
    Window& w = windowFor(design);
    DesignCanvas* canvas = w.window->editorArea()->canvas();
    NeedleCommandAt at;
    measure(
        state, w, "needle click",
        [&] {
            at = prepareNeedleCommand(w, (w.edits++ % 2) ? 300000 : 700000);
            w.document->setSelectedStitch(0);
            settleViews();
        },
        [&] {
            sendMouse(canvas, QEvent::MouseButtonPress, at.view);
            sendMouse(canvas, QEvent::MouseButtonRelease, at.view);
        });
    if (!w.document->selectedStitch() || *w.document->selectedStitch() == 0)
        std::fprintf(stderr, "The click selected no needle command\n");
}

// Ctrl+S after an edit, the design already saved once to its file and settled (its recovery
// draft written): the main thread's time from the command until the window is painted again
// ("save"), and of the turn of the event loop that takes the write's end until the views have
// taken it ("save end"); the write itself runs on the medium's thread. With `keyInSave` an
// arrow key is pressed instead while the save runs ("key in save"): the main thread's time and
// the wall time until the window is painted again.
void BM_Save(benchmark::State& state, Design design, bool keyInSave)
{
    Window& w = windowFor(design);
    VantorStore* store = w.app->store();
    QAction* save = w.window->actions()->action(MenuCommand::saveProject);
    DesignCanvas* canvas = w.window->editorArea()->canvas();
    if (!w.document->fileURL()) {
        store->setFilePanel(std::make_shared<FixedSavePanel>(w.recovery.path() + QStringLiteral("/Saved.corvelloproject")));
        if (!store->saveAndWait(w.document, false)) {
            state.SkipWithError("the design was not saved");
            return;
        }
    }
    Figures& f = figures()[w.design];
    const auto awaitSave = [&] {
        double ended = 0;
        QElapsedTimer waited;
        waited.start();
        while (store->isSaving(w.document) && waited.elapsed() < 60000) {
            QEventLoop loop;
            QTimer::singleShot(5, &loop, &QEventLoop::quit);
            const double start = threadSeconds();
            loop.exec();
            if (!store->isSaving(w.document)) {
                settleViews();
                ended = (threadSeconds() - start) * 1e3;
            }
        }
        return ended;
    };
    double endTotal = 0, wallTotal = 0;
    for (auto _ : state) {
        w.document->setSelectedIDs({w.document->shapes().first().id});
        w.document->nudge((w.nudges++ % 2) ? -0.5 : 0.5, 0);
        waitForPlan(w.document);
        canvas->setFocus();
        QElapsedTimer settling;
        settling.start();
        while (settling.elapsed() < 1500)
            QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 50);
        settleViews();
        if (keyInSave) {
            save->trigger();
            settleViews();
        }
        QElapsedTimer wall;
        wall.start();
        const double start = threadSeconds();
        if (keyInSave) {
            QKeyEvent press(QEvent::KeyPress, (w.nudges++ % 2) ? Qt::Key_Left : Qt::Key_Right, Qt::NoModifier);
            QCoreApplication::sendEvent(canvas, &press);
        } else {
            save->trigger();
        }
        settleViews();
        const double seconds = threadSeconds() - start;
        wallTotal += double(wall.nsecsElapsed()) / 1e6;
        state.SetIterationTime(seconds);
        f.ms[keyInSave ? "key in save" : "save"].push_back(seconds * 1e3);
        if (!store->isSaving(w.document))
            std::fprintf(stderr, "The save ended before it was awaited\n");
        const double endMs = awaitSave();
        if (!keyInSave) {
            f.ms["save end"].push_back(endMs);
            endTotal += endMs;
        }
        if (store->errorMessage())
            std::fprintf(stderr, "The save failed: %s\n", qPrintable(*store->errorMessage()));
    }
    state.counters["wall_ms"] = benchmark::Counter(wallTotal, benchmark::Counter::kAvgIterations);
    if (!keyInSave)
        state.counters["save_end_ms"] = benchmark::Counter(endTotal, benchmark::Counter::kAvgIterations);
}

void BM_AutosaveNotice(benchmark::State& state, Design design)
{
    Window& w = windowFor(design);
    measure(
        state, w, "autosave", [&] { settleViews(); },
        [&] { w.document->setLastRecoveryDate(Timestamp::now()); });
}

// A revision saved as a user saves one while working: an edit, the recovery draft that follows
// it a second later, then the revision. The main thread's time of recording it (the design's
// text made from what the draft kept), and its wall time, which counts the sealing's hash on a
// helper thread beside the join as well (the one a user waits for). The revision of the largest design takes more than half
// the revision storage: the design is given its content again without revisions before each.
void BM_RecordRevision(benchmark::State& state, Design design)
{
    Window& w = windowFor(design);
    measure(
        state, w, "revision",
        [&] {
            if (!w.document->revisions().isEmpty()) {
                ProjectFile content = w.document->projectFile(false);
                content.revisions = QList<ProjectRevision>{};
                w.document->applyProject(content, true);
            }
            w.document->setSelectedIDs({w.document->shapes().first().id});
            w.document->nudge((w.nudges++ % 2) ? -0.5 : 0.5, 0);
            waitForPlan(w.document);
            QElapsedTimer settling;
            settling.start();
            while (settling.elapsed() < 1500)
                QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 50);
            settleViews();
        },
        [&] {
            try {
                w.document->recordRevision(QStringLiteral("Proof %1").arg(w.document->revisions().size() + 1));
            } catch (const std::exception& error) {
                state.SkipWithError(error.what());
            }
        });
}

void configure(benchmark::internal::Benchmark* b)
{
    b->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(15);
    b->ComputeStatistics("min", [](const std::vector<double>& v) { return *std::min_element(v.begin(), v.end()); });
    b->ReportAggregatesOnly(true);
}

void registerAll()
{
    for (const Design design : {Design::demo, Design::oneColour, Design::threeColours, Design::fiveThousand,
                                Design::millionImported, Design::millionLongMoves, Design::largeImage}) {
        const std::string name = designName(design);
        if (design == Design::largeImage) {
            // Its size is in its image: only the revision, which copies and seals the image, differs.
            configure(benchmark::RegisterBenchmark(("BM_RecordRevision/" + name).c_str(), BM_RecordRevision, design));
            continue;
        }
        configure(benchmark::RegisterBenchmark(("BM_InspectorEdit/" + name).c_str(), BM_InspectorEdit, design));
        configure(benchmark::RegisterBenchmark(("BM_Nudge/" + name).c_str(), BM_Nudge, design));
        configure(benchmark::RegisterBenchmark(("BM_Undo/" + name).c_str(), BM_Undo, design));
        configure(benchmark::RegisterBenchmark(("BM_Redo/" + name).c_str(), BM_Redo, design));
        configure(benchmark::RegisterBenchmark(("BM_AutosaveNotice/" + name).c_str(), BM_AutosaveNotice, design));
        if (design == Design::fiveThousand || design == Design::millionImported) {
            configure(benchmark::RegisterBenchmark(("BM_Save/" + name).c_str(), BM_Save, design, false));
            configure(benchmark::RegisterBenchmark(("BM_KeyInSave/" + name).c_str(), BM_Save, design, true));
        }
        if (design == Design::millionImported) {
            configure(benchmark::RegisterBenchmark(("BM_NeedleCommandKeyMove/" + name).c_str(), BM_NeedleCommandKeyMove, design));
            configure(benchmark::RegisterBenchmark(("BM_NeedleCommandDragStep/" + name).c_str(), BM_NeedleCommandDragStep, design));
            configure(benchmark::RegisterBenchmark(("BM_NeedleCommandClick/" + name).c_str(), BM_NeedleCommandClick, design));
        }
        // Last for its design: it gives the design its content again.
        configure(benchmark::RegisterBenchmark(("BM_RecordRevision/" + name).c_str(), BM_RecordRevision, design));
    }
}

// The closing table: medians of the main thread's time (ms) and of the bytes allocated per
// action, and the plan's arrival, for every design that ran.
void printTable()
{
    if (figures().empty())
        return;
    std::printf("\n| design | shapes | blocks | commands | edit ms | nudge ms | undo ms | redo ms | autosave ms | plan arrival ms |"
                " edit bytes | nudge bytes | undo bytes | redo bytes | needle key ms | needle drag ms | needle click ms |"
                " save ms | save end ms | key in save ms | revision ms | revision wall ms |\n");
    std::printf("|---|---|---|---|---|---|---|---|---|---|---|---|---|---|---|---|---|---|---|---|---|---|\n");
    for (const auto& [design, f] : figures()) {
        const auto ms = [&](const char* action) {
            const auto found = f.ms.find(action);
            return found == f.ms.end() ? 0.0 : median(found->second);
        };
        const auto bytes = [&](const char* action) {
            const auto found = f.bytes.find(action);
            return found == f.bytes.end() ? 0.0 : median(found->second);
        };
        const auto wallMs = [&](const char* action) {
            const auto found = f.wallMs.find(action);
            return found == f.wallMs.end() ? 0.0 : median(found->second);
        };
        std::printf("| %s | %.0f | %.0f | %.0f | %.2f | %.2f | %.2f | %.2f | %.2f | %.2f | %.0f | %.0f | %.0f | %.0f | %.2f | %.2f | %.2f |"
                    " %.2f | %.2f | %.2f | %.2f | %.2f |\n",
                    designName(design), f.shapes, f.blocks, f.commands, ms("edit"), ms("nudge"), ms("undo"), ms("redo"),
                    ms("autosave"), median(f.planMs), bytes("edit"), bytes("nudge"), bytes("undo"), bytes("redo"),
                    ms("needle key"), ms("needle drag"), ms("needle click"), ms("save"), ms("save end"), ms("key in save"), ms("revision"), wallMs("revision"));
    }
}

} // namespace

int main(int argc, char** argv)
{
    QStandardPaths::setTestModeEnabled(true);
    // Offscreen unless a platform is named, so the same edits can be timed in an X window too.
    QTemporaryDir screens;
    useFullHdOffscreenScreen(screens);
    QApplication app(argc, argv);
    registerAll();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    printTable();
    // The windows go before the application object.
    windows().clear();
    return 0;
}
