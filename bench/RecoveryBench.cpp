// One autosave of a workspace of ten open designs, one of them with a 20 MB source image
// and 1,000,000 imported needle commands. Prints how long the main thread is held while
// the session is handed over, and how long the recovery worker takes to write it; and,
// for the worker alone, its encoding and writing times and the memory it touches; and the
// session read back at start-up, with the bytes that allocates. And the draft after a
// one-command edit of a design of 1,000,000 commands: its time, the bytes of project text it
// formats again, and the resident memory it takes while it is written.
#include <benchmark/benchmark.h>

#include <functional>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QPointer>
#include <QTemporaryDir>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QThread>
#include <deque>
#include <random>

#include <unistd.h>

#include "App/RecoveryStore.h"
#include "App/StoreClock.h"
#include "App/VantorStore.h"
#include "Document/StitchDocument.h"
#include "Model/DemoDesign.h"
#include "AllocationCounter.h"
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
    large->edit([&](StitchDocument::Edit& starting) { starting.setImageData(image); }, startingContent);
    QList<StitchPoint> stitches;
    stitches.reserve(1000000);
    std::uniform_real_distribution<double> coordinate(-100.0, 100.0);
    for (int i = 0; i < 999999; ++i)
        stitches.append(StitchPoint{coordinate(random), coordinate(random), StitchCommand::stitch, 0});
    stitches.append(StitchPoint{0, 0, StitchCommand::end, 0});
    large->edit([&](StitchDocument::Edit& starting) { starting.setRawStitches(stitches); }, startingContent);
    large->edit([&](StitchDocument::Edit& starting) { starting.setRawThreadColors({QStringLiteral("#112233")}); }, startingContent);
    for (int i = 0; i < 9; ++i) {
        StitchDocument* document = store.newDocument();
        document->edit([&](StitchDocument::Edit& starting) { starting.setShapes(DemoDesign::shapes()); }, startingContent);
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


// The draft the store hands the recovery worker: every design of the store with its
// project, under `sequence`; contentGeneration(i) is design i's content generation.
RecoveryDraft sessionDraft(VantorStore& store, qint64 sequence, const std::function<quint64(qsizetype)>& contentGeneration)
{
    RecoveryDraft draft;
    draft.session.sequence = sequence;
    for (qsizetype i = 0; i < store.documents().size(); ++i) {
        StitchDocument* d = store.documents()[i];
        RecoveryDocument entry;
        entry.id = d->id();
        entry.inspectorTab = d->inspectorTab();
        entry.mode = QStringLiteral("Thread");
        draft.session.documents.append(entry);
        draft.projects.append(d->projectFile(true));
        draft.names.append(d->name());
        draft.contentGenerations.append(contentGeneration(i));
    }
    return draft;
}

// The recovery worker alone, as the store hands it a draft: every design's project
// encoded and checked, the session written and synced (state.range(0) = 0), or only the
// large design changed since the last write (1). Prints the worker's whole time, the part
// spent encoding (projects, Base64, the session's text) and the part spent writing
// (rotation, write and fsync), and the peak of resident memory above what the designs
// themselves hold.
void BM_AutosaveWorker(benchmark::State& state)
{
    QTemporaryDir folder;
    auto clock = std::make_shared<SteppedClock>();
    VantorStore store(std::nullopt, VantorStore::defaultProjectReader(), clock);
    populate(store);
    RecoveryStore recovery(folder.path());
    const bool onlyLarge = state.range(0) == 1;
    quint64 generation = 1;
    auto draftOf = [&] {
        ++generation;
        // 0 is never reused; the large design is the first.
        return sessionDraft(store, qint64(generation),
                            [&](qsizetype i) { return !onlyLarge ? 0 : (i == 0 ? generation : 1); });
    };
    recovery.saveSynchronously(draftOf()); // the file exists; small designs are cached
    // Works with a store whose outcome does not report its times (-1 then).
    auto seconds = [](const auto& outcome, bool encoding) -> double {
        if constexpr (requires { outcome.encodingSeconds; })
            return encoding ? outcome.encodingSeconds : outcome.writingSeconds;
        else
            return -1.0;
    };
    double total = 0, encoding = 0, writing = 0;
    qint64 peak = 0;
    int runs = 0;
    for (auto _ : state) {
        RecoveryDraft draft = draftOf();
        const qint64 resident = qint64(AllocationCounter::residentBytes());
        AllocationCounter::resetPeakResident();
        QElapsedTimer timer;
        timer.start();
        const RecoveryOutcome outcome = recovery.saveSynchronously(std::move(draft));
        total += double(timer.nsecsElapsed()) / 1e6;
        peak = std::max(peak, qint64(AllocationCounter::peakResidentBytes()) - resident);
        if (outcome.error || !outcome.leftOut.isEmpty()) {
            state.SkipWithError("the autosave failed");
            break;
        }
        encoding += seconds(outcome, true) * 1000;
        writing += seconds(outcome, false) * 1000;
        ++runs;
    }
    if (runs > 0) {
        state.counters["total_ms"] = total / runs;
        state.counters["encode_ms"] = encoding / runs;
        state.counters["write_fsync_ms"] = writing / runs;
        state.counters["peak_extra_MB"] = double(peak) / 1048576.0;
        const qint64 size = QFileInfo(QDir(folder.path()).filePath(QStringLiteral("session.json"))).size();
        state.counters["session_MB"] = double(size) / 1048576.0;
        state.counters["cores"] = QThread::idealThreadCount();
        // The disk alone: as many bytes, already in memory, written and synced.
        const QByteArray bytes(size, 'x');
        QFile plain(QDir(folder.path()).filePath(QStringLiteral("plain.bin")));
        QElapsedTimer timer;
        timer.start();
        if (plain.open(QIODevice::WriteOnly)) {
            plain.write(bytes);
            plain.flush();
            ::fsync(plain.handle());
            plain.close();
        }
        state.counters["disk_only_ms"] = double(timer.nsecsElapsed()) / 1e6;
    }
}
BENCHMARK(BM_AutosaveWorker)->ArgName("onlyLarge")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();

// A design of 1,000,000 needle commands, the only one open, edited one command at a time
// through the document's own operation (the selected command moved by the arrow key), and
// the draft written after each edit as the store hands it to the recovery worker. Prints the
// draft's time (worker), the bytes of project text it formatted, the peak of resident memory
// during the write above the resident size before it, and the resident size itself.
void BM_DraftAfterOneCommandEdit(benchmark::State& state)
{
    QTemporaryDir folder;
    StitchDocument document(QUuid::createUuid(), QStringLiteral("Plan"), {});
    {
        std::mt19937_64 random(9);
        std::uniform_real_distribution<double> coordinate(-100.0, 100.0);
        QList<StitchPoint> stitches;
        stitches.reserve(1000000);
        for (int i = 0; i < 999999; ++i)
            stitches.append(StitchPoint{coordinate(random), coordinate(random), StitchCommand::stitch, 0});
        stitches.append(StitchPoint{0, 0, StitchCommand::end, 0});
        document.edit([&](StitchDocument::Edit& starting) { starting.setRawStitches(stitches); }, startingContent);
        document.edit([&](StitchDocument::Edit& starting) { starting.setRawThreadColors({QStringLiteral("#112233")}); },
                      startingContent);
        document.regenerate();
    }
    RecoveryStore recovery(folder.path());
    quint64 generation = 1;
    auto draftOf = [&] {
        RecoveryDraft draft;
        draft.session.sequence = qint64(++generation);
        RecoveryDocument entry;
        entry.id = document.id();
        entry.inspectorTab = document.inspectorTab();
        entry.mode = QStringLiteral("Thread");
        draft.session.documents.append(entry);
        draft.projects.append(document.projectFile(true));
        draft.names.append(document.name());
        draft.contentGenerations.append(generation);
        return draft;
    };
    // Works with a store whose outcome does not say how much it formatted (-1 then).
    auto formatted = [](const auto& outcome) -> double {
        if constexpr (requires { outcome.formattedBytes; })
            return double(outcome.formattedBytes);
        else
            return -1.0;
    };
    auto seconds = [](const auto& outcome, bool encoding) -> double {
        if constexpr (requires { outcome.encodingSeconds; })
            return encoding ? outcome.encodingSeconds : outcome.writingSeconds;
        else
            return -1.0;
    };
    const RecoveryOutcome first = recovery.saveSynchronously(draftOf()); // the design as opened
    const double openedFormatted = formatted(first);
    qsizetype index = 400001;
    // The first move normalises the opened plan as a whole: every command is new after it.
    document.inspectNeedleCommand(index - 17);
    document.nudge(0.1, 0.0);
    recovery.saveSynchronously(draftOf());
    double totalMS = 0, worstMS = 0, formattedBytes = 0, encodingMS = 0, writingMS = 0;
    qint64 peak = 0;
    int runs = 0;
    for (auto _ : state) {
        state.PauseTiming();
        document.inspectNeedleCommand(index);
        document.nudge(0.1, 0.0);
        index += 4099;
        RecoveryDraft draft = draftOf();
        const qint64 resident = qint64(AllocationCounter::residentBytes());
        AllocationCounter::resetPeakResident();
        state.ResumeTiming();
        QElapsedTimer timer;
        timer.start();
        const RecoveryOutcome outcome = recovery.saveSynchronously(std::move(draft));
        const double ms = double(timer.nsecsElapsed()) / 1e6;
        state.PauseTiming();
        peak = std::max(peak, qint64(AllocationCounter::peakResidentBytes()) - resident);
        state.ResumeTiming();
        if (outcome.error || !outcome.leftOut.isEmpty()) {
            state.SkipWithError("the draft was not written");
            break;
        }
        totalMS += ms;
        worstMS = std::max(worstMS, ms);
        formattedBytes += formatted(outcome);
        encodingMS += seconds(outcome, true) * 1000;
        writingMS += seconds(outcome, false) * 1000;
        ++runs;
    }
    if (runs > 0) {
        state.counters["draft_ms"] = totalMS / runs;
        state.counters["draft_worst_ms"] = worstMS;
        state.counters["encode_ms"] = encodingMS / runs;
        state.counters["write_fsync_ms"] = writingMS / runs;
        state.counters["formatted_KB"] = formattedBytes / runs / 1024.0;
        state.counters["opened_formatted_KB"] = openedFormatted / 1024.0;
        state.counters["peak_extra_MB"] = double(peak) / 1048576.0;
        state.counters["resident_MB"] = AllocationCounter::residentBytes() / 1048576.0;
        state.counters["session_MB"] =
            double(QFileInfo(QDir(folder.path()).filePath(QStringLiteral("session.json"))).size()) / 1048576.0;
    }
}
BENCHMARK(BM_DraftAfterOneCommandEdit)->Unit(benchmark::kMillisecond)->Iterations(20)->UseRealTime();

// Reading the session back at start-up: the session file of the ten designs read and
// decoded, and every project in it decoded and validated. Prints the bytes this allocates
// beside the session's size, and the peak of resident memory above the size before.
void BM_RecoveryLoad(benchmark::State& state)
{
    QTemporaryDir folder;
    auto clock = std::make_shared<SteppedClock>();
    VantorStore store(std::nullopt, VantorStore::defaultProjectReader(), clock);
    populate(store);
    {
        RecoveryStore writer(folder.path());
        if (writer.saveSynchronously(sessionDraft(store, 1, [](qsizetype) { return quint64(0); })).error) {
            state.SkipWithError("the session could not be written");
            return;
        }
    }
    RecoveryStore recovery(folder.path());
    double allocatedMB = 0;
    qint64 peak = 0;
    for (auto _ : state) {
        state.PauseTiming();
        const qint64 resident = qint64(AllocationCounter::residentBytes());
        AllocationCounter::resetPeakResident();
        const std::uint64_t allocatedBefore = AllocationCounter::allocated();
        state.ResumeTiming();
        RecoveryStore::Loaded loaded = recovery.load();
        state.PauseTiming();
        allocatedMB = double(AllocationCounter::allocated() - allocatedBefore) / 1048576.0;
        peak = std::max(peak, qint64(AllocationCounter::peakResidentBytes()) - resident);
        const bool complete = loaded.session && loaded.session->documents.size() == store.documents().size();
        loaded = {};
        state.ResumeTiming();
        if (!complete) {
            state.SkipWithError("the session did not load");
            break;
        }
    }
    state.counters["allocated_MB"] = allocatedMB;
    state.counters["peak_extra_MB"] = double(peak) / 1048576.0;
    state.counters["session_MB"] =
        double(QFileInfo(QDir(folder.path()).filePath(QStringLiteral("session.json"))).size()) / 1048576.0;
}
BENCHMARK(BM_RecoveryLoad)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

} // namespace

int main(int argc, char** argv)
{
    return runBenchmarks<QCoreApplication>(argc, argv);
}
