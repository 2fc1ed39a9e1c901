// One autosave of a workspace of ten open designs, one of them with a 20 MB source image
// and 1,000,000 imported needle commands. Prints how long the main thread is held while
// the session is handed over, and how long the recovery worker takes to write it.
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QPointer>
#include <QTemporaryDir>
#include <deque>
#include <random>

#include "App/StoreClock.h"
#include "App/VantorStore.h"
#include "Document/StitchDocument.h"
#include "Model/DemoDesign.h"
#include "BenchSupport.h"

namespace {

// Delayed calls run when the benchmark says so, so the hand-over can be timed alone.
class SteppedClock : public StoreClock {
public:
    void after(int, QObject* context, std::function<void()> action) override
    {
        pending.push_back({QPointer<QObject>(context), std::move(action)});
    }
    void runPending()
    {
        auto calls = std::move(pending);
        pending.clear();
        for (auto& call : calls)
            if (call.first)
                call.second();
    }
    std::deque<std::pair<QPointer<QObject>, std::function<void()>>> pending;
};

void populate(VantorStore& store)
{
    std::mt19937_64 random(7);
    StitchDocument* large = store.active();
    QByteArray image(20 * 1024 * 1024, Qt::Uninitialized);
    for (qsizetype i = 0; i < image.size(); i += 8) {
        const std::uint64_t v = random();
        std::memcpy(image.data() + i, &v, 8);
    }
    large->setImageData(image);
    QList<StitchPoint> stitches;
    stitches.reserve(1000000);
    std::uniform_real_distribution<double> coordinate(-100.0, 100.0);
    for (int i = 0; i < 999999; ++i)
        stitches.append(StitchPoint{coordinate(random), coordinate(random), StitchCommand::stitch, 0});
    stitches.append(StitchPoint{0, 0, StitchCommand::end, 0});
    large->setRawStitches(stitches);
    large->setRawThreadColors({QStringLiteral("#112233")});
    for (int i = 0; i < 9; ++i) {
        StitchDocument* document = store.newDocument();
        document->setShapes(DemoDesign::shapes());
    }
    store.setActiveID(large->id());
}

// state.range(0): 1 when the edit is made in the large design, 0 when in a small one
// (the large design's bytes are then reused from the previous write).
void BM_AutosaveTenDocuments(benchmark::State& state)
{
    QTemporaryDir folder;
    auto clock = std::make_shared<SteppedClock>();
    VantorStore store(folder.path(), VantorStore::defaultProjectReader(), clock);
    populate(store);
    StitchDocument* large = store.active();
    StitchDocument* edited = state.range(0) ? large : store.documents().last();
    store.flushRecovery();
    double mainMS = 0, totalMS = 0, worstMainMS = 0;
    int writes = 0;
    for (auto _ : state) {
        edited->setName(QStringLiteral("Edit %1").arg(writes));
        const auto before = large->lastRecoveryDate();
        QElapsedTimer timer;
        timer.start();
        clock->runPending(); // builds the session and hands it to the worker
        const double held = double(timer.nsecsElapsed()) / 1e6;
        while (large->lastRecoveryDate() == before && !store.recoveryError())
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
        totalMS += double(timer.nsecsElapsed()) / 1e6;
        if (store.recoveryError()) {
            state.SkipWithError(store.recoveryError()->toStdString().c_str());
            break;
        }
        mainMS += held;
        worstMainMS = std::max(worstMainMS, held);
        ++writes;
    }
    if (writes > 0) {
        state.counters["main_thread_ms"] = mainMS / writes;
        state.counters["main_thread_worst_ms"] = worstMainMS;
        state.counters["write_ms"] = totalMS / writes;
    }
}
BENCHMARK(BM_AutosaveTenDocuments)->ArgName("editLarge")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();

} // namespace

int main(int argc, char** argv)
{
    return runBenchmarks<QCoreApplication>(argc, argv);
}
