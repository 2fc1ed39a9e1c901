/*
 * Drives StitchDocument with values at the edges of their types and checks that results are
 * clamped, not overflowed or turned into NaN. The palette and playback cases load needle commands
 * directly as starting content and call regenerate, which fills the document without waiting for
 * the engine. The last case does run a generator and times how long the document holds it back.
 */
#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QTest>
#include <atomic>
#include <cmath>
#include <limits>

#include "Document/StitchDocument.h"
#include "Support/Waiting.h"

namespace {

constexpr std::int64_t int64Max = std::numeric_limits<std::int64_t>::max();
constexpr std::int64_t int64Min = std::numeric_limits<std::int64_t>::min();

// A stitch-form document of 30 commands with colour changes at 10 and 20.
void loadThirtyCommands(StitchDocument& doc)
{
    // With 30 commands a playback position k is the progress k / 30, so the colour changes sit at
    // 10/30 and 20/30.
    QList<StitchPoint> commands(30, StitchPoint{});
    commands[10].command = StitchCommand::color;
    commands[20].command = StitchCommand::color;
    doc.edit([&](StitchDocument::Edit& starting) { starting.setRawStitches(commands); }, startingContent);
    doc.regenerate();
}

} // namespace

// The palette holds the highest colour index plus one, kept within 1 to 1000. For int64Max that
// addition would overflow, so the limit has to apply before it; 999 gives exactly 1000, and
// negative indexes still give one entry.
TEST(StitchDocumentExtremes, PaletteSaturatesAtTheColourIndexExtremes)
{
    const struct {
        std::int64_t highest;
        qsizetype entries;
    } cases[] = {{int64Max, 1000}, {int64Max - 1, 1000}, {999, 1000}, {0, 1}, {-1, 1}, {int64Min, 1}};
    for (const auto& c : cases) {
        StitchDocument doc(QUuid::createUuid(), QStringLiteral("D"), {});
        doc.edit([&](StitchDocument::Edit& starting) { starting.setRawStitches(QList<StitchPoint>{StitchPoint{0, 0, StitchCommand::stitch, c.highest}}); }, startingContent);
        doc.regenerate();
        EXPECT_EQ(doc.threadPalette().size(), c.entries) << c.highest;
    }
}

TEST(StitchDocumentExtremes, PlaybackSaturatesForAnyStepAndProgress)
{
    const double nan = std::nan(""), inf = std::numeric_limits<double>::infinity();
    const struct {
        double progress;
        qsizetype delta;
        // Progress is brought into 0 to 1 first, with NaN counting as 0, and the step is then
        // clamped. From 0.5, position 15 plus the largest qsizetype would overflow, yet must end
        // at 1.0; infinity becomes 30, and one step back gives 29/30.
        double expected;
    } steps[] = {
        {0.5, std::numeric_limits<qsizetype>::max(), 1.0},
        {0.5, std::numeric_limits<qsizetype>::min(), 0.0},
        {1.0, std::numeric_limits<qsizetype>::max(), 1.0},
        {0.0, std::numeric_limits<qsizetype>::min(), 0.0},
        {nan, 1, 1.0 / 30},
        {inf, -1, 29.0 / 30},
        {-inf, 1, 1.0 / 30},
        {1e300, -1, 29.0 / 30},
        {-1e300, 2, 2.0 / 30},
    };
    StitchDocument doc(QUuid::createUuid(), QStringLiteral("D"), {});
    loadThirtyCommands(doc);
    for (const auto& s : steps) {
        doc.setStitchProgress(s.progress);
        doc.stepPlayback(s.delta);
        EXPECT_DOUBLE_EQ(doc.stitchProgress(), s.expected) << s.progress << " " << s.delta;
    }
    const struct {
        double progress;
        bool forward;
        // Jumps start from the same clamped position: NaN counts as 0 and finds the change at 10,
        // while 1e300 is already the end and stays there.
        double expected;
    } jumps[] = {{nan, true, 10.0 / 30}, {inf, false, 20.0 / 30}, {-inf, true, 10.0 / 30}, {1e300, true, 1.0}};
    for (const auto& j : jumps) {
        doc.setStitchProgress(j.progress);
        doc.jumpPlayback(j.forward);
        EXPECT_DOUBLE_EQ(doc.stitchProgress(), j.expected) << j.progress << " " << j.forward;
    }
}

// The debounce waits the whole interval before the engine runs, never a little less.
TEST(StitchDocumentExtremes, RegenerationWaitsTheFullDelay)
{
    StitchDocument doc(QUuid::createUuid(), QStringLiteral("D"), {});
    // Atomic because the generator runs on another thread; -1 means that it has not started in
    // this round.
    std::atomic<qint64> startedAfterNS{-1};
    QElapsedTimer clock;
    doc.setGenerator([&](const QList<EmbroideryShape>&) {
        startedAfterNS = clock.nsecsElapsed();
        return QList<StitchPoint>{};
    });
    for (int run = 0; run < 5; ++run) {
        startedAfterNS = -1;
        // The clock starts before the request, so the measured time cannot come out shorter than
        // the real delay.
        clock.start();
        doc.regenerate();
        ASSERT_TRUE(QTest::qWaitFor([&] { return !doc.isGenerating(); }, TestWaiting::generousMS));
        ASSERT_GE(startedAfterNS.load(), 0);
        // Compared in nanoseconds, since whole milliseconds would be rounded and could hide a run
        // that starts slightly early.
        EXPECT_GE(startedAfterNS.load(), qint64(StitchDocument::generationDelayMS) * 1000000) << run;
    }
}
