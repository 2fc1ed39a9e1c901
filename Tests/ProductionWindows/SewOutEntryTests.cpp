/*
 * Exercises the form that records one sew-out, from its controller alone up to the dialog opened
 * from the job sheet. The form takes its setup fields from a job, collects a revision,
 * observations and measured sizes, and hands a finished record to the callback given to the view;
 * the tests count those calls or keep the record. Closing the form with entries in it must ask
 * first. The last test follows records into the draft of the job sheet, where they stay until the
 * job is saved.
 */
#include <gtest/gtest.h>

#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>

#include "SharedViews/ValueField.h"
#include "ProductionWindows/ProductionWorkspaceView.h"
#include "ProductionWindows/SewOutEntryController.h"
#include "ProductionWindows/SewOutEntryView.h"
#include "ProductionWindowsTestSupport.h"
#include "Support/CaseNames.h"
#include "Support/Waiting.h"

// Its own namespace keeps this file's helpers apart from those of the files it is compiled with.
namespace sew_out_entry_tests {

using namespace ProductionWindowsTest;

namespace {

// The four setup values the form starts from. Tests below repeat some of them as literals, such as
// "Tajima 6", so changing one here means changing it there.
ProductionJob setupJob()
{
    ProductionJob job;
    job.operatorName = QStringLiteral("Dana");
    job.machine = QStringLiteral("Tajima 6");
    job.material = QStringLiteral("Fleece");
    job.stabilizer = QStringLiteral("Cutaway");
    return job;
}

// One expectation serves both the controller and the view, so the rule and the button cannot drift
// apart unnoticed.
struct EnablingCase {
    const char* name;
    QString revision;
    QString notes;
    bool enabled;
    const char* missing; // the line beside the button
};

void PrintTo(const EnablingCase& c, std::ostream* os) { CaseNames::print(c.name, os); }

class AddEnabling : public ::testing::TestWithParam<EnablingCase> {};

// The rule is checked twice: on a controller whose fields are set directly, and on a view whose
// revision is typed and whose notes are set in the editor.
TEST_P(AddEnabling, NeedsARevisionAndObservations)
{
    const EnablingCase& c = GetParam();
    // No record is ever added through this controller, so it gets no callback.
    SewOutEntryController form(ProductionJob{}, nullptr);
    form.revision = c.revision;
    form.notes = c.notes;
    EXPECT_EQ(form.canAdd(), c.enabled);

    int added = 0;
    SewOutEntryView view(ProductionJob{}, [&added](const SewOutRecord&) { ++added; });
    QTest::keyClicks(view.revisionField(), c.revision);
    view.notesEditor()->setPlainText(c.notes);
    EXPECT_EQ(view.addButton()->isEnabled(), c.enabled);
    EXPECT_EQ(view.missingLine()->text(), QString::fromUtf8(c.missing));
}

// White space counts as nothing: three spaces are no revision, and line breaks with a tab are no
// observations. The line names just what is lacking, both things or one, and is empty once the
// button is enabled. Space around real text does no harm.
INSTANTIATE_TEST_SUITE_P(SewOutEntry, AddEnabling,
                         ::testing::Values(EnablingCase{"BothEmpty", "", "", false, "Enter the revision and your observations to add the record."},
                                           EnablingCase{"RevisionOnlySpaces", "   ", "Puckering at the left edge", false, "Enter the revision to add the record."},
                                           EnablingCase{"NotesOnlyWhiteSpace", "r-12", " \n\t \n", false, "Enter your observations to add the record."},
                                           EnablingCase{"Both", "r-12", "Clean registration", true, ""},
                                           EnablingCase{"SurroundedBySpace", "  r-12 ", "\n ok \n", true, ""}),
                         CaseNames::byName);

struct RecordCase {
    const char* name;
    QString revision;
    QString notes;
    // The form holds plain numbers, with 0 standing for a size that was not measured; the record
    // has optional values instead.
    double width, height;
    QString revisionLabel;
    std::optional<double> measuredWidth, measuredHeight;
};

void PrintTo(const RecordCase& c, std::ostream* os) { CaseNames::print(c.name, os); }

class RecordBuilding : public ::testing::TestWithParam<RecordCase> {};

// Sets the fields on the controller without a view and builds the record directly, so no widget
// can tidy the values on the way.
TEST_P(RecordBuilding, TrimsTheRevisionAndDropsUnmeasuredSizes)
{
    const RecordCase& c = GetParam();
    SewOutEntryController form(setupJob(), nullptr);
    // The form is opened before the fields are touched, so that clearing the operator acts on the
    // value taken from the job.
    form.appear();
    form.revision = c.revision;
    form.notes = c.notes;
    form.width = c.width;
    form.height = c.height;
    form.operatorName.clear();
    // The time is passed in, which lets the test compare the record's date exactly.
    const SewOutRecord r = form.record(Timestamp{1234.5});
    EXPECT_EQ(r.revisionLabel, c.revisionLabel);
    // The notes are kept character for character, although the revision beside them is trimmed.
    EXPECT_EQ(r.notes, c.notes);
    EXPECT_EQ(r.measuredWidthMM, c.measuredWidth);
    EXPECT_EQ(r.measuredHeightMM, c.measuredHeight);
    EXPECT_EQ(r.date, Timestamp{1234.5});
    // No result was chosen in this test, so this is the one a new form starts with.
    EXPECT_EQ(r.result, SewOutRecord::Result::revise);
    // An emptied setup field stays empty; the others are taken as typed.
    EXPECT_TRUE(r.operatorName.isEmpty());
    EXPECT_EQ(r.machine, QStringLiteral("Tajima 6"));
    EXPECT_EQ(r.material, QStringLiteral("Fleece"));
    EXPECT_EQ(r.stabilizer, QStringLiteral("Cutaway"));
}

// " r-7 \n" becomes "r-7", while the notes keep their outer spaces and blank line. The two sizes
// are judged separately: a width of -1 is dropped and the height of 48.5 stays. The bound lies
// just above zero, as 0.01 is kept. NaN has a case of its own because ordered comparisons with it
// are false, so a check written the wrong way round would let it through.
INSTANTIATE_TEST_SUITE_P(
    SewOutEntry, RecordBuilding,
    ::testing::Values(RecordCase{"Unmeasured", " r-7 \n", "  Loose bobbin\n\nthread  ", 0, 0, "r-7", std::nullopt, std::nullopt},
                      RecordCase{"NegativeIsAbsent", "r-7", "ok", -1, 48.5, "r-7", std::nullopt, 48.5},
                      RecordCase{"SmallestKept", "r-7", "ok", 0.01, 0.01, "r-7", 0.01, 0.01},
                      RecordCase{"NotFiniteIsAbsent", "r-7", "ok", std::nan(""), 20, "r-7", std::nullopt, 20.0}),
    CaseNames::byName);

// The form works on its own copies of the setup fields: typing changes the controller's machine
// but neither the job it was given nor the next form made from it.
TEST(SewOutEntry, TheFormStartsFromTheJobAndNeverChangesIt)
{
    const ProductionJob job = setupJob();
    SewOutEntryView view(job, nullptr);
    EXPECT_EQ(view.operatorField()->text(), job.operatorName);
    EXPECT_EQ(view.machineField()->text(), job.machine);
    EXPECT_EQ(view.materialField()->text(), job.material);
    EXPECT_EQ(view.stabilizerField()->text(), job.stabilizer);
    EXPECT_TRUE(view.revisionField()->text().isEmpty());
    EXPECT_TRUE(view.resultButton(SewOutRecord::Result::revise)->isChecked());
    // The typed text lands behind the existing name, giving "Tajima 6 B".
    QTest::keyClicks(view.machineField(), QStringLiteral(" B"));
    EXPECT_EQ(view.controller().machine, QStringLiteral("Tajima 6 B"));
    EXPECT_EQ(view.controller().job(), job);
    SewOutEntryView next(job, nullptr);
    EXPECT_EQ(next.machineField()->text(), QStringLiteral("Tajima 6"));
}

// `recorded` is the width in the finished record; no value means that it counts as not measured.
struct MeasureEntryCase {
    const char* name;
    QString typed;
    std::optional<double> recorded;
};

void PrintTo(const MeasureEntryCase& c, std::ostream* os) { CaseNames::print(c.name, os); }

class MeasureEntry : public ::testing::TestWithParam<MeasureEntryCase> {};

// Enters 12.5 first, so that a refused entry has an earlier value to fall back on and can be told
// from one that was taken as zero.
TEST_P(MeasureEntry, TakesOnlyAcceptedNumbers)
{
    const MeasureEntryCase& c = GetParam();
    // Optional, so that a callback that never ran is not mistaken for a record without a width.
    std::optional<SewOutRecord> added;
    SewOutEntryView view(ProductionJob{}, [&added](const SewOutRecord& r) { added = r; });
    view.show();
    QLineEdit* width = view.widthField()->lineEdit();
    // A first accepted value, then the entry under test.
    width->selectAll();
    QTest::keyClicks(width, QStringLiteral("12.5"));
    QTest::keyClick(width, Qt::Key_Return);
    width->selectAll();
    QTest::keyClicks(width, c.typed);
    QTest::keyClick(width, Qt::Key_Return);
    // Filled in after the Return keys on purpose: while these two are empty the add button is
    // disabled, so confirming a number cannot also add the record.
    QTest::keyClicks(view.revisionField(), QStringLiteral("r-1"));
    view.notesEditor()->setPlainText(QStringLiteral("ok"));
    view.addButton()->click();
    ASSERT_TRUE(added.has_value());
    EXPECT_EQ(added->measuredWidthMM, c.recorded);
    // The field has to show what is recorded, with two decimals: a refused entry goes back to
    // "12.50" and is not left standing as typed.
    EXPECT_EQ(width->text(), c.recorded ? QString::number(*c.recorded, 'f', 2) : QStringLiteral("0.00"));
}

// "abc" is no number and 10000 is too large, so both leave 12.5 in place. 0 is accepted as a
// number, replaces 12.5 and is then recorded as not measured.
INSTANTIATE_TEST_SUITE_P(SewOutEntry, MeasureEntry,
                         ::testing::Values(MeasureEntryCase{"Letters", "abc", 12.5}, MeasureEntryCase{"TooLarge", "10000", 12.5},
                                           MeasureEntryCase{"Accepted", "101.6", 101.6}, MeasureEntryCase{"Zero", "0", std::nullopt}),
                         CaseNames::byName);

// What was entered in the form is not dropped without a question, however it is closed; the
// question offers to add it only when the form could, and nothing is ever added otherwise.
struct ClosingCase {
    const char* name;
    const char* revision;
    const char* notes;
    const char* operatorName; // typed over the job's operator; null leaves it
    bool escape;              // Escape, or the Cancel button
    const char* question;     // null: closes at once
    QStringList buttons;
    const char* answer;
    bool staysOpen;
    // How often the callback must have run by the end, which is once for "Add record" and
    // otherwise never.
    int added;
};

void PrintTo(const ClosingCase& c, std::ostream* os) { CaseNames::print(c.name, os); }

class ClosingWithEntries : public ::testing::TestWithParam<ClosingCase> {};

// Types the entries, closes the form by Escape or its button, and either finds it closed at once
// or answers the question and checks what became of the record.
TEST_P(ClosingWithEntries, AsksBeforeTheyAreDropped)
{
    const ClosingCase& c = GetParam();
    int added = 0;
    SewOutEntryView view(setupJob(), [&added](const SewOutRecord&) { ++added; });
    view.show();
    QTest::keyClicks(view.revisionField(), QString::fromUtf8(c.revision));
    QTest::keyClicks(view.notesEditor(), QString::fromUtf8(c.notes));
    // Selecting everything first makes the typed name replace the job's operator instead of being
    // added to it.
    if (c.operatorName) {
        view.operatorField()->selectAll();
        QTest::keyClicks(view.operatorField(), QString::fromUtf8(c.operatorName));
    }
    if (c.escape)
        QTest::keyClick(&view, Qt::Key_Escape);
    else
        view.cancelButton()->click();

    // Without a question there is no button to press, so the case ends here, after checking that
    // the form closed and added nothing.
    if (!c.question) {
        EXPECT_EQ(view.closeQuestion(), nullptr);
        EXPECT_FALSE(view.isVisible());
        EXPECT_EQ(added, 0);
        return;
    }
    QMessageBox* question = view.closeQuestion();
    ASSERT_NE(question, nullptr);
    EXPECT_TRUE(view.isVisible()) << "nothing is dropped before the answer";
    EXPECT_EQ(question->text(), QString::fromUtf8(c.question));
    QStringList buttons;
    QAbstractButton* pressed = nullptr;
    for (QAbstractButton* b : question->buttons()) {
        buttons.append(b->text());
        if (b->text() == QLatin1String(c.answer))
            pressed = b;
    }
    // Compares the whole list, so an offer to add a record that is not complete would fail here
    // even if nobody pressed it.
    EXPECT_EQ(buttons, c.buttons);
    ASSERT_NE(pressed, nullptr) << c.answer;
    pressed->click();
    // Only the question is awaited; by the time it is gone, the form must already have closed or
    // stayed and the callback must have run.
    EXPECT_TRUE(QTest::qWaitFor([&] { return !view.closeQuestion(); }, TestWaiting::generousMS));
    EXPECT_EQ(view.isVisible(), c.staysOpen);
    EXPECT_EQ(added, c.added);
    if (c.staysOpen) {
        EXPECT_EQ(view.revisionField()->text(), QString::fromUtf8(c.revision)) << "what was typed is still there";
    }
}

// Adding is offered only when both the revision and the observations are there. Otherwise the
// question can only discard the entries or go back to them.
const QStringList addOrDiscard{QStringLiteral("Add record"), QStringLiteral("Cancel"), QStringLiteral("Discard")};
const QStringList onlyDiscard{QStringLiteral("Cancel"), QStringLiteral("Discard")};
const char* const addQuestion = "Add the sew-out record you entered?";
const char* const discardQuestion = "Discard the sew-out record you entered?";

// Spaces alone do not count as entries, so that form closes at once. Replacing the operator "Dana"
// with "Sam" does count, though without a revision the record cannot be added and the question
// offers just two buttons.
INSTANTIATE_TEST_SUITE_P(
    SewOutEntry, ClosingWithEntries,
    ::testing::Values(ClosingCase{"NothingEnteredClosesAtOnce", "", "", nullptr, true, nullptr, {}, "", false, 0},
                      ClosingCase{"OnlySpacesClosesAtOnce", "  ", " ", nullptr, false, nullptr, {}, "", false, 0},
                      ClosingCase{"RevisionEscapeCancelKeepsIt", "r-3", "", nullptr, true, discardQuestion, onlyDiscard, "Cancel", true, 0},
                      ClosingCase{"RevisionEscapeDiscardDropsIt", "r-3", "", nullptr, true, discardQuestion, onlyDiscard, "Discard", false, 0},
                      ClosingCase{"OperatorChangedIsAskedAbout", "", "", "Sam", false, discardQuestion, onlyDiscard, "Discard", false, 0},
                      ClosingCase{"CompleteCancelButtonAddsIt", "r-3", "Clean", nullptr, false, addQuestion, addOrDiscard, "Add record", false, 1},
                      ClosingCase{"CompleteEscapeDiscardAddsNothing", "r-3", "Clean", nullptr, true, addQuestion, addOrDiscard, "Discard", false, 0}),
    CaseNames::byName);

// Records two samples one after the other through the real form, which also proves that the job
// sheet can open it again once the first has closed.
TEST(SewOutEntry, RecordedSamplesJoinTheWorkspaceDraftInOrder)
{
    StoreFixture f;
    StitchDocument* d = f.open(QStringLiteral("Crest"), {rect(0, 0, 10, 10)});
    ProductionWorkspaceView workspace(d);
    workspace.show();
    EXPECT_EQ(workspace.footer()->text(), QStringLiteral("0 recorded samples · 1 thread block"));
    QList<QUuid> ids;
    for (const QString& label : {QStringLiteral("r-1"), QStringLiteral("r-2")}) {
        workspace.recordSampleButton()->click();
        SewOutEntryView* sheet = workspace.sampleSheet();
        ASSERT_NE(sheet, nullptr);
        QTest::keyClicks(sheet->revisionField(), label);
        sheet->resultButton(SewOutRecord::Result::pass)->click();
        sheet->notesEditor()->setPlainText(QStringLiteral("Clean"));
        sheet->addButton()->click();
        // The form may go away on a later turn of the event loop, and the next round must not
        // press the button while it is still there.
        EXPECT_TRUE(QTest::qWaitFor([&] { return !workspace.sampleSheet(); }, TestWaiting::generousMS));
        EXPECT_FALSE(workspace.controller()->showSample());
        // Checked between the two rounds because only now is the count one, which takes the
        // singular "sample".
        if (label == QStringLiteral("r-1")) {
            EXPECT_EQ(workspace.footer()->text(), QStringLiteral("1 recorded sample · 1 thread block"));
        }
    }
    const QList<SewOutRecord>& records = workspace.controller()->draft().sewOuts;
    ASSERT_EQ(records.size(), 2);
    EXPECT_EQ(records[0].revisionLabel, QStringLiteral("r-1"));
    EXPECT_EQ(records[1].revisionLabel, QStringLiteral("r-2"));
    EXPECT_NE(records[0].id, records[1].id);
    // Written as "not earlier" because two records made in quick succession may carry the same
    // time.
    EXPECT_FALSE(records[1].date < records[0].date);
    EXPECT_EQ(records[0].result, SewOutRecord::Result::pass);
    EXPECT_EQ(workspace.footer()->text(), QStringLiteral("2 recorded samples · 1 thread block"));
    // Nothing reaches the document before the job is saved.
    EXPECT_TRUE(d->productionJob().sewOuts.isEmpty());
}

} // namespace

} // namespace sew_out_entry_tests
