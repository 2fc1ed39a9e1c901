/*
 * Drives the controller of the machine tab against a real document and checks the settings it
 * writes, the undo steps it makes and when it analyses the plan again. Plans up to moderate size
 * are analysed within the call, so their tests read the result at once; plans above the background
 * threshold go to another thread, and their tests wait for the pending and running states to
 * clear. Panel wraps the real analysis with a counter, while the last tests build their
 * controllers directly. Starting content is put in before the controller exists, so undo depth
 * counts only what a test does itself.
 */
#include <gtest/gtest.h>

#include <QClipboard>
#include <QDeadlineTimer>
#include <QGuiApplication>
#include <QSignalSpy>
#include <QTest>
#include <atomic>
#include <chrono>
#include <cmath>
#include <functional>
#include <memory>
#include <thread>

#include "Inspector/MachineStatistics.h"
#include "Inspector/ProductionPanelController.h"
#include "Platform/Core/Cancellation.h"
#include "InspectorTestSupport.h"
#include "Production/ProductionReport.h"
#include "Support/Waiting.h"
#include "Support/GeneratedPlan.h"

using InspectorTest::Fixture;
using Controller = ProductionPanelController;
using Number = Controller::Number;
using Dimension = Controller::Dimension;

namespace {

// `count` needle stitches 1 mm apart along x, starting 1 mm right of the origin.
QList<StitchPoint> line(qsizetype count)
{
    QList<StitchPoint> plan;
    plan.reserve(count);
    // A row holds 100 stitches and the next starts 0.5 mm further along y. Stitch 99 is at (100,
    // 0) and stitch 100 at (1, 0.5), so the step between rows is about 99 mm long. Plans of up to
    // 100 stitches stay in one row and have no such step.
    for (qsizetype i = 0; i < count; ++i)
        plan.append(StitchPoint{double(i % 100) + 1.0, double(i / 100) * 0.5, StitchCommand::stitch, 0});
    return plan;
}

// A document made of the needle commands `plan` (so nothing regenerates later), and the
// number of analyses its panel ran.
struct Panel {
    Fixture f;
    // Shared with the analysis callback, which may run on another thread, so the count is atomic
    // and lives as long as the callback does.
    std::shared_ptr<std::atomic_int> runs = std::make_shared<std::atomic_int>(0);
    // Declared after the fixture so that it is destroyed first: the controller works on the
    // fixture's document.
    std::unique_ptr<Controller> c;

    explicit Panel(const QList<StitchPoint>& plan = {})
    {
        f.doc->edit([&](StitchDocument::Edit& starting) { starting.setRawStitches(plan); }, startingContent);
        f.doc->regenerate();
        f.doc->setIsDirty(false);
        // A local copy lets the callback share ownership of the counter instead of capturing
        // `this`.
        auto counter = runs;
        c = std::make_unique<Controller>(f.doc, [counter](const StitchList& s, const MachineSettings& m) {
            ++*counter;
            return MachineAnalysis::analyze(s, m);
        });
    }
};

TEST(MachineTab, AnalysisRunsForANewPlanAndTheAnalysedSettingsOnly)
{
    struct Case {
        const char* edit;
        std::function<void(Panel&)> run;
        int analyses;
    };
    // The rows with 0 change something the figures do not depend on, or assign equal settings. The
    // custom preset belongs there because choosing it leaves the hoop size alone, while square100
    // brings a new size and costs one run.
    const QList<Case> cases{
        {"fabric", [](Panel& p) { p.c->chooseFabric(FabricType::denim); }, 0},
        {"custom preset", [](Panel& p) { p.c->choosePreset(HoopPreset::custom); }, 0},
        {"notes", [](Panel& p) { p.c->editNotes(QStringLiteral("Use a 75/11 needle")); }, 0},
        {"show hoop", [](Panel& p) { p.c->setShowHoop(true); }, 0},
        {"jumps", [](Panel& p) { p.c->setShowJumps(true); }, 0},
        {"unrelated document change", [](Panel& p) { p.f.doc->setName(QStringLiteral("Cap")); }, 0},
        {"same settings assigned again", [](Panel& p) { p.f.doc->edit([&](StitchDocument::Edit& starting) { starting.setMachineSettings(p.f.doc->machineSettings()); }, startingContent); }, 0},
        {"preset", [](Panel& p) { p.c->choosePreset(HoopPreset::square100); }, 1},
        {"hoop width", [](Panel& p) { p.c->commitDimension(Dimension::width, 250); }, 1},
        {"hoop height", [](Panel& p) { p.c->commitDimension(Dimension::height, 150); }, 1},
        {"margin", [](Panel& p) { p.c->commitNumber(Number::margin, 5); }, 1},
        {"speed", [](Panel& p) { p.c->commitNumber(Number::speed, 800); }, 1},
        {"long threshold", [](Panel& p) { p.c->commitNumber(Number::longStitch, 5); }, 1},
        {"short threshold", [](Panel& p) { p.c->commitNumber(Number::shortStitch, 0.5); }, 1},
        {"needle limit", [](Panel& p) { p.c->commitNeedleLimit(16); }, 1}, // absent -> 16 is a change
        {"thread limit", [](Panel& p) { p.c->commitThreadLimit(9); }, 1},
        {"new plan", [](Panel& p) { GeneratedPlan::arrive(*p.f.doc, line(12)); }, 1},
    };
    for (const Case& k : cases) {
        // A fresh panel for each row keeps one edit from affecting the next, and the run made on
        // construction is subtracted below.
        Panel p(line(30));
        EXPECT_EQ(p.runs->load(), 1) << "the plan is analysed as soon as the panel exists";
        k.run(p);
        EXPECT_EQ(p.runs->load() - 1, k.analyses) << k.edit;
    }
}

TEST(MachineTab, UndoingAPresetRestoresPresetAndSizeTogether)
{
    Panel p(line(30));
    p.c->choosePreset(HoopPreset::square100);
    MachineSettings s = p.f.doc->machineSettings();
    EXPECT_EQ(s.presetID, HoopPreset::square100);
    EXPECT_EQ(std::pair(s.hoopWidth, s.hoopHeight), std::pair(100.0, 100.0));
    EXPECT_EQ(p.f.doc->undoDepthUsed(), 1);
    // The margin comes off both sides: 100 - 2 × 3 = 94, and 310 - 2 × 3 = 304 after the undo. The
    // second figure shows that undoing also refreshes the analysis, not just the settings.
    EXPECT_DOUBLE_EQ(p.c->analysis().hoopAvailableWidthMM, 94.0);

    p.f.doc->undo();
    s = p.f.doc->machineSettings();
    EXPECT_EQ(s.presetID, HoopPreset::rectangle310);
    EXPECT_EQ(std::pair(s.hoopWidth, s.hoopHeight), std::pair(310.0, 180.0));
    EXPECT_DOUBLE_EQ(p.c->analysis().hoopAvailableWidthMM, 304.0);
}

TEST(MachineTab, SettingsWritesClampRefuseAndNeverRegenerate)
{
    struct Case {
        const char* entry;
        std::function<void(Controller&)> commit;
        std::function<double(const MachineSettings&)> read;
        std::optional<double> stored; // none: refused
    };
    const auto width = [](const MachineSettings& s) { return s.hoopWidth; };
    const auto margin = [](const MachineSettings& s) { return s.margin; };
    const auto speed = [](const MachineSettings& s) { return s.speedSPM; };
    // An absent limit reads as -1, a value the clamping never stores, so an absent limit cannot be
    // mistaken for a real one.
    const auto needle = [](const MachineSettings& s) { return s.densityNeedleLimit.value_or(-1); };
    const auto thread = [](const MachineSettings& s) { return s.densityThreadLimit.value_or(-1); };
    // Too large a value is clamped, but too small a one is treated differently by field: width 5
    // is refused while margin -1 becomes 0 and speed 50 becomes 100. NaN and infinity are refused
    // wherever they are tried. Width 10 is the smallest width shown to be accepted.
    const QList<Case> cases{
        {"width 5", [](Controller& c) { c.commitDimension(Dimension::width, 5); }, width, std::nullopt},
        {"width NaN", [](Controller& c) { c.commitDimension(Dimension::width, NAN); }, width, std::nullopt},
        {"width 10", [](Controller& c) { c.commitDimension(Dimension::width, 10); }, width, 10},
        {"width 1500", [](Controller& c) { c.commitDimension(Dimension::width, 1500); }, width, 1200},
        {"width 300", [](Controller& c) { c.commitDimension(Dimension::width, 300); }, width, 300},
        {"margin 120", [](Controller& c) { c.commitNumber(Number::margin, 120); }, margin, 100},
        {"margin -1", [](Controller& c) { c.commitNumber(Number::margin, -1); }, margin, 0},
        {"margin inf", [](Controller& c) { c.commitNumber(Number::margin, INFINITY); }, margin, std::nullopt},
        {"speed 50", [](Controller& c) { c.commitNumber(Number::speed, 50); }, speed, 100},
        {"speed 2000", [](Controller& c) { c.commitNumber(Number::speed, 2000); }, speed, 1500},
        {"short 1.2", [](Controller& c) { c.commitNumber(Number::shortStitch, 1.2); },
         [](const MachineSettings& s) { return s.shortStitchThreshold; }, 0.9},
        {"long 0.5", [](Controller& c) { c.commitNumber(Number::longStitch, 0.5); },
         [](const MachineSettings& s) { return s.longStitchThreshold; }, 1},
        {"needles 0", [](Controller& c) { c.commitNeedleLimit(0); }, needle, 1},
        {"needles 300", [](Controller& c) { c.commitNeedleLimit(300); }, needle, 200},
        {"needles NaN", [](Controller& c) { c.commitNeedleLimit(NAN); }, needle, std::nullopt},
        {"thread 0", [](Controller& c) { c.commitThreadLimit(0); }, thread, 1},
        {"thread 150", [](Controller& c) { c.commitThreadLimit(150); }, thread, 100},
    };
    for (const Case& k : cases) {
        Panel p(line(30));
        const MachineSettings before = p.f.doc->machineSettings();
        k.commit(*p.c);
        const MachineSettings after = p.f.doc->machineSettings();
        // A refused entry has no stored value, so the setting is compared with what it was before
        // the commit.
        EXPECT_EQ(k.read(after), k.stored.value_or(k.read(before))) << k.entry;
        // Undo depth and the dirty flag must agree with the outcome: one step and dirty when
        // stored, neither when refused. A clamped entry counts as stored.
        EXPECT_EQ(p.f.doc->undoDepthUsed(), k.stored ? 1 : 0) << k.entry;
        EXPECT_EQ(p.f.doc->isDirty(), k.stored.has_value()) << k.entry;
        EXPECT_FALSE(p.f.doc->isGenerating()) << k.entry;
        // The plan is raw needle commands, and a settings change must leave all 30 in place.
        EXPECT_EQ(p.f.doc->stitches().size(), 30) << k.entry;
    }
}

TEST(MachineTab, TypedHoopSizesChooseTheCustomPresetEvenWhenTheyMatchOne)
{
    Panel p;
    p.c->commitDimension(Dimension::width, 300); // 300 × 180 is a preset size
    EXPECT_EQ(p.f.doc->machineSettings().presetID, HoopPreset::custom);
    p.c->choosePreset(HoopPreset::custom); // the preset it has: no step
    EXPECT_EQ(p.f.doc->machineSettings().hoopWidth, 300);
    // Only the typed width made a step. Choosing custom again changed neither preset nor size, so
    // it added nothing to undo.
    EXPECT_EQ(p.f.doc->undoDepthUsed(), 1);
}

TEST(MachineTab, FitButtonsNeedStitchesAndAFinishedPlan)
{
    struct Case {
        qsizetype stitches;
        bool generating;
        bool enabled;
    };
    // Each of the first two rows breaks one condition, no stitches or a plan still generating, and
    // the third meets both.
    for (const Case& k : {Case{0, false, false}, Case{20, true, false}, Case{20, false, true}}) {
        Panel p(line(k.stitches));
        p.f.doc->setIsGenerating(k.generating);
        EXPECT_EQ(p.c->canCenterDesign(), k.enabled) << k.stitches << k.generating;
        EXPECT_EQ(p.c->canInspectDensity(), k.enabled) << k.stitches << k.generating;
        // Called even when it is not available: the method has to check the condition itself and
        // leave the density display off.
        p.c->inspectDensity();
        EXPECT_EQ(p.c->showDensity(), k.enabled);
    }
}

TEST(MachineTab, CardFollowsTheAnalysisAndKeepsItsColourWhileRegenerating)
{
    Panel empty;
    MachineStatistics::FitCard card = MachineStatistics::fitCard(empty.c->analysis(), empty.c->updating());
    EXPECT_EQ(card.title, QStringLiteral("Review hoop fit"));
    EXPECT_FALSE(card.fits);
    EXPECT_EQ(card.placeholder, QStringLiteral("The actual needle positions determine hoop fit."));
    EXPECT_TRUE(card.footprint.isEmpty());
    // The empty plan still has a safe area, because that comes from the hoop and margin alone: 310
    // - 6 = 304 and 180 - 6 = 174.
    EXPECT_EQ(card.safeArea, QStringLiteral("Safe area 304.0 \u00D7 174.0 mm \u00B7 centered at 0, 0"));

    // A sewn footprint of 101.6 × 50.8 mm.
    Panel p({StitchPoint{-50.8, -25.4, StitchCommand::jump, 0}, StitchPoint{-50.8, -25.4, StitchCommand::stitch, 0},
             StitchPoint{50.8, 25.4, StitchCommand::stitch, 0}});
    card = MachineStatistics::fitCard(p.c->analysis(), p.c->updating());
    EXPECT_EQ(card.title, QStringLiteral("Fits the selected hoop"));
    EXPECT_EQ(card.footprint, QStringLiteral("101.6 \u00D7 50.8 mm"));
    // The corners lie at ±50.8 and ±25.4, so the footprint is 101.6 by 50.8 mm, or 4 by 2 inches
    // after dividing by 25.4.
    EXPECT_EQ(card.footprintInches, QStringLiteral("4.000 \u00D7 2.000 inches \u00B7 sewn footprint"));
    p.f.doc->setIsGenerating(true);
    card = MachineStatistics::fitCard(p.c->analysis(), p.c->updating());
    EXPECT_EQ(card.symbol, QStringLiteral("clock"));
    EXPECT_EQ(card.title, QStringLiteral("Updating stitch plan"));
    // While the plan regenerates, only the title and symbol say so; the fit still comes from the
    // last analysis, so the card does not flicker between colours.
    EXPECT_TRUE(card.fits);

    // A margin of half the hoop leaves no safe area.
    p.f.doc->setIsGenerating(false);
    p.c->choosePreset(HoopPreset::square100);
    p.c->commitNumber(Number::margin, 50);
    card = MachineStatistics::fitCard(p.c->analysis(), p.c->updating());
    EXPECT_EQ(card.title, QStringLiteral("Review hoop fit"));
    // 100 - 2 × 50 leaves exactly 0 in both directions, and a hoop with no safe area cannot be
    // reported as fitting.
    EXPECT_EQ(card.safeArea, QStringLiteral("Safe area 0.0 \u00D7 0.0 mm \u00B7 centered at 0, 0"));
}

TEST(MachineTab, MachineTimeFollowsThePlannedSpeedAtOnce)
{
    Panel p(line(6500));
    EXPECT_EQ(MachineStatistics::machineTime(p.c->analysis()), QStringLiteral("\u2248 11.5 min"));
    // There is no wait between the commit and the next reading, so the new speed must have reached
    // the analysis before commitNumber returns.
    p.c->commitNumber(Number::speed, 1500);
    EXPECT_EQ(MachineStatistics::machineTime(p.c->analysis()), QStringLiteral("\u2248 5.0 min"));
    // The speed alters the time estimate but not the plan, so the needle count is still 6,500.
    EXPECT_EQ(MachineStatistics::cells(p.c->analysis())[0].value, QStringLiteral("6,500"));
}

TEST(MachineTab, ChoosingAnIssueShowsItsCommandWithoutAnUndoStep)
{
    using IssueKind = StitchInspectionIssue::Kind;
    struct Case {
        IssueKind kind;
        bool jumpsAfter;
    };
    // Jumps are hidden at the start, so picking one has to switch their display on for the chosen
    // command to be seen. The other kinds leave the display as it was.
    for (const Case& k : {Case{IssueKind::untrimmedJump, true}, Case{IssueKind::jump, true}, Case{IssueKind::longStitch, false},
                          Case{IssueKind::tinyStitch, false}, Case{IssueKind::outsideHoop, false}}) {
        Panel p(line(40));
        // Starts from another canvas mode and a quarter of the progress, so that the checks below
        // prove chooseIssue changed both. Command 17 of 40 lies beyond that quarter.
        p.f.doc->setMode(CanvasMode::thread);
        p.f.doc->setStitchProgress(0.25);
        p.c->chooseIssue(StitchInspectionIssue{17, k.kind, 9.5});
        EXPECT_EQ(p.f.doc->selectedStitch(), std::optional<qsizetype>(17));
        EXPECT_EQ(p.f.doc->mode(), CanvasMode::stitches);
        EXPECT_EQ(p.f.doc->stitchProgress(), 1.0);
        EXPECT_EQ(p.f.doc->showJumps(), k.jumpsAfter) << rawValue(k.kind).toStdString();
        // Selection, mode and progress are view state: looking at an issue must neither add to
        // undo nor mark the document as changed.
        EXPECT_EQ(p.f.doc->undoDepthUsed(), 0);
        EXPECT_FALSE(p.f.doc->isDirty());
    }
    Panel p(line(40));
    p.f.doc->setShowJumps(true);
    p.c->chooseIssue(StitchInspectionIssue{3, IssueKind::longStitch, 9.5});
    EXPECT_TRUE(p.f.doc->showJumps()) << "a row never switches jump display off";
}

TEST(MachineTab, OperatorNotesTakeOneUndoStepPerFocusStay)
{
    Panel p;
    p.c->setNotesFocused(true);
    // Three edits during one stay in the notes merge into a single step, so one undo would take
    // back the whole word and not just its last letter.
    for (const char* text : {"U", "Us", "Use"})
        p.c->editNotes(QString::fromLatin1(text));
    EXPECT_EQ(p.f.doc->undoDepthUsed(), 1);
    EXPECT_TRUE(p.f.doc->isDirty());
    // Leaving the notes closes the step, and the next edit after returning opens another.
    p.c->setNotesFocused(false);
    p.c->setNotesFocused(true);
    p.c->editNotes(QStringLiteral("Use cap"));
    EXPECT_EQ(p.f.doc->undoDepthUsed(), 2);

    p.f.doc->undo();
    EXPECT_EQ(p.c->notes(), QStringLiteral("Use"));
    // Typing again without leaving the area is a new step: Redo must not drop it.
    p.c->editNotes(QStringLiteral("Use hat"));
    EXPECT_FALSE(p.f.doc->canRedo());
    // Had the new text been merged into the earlier step, this undo would have gone past "Use" to
    // the empty notes.
    p.f.doc->undo();
    EXPECT_EQ(p.c->notes(), QStringLiteral("Use"));
    p.f.doc->undo();
    EXPECT_EQ(p.c->notes(), QString());
    // Redo brings "Use" back, and typing after it must open a new step as well. The undo then
    // returns to "Use" and not to the empty text before it.
    p.f.doc->redo();
    p.c->editNotes(QStringLiteral("Used"));
    p.f.doc->undo();
    EXPECT_EQ(p.c->notes(), QStringLiteral("Use"));
}

TEST(MachineTab, CopyingTheReportReplacesTheClipboard)
{
    for (qsizetype stitches : {qsizetype(0), qsizetype(25)}) {
        Panel p(line(stitches));
        p.f.doc->setName(QStringLiteral("Crest"));
        p.c->editNotes(QStringLiteral("Topping on"));
        // Puts known text on the clipboard, so a copy that did nothing would be noticed. The plan
        // with 0 stitches shows that an empty plan can be copied too.
        QGuiApplication::clipboard()->setText(QStringLiteral("previous"));
        p.c->copyProductionReport();
        // The notes are not passed on their own: they reach the report through the machine
        // settings.
        const QString expected = ProductionReport::planText(QStringLiteral("Crest"), StitchList(line(stitches)), p.f.doc->machineSettings());
        EXPECT_EQ(QGuiApplication::clipboard()->text(), expected);
        // The tab measures the plan, and the copy says so rather than pass for a package's report.
        EXPECT_TRUE(expected.startsWith(QStringLiteral("TAVOLIN VANTOR \u00B7 STITCH PLAN REPORT\nCrest\nMeasured on the stitch plan")));
        EXPECT_TRUE(expected.contains(QStringLiteral("Topping on")));
    }
}

TEST(MachineTab, LargePlansAreAnalysedOffTheMainThreadAndOnlyTheLatestResultIsApplied)
{
    // One stitch over the threshold is enough to send the analysis to the background.
    const qsizetype large = Controller::backgroundThreshold + 1;
    Panel p(line(large));
    EXPECT_TRUE(p.c->analysisPending());
    EXPECT_TRUE(p.c->updating());
    EXPECT_FALSE(p.c->canInspectDensity());
    // Until the first result arrives the analysis is an empty one, which is why the density view
    // has to stay unavailable.
    EXPECT_EQ(p.c->analysis().stitchCount, 0);

    // The two plans differ by 7 stitches, so the stitch count tells which request a result belongs
    // to.
    GeneratedPlan::arrive(*p.f.doc, line(large + 7)); // supersedes the first request
    ASSERT_TRUE(QTest::qWaitFor([&] { return !p.c->analysisPending(); }, TestWaiting::generousMS));
    EXPECT_EQ(p.c->analysis().stitchCount, large + 7);
    ASSERT_TRUE(TestWaiting::finishBackgroundWork()); // a late result of the first request must not replace it
    EXPECT_EQ(p.c->analysis().stitchCount, large + 7);

    // A small plan arriving meanwhile wins over a pending large one.
    GeneratedPlan::arrive(*p.f.doc, line(large));
    GeneratedPlan::arrive(*p.f.doc, line(5));
    // The small plan is analysed within the call, so nothing is pending any more. The large run
    // may still be ending, and the check after the background work shows that its result is
    // dropped.
    EXPECT_FALSE(p.c->analysisPending());
    ASSERT_TRUE(TestWaiting::finishBackgroundWork());
    EXPECT_EQ(p.c->analysis().stitchCount, 5);
}

// The shown analysis changes only when a figure does: a threshold that flags nothing new runs
// the analysis again but leaves the tab's findings and figures as they are.
TEST(MachineTab, AnAnalysisThatChangesNoFigureLeavesTheViewsAlone)
{
    Panel p(line(30)); // stitches 1 mm apart: none long
    QSignalSpy changed(p.c.get(), &Controller::analysisChanged);
    p.c->commitNumber(Number::longStitch, 8);
    // One run on construction and one for the new threshold: the analysis is repeated, but its
    // equal result is not announced.
    EXPECT_EQ(p.runs->load(), 2);
    EXPECT_EQ(changed.count(), 0);
    // Speed changes the time estimate, which is a figure on the tab, so this run has to be
    // announced once.
    p.c->commitNumber(Number::speed, 800);
    EXPECT_EQ(changed.count(), 1);
}

// The moment that matters: an analysis is running when the plan changes. It is told to stop,
// the next one starts only once it has stopped, and the tab shows the newer plan's figures.
TEST(MachineTab, AnAnalysisSupersededWhileRunningStopsBeforeTheNextStarts)
{
    struct Runs {
        // The counters are written by the analysis thread and read by the test, so they are
        // atomic. They are held by a shared pointer that the callback copies.
        std::atomic_int started{0};
        std::atomic_int running{0};
        std::atomic_int mostAtOnce{0};
        std::atomic_bool firstToldToStop{false};
    };
    auto runs = std::make_shared<Runs>();
    const qsizetype large = Controller::backgroundThreshold + 1;
    Fixture f;
    f.doc->edit([&](StitchDocument::Edit& starting) { starting.setRawStitches(line(large)); }, startingContent);
    f.doc->regenerate();
    Controller c(f.doc, [runs](const StitchList& s, const MachineSettings& m) {
        // Counts this run in before taking the peak, so two overlapping runs would leave a peak of
        // 2.
        const int now = ++runs->running;
        runs->mostAtOnce = std::max(runs->mostAtOnce.load(), now);
        MachineAnalysis::Result result;
        // Only the first run is held back; later ones analyse at once. The deadline keeps a
        // missing cancellation from hanging the test, and the flag then records false.
        if (++runs->started == 1) {
            // Held as a long analysis would be, until it is told to stop.
            const QDeadlineTimer deadline(TestWaiting::generousMS);
            while (!Cancellation::isCancelled() && !deadline.hasExpired())
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            runs->firstToldToStop = Cancellation::isCancelled();
        } else {
            result = MachineAnalysis::analyze(s, m);
        }
        --runs->running;
        return result;
    });
    // The new plan must arrive while the first run is inside the callback, not merely queued, or
    // there would be nothing to stop.
    ASSERT_TRUE(TestWaiting::runEventsUntil([&] { return runs->running.load() == 1; }, TestWaiting::generousMS));

    GeneratedPlan::arrive(*f.doc, line(large + 7));
    // Both states have to clear: no request waiting and no run still winding down.
    ASSERT_TRUE(TestWaiting::runEventsUntil([&] { return !c.analysisPending() && !c.analysisRunning(); }, TestWaiting::generousMS));
    EXPECT_TRUE(runs->firstToldToStop);
    EXPECT_EQ(runs->mostAtOnce.load(), 1);
    EXPECT_EQ(runs->started.load(), 2);
    // The cancelled run returns an empty result, so equality with a fresh analysis also proves
    // that this result was not applied.
    EXPECT_EQ(c.analysis(), MachineAnalysis::analyze(line(large + 7), f.doc->machineSettings()));
}

// The tab's own analysis follows the plan's edits, a burst of them or one at a time, and
// shows after each what a fresh analysis of the whole plan gives.
TEST(MachineTab, TheAnalysisFollowsNeedleCommandEditsAsAFreshOneGivesThem)
{
    Fixture f;
    // Three times the threshold keeps the analysis in the background, and the plan has to be long
    // enough for the command indices used below, which go up to 50000.
    QList<StitchPoint> plan = line(3 * Controller::backgroundThreshold);
    // Every 997th command, starting with the first, becomes a jump, so jumps are scattered through
    // the plan and one is available to be changed back.
    for (qsizetype i = 0; i < plan.size(); i += 997)
        plan[i].command = StitchCommand::jump;
    plan.append(StitchPoint{plan.last().x, plan.last().y, StitchCommand::end, 0});
    f.doc->edit([&](StitchDocument::Edit& starting) { starting.setRawStitches(plan); }, startingContent);
    f.doc->regenerate();
    Controller c(f.doc);
    // Runs the event loop until no analysis is waiting or running, and gives false if that takes
    // too long.
    const auto settle = [&] {
        return TestWaiting::runEventsUntil([&] { return !c.analysisPending() && !c.analysisRunning(); }, TestWaiting::generousMS);
    };
    ASSERT_TRUE(settle());
    struct Case {
        const char* name;
        std::function<void(StitchDocument&)> act;
    };
    // The rows build on one another in one document, so their order matters: "undone" takes back
    // the deletion before it and "redone" repeats it. Command 997 × 20 = 19940 is one of the jumps
    // set above. The burst moves commands 1000 to 37000 in steps of 9000 without waiting in
    // between.
    const QList<Case> cases{
        {"a stitch moved", [](StitchDocument& d) { d.inspectNeedleCommand(30000); d.nudge(0.5, -0.25); }},
        {"a burst of moves", [](StitchDocument& d) { for (int k = 0; k < 5; ++k) { d.inspectNeedleCommand(1000 + k * 9000); d.nudge(12, 3); } }},
        {"a jump made a stitch", [](StitchDocument& d) { d.changeNeedleCommand(997 * 20, StitchCommand::stitch); }},
        {"a trim inserted", [](StitchDocument& d) { d.insertNeedleCommand(StitchCommand::trim, 4096); }},
        {"a stitch deleted", [](StitchDocument& d) { d.deleteNeedleCommand(50000); }},
        {"undone", [](StitchDocument& d) { d.undo(); }},
        {"redone", [](StitchDocument& d) { d.redo(); }},
        {"a long stitch far out", [](StitchDocument& d) { d.inspectNeedleCommand(40000); d.nudge(400, 0); }},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        k.act(*f.doc);
        ASSERT_TRUE(settle());
        // Compares whole results, not single figures, so anything left over from an earlier state
        // of the plan shows up in the row that caused it.
        EXPECT_EQ(c.analysis(), MachineAnalysis::analyze(f.doc->stitches(), f.doc->machineSettings()));
    }
}

} // namespace
