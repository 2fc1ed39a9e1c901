// One needle command moved, inserted, switched or deleted among 1,000,000, through the
// document's own operations: the normalisation, the admission check, the undo step and the
// stored result. Each should cost what the command and its neighbours cost, not what the
// whole plan costs. Prints the bytes each edit allocates beside its time.
#include <benchmark/benchmark.h>

#include <QGuiApplication>
#include <cmath>
#include <functional>

#include "Document/StitchDocument.h"
#include "AllocationCounter.h"
#include "BenchSupport.h"

namespace {

// Two commands below the plan limit, so an inserted command still makes a plan the document
// accepts. Colour changes every 50,000 commands, trims every 700, jumps every 311; the
// commands sit where a normalised plan has them.
QList<StitchPoint> planOfAMillion()
{
    QList<StitchPoint> plan;
    plan.reserve(1000000);
    std::int64_t block = 0;
    double x = 0, y = 0;
    for (int i = 0; i < 999998; ++i) {
        StitchCommand c = StitchCommand::stitch;
        if (i % 50000 == 49999)
            c = StitchCommand::color;
        else if (i % 700 == 699)
            c = StitchCommand::trim;
        else if (i % 311 == 310)
            c = StitchCommand::jump;
        block += c == StitchCommand::color;
        if (c == StitchCommand::stitch || c == StitchCommand::jump) {
            const double a = i * 0.001;
            x = std::cos(a) * 50;
            y = std::sin(a * 1.3) * 50;
        }
        plan.append(StitchPoint{x, y, c, block});
    }
    plan.append(StitchPoint{x, y, StitchCommand::end, block});
    return plan;
}

struct EditFixture {
    StitchDocument document{QUuid::createUuid(), QStringLiteral("Plan"), {}};
    EditFixture()
    {
        document.edit([](StitchDocument::Edit& starting) { starting.setRawStitches(planOfAMillion()); },
                      startingContent);
        document.regenerate();
    }
};

// Runs `edit` at a walking index (a stitch, away from the other commands), timed; `prepare`
// and the undo that keeps the plan as it was run untimed.
void runEdits(benchmark::State& state, const std::function<void(StitchDocument&, qsizetype)>& prepare,
              const std::function<bool(StitchDocument&, qsizetype)>& edit)
{
    EditFixture fixture;
    StitchDocument& document = fixture.document;
    qsizetype index = 400001;
    double allocatedMB = 0;
    for (auto _ : state) {
        state.PauseTiming();
        while (document.rawStitches()->at(index).command != StitchCommand::stitch)
            ++index;
        prepare(document, index);
        const std::uint64_t allocatedBefore = AllocationCounter::allocated();
        state.ResumeTiming();
        if (!edit(document, index)) {
            state.SkipWithError("edit refused");
            break;
        }
        state.PauseTiming();
        allocatedMB += double(AllocationCounter::allocated() - allocatedBefore) / 1e6;
        document.undo();
        index += 4099;
        state.ResumeTiming();
    }
    state.counters["allocatedMB"] = benchmark::Counter(allocatedMB, benchmark::Counter::kAvgIterations);
    state.counters["commands"] = double(document.rawStitches()->size());
}

void noPreparation(StitchDocument&, qsizetype) {}

// The selected needle command moved by the arrow key.
void BM_MoveOneCommandOfAMillion(benchmark::State& state)
{
    runEdits(
        state, [](StitchDocument& document, qsizetype index) { document.inspectNeedleCommand(index); },
        [](StitchDocument& document, qsizetype index) {
            const StitchPoint was = document.rawStitches()->at(index);
            document.nudge(0.1, 0.0);
            return !(document.rawStitches()->at(index) == was);
        });
}
BENCHMARK(BM_MoveOneCommandOfAMillion)->Unit(benchmark::kMillisecond)->Iterations(30);

void BM_InsertTrimInAMillion(benchmark::State& state)
{
    runEdits(state, noPreparation, [](StitchDocument& document, qsizetype index) {
        return document.insertNeedleCommand(StitchCommand::trim, index);
    });
}
BENCHMARK(BM_InsertTrimInAMillion)->Unit(benchmark::kMillisecond)->Iterations(30);

// Every later command's colour index moves up by one.
void BM_InsertColorChangeInAMillion(benchmark::State& state)
{
    runEdits(state, noPreparation, [](StitchDocument& document, qsizetype index) {
        return document.insertNeedleCommand(StitchCommand::color, index);
    });
}
BENCHMARK(BM_InsertColorChangeInAMillion)->Unit(benchmark::kMillisecond)->Iterations(30);

void BM_ChangeStitchToJumpInAMillion(benchmark::State& state)
{
    runEdits(state, noPreparation, [](StitchDocument& document, qsizetype index) {
        return document.changeNeedleCommand(index, StitchCommand::jump);
    });
}
BENCHMARK(BM_ChangeStitchToJumpInAMillion)->Unit(benchmark::kMillisecond)->Iterations(30);

void BM_DeleteOneCommandOfAMillion(benchmark::State& state)
{
    runEdits(state, noPreparation,
             [](StitchDocument& document, qsizetype index) { return document.deleteNeedleCommand(index); });
}
BENCHMARK(BM_DeleteOneCommandOfAMillion)->Unit(benchmark::kMillisecond)->Iterations(30);

} // namespace

int main(int argc, char** argv)
{
    return runBenchmarks<QGuiApplication>(argc, argv);
}
