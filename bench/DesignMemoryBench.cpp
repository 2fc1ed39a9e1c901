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
// Two rows measure what stays behind as the program is kept open all day: BM_DayMix, 200
// rounds of a day's work beside a second open design, and BM_ReviewGrowth, the export review
// of a 200,000-command DST shown and closed 60 times. Each prints the heap's and the resident
// size's growth per round over the second half of its rounds (KiB a round; the review row also
// the growth of Qt's pixmap cache), e.g.
//   bench_DesignMemoryBench --benchmark_filter='BM_DayMix|BM_ReviewGrowth'
//
// Resident memory is the process's: run one case per process for figures that do not carry
// what an earlier case left behind, e.g.
//   bench_DesignMemoryBench --benchmark_filter='BM_DesignMemory/dst_1M/draft'
#include <benchmark/benchmark.h>

// The pixmap cache's total (whole MiB) is declared for tests only.
#define Q_TEST_QPIXMAPCACHE
#include <QPixmapCache>

#include <QApplication>
#include <QColor>
#include <QDir>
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
#include <atomic>
#include <functional>
#include <malloc.h>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "App/VantorStore.h"
#include "Platform/Core/MemoryAdvice.h"
#include "Application/CorvelloApp.h"
#include "Document/ProjectFile.h"
#include "Document/StitchDocument.h"
#include "Engine/DST.h"
#include "Engine/StitchBufferReserve.h"
#include "Editors/LetteringToolsController.h"
#include "Model/DemoDesign.h"
#include "Platform/Threads/BackgroundWork.h"
#include "Production/FilePanel.h"
#include "Production/SharedLibrary.h"
#include "Production/ValidatedExport.h"
#include "ProductionWindows/ExportReview.h"
#include "ProductionWindows/ExportReviewController.h"
#include "Workspace/DesignCanvas.h"
#include "Workspace/EditorArea.h"
#include "Workspace/WorkspaceWindow.h"
#include "BenchSupport.h"
#include "DesignProjects.h"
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

void runFor(int ms) { runEventsFor(ms); }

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

// Growth per round over the second half of a run: the slope of the least-squares line through
// the samples taken there (round, value), in the value's unit per round.
double growthPerRound(const std::vector<std::pair<int, double>>& samples, int rounds)
{
    double n = 0, sx = 0, sy = 0, sxx = 0, sxy = 0;
    for (const auto& [round, value] : samples) {
        if (round <= rounds / 2)
            continue;
        n += 1;
        sx += round;
        sy += value;
        sxx += double(round) * round;
        sxy += double(round) * value;
    }
    const double d = n * sxx - sx * sx;
    return n < 2 || d == 0 ? 0.0 : (n * sxy - sx * sy) / d;
}

// The bytes the program's allocations hold (as allocatedMB) and the resident size, in KiB.
double allocatedKB() { return allocatedMB() * 1024.0; }
double residentKB() { return ResidentMemory::residentBytes() / 1024.0; }

// The heap's and the resident size's samples of a run, and what they grew a round over its
// second half, printed as `<name>_heap_KB_per_round` and `<name>_resident_KB_per_round`.
struct GrowthSamples {
    std::vector<std::pair<int, double>> heap, resident;
    void take(int round)
    {
        heap.emplace_back(round, allocatedKB());
        resident.emplace_back(round, residentKB());
    }
    void print(benchmark::State& state, const std::string& name, int rounds) const
    {
        state.counters[name + "_heap_KB_per_round"] = growthPerRound(heap, rounds);
        state.counters[name + "_resident_KB_per_round"] = growthPerRound(resident, rounds);
        state.counters[name + "_heap_MB_at_half"] = heap.empty() ? 0.0 : heap[heap.size() / 2].second / 1024.0;
        state.counters[name + "_heap_MB_at_end"] = heap.empty() ? 0.0 : heap.back().second / 1024.0;
        state.counters[name + "_resident_MB_at_end"] = resident.empty() ? 0.0 : resident.back().second / 1024.0;
    }
};

// Runs the event loop until `done` or a minute has passed.
bool waitUntil(const std::function<bool()>& done)
{
    QElapsedTimer waited;
    waited.start();
    while (!done() && waited.elapsed() < 60000)
        runFor(5);
    return done();
}

// Opens `path` through the store as Design › Open does and waits for the design and its plan.
StitchDocument* openAndSettle(VantorStore& store, const QString& path)
{
    const QList<StitchDocument*> before = store.documents();
    store.open(QUrl::fromLocalFile(path));
    waitUntil([&] { return !store.isOpening(); });
    for (StitchDocument* open : store.documents())
        if (!before.contains(open)) {
            waitUntil([&] { return !open->isGenerating() && !open->stitches().isEmpty(); });
            return open;
        }
    return nullptr;
}

// Shows the export review of `document` in `window` as Design › Export does and waits until its
// review is on the sheet.
ExportReview* showReview(StitchDocument& document, QWidget& window)
{
    document.setShowExportReview(true);
    ExportReview* review = nullptr;
    waitUntil([&] {
        const QList<ExportReview*> shown = window.findChildren<ExportReview*>();
        review = shown.isEmpty() ? nullptr : shown.first();
        return review && review->controller() && !review->controller()->reviewing();
    });
    return review;
}

// Closes the review and lets the sheet go (it is deleted later).
void closeReview(StitchDocument& document)
{
    document.setShowExportReview(false);
    runFor(50);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// Answers the package panel with a fresh package in `folder` each time.
class RoundPackagePanel : public FilePanel {
public:
    explicit RoundPackagePanel(QString folder) : m_folder(std::move(folder)) {}
    std::optional<QUrl> chooseSaveDestination(const SavePanelRequest&) override
    {
        return QUrl::fromLocalFile(m_folder + QStringLiteral("/Round %1.corvelloexport").arg(++m_written));
    }
    int written() const { return m_written; }

private:
    QString m_folder;
    int m_written = 0;
};

ProjectFile demoProject(const QString& name) { return designProject(name, DemoDesign::shapes()); }

// A day's work, round after round, in the main window on the offscreen platform with the
// recovery draft written as the program writes it: the demo design opened from its project
// file; 20 lettering groups added through the lettering sheet's controller, 10 undone and 5
// redone; the export review shown until its review is on the sheet and a package written from
// that review (the save panel answered with a fresh folder each round, where the file dialog
// would ask); the shared library scanned on the program's background pool (the two newest
// packages in it); the design saved under a new name (Save As) and closed. A second design
// stays open beside it all day and is moved three times a round. Every 5 rounds, and every
// round over the second half, once the work is quiet (the pools have given the heap back),
// the heap the allocations hold and the resident size are sampled; printed: their growth per
// round over the second half. Left out:
// the lettering sheet's widgets (its controller makes the same edits), the file dialog (a
// fixed answer), and the library window (the scan it runs).
void BM_DayMix(benchmark::State& state)
{
    const int rounds = int(state.range(0));
    for (auto _ : state) {
        QTemporaryDir folder;
        const QString badge = written(folder.path() + QStringLiteral("/Badge.corvelloproject"),
                                      demoProject(QStringLiteral("BREVANT Badge")).encoded());
        const QString beside = written(folder.path() + QStringLiteral("/Beside.corvelloproject"),
                                       demoProject(QStringLiteral("Kept open")).encoded());
        const QString library = folder.path() + QStringLiteral("/library");
        QDir().mkpath(library);
        auto app = std::make_unique<CorvelloApp>(folder.path() + QStringLiteral("/recovery"));
        WorkspaceWindow* window = app->launch();
        window->resize(1920, 1080);
        window->show();
        VantorStore* store = app->store();
        runFor(500);
        StitchDocument* second = openAndSettle(*store, beside);
        if (!second) {
            state.SkipWithError("the second design did not open");
            return;
        }
        second->setSelectedIDs({second->shapes().first().id});
        auto packages = std::make_shared<RoundPackagePanel>(library);
        store->setFilePanel(std::make_shared<FixedSavePanel>(folder.path() + QStringLiteral("/Saved.corvelloproject")));
        GrowthSamples samples;
        int packagesWritten = 0, scanned = 0, lettered = 0;
        for (int round = 1; round <= rounds; ++round) {
            StitchDocument* design = openAndSettle(*store, badge);
            if (!design) {
                state.SkipWithError(store->errorMessage().value_or(QStringLiteral("the demo design did not open")).toStdString().c_str());
                return;
            }
            {
                LetteringToolsController lettering(design);
                for (int k = 0; k < 20; ++k) {
                    lettering.setText(QStringLiteral("Round %1 · %2").arg(round).arg(k));
                    lettered += lettering.addLettering() ? 1 : 0;
                    runFor(10);
                }
            }
            for (int k = 0; k < 10; ++k) {
                design->undo();
                runFor(10);
            }
            for (int k = 0; k < 5; ++k) {
                design->redo();
                runFor(10);
            }
            for (int k = 0; k < 3; ++k)
                second->nudge(k % 2 ? -1.0 : 1.0, 0.5);
            waitUntil([&] { return !design->isGenerating() && !second->isGenerating(); });

            if (ExportReview* review = showReview(*design, *window)) {
                std::optional<ExportOutcome> outcome;
                QObject context;
                const ExportAssessment& reviewed = review->controller()->assessment();
                ValidatedExport::perform(*design, reviewed, reviewed.requiredAcknowledgments(), packages, &context,
                                         [&outcome](const ExportOutcome& o) { outcome = o; });
                waitUntil([&] { return outcome.has_value(); });
                packagesWritten += outcome && outcome->written ? 1 : 0;
            }
            closeReview(*design);
            // The library keeps the two newest packages.
            QDir(library + QStringLiteral("/Round %1.corvelloexport").arg(packages->written() - 2)).removeRecursively();
            std::atomic<bool> scanDone = false;
            qsizetype entries = 0;
            BackgroundWork::start([&] {
                const SharedLibraryScan scan = SharedLibraryService::scan(QUrl::fromLocalFile(library));
                entries = scan.entries.size() + scan.rejected.size();
                scanDone = true;
            });
            waitUntil([&] { return scanDone.load(); });
            scanned += int(entries);

            if (!store->saveAndWait(design, true)) {
                state.SkipWithError(store->errorMessage().value_or(QStringLiteral("the design was not saved")).toStdString().c_str());
                return;
            }
            store->close(design);
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            // Over the second half, whose growth is printed, every round: the quiet heap and
            // resident size vary by a few hundred kilobytes from round to round.
            if (round % 5 == 0 || round > rounds / 2) {
                runFor(1500);
                samples.take(round);
            }
        }
        samples.print(state, "day", rounds);
        state.counters["rounds"] = rounds;
        state.counters["packages_written"] = packagesWritten;
        state.counters["lettering_added"] = lettered;
        state.counters["library_entries_scanned"] = double(scanned);
        state.counters["open_designs"] = double(store->documents().size());
        state.counters["design_windows"] = double(app->windows().size());
        window = nullptr;
        app.reset();
    }
}
BENCHMARK(BM_DayMix)->Arg(200)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

// The export review of a DST of 200,000 needle commands, shown until its review is on the sheet
// and closed, 60 times; after each, the heap the allocations hold, the resident size and the
// pictures in Qt's pixmap cache. Printed: each one's growth per review over the second half.
void BM_ReviewGrowth(benchmark::State& state)
{
    const int rounds = int(state.range(0));
    for (auto _ : state) {
        QTemporaryDir folder;
        const QString path = written(folder.path() + QStringLiteral("/Two hundred thousand.dst"),
                                     EmbroideryEngine::encodeDST(fillPlan(200000), QStringLiteral("REVIEW")));
        auto app = std::make_unique<CorvelloApp>(folder.path() + QStringLiteral("/recovery"));
        WorkspaceWindow* window = app->launch();
        window->resize(1920, 1080);
        window->show();
        runFor(500);
        StitchDocument* document = openAndSettle(*app->store(), path);
        if (!document) {
            state.SkipWithError("the DST did not open");
            return;
        }
        runFor(1500);
        GrowthSamples samples;
        std::vector<std::pair<int, double>> pixmaps;
        for (int round = 1; round <= rounds; ++round) {
            if (!showReview(*document, *window)) {
                state.SkipWithError("the review did not show");
                return;
            }
            closeReview(*document);
            runFor(400);
            samples.take(round);
            // Qt counts the cache in whole MiB.
            pixmaps.emplace_back(round, double(QPixmapCache::totalUsed()) * 1024.0);
        }
        samples.print(state, "review", rounds);
        state.counters["review_pixmap_cache_KB_per_review"] = growthPerRound(pixmaps, rounds);
        state.counters["pixmap_cache_MB_at_end"] = pixmaps.back().second / 1024.0;
        state.counters["commands"] = double(document->stitches().size());
        window = nullptr;
        app.reset();
    }
}
BENCHMARK(BM_ReviewGrowth)->Arg(60)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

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
