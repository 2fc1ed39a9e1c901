// Direct edits of a large stitch-form design and revisions of a design with a large image.
#include <benchmark/benchmark.h>

#include <QGuiApplication>
#include <QRandomGenerator>
#include <cmath>

#include "Document/ContentMeasures.h"
#include "Document/ProjectFile.h"
#include "Document/StitchDocument.h"
#include "Workspace/StitchSimulatorController.h"
#include "AllocationCounter.h"
#include "BenchSupport.h"

namespace {

// One command below the plan limit, so the inserted trim still makes a plan the document
// accepts.
QList<StitchPoint> millionCommandPlan()
{
    QList<StitchPoint> plan;
    plan.reserve(1000000);
    std::int64_t block = 0;
    for (int i = 0; i < 999998; ++i) {
        StitchCommand c = StitchCommand::stitch;
        if (i % 100000 == 99999) {
            c = StitchCommand::color;
            ++block;
        } else if (i % 500 == 499) {
            c = StitchCommand::trim;
        }
        const double a = i * 0.001;
        plan.append(StitchPoint{std::cos(a) * 50, std::sin(a * 1.3) * 50, c, block});
    }
    plan.append(StitchPoint{0, 0, StitchCommand::end, block});
    // Trims and colour changes sit at the needle, as a normalised plan has them.
    for (qsizetype i = 1; i < plan.size(); ++i)
        if (plan[i].command != StitchCommand::stitch) {
            plan[i].x = plan[i - 1].x;
            plan[i].y = plan[i - 1].y;
        }
    return plan;
}

// One needle-command edit (a trim inserted mid-plan), its undo step included.
void BM_NeedleCommandEditOfAMillionCommands(benchmark::State& state)
{
    StitchDocument doc(QUuid::createUuid(), QStringLiteral("Plan"), {});
    doc.edit([&](StitchDocument::Edit& starting) { starting.setRawStitches(millionCommandPlan()); }, startingContent);
    doc.regenerate();
    qsizetype index = 400000;
    for (auto _ : state) {
        if (!doc.insertNeedleCommand(StitchCommand::trim, index)) {
            state.SkipWithError("edit refused");
            break;
        }
        state.PauseTiming();
        // Keep the plan the same size for the next round; undo history stays bounded.
        doc.undo();
        index += 7;
        state.ResumeTiming();
    }
    state.counters["commands"] = double(doc.rawStitches()->size());
}
BENCHMARK(BM_NeedleCommandEditOfAMillionCommands)->Unit(benchmark::kMillisecond)->Iterations(20);

// One selected needle command moved among 1,000,000 (the point-editing arrow key), the document's
// side: the edit with its undo step, the change notice, and what the views read of the content
// in answer (the status bar's counts and size, the menu's stitch count, the inspector's thread
// palette, the simulator's blocks).
void BM_MoveOneNeedleCommandOfAMillion(benchmark::State& state)
{
    StitchDocument doc(QUuid::createUuid(), QStringLiteral("Plan"), {});
    doc.edit([&](StitchDocument::Edit& starting) { starting.setRawStitches(millionCommandPlan()); }, startingContent);
    doc.regenerate();
    StitchSimulatorController simulator(&doc);
    qsizetype shown = 0;
    QObject::connect(&doc, &StitchDocument::objectDidChange, &doc, [&](StitchDocument::Fields fields) {
        if (!fields.contains(StitchDocument::Field::stitches))
            return;
        const ContentMeasures& summary = doc.measures();
        const Bounds2D box = summary.bounds();
        shown = summary.stitchCount() + summary.trimCount() + summary.colorCount() + summary.threadPalette().size()
            + simulator.blocks().size() + qsizetype(box.width());
    });
    doc.inspectNeedleCommand(400001);
    for (auto _ : state) {
        doc.nudge(0.1, 0);
        state.PauseTiming();
        // Back to the plan the round started from; the undo history stays bounded.
        doc.undo();
        doc.inspectNeedleCommand(400001);
        state.ResumeTiming();
    }
    benchmark::DoNotOptimize(shown);
    if (doc.undoDepthUsed() != 0 || doc.redoDepthUsed() != 1)
        state.SkipWithError("the command did not move");
    state.counters["commands"] = double(doc.rawStitches()->size());
}
BENCHMARK(BM_MoveOneNeedleCommandOfAMillion)->Unit(benchmark::kMillisecond)->Iterations(20);

void BM_RecordRevisionWithTwentyMegabyteImage(benchmark::State& state)
{
    QByteArray image(20 * 1024 * 1024, Qt::Uninitialized);
    auto* words = reinterpret_cast<quint32*>(image.data());
    QRandomGenerator(7).fillRange(words, image.size() / 4);
    EmbroideryShape shape;
    shape.name = QStringLiteral("Badge");
    shape.polygonContours = {{{0, 0}, {40, 0}, {40, 30}, {0, 30}}};
    StitchDocument doc(QUuid::createUuid(), QStringLiteral("Traced"), {shape});
    doc.edit([&](StitchDocument::Edit& starting) { starting.setImageData(image); }, startingContent);
    // The design as opened, without revisions: each run records the first one.
    const ProjectFile opened = doc.projectFile(false);
    double allocatedMB = 0;
    for (auto _ : state) {
        const std::uint64_t allocatedBefore = AllocationCounter::allocated();
        doc.recordRevision(QStringLiteral("Proof"));
        allocatedMB = double(AllocationCounter::allocated() - allocatedBefore) / 1e6;
        state.PauseTiming();
        doc.applyProject(opened, true);
        state.ResumeTiming();
    }
    state.counters["image_MB"] = 20;
    state.counters["allocated_MB"] = allocatedMB;
}
BENCHMARK(BM_RecordRevisionWithTwentyMegabyteImage)->Unit(benchmark::kMillisecond)->Iterations(10);

// 5,000 squares in three alternating colours: a design at the object limit.
QList<EmbroideryShape> fiveThousandSquares()
{
    static const QString colours[] = {QStringLiteral("#C62828"), QStringLiteral("#1565C0"), QStringLiteral("#2E7D32")};
    QList<EmbroideryShape> shapes;
    shapes.reserve(5000);
    for (int i = 0; i < 5000; ++i) {
        EmbroideryShape shape;
        shape.name = QStringLiteral("Square %1").arg(i);
        const double x = (i % 100) * 3.0 - 150, y = (i / 100) * 3.0 - 75;
        shape.polygonContours = {{{x, y}, {x + 2, y}, {x + 2, y + 2}, {x, y + 2}}};
        shape.colorHex = colours[i % 3];
        shapes.append(shape);
    }
    return shapes;
}

// An inspector-style edit of one shape among 5,000 (its undo step, admission and the plan
// request included): what it allocates should follow the shape it changes, not the design.
void BM_EditOneShapeOfFiveThousand(benchmark::State& state)
{
    StitchDocument doc(QUuid::createUuid(), QStringLiteral("Squares"), fiveThousandSquares());
    doc.setGenerator([](const QList<EmbroideryShape>&) { return QList<StitchPoint>{}; });
    doc.setSelectedIDs({doc.shapes()[2500].id});
    std::uint64_t allocated = 0;
    std::int64_t edits = 0;
    for (auto _ : state) {
        const std::uint64_t before = AllocationCounter::allocated();
        doc.editSelected([](EmbroideryShape& s) { s.offsetX += 0.01; });
        allocated += AllocationCounter::allocated() - before;
        ++edits;
    }
    state.counters["allocated_KB_per_edit"] = double(allocated) / double(std::max<std::int64_t>(edits, 1)) / 1024.0;
    state.counters["shapes"] = double(doc.shapes().size());
}
BENCHMARK(BM_EditOneShapeOfFiveThousand)->Unit(benchmark::kMillisecond)->Iterations(200);

// An undo and a redo of such an edit: restoring a state shares it, it copies nothing.
void BM_UndoRedoOfOneShapeOfFiveThousand(benchmark::State& state)
{
    StitchDocument doc(QUuid::createUuid(), QStringLiteral("Squares"), fiveThousandSquares());
    doc.setGenerator([](const QList<EmbroideryShape>&) { return QList<StitchPoint>{}; });
    doc.setSelectedIDs({doc.shapes()[2500].id});
    doc.editSelected([](EmbroideryShape& s) { s.offsetX += 0.01; });
    std::uint64_t allocated = 0;
    std::int64_t rounds = 0;
    for (auto _ : state) {
        const std::uint64_t before = AllocationCounter::allocated();
        doc.undo();
        doc.redo();
        allocated += AllocationCounter::allocated() - before;
        ++rounds;
    }
    state.counters["allocated_KB_per_undo_and_redo"] = double(allocated) / double(std::max<std::int64_t>(rounds, 1)) / 1024.0;
}
BENCHMARK(BM_UndoRedoOfOneShapeOfFiveThousand)->Unit(benchmark::kMillisecond)->Iterations(200);

} // namespace

int main(int argc, char** argv)
{
    return runBenchmarks<QGuiApplication>(argc, argv);
}
