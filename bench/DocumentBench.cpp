// Undo snapshots of a large design, and the latency from the last of a burst of edits to
// the applied stitch plan.
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QGuiApplication>
#include <QRandomGenerator>
#include <QTimer>
#include <cmath>
#include <sys/resource.h>

#include "Document/StitchDocument.h"
#include "BenchSupport.h"

namespace {

// The figure is the process's peak resident size, in kilobytes on Linux. It never falls when
// memory is freed, so the difference of two readings shows only how far the peak rose between
// them, and allocations that fit under an earlier peak add nothing.
long maxRssKB()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

QList<EmbroideryShape> largeShapes()
{
    // 200 shapes of 1,000 points: 200,000 outline points.
    QList<EmbroideryShape> shapes;
    for (int s = 0; s < 200; ++s) {
        EmbroideryShape shape;
        shape.name = QStringLiteral("Shape");
        Contour c;
        for (int i = 0; i < 1000; ++i) {
            const double a = 2 * M_PI * i / 1000;
            // Each circle has radius 10 and its centre at x = s, so neighbouring shapes overlap
            // heavily but no two have the same points.
            c.append(Point2D{std::cos(a) * 10 + s, std::sin(a) * 10});
        }
        shape.polygonContours = {c};
        shapes.append(shape);
    }
    return shapes;
}

QList<EmbroideryShape> logoShapes()
{
    // 50 shapes of fills, satins and running outlines, about 20,000 outline points.
    QList<EmbroideryShape> shapes;
    for (int s = 0; s < 50; ++s) {
        EmbroideryShape shape;
        shape.name = QStringLiteral("Logo part");
        shape.stitchType = s % 3 == 0 ? StitchType::fill : (s % 3 == 1 ? StitchType::satin : StitchType::running);
        Contour c;
        // Ten columns by five rows, 22 apart. The integer division s / 10 picks the row: shape 37
        // has column 7 and row 3, so its centre is (54, 16).
        const double cx = (s % 10) * 22.0 - 100, cy = (s / 10) * 22.0 - 50;
        const double r = s % 3 == 1 ? 3.0 : 9.0;
        for (int i = 0; i < 400; ++i) {
            const double a = 2 * M_PI * i / 400;
            const double wobble = 1 + 0.1 * std::sin(7 * a);
            // Satin parts have the small radius 3 but are stretched threefold in x, giving long
            // narrow shapes about 18 by 6. The others stay round, about 18 across.
            c.append(Point2D{cx + std::cos(a) * r * wobble * (s % 3 == 1 ? 3 : 1), cy + std::sin(a) * r * wobble});
        }
        shape.polygonContours = {c};
        shape.colorHex = s % 2 ? QStringLiteral("#202020") : QStringLiteral("#C02020");
        shapes.append(shape);
    }
    return shapes;
}

void BM_SixtyCheckpointsOfALargeDesign(benchmark::State& state)
{
    for (auto _ : state) {
        // Building the document, its 20 MB image and its million raw stitches is kept out of the
        // timing.
        state.PauseTiming();
        StitchDocument doc(QUuid::createUuid(), QStringLiteral("Large"), largeShapes());
        QByteArray image(20 * 1024 * 1024, '\x5a');
        doc.edit([&](StitchDocument::Edit& starting) { starting.setImageData(image); }, startingContent);
        QList<StitchPoint> raw(1000000, StitchPoint{1, 2, StitchCommand::stitch, 0});
        doc.edit([&](StitchDocument::Edit& starting) { starting.setRawStitches(raw); }, startingContent);
        doc.regenerate();
        const long before = maxRssKB();
        state.ResumeTiming();
        for (int i = 0; i < 60; ++i) {
            // An edit that changes one shape: copy on write copies that shape, not the others.
            doc.edit([i](StitchDocument::Edit& edit) {
                ShapeList shapes = edit.shapes();
                // With 200 shapes and 60 passes the index runs from 0 to 59, so each pass changes
                // a shape that no earlier pass has touched.
                shapes.edit(i % shapes.size()).offsetX += 1;
                edit.setShapes(shapes);
            }, {EditEnd::markDirty});
        }
        state.PauseTiming();
        state.counters["memory_added_KB"] = double(maxRssKB() - before);
        state.ResumeTiming();
    }
    // Rate and invert together give elapsed seconds divided by the count. Three iterations make
    // 180 checkpoints, so 0.018 s in total would yield 0.0001 s, or 100 us, for each.
    state.counters["us_per_checkpoint"] = benchmark::Counter(60.0 * double(state.iterations()),
                                                             benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_SixtyCheckpointsOfALargeDesign)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_EditToAppliedPlanLatency(benchmark::State& state)
{
    const QList<EmbroideryShape> logo = logoShapes();
    for (auto _ : state) {
        StitchDocument doc(QUuid::createUuid(), QStringLiteral("Logo"), logo);
        QEventLoop loop;
        // The loop is the context object, so the connection ends with it. Calling quit before exec
        // has no effect, so notices sent during the burst below cannot end the wait early.
        QObject::connect(&doc, &StitchDocument::objectDidChange, &loop, [&] {
            if (!doc.isGenerating())
                loop.quit();
        });
        for (int i = 0; i < 5; ++i) {
            // Each pass starts from the document's current shapes, so the angle grows by 25 over
            // the burst.
            ShapeList shapes = doc.shapes();
            shapes.edit(0).angle += 5;
            doc.edit([&](StitchDocument::Edit& starting) { starting.setShapes(shapes); }, startingContent);
            doc.regenerate();
        }
        QElapsedTimer timer;
        timer.start();
        loop.exec();
        // Manual time is given in seconds and goes with UseManualTime at the registration; without
        // it this value would not be the one reported.
        state.SetIterationTime(double(timer.nsecsElapsed()) / 1e9);
        state.counters["commands"] = double(doc.stitches().size());
    }
}
BENCHMARK(BM_EditToAppliedPlanLatency)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

// An edit of one shape among 5,000 squares (in three colours) whose plan is in force: the time
// from the edit to its plan applied, the 130 ms pause of a burst of edits included, and the
// commands the document's new plan shares with the one before (a plan that follows the
// stretch the edit changed shares all but a few chunks).
void BM_EditToAppliedPlanOfOneOfFiveThousandSquares(benchmark::State& state)
{
    const QStringList colours{QStringLiteral("#C8102E"), QStringLiteral("#1B5E20"), QStringLiteral("#0D47A1")};
    QList<EmbroideryShape> squares;
    for (int i = 0; i < 5000; ++i) {
        EmbroideryShape s;
        // A grid of 100 columns and 50 rows at a pitch of 3.6, which leaves 0.6 between squares of
        // side 3. Square 2550, the one moved below, is in column 50 and row 25, with its corner at
        // about (0, 0).
        const double x = -180 + (i % 100) * 3.6, y = -90 + (i / 100) * 3.6;
        s.polygonContours = {{{x, y}, {x + 3, y}, {x + 3, y + 3}, {x, y + 3}}};
        s.colorHex = colours[i % colours.size()];
        squares.append(s);
    }
    StitchDocument doc(QUuid::createUuid(), QStringLiteral("Squares"), squares);
    // Blocks until the document is no longer generating. The check before exec matters: if the
    // plan were already in force, no further notice might come and the loop would not return.
    const auto waitForPlan = [&doc] {
        QEventLoop loop;
        const QMetaObject::Connection c = QObject::connect(&doc, &StitchDocument::objectDidChange, &loop, [&] {
            if (!doc.isGenerating())
                loop.quit();
        });
        if (doc.isGenerating())
            loop.exec();
        QObject::disconnect(c);
    };
    // Lets any generation already under way finish, so the first timed edit does not include it.
    waitForPlan();
    int k = 0;
    for (auto _ : state) {
        // Taken before the nudge, so the count below compares the new plan with the one directly
        // before it.
        const StitchList before = doc.stitches();
        doc.setSelectedIDs({doc.shapes().at(2550).id});
        QElapsedTimer timer;
        timer.start();
        // Odd passes move by +1 and even ones by -1, so the square swings between two positions
        // instead of drifting across its neighbours over 20 iterations.
        doc.nudge(++k % 2 ? 1.0 : -1.0, 0.0);
        waitForPlan();
        state.SetIterationTime(double(timer.nsecsElapsed()) / 1e9);
        // Compares every new chunk with every old one by identity, not content, and adds the size
        // of those that match. This runs after the iteration time is set, so its cost is not
        // measured.
        qsizetype shared = 0;
        for (qsizetype c = 0; c < doc.stitches().chunkCount(); ++c)
            for (qsizetype b = 0; b < before.chunkCount(); ++b)
                if (doc.stitches().chunkIdentity(c) == before.chunkIdentity(b))
                    shared += doc.stitches().chunk(c).size();
        state.counters["commands"] = double(doc.stitches().size());
        state.counters["shared_commands"] = double(shared);
    }
}
BENCHMARK(BM_EditToAppliedPlanOfOneOfFiveThousandSquares)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(20);

} // namespace

int main(int argc, char** argv)
{
    // The event loops and signals used above need an application object, hence the type passed
    // here.
    return runBenchmarks<QGuiApplication>(argc, argv);
}

