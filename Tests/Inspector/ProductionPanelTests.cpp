/*
 * Drives a production panel with simulated clicks and keys, then checks both what the document
 * holds and what the panel shows. A small holder sets up a document with a given stitch plan and a
 * visible panel on it; the issue-list tests replace the analysis with a function that returns a
 * fixed number of flagged commands. Edits go from a widget to the document and come back as
 * refreshed text, so many tests check both ends along with the undo depth.
 */
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QClipboard>
#include <QGuiApplication>
#include <QComboBox>
#include <QDialog>
#include <QLineEdit>
#include <QListView>
#include <QLabel>
#include <QPlainTextEdit>
#include <QTest>

#include "Inspector/DensityMapSheet.h"
#include "Inspector/InspectorPanel.h"
#include "Inspector/MachineIssuesModel.h"
#include "Inspector/ProductionPanel.h"
#include "SharedViews/ValueField.h"
#include "SharedViews/QtThemeApplier.h"
#include "SharedViews/SheetPresenter.h"
#include "InspectorTestSupport.h"
#include "Support/DocumentNotices.h"
#include "Support/Waiting.h"

using InspectorTest::Fixture;

namespace {

using Kind = StitchInspectionIssue::Kind;

// An analysis holding `count` flagged commands of one kind and one stitch.
ProductionPanelController::Analyzer issues(qsizetype count, Kind kind)
{
    // Captures by value, since the analysis runs after this function has returned. It ignores the
    // plan and the settings, so the flagged positions need not exist in the document's plan.
    return [count, kind](const StitchList&, const MachineSettings&) {
        MachineAnalysis::Result r;
        r.stitchCount = 1;
        // Flags commands 0, 2, 4 and so on, so that a row number differs from its command: row 1
        // is command 2. A test can then tell whether the command or the row was passed on.
        for (qsizetype i = 0; i < count; ++i)
            r.issues.append(StitchInspectionIssue{std::int64_t(i * 2), kind, 8.0});
        return r;
    };
}

// Enters text as a user would. Selecting the old text first lets the first key replace it, and
// Return commits the value.
void type(ValueField* field, const QString& text)
{
    field->lineEdit()->setFocus();
    field->lineEdit()->selectAll();
    QTest::keyClicks(field->lineEdit(), text);
    QTest::keyClick(field->lineEdit(), Qt::Key_Return);
}

// Keeps the fixture and the panel together. The fixture is declared first, so the panel is
// destroyed before the document it points at.
struct Shown {
    Fixture f;
    std::unique_ptr<ProductionPanel> panel;
    explicit Shown(ProductionPanelController::Analyzer analyzer = {}, const QList<StitchPoint>& plan = {})
    {
        // The plan goes in as starting content, which leaves the undo depth at 0 for the tests
        // that count steps.
        f.doc->edit([&](StitchDocument::Edit& starting) { starting.setRawStitches(plan); }, startingContent);
        f.doc->regenerate();
        f.doc->setIsDirty(false);
        panel = std::make_unique<ProductionPanel>(f.doc, nullptr, std::move(analyzer));
        panel->resize(320, 900);
        panel->show();
    }
};

TEST(ProductionPanelView, InspectionListShowsAtMostEightyRows)
{
    struct Case {
        qsizetype issues;
        qsizetype rows;
        bool note;
    };
    // Covers both sides of the cap and the empty case: 80 issues fit without a note, 81 still give
    // 80 rows but add the note, and 0 hides the list and shows a text instead.
    for (const Case& k : {Case{80, 80, false}, Case{81, 80, true}, Case{0, 0, false}}) {
        Shown s(issues(k.issues, Kind::longStitch));
        QTest::mouseClick(s.panel->button(QStringLiteral("Inspect individual commands")), Qt::LeftButton);
        EXPECT_EQ(s.panel->issueModel()->rowCount(), k.rows) << k.issues;
        EXPECT_EQ(s.panel->issueList()->isVisibleTo(s.panel.get()), k.rows > 0) << k.issues;
        const QStringList texts = s.panel->visibleTexts();
        EXPECT_EQ(texts.contains(QStringLiteral("Showing the first 80 matching positions.")), k.note) << k.issues;
        EXPECT_EQ(texts.contains(QStringLiteral("No matching positions.")), k.issues == 0) << k.issues;
    }
}

TEST(ProductionPanelView, FilterAndRowChoiceReachTheDocument)
{
    Shown s(issues(3, Kind::tinyStitch), {StitchPoint{1, 1, StitchCommand::stitch, 0}});
    QTest::mouseClick(s.panel->button(QStringLiteral("Inspect individual commands")), Qt::LeftButton);
    MachineIssuesModel* rows = s.panel->issueModel();
    EXPECT_EQ(rows->rowCount(), 0) << "tiny stitches are not under Needs review";
    // Setting the index from code does not emit activated(), which QComboBox keeps for a user's
    // choice, so the next line emits it by hand.
    s.panel->filterPicker()->setCurrentIndex(2);
    Q_EMIT s.panel->filterPicker()->activated(2);
    ASSERT_EQ(rows->rowCount(), 3);
    // Row 1 holds command index 2, and the tooltip counts from one, hence "command 3".
    EXPECT_EQ(rows->index(1).data(Qt::ToolTipRole).toString(), QStringLiteral("Select command 3 in the stitch preview"));
    EXPECT_EQ(rows->index(1).data(Qt::DisplayRole).toString(), QStringLiteral("Tiny stitch"));
    QListView* list = s.panel->issueList();
    // An item view takes its mouse events on the viewport, and visualRect() is in viewport
    // coordinates, so the click has to go there and not to the list itself.
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualRect(rows->index(1)).center());
    EXPECT_EQ(s.f.doc->selectedStitch(), std::optional<qsizetype>(2));
    // Choosing a stitch is a selection and not an edit, so it adds no undo step.
    EXPECT_EQ(s.f.doc->undoDepthUsed(), 0);
    EXPECT_TRUE(rows->index(1).data(MachineIssuesModel::HighlightedRole).toBool());
    EXPECT_FALSE(rows->index(0).data(MachineIssuesModel::HighlightedRole).toBool());
}

// The arrows and Home and End choose a flagged command as a click does; sideways nothing moves.
TEST(ProductionPanelView, KeysChooseTheFlaggedCommands)
{
    Shown s(issues(3, Kind::longStitch), {StitchPoint{1, 1, StitchCommand::stitch, 0}});
    QTest::mouseClick(s.panel->button(QStringLiteral("Inspect individual commands")), Qt::LeftButton);
    QListView* list = s.panel->issueList();
    ASSERT_EQ(s.panel->issueModel()->rowCount(), 3);
    EXPECT_EQ(list->focusPolicy() & Qt::TabFocus, Qt::TabFocus);
    struct Step {
        Qt::Key key;
        qsizetype chosen; // the command chosen: every second one is flagged
    };
    // The three rows hold commands 0, 2 and 4. With nothing chosen, the first Down takes the first
    // row; Right leaves 2 chosen; Down on the last row stays at 4 and does not wrap round.
    for (const Step& step : {Step{Qt::Key_Down, 0}, Step{Qt::Key_Down, 2}, Step{Qt::Key_Right, 2}, Step{Qt::Key_End, 4},
                             Step{Qt::Key_Down, 4}, Step{Qt::Key_Up, 2}, Step{Qt::Key_Home, 0}}) {
        QTest::keyClick(list, step.key);
        EXPECT_EQ(s.f.doc->selectedStitch(), std::optional<qsizetype>(step.chosen)) << int(step.key);
    }
    EXPECT_EQ(s.f.doc->undoDepthUsed(), 0);
}

TEST(ProductionPanelView, FieldsWriteThroughTheirRules)
{
    Shown s;
    // A width of 5 is refused: nothing is written and the field goes back to 310.00. The 1500
    // typed below is instead brought down to 1200 and stored, and the hoop becomes a custom one.
    type(s.panel->valueField(QStringLiteral("Hoop width")), QStringLiteral("5"));
    EXPECT_EQ(s.f.doc->undoDepthUsed(), 0);
    EXPECT_EQ(s.panel->valueField(QStringLiteral("Hoop width"))->lineEdit()->text(), QStringLiteral("310.00"));
    type(s.panel->valueField(QStringLiteral("Hoop width")), QStringLiteral("1500"));
    EXPECT_EQ(s.f.doc->machineSettings().hoopWidth, 1200);
    EXPECT_EQ(s.panel->hoopPicker()->currentText(), QStringLiteral("Custom hoop"));
    EXPECT_EQ(s.panel->valueField(QStringLiteral("Needle density warning"))->lineEdit()->text(), QStringLiteral("16.00"));

    s.panel->hoopPicker()->setCurrentIndex(0);
    Q_EMIT s.panel->hoopPicker()->activated(0);
    EXPECT_EQ(s.panel->valueField(QStringLiteral("Hoop height"))->lineEdit()->text(), QStringLiteral("100.00"));
    // The undo happens in the document, not in the panel, so this also shows that the picker and
    // the fields follow the document back to 1200.
    s.f.doc->undo();
    EXPECT_EQ(s.panel->hoopPicker()->currentText(), QStringLiteral("Custom hoop"));
    EXPECT_EQ(s.panel->valueField(QStringLiteral("Hoop width"))->lineEdit()->text(), QStringLiteral("1200.00"));

    const bool hoopShown = s.f.doc->showHoop();
    // The flag is cleared first because the earlier edits would otherwise hide whether the hoop
    // toggle sets it.
    s.f.doc->setIsDirty(false);
    QTest::mouseClick(s.panel->button(QStringLiteral("Show hoop & safe boundary")), Qt::LeftButton);
    EXPECT_EQ(s.f.doc->showHoop(), !hoopShown);
    EXPECT_FALSE(s.f.doc->isDirty());
    // The one step left is the width of 1200: the hoop choice added a second, the undo took it
    // back, and the toggle adds none.
    EXPECT_EQ(s.f.doc->undoDepthUsed(), 1);
}

TEST(ProductionPanelView, NotesTypedInOneFocusStayUndoTogether)
{
    Shown s;
    QWidget other;
    other.setFocusPolicy(Qt::StrongFocus);
    QPlainTextEdit* notes = s.panel->notesEditor();
    s.panel->activateWindow();
    notes->setFocus();
    // Four key presses reach the document as they are typed but share one undo step.
    QTest::keyClicks(notes, QStringLiteral("Hoop"));
    EXPECT_EQ(s.f.doc->machineSettings().operatorNotes, QStringLiteral("Hoop"));
    EXPECT_EQ(s.f.doc->undoDepthUsed(), 1);
    s.f.doc->undo();
    EXPECT_EQ(notes->toPlainText(), QString());
    // The focus has not moved, yet typing after an undo must open a step of its own. The depth
    // goes from 0 back to 1, and the undone "Hoop" can no longer be redone.
    QTest::keyClicks(notes, QStringLiteral("Cap"));
    EXPECT_EQ(s.f.doc->undoDepthUsed(), 1);
    EXPECT_FALSE(s.f.doc->canRedo());
}

// The button says what the clipboard gets: the report titled after the stitch plan it measures.
TEST(ProductionPanelView, TheCopyButtonIsNamedAfterTheReportItCopies)
{
    Shown s;
    QAbstractButton* copy = s.panel->button(QStringLiteral("Copy stitch plan report"));
    ASSERT_TRUE(copy);
    // A known text replaces whatever the clipboard held, so a report left there earlier cannot
    // satisfy the check.
    QGuiApplication::clipboard()->setText(QStringLiteral("previous"));
    QTest::mouseClick(copy, Qt::LeftButton);
    // Looks at the first line alone and compares its end, which leaves room for a name before the
    // title.
    EXPECT_TRUE(QGuiApplication::clipboard()->text().section(QLatin1Char('\n'), 0, 0).endsWith(QStringLiteral("STITCH PLAN REPORT")))
        << QGuiApplication::clipboard()->text().toStdString();
}

TEST(ProductionPanelView, EstimatesCollapseAndDensitySheetOpensWithTheAnalysisLimits)
{
    Shown s({}, {StitchPoint{1, 1, StitchCommand::stitch, 0}, StitchPoint{3, 2, StitchCommand::stitch, 0}});
    EXPECT_TRUE(s.panel->visibleTexts().contains(QStringLiteral("Machine time")));
    QTest::mouseClick(s.panel->button(QStringLiteral("Time & thread estimates")), Qt::LeftButton);
    EXPECT_FALSE(s.panel->visibleTexts().contains(QStringLiteral("Machine time")));
    EXPECT_TRUE(s.panel->visibleTexts().contains(QStringLiteral("Needle stitches")));
    // The figures say what they were measured on, beside the export review's, which measures the file.
    EXPECT_TRUE(s.panel->visibleTexts().contains(QStringLiteral("Measured on the stitch plan. The export review and production "
                                                                "packages measure the DST file, whose 0.1 mm grid and split "
                                                                "moves can give other figures.")));

    // The limit of 300 reaches the sheet as 200, so it is capped on the way, while the thread
    // limit stays at 8.
    s.panel->controller().commitNeedleLimit(300);
    QAbstractButton* density = s.panel->button(QStringLiteral("Inspect density map\u2026"));
    ASSERT_TRUE(density->isEnabled());
    QTest::mouseClick(density, Qt::LeftButton);
    auto* sheet = qobject_cast<DensityMapSheet*>(s.panel->densityPresenter()->sheet());
    ASSERT_NE(sheet, nullptr);
    EXPECT_EQ(sheet->controller().needleLimit(), 200);
    EXPECT_EQ(sheet->controller().threadLimit(), 8);
    // The right edge is the larger x of the two stitches, 3.
    EXPECT_EQ(sheet->controller().bounds().maxX, 3);
    sheet->reject();
    EXPECT_TRUE(QTest::qWaitFor([&] { return !s.panel->controller().showDensity(); }, TestWaiting::generousMS));
}

// The analysis returns an empty result, so the bounds come from the shape: x from -20 to -20 + 40
// = 20, y from -10 to -10 + 20 = 10.
TEST(ProductionPanelView, DensityFramesTheDocumentWhenNothingIsSewn)
{
    Fixture f({InspectorTest::rect(-20, -10, 40, 20)});
    f.doc->setIsGenerating(false);
    ProductionPanelController c(f.doc, [](const StitchList&, const MachineSettings&) { return MachineAnalysis::Result(); });
    const ProductionPanelController::DensityInputs in = c.densityInputs();
    EXPECT_EQ(std::tuple(in.bounds.minX, in.bounds.minY, in.bounds.maxX, in.bounds.maxY), std::tuple(-20.0, -10.0, 20.0, 10.0));
    EXPECT_EQ(in.needleLimit, 16);
    EXPECT_EQ(in.threadLimit, 8);
}

// The symbols beside the headings are drawn in the theme's colours, and drawn again when the
// theme changes while the panel shows: none stays dark on the dark background.
TEST(ProductionPanelView, ItsSymbolsFollowAChangeOfTheme)
{
    Shown s;
    // The theme changes after the panel is shown, so symbols drawn once at construction would keep
    // their old colours.
    QtThemeApplier().apply(AppTheme::dark);
    QCoreApplication::processEvents();
    int symbols = 0;
    for (const QLabel* label : s.panel->findChildren<QLabel*>()) {
        if (label->pixmap().isNull() || !label->isVisibleTo(s.panel.get()))
            continue;
        ++symbols;
        const QImage image = label->pixmap().toImage().convertToFormat(QImage::Format_ARGB32);
        // Starts at the lightest value and drops to the darkest nearly opaque pixel. Transparent
        // background and soft edges are passed over, as their colour says little about the symbol.
        int darkest = 255;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                if (const QColor c = image.pixelColor(x, y); c.alpha() > 200)
                    darkest = std::min(darkest, c.lightness());
        EXPECT_GT(darkest, 100) << "the symbol " << label->mapTo(s.panel.get(), QPoint()).y() << " px down";
    }
    // Without this count the loop would pass if it found no symbols at all.
    EXPECT_GE(symbols, 3);
    // The theme belongs to the whole application, so it is set to light again for the tests that
    // follow.
    QtThemeApplier().apply(AppTheme::light);
}

TEST(ProductionPanelView, TheMachineTabShowsThePanel)
{
    Fixture f;
    InspectorPanel inspector(f.doc, f.store.get());
    inspector.controller().chooseTab(QStringLiteral("Machine"));
    endTurn(*f.doc);
    EXPECT_NE(inspector.content()->findChild<ProductionPanel*>(), nullptr);
}

} // namespace
