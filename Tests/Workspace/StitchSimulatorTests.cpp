/*
 * Checks stitch playback at two levels: the controller's arithmetic, driven by direct calls such
 * as tick(), and the bar widget, driven by clicks, a slider value and a timer. Most tests build a
 * row of commands with plan(), wrap it in a document through plannedDocument() and read the
 * outcome back from that document, which holds the progress, playing and speed state the
 * controller and the bar share. Progress is a fraction of the plan, so expected positions are a
 * command index divided by the command count. Widget tests show the bar before they click, measure
 * or hide it.
 */
#include <gtest/gtest.h>

#include <QSlider>
#include <QTest>
#include <QTimer>
#include <QLabel>
#include <QMenu>
#include <QToolButton>

#include "Document/StitchDocument.h"
#include "Workspace/StitchSimulator.h"
#include "Workspace/StitchSimulatorController.h"
#include "Support/DocumentNotices.h"
#include "Support/PlannedDocument.h"
#include "Support/Waiting.h"
#include "Support/GeneratedPlan.h"

namespace {

// Positions in colorChanges must lie below count, because they replace commands already in the
// list and do not lengthen it. For example, plan(10, {4, 7}, 2) still has 10 commands, and those
// at 4 and 7 are colour commands with index 2.
QList<StitchPoint> plan(qsizetype count, const QList<qsizetype>& colorChanges = {}, std::int64_t colorIndex = 1)
{
    QList<StitchPoint> points(count);
    for (qsizetype i = 0; i < count; ++i)
        points[i] = StitchPoint{double(i), 0.0, StitchCommand::stitch, 0};
    for (qsizetype at : colorChanges)
        points[at] = StitchPoint{double(at), 0.0, StitchCommand::color, colorIndex};
    return points;
}

// Shows the bar at the size the window gives it; true once it is on screen.
bool shownAtBarSize(StitchSimulator& bar)
{
    bar.resize(700, 57);
    bar.show();
    return QTest::qWaitForWindowExposed(&bar);
}

TEST(StitchSimulatorControllerTest, TickAdvancesOnlyWhilePlayingAndNotGenerating)
{
    struct Case {
        const char* name;
        qsizetype count;
        double speed;
        double start;
        bool playing;
        bool generating;
        int ticks;
        double progress;
        bool stillPlaying;
    };
    // A tick is worth a thirtieth of a second of playback: 2400/s gives 80 commands and 600/s
    // gives 20. Three ticks of 20 in a plan of 6000 add 0.01 to 0.5. In the first case the second
    // tick would reach command 160 of 100, so progress stops at 1.0 and playing is switched off.
    // The empty plan has no end to reach and stays playing.
    const Case cases[] = {
        {"2400/s ends 100 commands in two ticks", 100, 2400, 0.0, true, false, 2, 1.0, false},
        {"one tick of 2400/s is 80 commands", 100, 2400, 0.0, true, false, 1, 0.8, true},
        {"600/s moves 20 commands per tick", 6000, 600, 0.5, true, false, 3, 0.51, true},
        {"holds while generating", 100, 2400, 0.25, true, true, 5, 0.25, true},
        {"holds while stopped", 100, 2400, 0.25, false, false, 5, 0.25, false},
        {"an empty plan never moves", 0, 2400, 0.0, true, false, 5, 0.0, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto doc = plannedDocument(plan(c.count));
        doc->setPlaybackSpeed(c.speed);
        doc->setStitchProgress(c.start);
        doc->setIsPlaying(c.playing);
        doc->setIsGenerating(c.generating);
        StitchSimulatorController sim(doc.get());
        for (int i = 0; i < c.ticks; ++i)
            sim.tick();
        // Fractions such as 0.51 have no exact binary form, hence the tolerance.
        EXPECT_NEAR(doc->stitchProgress(), c.progress, 1e-12);
        EXPECT_EQ(doc->isPlaying(), c.stillPlaying);
    }
}

// At 1.0 nothing is left to play, so playPause() has to rewind to 0 as well as start playing.
TEST(StitchSimulatorControllerTest, PlayAtTheEndRestartsAndStopsByItself)
{
    auto doc = plannedDocument(plan(100));
    StitchSimulatorController sim(doc.get());
    ASSERT_EQ(doc->stitchProgress(), 1.0); // a new document shows the whole plan
    sim.playPause();
    EXPECT_EQ(doc->stitchProgress(), 0.0);
    EXPECT_TRUE(doc->isPlaying());
    // The limit keeps the test finite if playback fails to stop. It also requires the document's
    // initial speed to cover 100 commands within 10 ticks.
    for (int i = 0; i < 10 && doc->isPlaying(); ++i)
        sim.tick();
    EXPECT_EQ(doc->stitchProgress(), 1.0);
    EXPECT_FALSE(doc->isPlaying());
}

TEST(StitchSimulatorControllerTest, VisibleCountTruncatesAndClamps)
{
    auto doc = plannedDocument(plan(10));
    StitchSimulatorController sim(doc.get());
    // With 10 commands, 0.19 gives 1.9 and shows 1, and 0.999 gives 9.99 and shows 9: a command
    // counts once it is wholly reached. Progress outside 0 to 1 is held to 0 or 10.
    const std::pair<double, qsizetype> cases[] = {{0.0, 0}, {0.19, 1}, {0.999, 9}, {1.0, 10}, {1.7, 10}, {-0.3, 0}};
    for (auto [progress, visible] : cases) {
        doc->setStitchProgress(progress);
        EXPECT_EQ(sim.visibleCount(), visible) << progress;
    }
}

TEST(StitchSimulatorControllerTest, BlocksStartAtZeroAndFollowColourChanges)
{
    struct Case {
        const char* name;
        QList<StitchPoint> stitches;
        QList<std::pair<qsizetype, std::int64_t>> blocks;
    };
    // A block at command 0 with colour 0 comes first in every case, even for an empty plan. A
    // colour change at command 0 does not replace it, so the first block then has no length.
    const Case cases[] = {
        {"empty plan", {}, {{0, 0}}},
        {"no colour change", plan(5), {{0, 0}}},
        {"starts with a colour change", plan(5, {0}, 3), {{0, 0}, {0, 3}}},
        {"two changes", plan(10, {4, 7}, 2), {{0, 0}, {4, 2}, {7, 2}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto doc = plannedDocument(c.stitches);
        StitchSimulatorController sim(doc.get());
        QList<std::pair<qsizetype, std::int64_t>> got;
        for (const auto& b : sim.blocks())
            got.append({b.start, b.colorIndex});
        EXPECT_EQ(got, c.blocks);
    }
}

TEST(StitchSimulatorControllerTest, BlocksAreRebuiltOnlyForANewPlan)
{
    auto doc = plannedDocument(plan(10, {4}));
    StitchSimulatorController sim(doc.get());
    // The address of the list's data serves as its identity: the same address after a progress
    // change means the list was not built again. It is only compared, never read through.
    const auto* first = sim.blocks().constData();
    doc->setStitchProgress(0.3);
    EXPECT_EQ(sim.blocks().constData(), first);
    GeneratedPlan::arrive(*doc, plan(10, {2, 6}));
    EXPECT_EQ(sim.blocks().size(), 3);
}

// A new plan repaints the strip only when its blocks or its length changed: a needle command
// moved keeps it.
TEST(StitchSimulatorControllerTest, TheStripChangesOnlyForOtherBlocksOrLength)
{
    struct Case {
        const char* name;
        QList<StitchPoint> next;
        bool changes;
    };
    QList<StitchPoint> moved = plan(10, {4});
    moved[6].x += 0.5;
    QList<StitchPoint> recoloured = plan(10, {4});
    recoloured[4].colorIndex = 2;
    const Case cases[] = {
        {"a stitch moved", moved, false},
        {"the colour change elsewhere", plan(10, {5}), true},
        {"another thread", recoloured, true},
        {"one stitch more", plan(11, {4}), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto doc = plannedDocument(plan(10, {4}));
        StitchSimulatorController sim(doc.get());
        const quint64 revision = sim.stripRevision();
        GeneratedPlan::arrive(*doc, c.next);
        EXPECT_EQ(sim.stripRevision() != revision, c.changes);
        // The expected blocks are derived from the new plan itself, so the case where the revision
        // stays the same still proves that the blocks are right.
        QList<std::pair<qsizetype, std::int64_t>> got, expected{{0, 0}};
        for (const auto& b : sim.blocks())
            got.append({b.start, b.colorIndex});
        for (qsizetype i = 0; i < c.next.size(); ++i)
            if (c.next[i].command == StitchCommand::color)
                expected.append({i, c.next[i].colorIndex});
        EXPECT_EQ(got, expected);
    }
}

TEST(StitchSimulatorControllerTest, StripLayoutNeverLeavesTheStrip)
{
    struct Case {
        const char* name;
        QList<qsizetype> lengths;
        qsizetype total;
        double width;
        QList<double> widths; // empty: only check containment
    };
    // In the first case one 2-point gap leaves 100 points for 100 commands. In the second, widths
    // of 2 and 100 already fill 102, so the gap has to give way. Sixty blocks of 2 points leave 30
    // for 59 gaps, about half a point each. Five hundred blocks in 300 points can average at most
    // 0.6, so there the minimum width must yield too.
    const Case cases[] = {
        {"proportional with 2-point gaps", {50, 50}, 100, 102, {50, 50}},
        {"a zero-length block is 2 points", {0, 100}, 100, 102, {2, 100}},
        {"empty plan", {0}, 0, 300, {2}},
        {"many short blocks shrink gaps first", QList<qsizetype>(60, 1), 60, 150, {}},
        {"more minimum widths than room", QList<qsizetype>(500, 1), 500, 300, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto places = StitchSimulatorController::layout(c.lengths, c.total, c.width);
        ASSERT_EQ(places.size(), c.lengths.size());
        for (qsizetype i = 0; i < places.size(); ++i) {
            EXPECT_GE(places[i].x, -1e-9);
            EXPECT_LE(places[i].x + places[i].width, c.width + 1e-9);
            if (i > 0) {
                EXPECT_GE(places[i].x, places[i - 1].x + places[i - 1].width - 1e-9);
            }
            if (!c.widths.isEmpty()) {
                EXPECT_NEAR(places[i].width, c.widths[i], 1e-9);
            }
        }
    }
}

TEST(StitchSimulatorControllerTest, SpeedLabelThresholds)
{
    // Both ends of the normal range belong to it: 200 and 1000 are Normal, 199 is Slow and 1001 is
    // Fast.
    const std::pair<double, const char*> cases[] = {
        {120, "Slow"}, {199, "Slow"}, {200, "Normal"}, {600, "Normal"}, {1000, "Normal"}, {1001, "Fast"}, {2400, "Fast"}};
    for (auto [speed, label] : cases)
        EXPECT_EQ(StitchSimulatorController::speedLabel(speed), QString::fromUtf8(label)) << speed;
}

TEST(StitchSimulatorControllerTest, BlockFacesHelpAndClicks)
{
    auto doc = plannedDocument(plan(10, {4}, 7)); // palette of a design without shapes has no index 7
    StitchSimulatorController sim(doc.get());
    EXPECT_EQ(sim.blockColor(1), QColor(0xAE, 0xB1, 0xBD));
    // The help text counts from one: block index 1 reads as block 2, and its start at index 4 as
    // command 5.
    EXPECT_EQ(sim.blockHelp(1), QStringLiteral("Thread block 2 · command 5"));
    // Progress 0.3 shows 3 commands, short of the block's start at 4. The click below moves to
    // exactly 4 of 10, which already counts as started.
    doc->setStitchProgress(0.3);
    EXPECT_FALSE(sim.blockStarted(1));
    doc->setIsPlaying(true);
    sim.clickBlock(1);
    EXPECT_FALSE(doc->isPlaying());
    EXPECT_DOUBLE_EQ(doc->stitchProgress(), 0.4);
    EXPECT_TRUE(sim.blockStarted(1));
}

TEST(StitchSimulatorTest, DraggingTheSliderStopsPlaybackAtThePosition)
{
    auto doc = plannedDocument(plan(1000));
    // The bar is given plain pointers to the document and the timer, so both are declared before
    // it and outlive it.
    QTimer timer;
    StitchSimulator bar(doc.get(), &timer);
    ASSERT_TRUE(shownAtBarSize(bar));
    doc->setStitchProgress(0.1);
    doc->setIsPlaying(true);
    // QSlider signals only a value that differs, so the starting progress of 0.1 must not already
    // match this one. The exact 0.25 below needs sliderSteps to be divisible by 4.
    bar.slider()->setValue(StitchSimulator::sliderSteps / 4);
    EXPECT_FALSE(doc->isPlaying());
    EXPECT_DOUBLE_EQ(doc->stitchProgress(), 0.25);
    EXPECT_EQ(bar.counter()->text(), QLocale().toString(250) + QStringLiteral(" / ") + QLocale().toString(1000));
}

// A design at the largest size shows its whole count: the total twice, nothing clipped.
TEST(StitchSimulatorTest, TheCounterShowsTheLargestCountWhole)
{
    auto doc = plannedDocument(plan(1000000));
    QTimer timer;
    StitchSimulator bar(doc.get(), &timer);
    ASSERT_TRUE(shownAtBarSize(bar));
    doc->setStitchProgress(1.0);
    const QLabel* counter = bar.counter();
    const QString total = QLocale().toString(1000000);
    EXPECT_EQ(counter->text(), total + QStringLiteral(" / ") + total);
    // QLabel keeps its full text even when too narrow to paint it, so the text check alone would
    // miss clipping.
    EXPECT_GE(counter->contentsRect().width(), counter->fontMetrics().horizontalAdvance(counter->text()));
}

TEST(StitchSimulatorTest, PlaysOnTheTimerAndStopsWhenHidden)
{
    auto doc = plannedDocument(plan(100));
    QTimer timer;
    timer.setInterval(1);
    StitchSimulator bar(doc.get(), &timer);
    ASSERT_TRUE(shownAtBarSize(bar));
    // At this speed a tick moves 4 commands, so the plan lasts 25 ticks and hiding the bar can
    // catch it in mid-play.
    doc->setPlaybackSpeed(120);
    QTest::mouseClick(bar.playButton(), Qt::LeftButton);
    EXPECT_TRUE(doc->isPlaying());
    EXPECT_EQ(bar.playButton()->objectName(), QStringLiteral("pause.fill"));
    EXPECT_TRUE(QTest::qWaitFor([&] { return doc->stitchProgress() > 0.0; }, TestWaiting::generousMS));
    bar.hide();
    endTurn(*doc);
    EXPECT_FALSE(doc->isPlaying());
    EXPECT_FALSE(timer.isActive());
    EXPECT_EQ(bar.playButton()->objectName(), QStringLiteral("play.fill"));
}

TEST(StitchSimulatorTest, ControlsActOnTheDocument)
{
    auto doc = plannedDocument(plan(10, {4, 7}));
    QTimer timer;
    StitchSimulator bar(doc.get(), &timer);
    ASSERT_TRUE(shownAtBarSize(bar));
    // A new document stands at the end of its plan, so it is rewound to leave the next-block
    // button somewhere to go: from 0 to the block at 4, or 0.4.
    doc->setStitchProgress(0.0);
    QTest::mouseClick(bar.button(QStringLiteral("forward.end.fill")), Qt::LeftButton);
    EXPECT_DOUBLE_EQ(doc->stitchProgress(), 0.4);
    QTest::mouseClick(bar.button(QStringLiteral("forward.frame")), Qt::LeftButton);
    EXPECT_DOUBLE_EQ(doc->stitchProgress(), 0.5);
    QTest::mouseClick(bar.button(QStringLiteral("list.number")), Qt::LeftButton);
    EXPECT_TRUE(doc->showCommandEditor());
    bar.speedMenu()->menu()->actions().at(2)->trigger();
    endTurn(*doc);
    EXPECT_EQ(doc->playbackSpeed(), 2400);
    EXPECT_EQ(bar.speedMenu()->text(), QStringLiteral("Fast"));
    // A click on the strip's right end jumps to the last block.
    QTest::mouseClick(bar.strip(), Qt::LeftButton, {}, QPoint(bar.strip()->width() - 1, 2));
    EXPECT_DOUBLE_EQ(doc->stitchProgress(), 0.7);
}

} // namespace
