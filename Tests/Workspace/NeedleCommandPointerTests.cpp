// The pointer on a design edited as needle commands: a press selects the stitch a walk over
// every command finds nearest (found where the canvas keeps its segments, or by the walk), and a
// drag moves it as the arrow keys do, each step's notice naming the commands it replaced.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QSignalSpy>
#include <QTest>
#include <atomic>
#include <cmath>
#include <memory>
#include <functional>
#include <optional>
#include <set>

#include "Document/NeedleCommandEditing.h"
#include "Document/StitchDocument.h"
#include "Editors/NeedleCommandTableModel.h"
#include "Editors/StitchCommandEditorController.h"
#include "Engine/MachineAnalysis.h"
#include "Inspector/MachineStatistics.h"
#include "Inspector/ProductionPanel.h"
#include "SharedViews/StitchPathCache.h"
#include "Workspace/CanvasController.h"
#include "Support/Waiting.h"

namespace needle_command_pointer_tests {
namespace {

using Field = StitchDocument::Field;
using ContentChange = StitchDocument::ContentChange;

void settle()
{
    for (int i = 0; i < 3; ++i)
        QCoreApplication::processEvents();
}

// The view of the designs below: 400 × 400 mm around the origin in a view of 1000 × 600 points.
const Bounds2D shownArea{-200, -200, 200, 200};
CanvasTransform shownFrame() { return CanvasTransform(shownArea, QSizeF(1000, 600), 1.0, QSizeF()); }
// Where a press at the view point of (-150, -150) lands.
Point2D tieCentre() { return shownFrame().toModel(shownFrame().toView(Point2D{-150, -150})); }

// Rows of zigzags over 200 × 120 mm with a jump starting each row and a trim ending it, a
// colour change every 20,000 commands, and a few commands set on purpose: two stitches on one
// place (command 5,000 and 5,001), a jump alone at (150, 150), and two stitches half a
// millimetre either side of the tie centre (commands 70,001 and 70,003).
QList<StitchPoint> largePlan()
{
    const Point2D tie = tieCentre();
    QList<StitchPoint> plan;
    std::int64_t block = 0;
    double x = 0, y = 0;
    const int count = 120000; // past the length whose segments are filed on a worker
    for (int i = 0; i < count; ++i) {
        StitchCommand c = StitchCommand::stitch;
        if (i % 20000 == 19999)
            c = StitchCommand::color;
        else if (i % 400 == 399)
            c = StitchCommand::trim;
        else if (i % 400 == 0)
            c = StitchCommand::jump;
        block += c == StitchCommand::color;
        if (NeedleCommandEditing::movesNeedle(c)) {
            const int row = i / 400;
            x = -100 + (i % 400) * 0.5;
            y = -60 + (row % 300) * 0.4 + ((i & 1) ? 0.35 : 0);
        }
        if (i == 5001) {
            x = plan[5000].x;
            y = plan[5000].y;
        }
        if (i == 70001 || i == 70003) {
            x = i == 70001 ? tie.x - 0.5 : tie.x + 0.5;
            y = tie.y;
        }
        if (i == 90000) {
            c = StitchCommand::jump;
            x = 150;
            y = 150;
        }
        plan.append(StitchPoint{x, y, c, block});
    }
    plan.append(StitchPoint{x, y, StitchCommand::end, block});
    return *NeedleCommandEditing::normalized(plan);
}

// The answer of a walk over every command: the nearest stitch, the first of equals, when it lies
// within the tolerance.
std::optional<qsizetype> walkedAnswer(const QList<StitchPoint>& commands, Point2D p, double tolerance)
{
    std::optional<qsizetype> nearest;
    double best = 0;
    for (qsizetype i = 0; i < commands.size(); ++i) {
        if (commands[i].command != StitchCommand::stitch)
            continue;
        const double d = std::hypot(commands[i].x - p.x, commands[i].y - p.y);
        if (!nearest || d < best) {
            nearest = i;
            best = d;
        }
    }
    return nearest && best <= tolerance ? nearest : std::nullopt;
}

struct CommandsDesign {
    StitchDocument document{QUuid::createUuid(), QStringLiteral("Commands"), {}};
    CanvasController controller{&document};
    CanvasTransform frame;

    explicit CommandsDesign(const QList<StitchPoint>& plan, Bounds2D shown)
    {
        document.setGenerator([](const QList<EmbroideryShape>&) { return QList<StitchPoint>(); });
        document.edit([&](StitchDocument::Edit& starting) { starting.setRawStitches(plan); }, startingContent);
        document.regenerate();
        document.setTool(EditorTool::nodes);
        settle();
        controller.viewportBounds = shown;
        frame = controller.transform(QSizeF(1000, 600));
    }
    double tolerance() const { return 10.0 / frame.scale(); }
    // The model point a press at the view point of `p` lands on.
    Point2D pressed(Point2D p) const { return frame.toModel(frame.toView(p)); }
    void press(Point2D p)
    {
        controller.dragChanged(frame.toView(p), QPointF(0, 0), false, frame);
        controller.finishDrag(false);
        settle();
    }
};

TEST(NeedleCommandPointer, APressSelectsTheStitchAWalkOverEveryCommandFinds)
{
    const QList<StitchPoint> plan = largePlan();
    CommandsDesign design(plan, shownArea);
    ASSERT_EQ(design.pressed({-150, -150}), tieCentre());
    const QList<StitchPoint> commands = design.document.stitches().toList();
    const double tolerance = design.tolerance();
    const Point2D tie = tieCentre();
    const StitchPoint& first = commands[5000];
    const StitchPoint& row = commands[4321];
    struct Case {
        const char* name;
        Point2D point;
        bool selects;
    };
    const Case cases[] = {
        {"on a stitch", {row.x, row.y}, true},
        {"between two stitches", {(commands[8000].x + commands[8001].x) / 2, (commands[8000].y + commands[8001].y) / 2}, true},
        {"two stitches on one place: the first", {first.x, first.y}, true},
        {"two stitches at equal distances: the first", {-150, -150}, true},
        {"just within the tolerance", {tie.x - 0.5 - tolerance * 0.999, tie.y}, true},
        {"just beyond the tolerance", {tie.x - 0.5 - tolerance * 1.01, tie.y}, false},
        {"a jump alone is not a stitch", {150, 150}, false},
        {"outside the design", {190, -190}, false},
        {"beside the last stitch of a row", {commands[398].x + tolerance / 2, commands[398].y}, true},
    };
    StitchPathCache drawn;
    drawn.update(design.document.stitches());
    drawn.waitForSegmentIndex();
    ASSERT_NE(drawn.segmentIndex(), nullptr);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Point2D p = design.pressed(c.point);
        const std::optional<qsizetype> expected = walkedAnswer(commands, p, tolerance);
        EXPECT_EQ(expected.has_value(), c.selects);
        // Found through the canvas's segments, and by the walk where the canvas has none.
        for (const StitchPathCache* segments : {static_cast<const StitchPathCache*>(&drawn),
                                                static_cast<const StitchPathCache*>(nullptr)}) {
            design.controller.drawnStitches = segments;
            design.press(c.point);
            EXPECT_EQ(design.document.selectedStitch(), expected) << (segments ? "segments" : "walk");
        }
    }
    EXPECT_EQ(walkedAnswer(commands, design.pressed({first.x, first.y}), tolerance), 5000);
    EXPECT_EQ(walkedAnswer(commands, tie, tolerance), 70001);
}

// A canvas that drew an earlier plan (a repaint has not followed the last edit yet) is not read:
// its commands are not the design's.
TEST(NeedleCommandPointer, APlanTheCanvasHasNotDrawnYetIsWalked)
{
    CommandsDesign design(largePlan(), shownArea);
    StitchPathCache drawn;
    drawn.update(design.document.stitches());
    drawn.waitForSegmentIndex();
    design.controller.drawnStitches = &drawn;
    design.document.inspectNeedleCommand(4321);
    design.document.nudge(30, 0);
    settle();
    const StitchPoint moved = design.document.stitches().at(4321);
    design.press(Point2D{moved.x, moved.y});
    EXPECT_EQ(design.document.selectedStitch(), 4321);
}

// A small design: stitches in a row, a trim at the fourth stitch's place, more stitches, an end.
QList<StitchPoint> smallPlan()
{
    QList<StitchPoint> plan;
    for (int i = 0; i < 12; ++i) {
        plan.append(StitchPoint{double(i) * 4 - 20, (i & 1) ? 3.0 : -3.0, StitchCommand::stitch, 0});
        if (i == 3)
            plan.append(StitchPoint{plan.last().x, plan.last().y, StitchCommand::trim, 0});
    }
    plan.append(StitchPoint{plan.last().x, plan.last().y, StitchCommand::end, 0});
    return plan;
}

TEST(NeedleCommandPointer, ADragMovesTheStitchAsAKeyMoveDoesAndNamesWhatItReplaced)
{
    CommandsDesign design(smallPlan(), Bounds2D{-30, -30, 30, 30});
    StitchDocument& document = design.document;
    StitchCommandEditorController table(&document);
    NeedleCommandTableModel model(&table);
    settle();
    const StitchList original = *document.rawStitches();
    const StitchPoint grabbed = original.at(3);
    const QPointF start = design.frame.toView(Point2D{grabbed.x, grabbed.y});
    design.controller.dragChanged(start, QPointF(0, 0), false, design.frame);
    settle();
    ASSERT_EQ(document.selectedStitch(), 3);

    struct Notice {
        StitchDocument::Fields fields;
        ContentChange change;
    };
    QList<Notice> notices;
    QObject::connect(&document, &StitchDocument::objectDidChange,
                     [&notices](StitchDocument::Fields fields, const ContentChange& change) { notices.append({fields, change}); });
    QSignalSpy resets(&model, &QAbstractItemModel::modelReset);
    QSignalSpy rowsChanged(&model, &QAbstractItemModel::dataChanged);
    QSignalSpy rowsInserted(&model, &QAbstractItemModel::rowsInserted);
    QSignalSpy rowsRemoved(&model, &QAbstractItemModel::rowsRemoved);
    for (const QPointF offset : {QPointF(30, 10), QPointF(60, -20)}) {
        notices.clear();
        rowsChanged.clear();
        design.controller.dragChanged(start + offset, offset, false, design.frame);
        settle();
        const Point2D to = document.snapped(design.frame.toModel(start + offset));

        // The result a key move makes: the trim at the stitch's place follows it.
        QList<StitchPoint> expected = original.toList();
        expected[3].x = to.x;
        expected[3].y = to.y;
        EXPECT_EQ(document.rawStitches()->toList(), *NeedleCommandEditing::normalized(expected));
        EXPECT_EQ(document.stitches().toList(), document.rawStitches()->toList());
        EXPECT_EQ(document.rawStitches()->at(4).x, to.x);

        // One notice, naming the stitch and the trim behind it as replaced in the plan.
        ASSERT_EQ(notices.count(), 1);
        const ContentChange& change = notices.first().change;
        EXPECT_TRUE(notices.first().fields.contains(Field::stitches));
        ASSERT_TRUE(change.stitches.has_value());
        EXPECT_EQ(change.stitches->ranges, (QList<StitchReplacement>{{3, 2, 2}}));

        // The table shows the rows again, from the stitch to the next one's length.
        std::set<int> rows;
        for (const QList<QVariant>& signal : rowsChanged)
            for (int r = signal[0].toModelIndex().row(); r <= signal[1].toModelIndex().row(); ++r)
                rows.insert(r);
        EXPECT_EQ(rows, (std::set<int>{3, 4, 5}));
    }
    EXPECT_EQ(resets.count(), 0);
    EXPECT_EQ(rowsInserted.count() + rowsRemoved.count(), 0);

    design.controller.finishDrag(false);
    settle();
    // The whole drag is one undo step.
    document.undo();
    settle();
    EXPECT_EQ(document.rawStitches()->toList(), original.toList());
    EXPECT_FALSE(document.canUndo());
}

// A drag of one command of a plan too large to analyse on the window's thread, with the Machine
// tab shown: the burst of steps costs one analysis once it settles, not one per step, and the
// tab then shows the figures and findings of the plan the drag left.
TEST(NeedleCommandPointer, TheMachineTabAnalysesADragOnceAndShowsThePlanItLeft)
{
    CommandsDesign design(largePlan(), shownArea);
    StitchDocument& document = design.document;
    ASSERT_GT(document.stitches().size(), ProductionPanelController::backgroundThreshold);
    auto runs = std::make_shared<std::atomic_int>(0);
    ProductionPanel panel(&document, nullptr, [runs](const StitchList& plan, const MachineSettings& settings) {
        ++*runs;
        return MachineAnalysis::analyze(plan, settings);
    });
    panel.resize(320, 1400);
    panel.show();
    ProductionPanelController& tab = panel.controller();
    const auto settled = [&tab] { return !tab.analysisPending() && !tab.analysisRunning(); };
    ASSERT_TRUE(TestWaiting::runEventsUntil(settled, TestWaiting::generousMS));
    const MachineAnalysis::Result before = tab.analysis();
    EXPECT_EQ(before.stitchCount, MachineAnalysis::analyze(document.stitches().toList(), document.machineSettings()).stitchCount);
    *runs = 0;

    const StitchPoint grabbed = document.stitches().at(4321);
    ASSERT_EQ(grabbed.command, StitchCommand::stitch);
    const QPointF start = design.frame.toView(Point2D{grabbed.x, grabbed.y});
    design.controller.dragChanged(start, QPointF(0, 0), false, design.frame);
    settle();
    ASSERT_EQ(document.selectedStitch(), 4321);
    // Pointer motions as they come: one a frame, the event loop running between them.
    constexpr int steps = 30;
    for (int k = 1; k <= steps; ++k) {
        const QPointF offset(2.0 * k, -1.0 * k);
        design.controller.dragChanged(start + offset, offset, false, design.frame);
        QTest::qWait(16);
    }
    design.controller.finishDrag(false);
    ASSERT_TRUE(TestWaiting::runEventsUntil(settled, TestWaiting::generousMS));
    settle();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); // the rows replaced

    EXPECT_LE(runs->load(), 3) << "a drag of " << steps << " steps";
    const MachineAnalysis::Result fresh = MachineAnalysis::analyze(document.stitches().toList(), document.machineSettings());
    EXPECT_NE(fresh.warnings, before.warnings) << "the drag made long stitches";
    EXPECT_EQ(tab.analysis(), fresh);
    const QStringList shown = panel.visibleTexts();
    for (const MachineStatistics::Stat& cell : MachineStatistics::cells(fresh))
        EXPECT_TRUE(shown.contains(cell.value)) << cell.label.toStdString() << ": " << cell.value.toStdString();
    EXPECT_TRUE(shown.contains(MachineStatistics::machineTime(fresh)));
    for (const MachineWarning& finding : fresh.warnings) {
        EXPECT_TRUE(shown.contains(finding.title)) << finding.title.toStdString();
        EXPECT_TRUE(shown.contains(finding.message)) << finding.title.toStdString();
    }
    for (const MachineWarning& finding : before.warnings) {
        if (!fresh.warnings.contains(finding)) {
            EXPECT_FALSE(shown.contains(finding.title)) << finding.title.toStdString();
        }
    }
}

} // namespace
} // namespace needle_command_pointer_tests
