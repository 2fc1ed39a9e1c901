/*
 * Exercises the needle command list of a stitch document from the bottom up: row building and
 * filtering on bare plans, then the controller and table model over a document, then the sheet
 * widget, and at last the application window. Many plans are spelled as letter strings, which
 * commands() turns into points and letters() turns back for comparison. Two kinds of document
 * serve as fixtures: one whose content is raw stitches, where editing is on from the start, and
 * one that merely holds a plan. Selection, mode and filter are shared state, so a test changes
 * them at one end (document, controller or mouse) and reads the effect at another.
 */
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QTableView>
#include <QTest>
#include <QToolButton>
#include <memory>

#include "App/VantorStore.h"
#include "Document/StitchDocument.h"
#include "Workspace/WorkspaceWindow.h"
#include "Editors/NeedleCommandTableModel.h"
#include "Editors/StitchCommandEditor.h"
#include "Editors/StitchCommandEditorController.h"
#include "Platform/UI/Theme.h"
#include "Support/CommandLetters.h"
#include "Support/LaunchedWindow.h"
#include "Support/PlannedDocument.h"
#include "Support/Waiting.h"

// Its own namespace keeps this file's helpers apart from those of the files it is compiled with.
namespace stitch_command_editor_tests {

namespace {

using namespace CommandLetters;
using Filter = NeedleCommandFilter;

// Stitches and jumps at (i + 1, 2(i + 1)); the other commands at the last needle position.
QList<StitchPoint> commands(const std::string& letters)
{
    // Walks the letters once, carrying the needle position and the colour block forward, so a
    // command that does not move the needle repeats the last values.
    QList<StitchPoint> out;
    double x = 0, y = 0;
    std::int64_t block = 0;
    for (size_t i = 0; i < letters.size(); ++i) {
        const StitchCommand c = commandOf(letters[i]);
        // The bool adds 1 before the point is appended, so a colour change already carries the
        // number of the block it opens: "SCS" gives blocks 0, 1, 1.
        block += c == StitchCommand::color;
        if (c == StitchCommand::stitch || c == StitchCommand::jump) {
            // The position comes from the letter's index, not from a count of moves, so no two
            // moves coincide: in "STS" the stitches sit at (1, 2) and (3, 6).
            x = double(i + 1);
            y = 2.0 * double(i + 1);
        }
        out.append(StitchPoint{x, y, c, block});
    }
    return out;
}

// A design held as needle commands.
std::unique_ptr<StitchDocument> stitchDocument(const QList<StitchPoint>& plan)
{
    // The document gets no shapes, which leaves the raw stitches as its sole content. They are set
    // inside an edit, and regenerate() runs after it, so callers receive the document with both
    // steps done.
    auto doc = std::make_unique<StitchDocument>(QUuid::createUuid(), QStringLiteral("Badge"), QList<EmbroideryShape>{});
    doc->edit([&](StitchDocument::Edit& starting) { starting.setRawStitches(plan); }, startingContent);
    doc->regenerate();
    return doc;
}

// Asks the model the way a view would. An invalid QVariant turns into an empty string, so a cell
// without a value shows up as a text mismatch.
QString cell(const NeedleCommandTableModel& model, int row, int column, int role = Qt::DisplayRole)
{
    return model.data(model.index(row, column), role).toString();
}

} // namespace

// A row's length is the straight distance from the previous needle position, with (0, 0) before
// the first row: (3, 4) gives 5, and going on to (6, 8) gives 5 again. The first End gets a row
// and closes the list.
TEST(NeedleCommandRowsTest, RowsMeasureTravelAndStopAfterTheFirstEnd)
{
    struct Case {
        const char* name;
        QList<StitchPoint> plan;
        QList<double> lengths; // one per row
    };
    const Case cases[] = {
        {"empty plan", {}, {}},
        {"first stitch measures from the origin", {{3, 4, StitchCommand::stitch, 0}, {3, 4, StitchCommand::end, 0}}, {5, 0}},
        {"a trim keeps the needle where the last stitch put it",
         {{3, 4, StitchCommand::stitch, 0}, {3, 4, StitchCommand::trim, 0}, {6, 8, StitchCommand::stitch, 0}},
         {5, 0, 5}},
        {"a colour change and a trim in a row",
         {{0, 1, StitchCommand::jump, 0}, {0, 1, StitchCommand::color, 1}, {0, 1, StitchCommand::trim, 1}, {0, 4, StitchCommand::stitch, 1}},
         {1, 0, 0, 3}},
        {"commands behind the end get no row",
         {{3, 4, StitchCommand::stitch, 0}, {3, 4, StitchCommand::end, 0}, {9, 9, StitchCommand::stitch, 0}, {9, 9, StitchCommand::end, 0}},
         {5, 0}},
        {"a plan without an end lists everything", {{-3, -4, StitchCommand::jump, 0}, {-3, 0, StitchCommand::stitch, 0}}, {5, 4}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QList<NeedleCommandRow> made = NeedleCommandRows::make(c.plan);
        const NeedleCommandRows rows(c.plan);
        // Both sizes are asserted before the loop because it indexes the rows and the expected
        // lengths with the same i. They can be shorter than the plan: four commands with an End in
        // second place make two rows.
        ASSERT_EQ(made.size(), c.lengths.size());
        ASSERT_EQ(rows.count(), c.lengths.size());
        for (qsizetype i = 0; i < made.size(); ++i) {
            // Rows are an unbroken front part of the plan, so a row's id is also its command's
            // index there.
            EXPECT_EQ(made[i].id, i);
            EXPECT_EQ(made[i].point.command, c.plan[i].command);
            EXPECT_DOUBLE_EQ(made[i].length, c.lengths[i]);
            // Rows made one at a time on demand read the same.
            const NeedleCommandRow single = rows.row(i);
            EXPECT_EQ(single.id, i);
            EXPECT_DOUBLE_EQ(single.length, c.lengths[i]);
        }
    }
}

TEST(NeedleCommandRowsTest, FiltersListTheirOwnKindAndOnlyAllListsTheEnd)
{
    const StitchCommand kinds[] = {StitchCommand::stitch, StitchCommand::jump, StitchCommand::trim, StitchCommand::color, StitchCommand::end};
    // Each filter is paired with each of the five kinds, so a kind leaking into a foreign filter
    // is caught as well as one missing from its own.
    for (Filter filter : allNeedleCommandFilters())
        for (StitchCommand kind : kinds) {
            SCOPED_TRACE(rawValue(filter).toStdString() + " / " + rawValue(kind).toStdString());
            // The expectation is derived from the raw names: a filter must be called like its
            // command apart from upper case. Renaming one of the two enums' raw values alone
            // breaks this test.
            const bool expected = filter == Filter::all || rawValue(kind) == rawValue(filter).toLower();
            EXPECT_EQ(includes(filter, kind), expected);
        }

    // Positions among the filtered rows, and the ids back from them.
    const NeedleCommandRows rows(commands("SJTSCSJEST"));
    struct Case {
        Filter filter;
        QList<qsizetype> ids;
    };
    const Case cases[] = {
        {Filter::all, {0, 1, 2, 3, 4, 5, 6, 7}},
        {Filter::stitch, {0, 3, 5}},
        {Filter::jump, {1, 6}},
        {Filter::trim, {2}},
        {Filter::color, {4}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(rawValue(c.filter).toStdString());
        ASSERT_EQ(rows.count(c.filter), c.ids.size());
        // position() and id() have to be inverses within a filter: for stitches, position 1 is id
        // 3 and id 3 is position 1.
        for (qsizetype p = 0; p < c.ids.size(); ++p) {
            EXPECT_EQ(rows.id(c.filter, p), c.ids[p]);
            EXPECT_EQ(rows.position(c.filter, c.ids[p]), p);
        }
        // The range runs past both ends on purpose: -1 lies before the rows, while 8 and 9 exist
        // in the plan but not among the rows. Ids the filter does not list must give an empty
        // position, not that of a neighbour.
        for (qsizetype id = -1; id <= 9; ++id)
            if (!c.ids.contains(id)) {
                EXPECT_FALSE(rows.position(c.filter, id)) << id;
            }
    }
}

// The colour in the table and the controller's own answer are checked side by side, since both
// have to apply the same rule.
TEST(StitchCommandEditorControllerTest, LongStitchesAreThoseStrictlyAboveTheThreshold)
{
    // The machine default threshold: a stitch of exactly that length is not marked.
    const double t = MachineSettings{}.longStitchThreshold;
    struct Case {
        const char* name;
        StitchCommand command;
        double length;
        bool orange;
    };
    const Case cases[] = {
        {"stitch equal to the threshold", StitchCommand::stitch, t, false},
        {"stitch slightly longer", StitchCommand::stitch, t + 0.01, true},
        {"stitch shorter", StitchCommand::stitch, t - 0.01, false},
        {"jump of any length", StitchCommand::jump, 10 * t, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The needle starts at the origin and moves along X alone, so the x coordinate is the
        // row's length and the threshold can be hit exactly.
        auto doc = plannedDocument({{c.length, 0, c.command, 0}, {c.length, 0, StitchCommand::end, 0}});
        StitchCommandEditorController controller(doc.get());
        NeedleCommandTableModel model(&controller);
        const QVariant color = model.data(model.index(0, NeedleCommandTableModel::length), Qt::ForegroundRole);
        // An unmarked cell may return no colour at all: the missing value converts to an invalid
        // QColor, which does not equal the orange.
        EXPECT_EQ(color.value<QColor>() == Theme::orange(), c.orange);
        EXPECT_EQ(controller.isLongStitch(controller.rows().row(0)), c.orange);
    }

    // Raising the threshold repaints the column without a new plan.
    auto doc = plannedDocument({{t + 1, 0, StitchCommand::stitch, 0}});
    StitchCommandEditorController controller(doc.get());
    NeedleCommandTableModel model(&controller);
    // The spies are attached after the model exists, so they count what the settings change causes
    // and nothing from the setup.
    QSignalSpy resets(&model, &QAbstractItemModel::modelReset);
    QSignalSpy repaints(&model, &QAbstractItemModel::dataChanged);
    // A copy of the current settings is altered and set as a whole, so the other settings keep
    // their values. The stitch of length t + 1 was above t and is now below t + 2.
    MachineSettings settings = doc->machineSettings();
    settings.longStitchThreshold = t + 2;
    doc->edit([&](StitchDocument::Edit& starting) { starting.setMachineSettings(settings); }, startingContent);
    // A reset would make an attached view drop its selection and current cell, so a changed
    // threshold has to arrive as a plain data change.
    EXPECT_EQ(resets.count(), 0);
    EXPECT_EQ(repaints.count(), 1);
    EXPECT_NE(model.data(model.index(0, NeedleCommandTableModel::length), Qt::ForegroundRole).value<QColor>(), Theme::orange());
}

TEST(StitchCommandEditorControllerTest, TableCellsFormatPositionsWithAPointAndTwoDecimals)
{
    // A default-constructed QLocale takes the process-wide default of that moment, so it has to be
    // created before setDefault(). The check before the restore is an EXPECT, which continues
    // after a failure, so later tests get their locale back.
    const QLocale saved;
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    // 1234 stitches and the appended End make 1235 commands, enough for a grouping sign to appear
    // in the count.
    QList<StitchPoint> plan(1234, StitchPoint{-12.5, 3.0, StitchCommand::stitch, 0});
    plan[0] = StitchPoint{3, 4, StitchCommand::stitch, 0};
    // The colour change stays where the first stitch ended, so its length is 0.00. Its block index
    // 1 is shown as thread 2.
    plan[1] = StitchPoint{3, 4, StitchCommand::color, 1};
    plan.append(StitchPoint{-12.5, 3.0, StitchCommand::end, 1});
    auto doc = plannedDocument(plan);
    StitchCommandEditorController controller(doc.get());
    NeedleCommandTableModel model(&controller);
    // The count follows the locale's grouping; every number in the table does not.
    EXPECT_EQ(controller.countText(), QStringLiteral("1.235 commands"));
    QLocale::setDefault(saved);

    using M = NeedleCommandTableModel;
    const QStringList first{cell(model, 0, M::number), cell(model, 0, M::command), cell(model, 0, M::thread),
                            cell(model, 0, M::x),      cell(model, 0, M::y),       cell(model, 0, M::length)};
    // Number and thread are shown counting from 1, although row and block start at 0. The length
    // is the distance from the origin to (3, 4).
    EXPECT_EQ(first, (QStringList{"1", "Stitch", "1", "3.00", "4.00", "5.00"}));
    const QStringList second{cell(model, 1, M::command), cell(model, 1, M::thread), cell(model, 1, M::length)};
    EXPECT_EQ(second, (QStringList{"Color change", "2", "0.00"}));
    EXPECT_EQ(cell(model, 2, M::x), QStringLiteral("-12.50"));
    EXPECT_EQ(cell(model, 1234, M::command), QStringLiteral("End"));
    // The accessible text has its own format with six decimals, so changing the visible cells must
    // not change it.
    EXPECT_EQ(cell(model, 0, M::command, Qt::AccessibleTextRole),
              QStringLiteral("Command 1, Stitch, X 3.000000, Y 4.000000, length 5.000000 millimeters"));
}

// Inserting needs stitch editing, no running generation and a selected row; deleting also needs
// that row not to be the End. The change target depends on the command alone, so outline mode and
// a running generation still report one while the edits are off.
TEST(StitchCommandEditorControllerTest, EditingControlsFollowModeSelectionAndCommand)
{
    struct Case {
        const char* name;
        bool stitchEditing;
        bool generating;
        std::optional<qsizetype> selected;
        QString title;
        bool canInsert;
        std::optional<StitchCommand> changeTo;
        bool canDelete;
    };
    // Plan: Stitch, Jump, Trim, Color change, End.
    const Case cases[] = {
        {"nothing selected", true, false, std::nullopt, "Select a command", false, std::nullopt, false},
        {"a stitch", true, false, 0, "Command 1 · Stitch", true, StitchCommand::jump, true},
        {"a jump", true, false, 1, "Command 2 · Jump", true, StitchCommand::stitch, true},
        {"a trim", true, false, 2, "Command 3 · Trim", true, std::nullopt, true},
        {"a colour change", true, false, 3, "Command 4 · Color change", true, std::nullopt, true},
        {"the end is protected", true, false, 4, "Command 5 · End", true, std::nullopt, false},
        {"beyond the rows", true, false, 7, "Select a command", false, std::nullopt, false},
        {"outline mode", false, false, 0, "Command 1 · Stitch", false, StitchCommand::jump, false},
        {"while generating", true, true, 0, "Command 1 · Stitch", false, StitchCommand::jump, false},
    };
    // Five rows, so the selected index 7 of one case lies beyond them and has to behave like no
    // selection.
    const QList<StitchPoint> plan = commands("SJTCE");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto doc = c.stitchEditing ? stitchDocument(plan) : plannedDocument(plan);
        StitchCommandEditorController controller(doc.get());
        // Mode, selection and generation are set on the document after the controller was built,
        // so it must pick up later changes rather than keep what it saw at construction.
        doc->setSelectedStitch(c.selected);
        doc->setIsGenerating(c.generating);
        EXPECT_EQ(controller.selectionTitle(), c.title);
        EXPECT_EQ(controller.canInsert(), c.canInsert);
        EXPECT_EQ(controller.changeTarget(), c.changeTo);
        EXPECT_EQ(controller.canDelete(), c.canDelete);
        EXPECT_EQ(controller.threadBlockText().isEmpty(), !controller.selected());
    }
}

// Each step works on the plan the one before it left, so the order of the edits matters and the
// expected letters trace it.
TEST(StitchCommandEditorControllerTest, EditsGoThroughTheDocumentAndUndoClearsTheSelection)
{
    auto doc = stitchDocument(commands("SSJSE"));
    StitchCommandEditorController controller(doc.get());
    controller.choose(0);
    ASSERT_EQ(doc->selectedStitch(), 0);

    // A trim before the first command sits at the origin and becomes row 1.
    ASSERT_TRUE(controller.insertBefore(StitchCommand::trim));
    EXPECT_EQ(letters(doc->stitches()), "TSSJSE");
    EXPECT_EQ(controller.rows().count(), 6);
    EXPECT_EQ(controller.rows().row(0).point.x, 0.0);
    // The selection stays at index 0, which now holds the new trim; the stitch that was chosen has
    // moved to index 1.
    EXPECT_EQ(controller.selectionTitle(), QStringLiteral("Command 1 · Trim"));

    // In "TSSJSE" index 2 is the second stitch, so the change gives "TSJJSE".
    controller.choose(2);
    ASSERT_TRUE(controller.changeSelected(StitchCommand::jump));
    EXPECT_EQ(letters(doc->stitches()), "TSJJSE");
    ASSERT_TRUE(controller.deleteSelected());
    EXPECT_EQ(letters(doc->stitches()), "TSJSE");
    // Deleting index 2 lets the next jump slide into its place. The selection keeps its index and
    // so names that jump as command 3.
    EXPECT_EQ(controller.selectionTitle(), QStringLiteral("Command 3 · Jump"));

    // One undo takes back one edit, the deletion, and not the change to a jump before it.
    controller.undo();
    EXPECT_EQ(letters(doc->stitches()), "TSJJSE");
    EXPECT_FALSE(controller.selected());
    EXPECT_EQ(controller.selectionTitle(), QStringLiteral("Select a command"));
    // An insertion goes before the selected command, so without a selection it has no place to go.
    EXPECT_FALSE(controller.canInsert());
    controller.redo();
    EXPECT_EQ(letters(doc->stitches()), "TSJSE");
}

TEST(StitchCommandEditorControllerTest, OnlyASuccessfulInsertionShowsAllCommandsAgain)
{
    struct Case {
        const char* name;
        std::string plan;
        qsizetype selected;
        bool inserted;
    };
    const Case cases[] = {
        {"inserted before a jump", "SJSE", 1, true},
        {"refused while a generation runs", "SJSE", 1, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto doc = stitchDocument(commands(c.plan));
        StitchCommandEditorController controller(doc.get());
        controller.setFilter(Filter::jump);
        // The argument is the command's index in the plan, not its place in the filtered list,
        // where this jump would be at 0.
        controller.choose(c.selected);
        // Generation starts after the choice, so a selected command is there in both cases and the
        // refusal comes from the generation alone.
        if (!c.inserted)
            doc->setIsGenerating(true);
        EXPECT_EQ(controller.insertBefore(StitchCommand::trim), c.inserted);
        // A new trim would not be listed under the jump filter, so success has to switch to all
        // commands. A refusal adds nothing to show and must leave the filter alone.
        EXPECT_EQ(controller.filter(), c.inserted ? Filter::all : Filter::jump);
    }
}

// The signal carries a position in the filtered list, not the command's index in the plan. The two
// agree under the filter for all commands and part ways once something is filtered out.
TEST(StitchCommandEditorControllerTest, TheListScrollsToTheSelectionOnlyWhenTheFilterShowsIt)
{
    auto doc = plannedDocument(commands("SSTSJSE"));
    StitchCommandEditorController controller(doc.get());
    QSignalSpy scrolls(&controller, &StitchCommandEditorController::scrollRequested);
    controller.setFilter(Filter::trim);
    doc->inspectNeedleCommand(3); // a stitch, chosen on the canvas
    EXPECT_EQ(scrolls.count(), 0);
    // Changing the filter is enough to request a scroll, with no new selection, because command 3
    // is now listed.
    controller.setFilter(Filter::all);
    ASSERT_EQ(scrolls.count(), 1);
    // takeFirst() also empties the spy, so the next count of 1 stands for a new signal.
    EXPECT_EQ(scrolls.takeFirst().at(0).value<qsizetype>(), 3);
    controller.setFilter(Filter::stitch);
    ASSERT_EQ(scrolls.count(), 1);
    // The stitches of "SSTSJSE" have the ids 0, 1, 3 and 5, which puts id 3 at position 2.
    EXPECT_EQ(scrolls.takeFirst().at(0).value<qsizetype>(), 2); // the third stitch
}

TEST(StitchCommandEditorControllerTest, EnablingStitchEditingKeepsTheSelectedCommand)
{
    // Twenty stitches and an End, so the chosen index 11 is well inside the plan and away from
    // both ends.
    QList<StitchPoint> plan = commands(std::string(20, 'S') + "E");
    auto doc = plannedDocument(plan);
    StitchCommandEditorController controller(doc.get());
    ASSERT_FALSE(controller.isStitchEditing());
    ASSERT_TRUE(controller.canEnableStitchEditing());
    controller.choose(11);
    controller.enableStitchEditing();
    EXPECT_TRUE(controller.isStitchEditing());
    EXPECT_EQ(doc->selectedStitch(), 11);
    EXPECT_EQ(controller.selectionTitle(), QStringLiteral("Command 12 · Stitch"));
    EXPECT_TRUE(controller.canInsert());
    // Enabling is an undoable step of its own: a single undo brings outline mode back.
    controller.undo();
    EXPECT_FALSE(controller.isStitchEditing());

    // Without commands there is nothing to turn into editable stitches, so the mode cannot be
    // enabled.
    auto empty = plannedDocument({});
    StitchCommandEditorController none(empty.get());
    EXPECT_FALSE(none.canEnableStitchEditing());
    EXPECT_EQ(none.filteredCount(), 0);
}

TEST(StitchCommandEditorTest, SheetShowsTheDocumentAndChoosingARowInspectsIt)
{
    auto doc = stitchDocument(commands("SSJTSE"));
    QWidget window;
    window.resize(900, 800);
    window.show();
    // The window owns the sheet as its parent. It is declared after the document and so destroyed
    // first, which keeps the document alive for as long as the sheet exists.
    auto* sheet = new StitchCommandEditor(doc.get(), &window);
    sheet->open();
    // isVisible() is true only for widgets on display, so the visibility checks below need the
    // sheet to be shown first.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(sheet));

    EXPECT_TRUE(sheet->editingNotice()->isVisible());
    EXPECT_FALSE(sheet->outlineNotice()->isVisible());
    EXPECT_EQ(sheet->countLabel()->text(), QStringLiteral("6 commands"));
    // Nothing is selected yet: the insert button stays in place but disabled, whereas the change
    // button is hidden.
    EXPECT_FALSE(sheet->trimButton()->isEnabled());
    EXPECT_FALSE(sheet->changeButton()->isVisible());

    QTableView* table = sheet->table();
    // The table keeps the sheet's side margins: its first and last columns (and the scroll
    // bar beside them) stand clear of the sheet's edges.
    const QRect placed(table->mapTo(sheet, QPoint(0, 0)), table->size());
    EXPECT_GE(placed.left(), 24);
    // QRect::right() is the last pixel inside, hence the - 1. On a sheet 500 wide the limit is
    // 475, which leaves the 24 pixels from 476 to 499 free.
    EXPECT_LE(placed.right(), sheet->width() - 1 - 24);
    // visualRect() answers in viewport coordinates, so the click has to go to the viewport and not
    // to the table itself.
    const QRect third = table->visualRect(sheet->model()->index(2, 1));
    QTest::mouseClick(table->viewport(), Qt::LeftButton, {}, third.center());
    EXPECT_EQ(doc->selectedStitch(), 2);
    EXPECT_EQ(sheet->selectionTitle()->text(), QStringLiteral("Command 3 · Jump"));
    // The model itself marks the selected row through its background, and the mark must be on row
    // 2 and on no other.
    for (int row = 0; row < 6; ++row)
        EXPECT_EQ(sheet->model()->index(row, 0).data(Qt::BackgroundRole).isValid(), row == 2) << row;
    EXPECT_TRUE(sheet->changeButton()->isVisible());
    EXPECT_EQ(sheet->changeButton()->text(), QStringLiteral("Change to stitch"));
    sheet->changeButton()->click();
    EXPECT_EQ(letters(doc->stitches()), "SSSTSE");
    EXPECT_TRUE(sheet->undoButton()->isEnabled());

    // A filter that lists nothing shows the empty state.
    sheet->filterButton(Filter::color)->click();
    // The plan has no colour change, so this filter lists nothing even after the edit.
    EXPECT_EQ(sheet->countLabel()->text(), QStringLiteral("0 commands"));
    EXPECT_TRUE(sheet->emptyState()->isVisible());

    // The spy has to exist before the key press. Exactly one signal is expected, so Return must
    // not finish the sheet twice.
    QSignalSpy closed(sheet, &QDialog::finished);
    QTest::keyClick(sheet, Qt::Key_Return);
    EXPECT_EQ(closed.count(), 1);
}

// The arrows walk the table's rows; Tab leaves the table for the editing buttons and Done, and
// Shift+Tab comes back to it.
TEST(StitchCommandEditorTest, TabLeavesTheTableForTheButtonsWhileTheArrowsWalkTheRows)
{
    auto doc = stitchDocument(commands("SSJTSE"));
    QWidget window;
    window.show();
    auto* sheet = new StitchCommandEditor(doc.get(), &window);
    sheet->open();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(sheet));
    QTableView* table = sheet->table();
    // The click gives the table the focus and makes row 1, column 1 the current cell, from which
    // the arrow key starts.
    QTest::mouseClick(table->viewport(), Qt::LeftButton, {}, table->visualRect(sheet->model()->index(1, 1)).center());
    ASSERT_EQ(sheet->focusWidget(), table);
    // Tab skips disabled widgets, so the delete button can be reached only while a deletable row,
    // here a stitch, is selected.
    ASSERT_TRUE(sheet->deleteButton()->isEnabled());
    QTest::keyClick(table, Qt::Key_Down);
    EXPECT_EQ(table->currentIndex().row(), 2) << "Down moves to the next row";
    EXPECT_EQ(table->currentIndex().column(), 1) << "in the same column";

    // Tab goes through the controls after the table, never through its cells, to Done.
    QList<QWidget*> reached;
    // The limit of 12 presses ends the loop should Done never be reached; the check after it then
    // reports the failure.
    for (int press = 0; press < 12 && sheet->focusWidget() != sheet->doneButton(); ++press) {
        // Each press goes to the widget holding the focus at that moment, as it would from a real
        // keyboard.
        QTest::keyClick(sheet->focusWidget(), Qt::Key_Tab);
        reached.append(sheet->focusWidget());
        ASSERT_NE(sheet->focusWidget(), table) << "Tab stayed in the table";
    }
    EXPECT_TRUE(reached.contains(sheet->deleteButton()));
    EXPECT_EQ(sheet->focusWidget(), sheet->doneButton());
    EXPECT_EQ(table->currentIndex().row(), 2) << "the table's row stays where the arrows left it";
    // Qt delivers Shift+Tab as the key Backtab with the Shift modifier, so both are sent.
    for (int press = 0; press < 12 && sheet->focusWidget() != table; ++press)
        QTest::keyClick(sheet->focusWidget(), Qt::Key_Backtab, Qt::ShiftModifier);
    EXPECT_EQ(sheet->focusWidget(), table) << "Shift+Tab comes back to the table";
}

// Adds nothing to the launched window; it gives the tests below a suite name of their own.
class StitchCommandEditorWindow : public LaunchedWindow {};

TEST_F(StitchCommandEditorWindow, TheWindowPresentsTheEditorWhileTheDocumentAsksForIt)
{
    StitchDocument* doc = window->document();
    ASSERT_TRUE(doc);
    // The document's flag is the only request made here; the window has to notice it and create
    // the sheet itself.
    doc->setShowCommandEditor(true);
    StitchCommandEditor* sheet = nullptr;
    // findChild() returns null until the sheet exists, so the lookup is repeated while qWaitFor()
    // processes events.
    EXPECT_TRUE(QTest::qWaitFor([&] {
        sheet = window->findChild<StitchCommandEditor*>();
        return sheet && sheet->isVisible();
    }, TestWaiting::generousMS));
    ASSERT_TRUE(sheet);
    EXPECT_EQ(sheet->controller()->document(), doc);
    sheet->doneButton()->click();
    // Only the document is read after the click, so the check does not depend on the sheet still
    // existing. Closing must clear the flag.
    EXPECT_TRUE(QTest::qWaitFor([&] { return !doc->showCommandEditor(); }, TestWaiting::generousMS));
}

} // namespace stitch_command_editor_tests
