// Direct edits of a large stitch-form design and revisions of a design with a large image.
#include <benchmark/benchmark.h>

#include <QGuiApplication>
#include <QRandomGenerator>
#include <cmath>

#include "Document/StitchDocument.h"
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
    doc.setRawStitches(millionCommandPlan());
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

void BM_RecordRevisionWithTwentyMegabyteImage(benchmark::State& state)
{
    QByteArray image(20 * 1024 * 1024, Qt::Uninitialized);
    auto* words = reinterpret_cast<quint32*>(image.data());
    QRandomGenerator(7).fillRange(words, image.size() / 4);
    EmbroideryShape shape;
    shape.name = QStringLiteral("Badge");
    shape.polygonContours = {{{0, 0}, {40, 0}, {40, 30}, {0, 30}}};
    StitchDocument doc(QUuid::createUuid(), QStringLiteral("Traced"), {shape});
    doc.setImageData(image);
    double allocatedMB = 0;
    for (auto _ : state) {
        const std::uint64_t allocatedBefore = AllocationCounter::allocated();
        doc.recordRevision(QStringLiteral("Proof"));
        allocatedMB = double(AllocationCounter::allocated() - allocatedBefore) / 1e6;
        state.PauseTiming();
        doc.setRevisions({});
        state.ResumeTiming();
    }
    state.counters["image_MB"] = 20;
    state.counters["allocated_MB"] = allocatedMB;
}
BENCHMARK(BM_RecordRevisionWithTwentyMegabyteImage)->Unit(benchmark::kMillisecond)->Iterations(10);

} // namespace

int main(int argc, char** argv)
{
    return runBenchmarks<QGuiApplication>(argc, argv);
}
