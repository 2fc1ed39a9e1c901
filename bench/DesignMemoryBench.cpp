// The program's resident memory with a large design open in the main window (1920 × 1080 on
// a full HD offscreen screen): a DST file of 1,000,000 needle commands, a project of 5,000
// squares, and a project of 200 outlines over 1,000,000 imported commands spread over the
// whole field (every segment a long move). Each opens the file through the store and lets
// everything it started settle (plan, segment index, background drawing, recovery draft);
// then 300 moves (one selected needle command of the DST, one selected outline of the
// others, as an arrow key moves it), their 300 undos and 100 redos, at a user's pace, then a
// save to a new file and, after one more move, a save in place. The drag rows instead take
// turns between a drag with the pointer (pressed on the square or the needle command, eight
// steps 16 ms apart, released: the release regenerates the plan) and an arrow key, 150 of
// each. Printed: resident memory once opened, after the moves, after the undos, the peak up to
// the saves and after them, and the peak from opening to the end (with its ratio to the opened
// figure); how much of the opened figure the program's allocations hold, and how many of the
// moves changed the design. The peak is also printed for each stretch: the moves, the undos
// and redos, the saves. The reviews row instead opens the export review of the DST seven times
// (each shown, closed, and left a second, so the pools give the heap back between them) and
// prints each review's time and the memory while it is shown.
// Each design runs with the recovery draft written one second after each change, as the
// program does, and with recovery blocked, which shows the views' and the document's part.
//
// Resident memory is the process's: run one case per process for figures that do not carry
// what an earlier case left behind, e.g.
//   bench_DesignMemoryBench --benchmark_filter='BM_DesignMemory/dst_1M/draft'
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QColor>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPointF>
#include <QStandardPaths>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>
#include <QUrl>
#include <QUuid>
#include <algorithm>
#include <malloc.h>
#include <memory>
#include <string>

#include "App/VantorStore.h"
#include "Platform/Core/MemoryAdvice.h"
#include "Application/CorvelloApp.h"
#include "Document/ProjectFile.h"
#include "Document/StitchDocument.h"
#include "Engine/DST.h"
#include "Engine/StitchBufferReserve.h"
#include "ProductionWindows/ExportReview.h"
#include "ProductionWindows/ExportReviewController.h"
#include "Workspace/DesignCanvas.h"
#include "Workspace/EditorArea.h"
#include "Workspace/WorkspaceWindow.h"
#include "BenchSupport.h"
#include "ImportedCommands.h"
#include "MillionCommandDST.h"
#include "ResidentMemory.h"

namespace {

enum class Design { dst, squares, longMoves };
enum class Moves { keys, dragsAndKeys, reviews };

QString written(const QString& path, const QByteArray& bytes)
{
    QFile out(path);
    if (!out.open(QIODevice::WriteOnly) || out.write(bytes) != bytes.size())
        return QString();
    return path;
}

// `count` squares of 3 mm, `perRow` to a row 3.6 mm apart from `corner`, named "Region 1"…,
// in `colours` taken in turn.
QList<EmbroideryShape> squares(int count, int perRow, QPointF corner, const QStringList& colours)
{
    QList<EmbroideryShape> shapes;
    for (int i = 0; i < count; ++i) {
        EmbroideryShape s;
        s.name = QStringLiteral("Region %1").arg(i + 1);
        const double x = corner.x() + (i % perRow) * 3.6;
        const double y = corner.y() + (i / perRow) * 3.6;
        s.polygonContours = {{{x, y}, {x + 3, y}, {x + 3, y + 3}, {x, y + 3}}};
        s.colorHex = colours[i % colours.size()];
        shapes.append(s);
    }
    return shapes;
}

// 5,000 squares of 3 mm in three alternating colours, 100 to a row.
QByteArray fiveThousandSquares()
{
    const QStringList colours{QStringLiteral("#C8102E"), QStringLiteral("#1B5E20"), QStringLiteral("#0D47A1")};
    ProjectFile p;
    p.name = QStringLiteral("Five thousand squares");
    p.shapes = squares(5000, 100, QPointF(-180, -90), colours);
    p.machineSettings = MachineSettings{};
    p.projectID = QUuid::createUuid();
    p.exportPolicy = ExportPolicy::documentDefault();
    p.productionJob = ProductionJob{};
    p.aiTasks = QList<VantorAITaskRecord>{};
    return p.encoded();
}

// The bytes the program's allocations hold now (small blocks in the heaps and large blocks
// mapped on their own), MiB: what resident memory holds beyond it is the heaps' free space,
// images and the libraries.
double allocatedMB()
{
    const struct mallinfo2 info = mallinfo2();
    return double(info.uordblks + info.hblkhd) / 1048576.0;
}

// 200 squares over 1,000,000 imported commands spread over the whole field, in 201 blocks.
QByteArray longMovesProject()
{
    ProjectFile p;
    p.name = QStringLiteral("Long moves");
    p.shapes = squares(200, 50, QPointF(-90, -72), {QStringLiteral("#1B5E20")});
    p.importedStitches = longMoveCommands(201);
    QStringList colours;
    for (int k = 0; k < 201; ++k)
        colours << QColor::fromHsv((k * 37) % 360, 200, 180).name().toUpper();
    p.threadColors = colours;
    p.machineSettings = MachineSettings{};
    p.projectID = QUuid::createUuid();
    p.exportPolicy = ExportPolicy::documentDefault();
    p.productionJob = ProductionJob{};
    p.aiTasks = QList<VantorAITaskRecord>{};
    return p.encoded();
}

// Runs the event loop for `ms`, as the window does while the user pauses.
void runFor(int ms)
{
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < ms) {
        QEventLoop loop;
        QTimer::singleShot(5, &loop, &QEventLoop::quit);
        loop.exec();
    }
}

// Waits for the plan, then lets the background work and the recovery draft it started finish.
void settle(StitchDocument* document)
{
    QElapsedTimer waited;
    waited.start();
    while ((document->isGenerating() || document->stitches().isEmpty()) && waited.elapsed() < 60000)
        runFor(10);
    runFor(2500);
}

void sendMouse(QWidget* widget, QEvent::Type type, QPointF at)
{
    const Qt::MouseButtons held = type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton;
    QMouseEvent event(type, at, widget->mapToGlobal(at), type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton, held,
                      Qt::NoModifier);
    QCoreApplication::sendEvent(widget, &event);
}

void pressKey(QWidget* widget, Qt::Key key)
{
    QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
    QCoreApplication::sendEvent(widget, &press);
    QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier);
    QCoreApplication::sendEvent(widget, &release);
}

// Where the thing the drag takes lies in the canvas now: the selected needle command, or the
// middle of the selected outline.
QPointF grabbedPoint(const StitchDocument& document, const DesignCanvas& canvas, Design design)
{
    Point2D at;
    if (design == Design::dst) {
        const StitchPoint& p = document.stitches().at(document.selectedStitch().value_or(0));
        at = Point2D{p.x, p.y};
    } else {
        for (const EmbroideryShape& s : document.shapes())
            if (document.selectedIDs().contains(s.id)) {
                const Contour& c = s.polygonContours.first();
                at = Point2D{(c[0].x + c[2].x) / 2 + s.offsetX, (c[0].y + c[2].y) / 2 + s.offsetY};
            }
    }
    return canvas.currentTransform().toView(at);
}

// One drag as the pointer makes it, to the right or back to the left by 16 pixels; the
// release ends it (the plan is regenerated).
bool drag(StitchDocument& document, DesignCanvas& canvas, Design design, int k)
{
    const QPointF pressed = grabbedPoint(document, canvas, design);
    const double direction = k % 2 ? -1.0 : 1.0;
    const StitchList commands = document.stitches();
    const ShapeList shapes = document.shapes();
    sendMouse(&canvas, QEvent::MouseButtonPress, pressed);
    for (int step = 1; step <= 8; ++step) {
        runFor(16);
        sendMouse(&canvas, QEvent::MouseMove, pressed + QPointF(2.0 * step * direction, 0));
    }
    runFor(16);
    sendMouse(&canvas, QEvent::MouseButtonRelease, pressed + QPointF(16.0 * direction, 0));
    return !document.stitches().isSharedWith(commands) || !document.shapes().isSharedWith(shapes);
}

// The export review opened seven times, as Design › Export does, each time until its review
// is shown, then closed and left a while (the pools rest and give the heap back): the time
// each review took from the request.
void reviewRounds(benchmark::State& state, StitchDocument& document, QWidget& window)
{
    for (int round = 1; round <= 7; ++round) {
        QElapsedTimer timer;
        timer.start();
        document.setShowExportReview(true);
        ExportReview* review = nullptr;
        while (timer.elapsed() < 60000) {
            const QList<ExportReview*> shown = window.findChildren<ExportReview*>();
            review = shown.isEmpty() ? nullptr : shown.first();
            if (review && review->controller() && !review->controller()->reviewing())
                break;
            QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 1);
        }
        state.counters["review_ms_" + std::to_string(round)] = double(timer.nsecsElapsed()) * 1e-6;
        state.counters["review_peak_MB_" + std::to_string(round)] = ResidentMemory::peakResidentMB();
        state.counters["review_shown_MB_" + std::to_string(round)] = ResidentMemory::residentMB();
        document.setShowExportReview(false);
        runFor(1000);
    }
}

void BM_DesignMemory(benchmark::State& state, Design design, bool draft, Moves moves = Moves::keys)
{
    for (auto _ : state) {
        QTemporaryDir folder;
        const QString path = design == Design::dst ? written(folder.path() + QStringLiteral("/Million.dst"), millionCommandDSTBytes())
            : design == Design::squares
                ? written(folder.path() + QStringLiteral("/Five thousand squares.corvelloproject"), fiveThousandSquares())
                : written(folder.path() + QStringLiteral("/Long moves.corvelloproject"), longMovesProject());
        if (path.isEmpty()) {
            state.SkipWithError("cannot write the design");
            return;
        }
        auto app = std::make_unique<CorvelloApp>(folder.path() + QStringLiteral("/recovery"));
        WorkspaceWindow* window = app->launch();
        window->resize(1920, 1080);
        window->show();
        VantorStore* store = app->store();
        if (!draft)
            store->setRecoveryBlocked(true);
        runFor(500);
        const double launched = ResidentMemory::residentMB();
        const QList<StitchDocument*> before = store->documents();
        store->open(QUrl::fromLocalFile(path));
        // The file is read off the window's thread: the design is there once the read is applied.
        while (store->isOpening())
            runFor(10);
        StitchDocument* document = nullptr;
        for (StitchDocument* open : store->documents())
            if (!before.contains(open))
                document = open;
        if (!document) {
            state.SkipWithError("the design did not open");
            return;
        }
        settle(document);
        const double opened = ResidentMemory::residentMB();
        const double openedAllocated = allocatedMB();
        ResidentMemory::resetPeakResident();
        if (moves == Moves::reviews) {
            reviewRounds(state, *document, *window);
            const double peak = std::max(ResidentMemory::peakResidentMB(), opened);
            state.counters["opened_MB"] = opened;
            state.counters["peak_MB"] = peak;
            state.counters["peak_to_opened"] = peak / opened;
            state.counters["after_reviews_MB"] = ResidentMemory::residentMB();
            state.counters["reserve_MB"] = double(StitchBufferReserve::keptBytes()) / 1048576.0;
            window = nullptr;
            app.reset();
            continue;
        }
        DesignCanvas* canvas = window->editorArea()->canvas();
        // The long moves' design moves an outline: a needle command among long moves redraws
        // the many segments that cross its boxes, seconds a move.
        if (design == Design::dst) {
            // A drag takes a needle command in point editing: a stitch, which the pointer moves.
            if (moves == Moves::dragsAndKeys)
                document->setTool(EditorTool::nodes);
            qsizetype index = document->stitches().size() / 2;
            while (moves == Moves::dragsAndKeys && document->stitches().at(index).command != StitchCommand::stitch)
                ++index;
            document->setSelectedStitch(index);
        } else {
            document->setSelectedIDs({document->shapes().at(design == Design::squares ? 2550 : 100).id});
        }
        canvas->setFocus();
        runFor(30);
        // A user's pace: an arrow key about every 30 ms, the window painted in between; a drag
        // as long as eight pointer motions, the next one a moment after its release.
        int taken = 0;
        for (int k = 0; k < 300; ++k) {
            if (moves == Moves::dragsAndKeys && k % 2 == 0) {
                taken += drag(*document, *canvas, design, k / 2) ? 1 : 0;
                runFor(100);
                continue;
            }
            const StitchList commands = document->stitches();
            const ShapeList shapes = document->shapes();
            if (moves == Moves::dragsAndKeys)
                pressKey(canvas, (k / 2) % 2 ? Qt::Key_Left : Qt::Key_Right);
            else
                document->nudge(k % 2 ? -1.0 : 1.0, 0.5);
            taken += !document->stitches().isSharedWith(commands) || !document->shapes().isSharedWith(shapes) ? 1 : 0;
            runFor(30);
        }
        settle(document);
        const double moved = ResidentMemory::residentMB();
        const double movesPeak = std::max(ResidentMemory::peakResidentMB(), opened);
        ResidentMemory::resetPeakResident();
        for (int k = 0; k < 300; ++k) {
            document->undo();
            runFor(30);
        }
        settle(document);
        const double undone = ResidentMemory::residentMB();
        for (int k = 0; k < 100; ++k) {
            document->redo();
            runFor(30);
        }
        settle(document);
        const double undosPeak = ResidentMemory::peakResidentMB();
        const double beforeSaving = std::max(undosPeak, movesPeak);
        ResidentMemory::resetPeakResident();
        // Saved (the DST to a new file, a project in place), then once more in place after one
        // more move (the file on disk compared with what was written first), each as Ctrl+S:
        // the write runs on the medium's thread and ends on the window's; the recovery draft
        // follows each.
        const QString saved = folder.path() + QStringLiteral("/Saved.corvelloproject");
        store->setFilePanel(std::make_shared<FixedSavePanel>(saved));
        bool savedBoth = store->saveAndWait(document, false);
        settle(document);
        document->nudge(1.0, 0.5);
        runFor(30);
        savedBoth = savedBoth && store->saveAndWait(document, false) && !document->isDirty();
        settle(document);
        if (!savedBoth) {
            state.SkipWithError(store->errorMessage().value_or(QStringLiteral("the design was not saved")).toStdString().c_str());
            return;
        }
        const double afterSaving = ResidentMemory::residentMB();
        const double savesPeak = ResidentMemory::peakResidentMB();
        const double peak = std::max(savesPeak, beforeSaving);
        state.counters["launched_MB"] = launched;
        state.counters["opened_MB"] = opened;
        state.counters["opened_allocated_MB"] = openedAllocated;
        state.counters["after_300_moves_MB"] = moved;
        state.counters["after_300_undos_MB"] = undone;
        state.counters["moves_peak_MB"] = movesPeak;
        state.counters["undos_redos_peak_MB"] = undosPeak;
        state.counters["saves_peak_MB"] = savesPeak;
        state.counters["after_2_saves_MB"] = afterSaving;
        state.counters["peak_MB"] = peak;
        state.counters["peak_to_opened"] = peak / opened;
        state.counters["moves_taken"] = taken;
        state.counters["reserve_MB"] = double(StitchBufferReserve::keptBytes()) / 1048576.0;
        state.counters["commands"] = double(document->stitches().size());
        state.counters["shapes"] = double(document->shapes().size());
        window = nullptr;
        app.reset();
    }
}

BENCHMARK_CAPTURE(BM_DesignMemory, dst_1M/draft, Design::dst, true)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_DesignMemory, dst_1M/no_draft, Design::dst, false)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_DesignMemory, squares_5000/draft, Design::squares, true)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_DesignMemory, squares_5000/no_draft, Design::squares, false)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_DesignMemory, dst_1M/drags/draft, Design::dst, true, Moves::dragsAndKeys)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_DesignMemory, squares_5000/drags/draft, Design::squares, true, Moves::dragsAndKeys)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_DesignMemory, long_moves_1M/draft, Design::longMoves, true)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_DesignMemory, dst_1M/reviews/draft, Design::dst, true, Moves::reviews)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_DesignMemory, long_moves_1M/no_draft, Design::longMoves, false)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

} // namespace

int main(int argc, char** argv)
{
    MemoryAdvice::holdHeapThresholds(); // as the program does
    QStandardPaths::setTestModeEnabled(true);
    QTemporaryDir screens;
    useFullHdOffscreenScreen(screens);
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
