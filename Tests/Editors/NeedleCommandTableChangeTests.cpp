// The needle-command table follows a notice's change set: the rows of the ranges it names
// change (rows of equal count changed, the rest inserted or removed) together with the next
// needle move's length, and nothing else; a notice without one resets the table.
#include <gtest/gtest.h>

#include <QSignalBlocker>
#include <QSignalSpy>
#include <memory>
#include <set>

#include "Document/StitchDocument.h"
#include "Editors/NeedleCommandTableModel.h"
#include "Editors/StitchCommandEditorController.h"
#include "Support/CommandLetters.h"
#include "Support/GeneratedPlan.h"

namespace needle_command_table_change_tests {
namespace {

using namespace CommandLetters;

QList<StitchPoint> commands(const std::string& letters)
{
    QList<StitchPoint> out;
    std::int64_t block = 0;
    for (size_t i = 0; i < letters.size(); ++i) {
        const StitchCommand c = commandOf(letters[i]);
        block += c == StitchCommand::color;
        out.append(StitchPoint{double(i + 1), 2.0 * double(i + 1), c, block});
    }
    return out;
}

struct Table {
    std::unique_ptr<StitchDocument> document;
    std::unique_ptr<StitchCommandEditorController> controller;
    std::unique_ptr<NeedleCommandTableModel> model;

    explicit Table(const QList<StitchPoint>& plan)
    {
        document = std::make_unique<StitchDocument>(QUuid::createUuid(), QStringLiteral("Badge"), QList<EmbroideryShape>{});
        document->edit([&](StitchDocument::Edit& starting) { starting.setRawStitches(plan); }, startingContent);
        document->regenerate();
        controller = std::make_unique<StitchCommandEditorController>(document.get());
        model = std::make_unique<NeedleCommandTableModel>(controller.get());
    }

    // The plan becomes `next`, reported as the document reports it: the field assigned, then
    // the notice with the ranges given (none: the plan marked whole).
    void replacePlan(const QList<StitchPoint>& next, const QList<StitchReplacement>& ranges)
    {
        const StitchList before = document->stitches();
        {
            const QSignalBlocker quiet(document.get());
            const StitchDocument::ChangeBatch batch(document.get());
            GeneratedPlan::arrive(*document, next);
        }
        StitchDocument::ContentChange change;
        if (!ranges.isEmpty())
            change.stitches = StitchDocument::ContentChange::Commands{before, ranges};
        else
            change.whole = StitchDocument::Field::stitches;
        Q_EMIT document->fieldDidChange(StitchDocument::Field::stitches);
        Q_EMIT document->objectDidChange(StitchDocument::Fields{StitchDocument::Field::stitches}, change);
    }
};

// The rows dataChanged signals named, leaving out (or taking only) the renumbering of the
// rows behind an insertion or removal: the number column alone.
std::set<int> changedRows(const QSignalSpy& spy, bool renumbered = false)
{
    std::set<int> rows;
    for (const QList<QVariant>& signal : spy) {
        const QModelIndex first = signal[0].toModelIndex();
        const QModelIndex last = signal[1].toModelIndex();
        const bool numbers = first.column() == NeedleCommandTableModel::number && last.column() == NeedleCommandTableModel::number;
        if (numbers != renumbered)
            continue;
        for (int r = first.row(); r <= last.row(); ++r)
            rows.insert(r);
    }
    return rows;
}

TEST(NeedleCommandTableChange, TheRowsOfTheRangesChangeAndNothingElse)
{
    const std::string letters = "JSSSSTSSSJSSSSCSSSSE";
    struct Case {
        const char* name;
        std::function<void(QList<StitchPoint>&)> edit;
        QList<StitchReplacement> ranges;
        std::set<int> inserted, removed, changed; // rows
    };
    const auto at = [](QList<StitchPoint>& plan, qsizetype i) -> StitchPoint& { return plan[i]; };
    const Case cases[] = {
        {"a stitch moved: its row and the next stitch's length", [&](QList<StitchPoint>& p) { at(p, 3).x += 0.5; }, {{3, 1, 1}}, {}, {}, {3, 4}},
        {"a trim inserted: its row, and the length after it",
         [](QList<StitchPoint>& p) { p.insert(7, StitchPoint{p[6].x, p[6].y, StitchCommand::trim, p[6].colorIndex}); },
         {{7, 0, 1}}, {7}, {}, {8}},
        {"a stitch deleted", [](QList<StitchPoint>& p) { p.remove(11); }, {{11, 1, 0}}, {}, {11}, {11}},
        {"two ranges in one notice",
         [&](QList<StitchPoint>& p) {
             at(p, 2).y -= 1;
             p.remove(12);
         },
         {{2, 1, 1}, {12, 1, 0}}, {}, {12}, {2, 3, 12}},
        {"a trim behind the jump before the colour change: the next stitch is past it",
         [](QList<StitchPoint>& p) { p.insert(14, StitchPoint{p[13].x, p[13].y, StitchCommand::trim, p[13].colorIndex}); },
         {{14, 0, 1}}, {14}, {}, {16}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Table table(commands(letters));
        QList<StitchPoint> next = table.document->stitches().toList();
        c.edit(next);
        QSignalSpy inserted(table.model.get(), &QAbstractItemModel::rowsInserted);
        QSignalSpy removed(table.model.get(), &QAbstractItemModel::rowsRemoved);
        QSignalSpy reset(table.model.get(), &QAbstractItemModel::modelReset);
        QSignalSpy changed(table.model.get(), &QAbstractItemModel::dataChanged);
        table.replacePlan(next, c.ranges);
        EXPECT_EQ(reset.count(), 0);
        std::set<int> insertedRows, removedRows;
        for (const QList<QVariant>& s : inserted)
            for (int r = s[1].toInt(); r <= s[2].toInt(); ++r)
                insertedRows.insert(r);
        for (const QList<QVariant>& s : removed)
            for (int r = s[1].toInt(); r <= s[2].toInt(); ++r)
                removedRows.insert(r);
        EXPECT_EQ(insertedRows, c.inserted);
        EXPECT_EQ(removedRows, c.removed);
        EXPECT_EQ(changedRows(changed), c.changed);
        // The rows behind an insertion or removal show new numbers.
        Table fresh(next);
        std::set<int> renumbered;
        if (!c.inserted.empty() || !c.removed.empty())
            for (int r = c.ranges.last().start + int(c.ranges.last().inserted); r < fresh.model->rowCount(); ++r)
                renumbered.insert(r);
        EXPECT_EQ(changedRows(changed, true), renumbered);
        // The table reads as a table made from the new plan.
        ASSERT_EQ(table.model->rowCount(), fresh.model->rowCount());
        for (int r = 0; r < fresh.model->rowCount(); ++r)
            for (int column = 0; column < NeedleCommandTableModel::columnCount_; ++column)
                EXPECT_EQ(table.model->index(r, column).data(), fresh.model->index(r, column).data()) << r << ", " << column;
    }
}

// Needle edits made in one notice (a gesture's steps, an edit with its undo) change just their
// rows: the table never takes the plan whole for them.
TEST(NeedleCommandTableChange, EditsInOneNoticeChangeOnlyTheirRows)
{
    const std::string letters = "JSSSSTSSSJSSSSCSSSSJSSSSE";
    struct Case {
        const char* name;
        std::function<void(StitchDocument&)> edits;
    };
    const Case cases[] = {
        {"a trim inserted and a stitch deleted far from it",
         [](StitchDocument& d) {
             d.insertNeedleCommand(StitchCommand::trim, 3);
             d.deleteNeedleCommand(21);
         }},
        {"a stitch moved twice",
         [](StitchDocument& d) {
             d.inspectNeedleCommand(12);
             d.nudge(0.5, 0);
             d.nudge(0, -0.5);
         }},
        {"a stitch deleted and the deletion undone", [](StitchDocument& d) {
             d.deleteNeedleCommand(7);
             d.undo();
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Table table(commands(letters));
        QSignalSpy reset(table.model.get(), &QAbstractItemModel::modelReset);
        {
            const StitchDocument::ChangeBatch batch(table.document.get());
            c.edits(*table.document);
        }
        EXPECT_EQ(reset.count(), 0);
        Table fresh(table.document->stitches().toList());
        ASSERT_EQ(table.model->rowCount(), fresh.model->rowCount());
        for (int r = 0; r < fresh.model->rowCount(); ++r)
            for (int column = 0; column < NeedleCommandTableModel::columnCount_; ++column)
                EXPECT_EQ(table.model->index(r, column).data(), fresh.model->index(r, column).data()) << r << ", " << column;
    }
}

// With the plan marked whole, or a change set that does not start from the rows shown, or with
// a filter that lists some commands only, the table takes the new plan whole.
TEST(NeedleCommandTableChange, ANoticeWithoutAChangeSetResetsTheTable)
{
    for (const bool filtered : {false, true}) {
        for (const bool withRanges : {false, true}) {
            if (!filtered && withRanges)
                continue; // the case above
            Table table(commands("JSSSSTSSSJSSSSE"));
            if (filtered)
                table.controller->setFilter(NeedleCommandFilter::stitch);
            QList<StitchPoint> next = table.document->stitches().toList();
            next[3].x += 1;
            QSignalSpy reset(table.model.get(), &QAbstractItemModel::modelReset);
            QSignalSpy changed(table.model.get(), &QAbstractItemModel::dataChanged);
            table.replacePlan(next, withRanges ? QList<StitchReplacement>{{3, 1, 1}} : QList<StitchReplacement>{});
            EXPECT_EQ(reset.count(), 1) << filtered << withRanges;
            EXPECT_EQ(changed.count(), 0);
        }
    }
}

} // namespace
} // namespace needle_command_table_change_tests
