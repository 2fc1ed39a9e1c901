// Canonical JSON throughput on a stitch plan of about 10 MB: writing with JsonWriter and
// reading back through JsonDocument and the strict record readers.
#include <benchmark/benchmark.h>

#include "Model/Models.h"
#include "Platform/Json/JsonReader.h"
#include "Platform/Json/JsonWriter.h"

#include <random>

namespace {

// Generated plans carry full-precision coordinates, so every number takes its longest form.
const QList<StitchPoint>& stitchPlan()
{
    // Built by the first benchmark that asks and then shared by reference, so every benchmark
    // works on the same records. Each one calls this before its timed loop, which keeps the
    // generation out of the figures.
    static const QList<StitchPoint> plan = [] {
        std::mt19937_64 random(42);
        std::uniform_real_distribution<double> coordinate(-150.0, 150.0);
        // Stitch fills three of the six places, so about half the records are stitches and about a
        // sixth each are jumps, trims and colour changes.
        const StitchCommand commands[] = {StitchCommand::stitch, StitchCommand::stitch, StitchCommand::stitch,
                                          StitchCommand::jump, StitchCommand::trim, StitchCommand::color};
        QList<StitchPoint> stitches;
        qsizetype bytes = 0;
        std::int64_t block = 0;
        // The plan's size is set by encoded length, not by a record count: each record is written
        // alone to learn its length, plus one byte for the comma that separates it from the next.
        // The loop ends with the record that brings the sum to 10,000,000.
        while (bytes < 10 * 1000 * 1000) {
            StitchPoint p;
            p.x = coordinate(random);
            p.y = coordinate(random);
            p.command = commands[random() % 6];
            // Raised before the index is stored, so a colour change already carries the number of
            // the block it opens: the first one gets 1, and the records before it 0.
            if (p.command == StitchCommand::color)
                ++block;
            p.colorIndex = block;
            stitches.append(p);
            JsonWriter one;
            p.writeJson(one);
            bytes += one.bytes().size() + 1;
        }
        return stitches;
    }();
    return plan;
}

QByteArray encode(const QList<StitchPoint>& plan)
{
    JsonWriter writer;
    ModelJson::writeStitches(writer, plan);
    return writer.take();
}

void BM_JsonWriterStitchPlan(benchmark::State& state)
{
    const QList<StitchPoint>& plan = stitchPlan();
    qsizetype bytes = 0;
    for (auto _ : state) {
        QByteArray json = encode(plan);
        bytes = json.size();
        benchmark::DoNotOptimize(json.constData());
    }
    state.SetBytesProcessed(std::int64_t(state.iterations()) * bytes);
    state.counters["records"] = double(plan.size());
    state.counters["sizeMB"] = double(bytes) / 1e6;
    // The library multiplies this value by the iterations and divides by the time: 10 MB encoded
    // in 50 ms reads as 200 MB/s.
    state.counters["MB"] = benchmark::Counter(double(bytes) / 1e6, benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_JsonWriterStitchPlan)->Unit(benchmark::kMillisecond)->MinTime(2.0);

void BM_JsonReaderStitchPlan(benchmark::State& state)
{
    // Encoded once, outside the loop, so that only reading is timed.
    const QByteArray json = encode(stitchPlan());
    for (auto _ : state) {
        JsonDocument document = JsonDocument::parse(json, JsonBounds{qsizetype(1) << 30, 1024});
        QList<StitchPoint> plan = ModelJson::readStitches(document.root());
        benchmark::DoNotOptimize(plan.constData());
    }
    state.SetBytesProcessed(std::int64_t(state.iterations()) * json.size());
    state.counters["MB"] = benchmark::Counter(double(json.size()) / 1e6, benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_JsonReaderStitchPlan)->Unit(benchmark::kMillisecond)->MinTime(2.0);

// Parsing alone, to tell the parser's share from the record readers'.
void BM_JsonParseOnlyStitchPlan(benchmark::State& state)
{
    const QByteArray json = encode(stitchPlan());
    for (auto _ : state) {
        // Parsed with the same bounds as in the full read, so the gap between the two times is the
        // record readers' share. The document is destroyed inside the iteration, so freeing it is
        // timed in both.
        JsonDocument document = JsonDocument::parse(json, JsonBounds{qsizetype(1) << 30, 1024});
        benchmark::DoNotOptimize(&document.root());
    }
    state.SetBytesProcessed(std::int64_t(state.iterations()) * json.size());
    state.counters["MB"] = benchmark::Counter(double(json.size()) / 1e6, benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_JsonParseOnlyStitchPlan)->Unit(benchmark::kMillisecond)->MinTime(2.0);

} // namespace

BENCHMARK_MAIN();
