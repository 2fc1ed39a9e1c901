/*
 * Exercises the production job sheet at two levels: the controller, which keeps a draft of the
 * document's job, and the dialog built on it. A test puts a document in a StoreFixture, opens a
 * controller with appear() or a view directly, makes edits, and then compares the draft with the
 * job on the document, which is expected to change only on saving. Tables of named cases cover the
 * thread cards, the quantity stepper, closing with edits, the sew-out lines and the Tab key. Where
 * the sheet finishes its work on a later turn of the event loop, the tests wait for the result
 * instead of reading it at once.
 */
#include <gtest/gtest.h>

#include <functional>

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSpinBox>
#include <QTest>
#include <QToolButton>

#include "ProductionWindows/ProductionWorkspaceController.h"
#include "ProductionWindows/ProductionWorkspaceView.h"
#include "ProductionWindowsTestSupport.h"
#include "Support/CaseNames.h"
#include "Support/Waiting.h"

// Its own namespace keeps this file's helpers apart from those of the files it is compiled with.
namespace production_workspace_tests {

using namespace ProductionWindowsTest;
using Controller = ProductionWorkspaceController;

namespace {

// Only the block, colour and brand vary between tests; the weight is the same throughout and the
// other fields keep their defaults, so comparing whole lists shows just the differences a test
// made.
ProductionThread assignment(std::int64_t block, const QString& color, const QString& brand = {})
{
    ProductionThread t;
    t.blockIndex = block;
    t.colorHex = color;
    t.brand = brand;
    t.weight = QStringLiteral("40 wt");
    return t;
}

// A design whose palette is `colors`, one square per block, with `threads` stored on its job.
StitchDocument* designWithJob(StoreFixture& f, const QStringList& colors, const QList<ProductionThread>& threads)
{
    // The squares are 10 wide and start 20 apart: block 0 covers x from 0 to 10 and block 1 from
    // 20 to 30, so neighbours never touch.
    QList<EmbroideryShape> shapes;
    for (qsizetype i = 0; i < colors.size(); ++i)
        shapes.append(rect(double(i) * 20, 0, 10, 10, colors[i]));
    StitchDocument* d = f.open(QStringLiteral("Crest"), shapes);
    ProductionJob job;
    job.threads = threads;
    // The job goes in as starting content and not as a user's edit: later tests expect an undo
    // depth of 0 after this helper has run.
    d->edit([&](StitchDocument::Edit& starting) { starting.setProductionJob(job); }, startingContent);
    // Cleared last, so that a later isDirty() tells only of what the test itself did.
    d->setIsDirty(false);
    return d;
}

// Small plain numbers serve as dates because the tests use them only to tell records apart and to
// put them in order.
SewOutRecord sample(double date, const QString& label)
{
    SewOutRecord r;
    r.date = Timestamp{date};
    r.revisionLabel = label;
    return r;
}

// The palette and the stored assignments are the input, the other two fields the expected result.
// The position in `cards` is also the block number.
struct CardCase {
    const char* name;
    QStringList palette;
    QList<ProductionThread> stored;
    // Per shown card: the assignment's colour and whether it differs from its block.
    QList<std::pair<QString, bool>> cards;
    // True when an assignment names a block that the palette no longer has, such as blocks 3 and 4
    // beside a palette of three colours.
    bool removedNote;
};

// GoogleTest finds this overload through the namespace of its argument, so it has to stay beside
// the struct. Without it a failing case would be printed as raw bytes.
void PrintTo(const CardCase& c, std::ostream* os) { CaseNames::print(c.name, os); }

class ThreadCards : public ::testing::TestWithParam<CardCase> {};

// Compares the cards with the palette position by position, then checks that opening the sheet
// left the document alone: the added assignments may exist only in the draft.
TEST_P(ThreadCards, ShowTheFirstAssignmentOfEveryActiveBlock)
{
    const CardCase& c = GetParam();
    StoreFixture f;
    StitchDocument* d = designWithJob(f, c.palette, c.stored);
    Controller controller(d);
    controller.appear();
    const QList<Controller::ThreadCard> cards = controller.threadCards();
    // Fatal on a mismatch, because the loop below uses the same index for the cards, the palette
    // and the expected list.
    ASSERT_EQ(cards.size(), c.cards.size());
    for (qsizetype i = 0; i < cards.size(); ++i) {
        EXPECT_EQ(cards[i].block, i);
        EXPECT_EQ(cards[i].paletteColor, c.palette[i]);
        EXPECT_EQ(cards[i].assignedColor, c.cards[i].first) << i;
        EXPECT_EQ(cards[i].colorChanged, c.cards[i].second) << i;
        // threadIndex is a position in the draft's thread list and not a block number, so it is
        // followed back to prove that it leads to an assignment for this block.
        EXPECT_EQ(controller.draft().threads[cards[i].threadIndex].blockIndex, i);
    }
    EXPECT_EQ(controller.hasRemovedBlockAssignments(), c.removedNote);
    // Showing the sheet changes nothing on the document.
    EXPECT_EQ(d->productionJob().threads, c.stored);
    EXPECT_FALSE(d->isDirty());
}

// A stored "#ff0000" beside the palette's "#FF0000" counts as unchanged, yet the card keeps the
// stored spelling. With two assignments for block 0 the card shows the first, "#FF0000", and
// "#123456" gets no card of its own but stays stored. Blocks 3 and 4 of the five assignments lie
// outside a palette of three, so they bring up the note and no cards.
INSTANTIATE_TEST_SUITE_P(
    ProductionWorkspace, ThreadCards,
    ::testing::Values(
        CardCase{"NoBlocks", {}, {}, {}, false},
        CardCase{"MissingAssignmentsAdded", {"#FF0000", "#00FF00"}, {}, {{"#FF0000", false}, {"#00FF00", false}}, false},
        CardCase{"LetterCaseIsTheSameColor", {"#FF0000"}, {assignment(0, "#ff0000")}, {{"#ff0000", false}}, false},
        CardCase{"ChangedColor", {"#00FF00"}, {assignment(0, "#ff0000")}, {{"#ff0000", true}}, false},
        CardCase{"RemovedBlocksKept",
                 {"#FF0000", "#00FF00", "#0000FF"},
                 {assignment(0, "#FF0000"), assignment(1, "#00FF00"), assignment(2, "#0000FF"), assignment(3, "#111111"),
                  assignment(4, "#222222")},
                 {{"#FF0000", false}, {"#00FF00", false}, {"#0000FF", false}},
                 true},
        CardCase{"FirstOfDuplicatesShown", {"#FF0000"}, {assignment(0, "#FF0000"), assignment(0, "#123456")}, {{"#FF0000", false}}, false}),
    CaseNames::byName);

// Block 0 is stored as "#FF0000" while the palette says "#00ff00". Confirming copies the palette's
// text as it is, in lower case, and leaves the brand alone. Block 7 is outside the palette of two,
// so it has no card, but saving must still write it back in third place.
TEST(ProductionWorkspace, ConfirmTakesThePaletteSpellingAndSaveKeepsEveryAssignment)
{
    StoreFixture f;
    StitchDocument* d = designWithJob(f, {"#00ff00", "#0000FF"},
                                      {assignment(0, "#FF0000", "Madeira"), assignment(1, "#0000FF"), assignment(7, "#777777")});
    Controller controller(d);
    controller.appear();
    controller.confirmNewColor(0);
    EXPECT_FALSE(controller.threadCards()[0].colorChanged);
    EXPECT_EQ(controller.draft().threads[0].colorHex, QStringLiteral("#00ff00"));
    controller.setThreadText(0, Controller::ThreadField::colorNumber, QStringLiteral("1805"));
    controller.save();

    const QList<ProductionThread>& saved = d->productionJob().threads;
    ASSERT_EQ(saved.size(), 3);
    EXPECT_EQ(saved[0].colorHex, QStringLiteral("#00ff00"));
    EXPECT_EQ(saved[0].brand, QStringLiteral("Madeira"));
    EXPECT_EQ(saved[0].colorNumber, QStringLiteral("1805"));
    EXPECT_EQ(saved[2].blockIndex, 7);
}

// The second controller stands for opening the sheet again. Saving must not take over the
// palette's colour silently, or the mismatch would vanish before the user had confirmed it.
TEST(ProductionWorkspace, AnUnconfirmedColorIsSavedAsItWasAndShowsAgain)
{
    StoreFixture f;
    StitchDocument* d = designWithJob(f, {"#00FF00"}, {assignment(0, "#FF0000")});
    Controller first(d);
    first.appear();
    first.save();
    EXPECT_EQ(d->productionJob().threads[0].colorHex, QStringLiteral("#FF0000"));
    Controller again(d);
    again.appear();
    EXPECT_TRUE(again.threadCards()[0].colorChanged);
}

// The palette follows the document at once and counts 2, while assignments for new blocks are
// added only on opening, so the open sheet stays at one card.
TEST(ProductionWorkspace, ABlockThatJoinsWhileOpenGetsNoCardUntilReopened)
{
    StoreFixture f;
    StitchDocument* d = designWithJob(f, {"#FF0000"}, {});
    Controller controller(d);
    controller.appear();
    // Appending the new shape keeps the first one at block 0, so the existing card still belongs
    // to the same block.
    d->edit([&](StitchDocument::Edit& starting) { starting.setShapes(d->shapes() + QList<EmbroideryShape>{rect(50, 0, 10, 10, QStringLiteral("#0000FF"))}); }, startingContent);
    EXPECT_EQ(controller.palette().size(), 2);
    EXPECT_EQ(controller.threadCards().size(), 1);
    Controller reopened(d);
    reopened.appear();
    EXPECT_EQ(reopened.threadCards().size(), 2);
}

// Three separate edits to the draft have to reach the document as a single step, so that one undo
// brings back the whole job.
TEST(ProductionWorkspace, SaveIsOneUndoStepThatRegenerates)
{
    StoreFixture f;
    StitchDocument* d = designWithJob(f, {"#FF0000"}, {});
    int runs = 0;
    // The plan stays empty as with the fixture's own generator, so counting the runs is the only
    // way to see that saving regenerated the design.
    d->setGenerator([&runs](const QList<EmbroideryShape>&) {
        ++runs;
        return QList<StitchPoint>{};
    });
    // Playback is switched on beforehand so that the test can see saving stop it.
    d->setIsPlaying(true);
    const ProductionJob before = d->productionJob();
    // Read after the setup, so the check below measures exactly what saving added.
    const qsizetype depth = d->undoDepthUsed();

    Controller controller(d);
    controller.appear();
    controller.setText(Controller::TextField::customer, QStringLiteral("Harbor Rowing Club"));
    controller.setStatus(ProductionJob::Status::ready);
    controller.addSewOut(sample(10, QStringLiteral("r1")));
    controller.save();

    EXPECT_EQ(d->productionJob(), controller.draft());
    EXPECT_EQ(d->undoDepthUsed(), depth + 1);
    EXPECT_TRUE(d->isDirty());
    EXPECT_FALSE(d->isPlaying());
    // The run need not have happened when save() returns. Waiting for the count as well as for the
    // end of generating keeps the test from passing before a run has even started.
    EXPECT_TRUE(QTest::qWaitFor([&] { return runs > 0 && !d->isGenerating(); }, TestWaiting::generousMS));
    // This also takes back the assignment for block 0 that opening the sheet had added to the
    // draft, since the job held none before.
    d->undo();
    EXPECT_EQ(d->productionJob(), before);
}

// A design without blocks gains no assignments on opening, so the draft equals the stored job and
// saving has nothing to write. With a block in it, the draft would already differ.
TEST(ProductionWorkspace, SavingWithoutAChangeTakesNoStep)
{
    StoreFixture f;
    StitchDocument* d = designWithJob(f, {}, {});
    Controller controller(d);
    controller.appear();
    d->setIsDirty(false);
    controller.save();
    EXPECT_EQ(d->undoDepthUsed(), 0);
    EXPECT_FALSE(d->isDirty());
}

// The job may hold a number that the stepper cannot show. `shown` is what the user sees,
// `storedAfter` what the draft holds in the end.
struct QuantityCase {
    const char* name;
    std::int64_t stored;
    int shown;
    // Without a value the stepper is left alone, which shows that merely displaying a clamped
    // number does not write it back.
    std::optional<int> stepTo;
    std::int64_t storedAfter;
};

void PrintTo(const QuantityCase& c, std::ostream* os) { CaseNames::print(c.name, os); }

class Quantity : public ::testing::TestWithParam<QuantityCase> {};

TEST_P(Quantity, IsShownClampedAndStoredOnlyWhenStepped)
{
    const QuantityCase& c = GetParam();
    StoreFixture f;
    StitchDocument* d = designWithJob(f, {}, {});
    ProductionJob job = d->productionJob();
    job.quantity = c.stored;
    d->edit([&](StitchDocument::Edit& starting) { starting.setProductionJob(job); }, startingContent);
    ProductionWorkspaceView view(d);
    EXPECT_EQ(view.quantityStepper()->value(), c.shown);
    EXPECT_EQ(view.controller()->shownQuantity(), c.shown);
    // The stepper's own range cuts the value before it reaches the draft: 0 arrives as 1 and
    // 100001 as 100000.
    if (c.stepTo)
        view.quantityStepper()->setValue(*c.stepTo);
    EXPECT_EQ(view.controller()->draft().quantity, c.storedAfter);
}

// The shown range runs from 1 to 100000. A loaded 250000 is displayed as 100000 and stays 250000
// in the draft until the user steps; stepping to 99999 then replaces it.
INSTANTIATE_TEST_SUITE_P(ProductionWorkspace, Quantity,
                         ::testing::Values(QuantityCase{"InRange", 12, 12, std::nullopt, 12},
                                           QuantityCase{"LoadedZero", 0, 1, std::nullopt, 0},
                                           QuantityCase{"LoadedHuge", 250000, 100000, std::nullopt, 250000},
                                           QuantityCase{"StepsBelowOneStopAtOne", 3, 3, 0, 1},
                                           QuantityCase{"StepsStopAtTheTop", 99999, 99999, 100001, 100000},
                                           QuantityCase{"SteppingAClampedValue", 250000, 100000, 99999, 99999}),
                         CaseNames::byName);

// Closing the sheet with edits in it asks first: a recorded sew-out is never dropped without
// the user's word, whichever way the sheet is closed.
struct CloseCase {
    const char* name;
    // Takes the view as its argument because the sheet is built inside the test, long after the
    // table.
    std::function<void(ProductionWorkspaceView&)> close;
    const char* answer; // the button pressed in the question
    // Whether the sheet is still visible after the answer, which is so only when the question
    // itself is cancelled.
    bool sheetOpen;
    bool jobSaved;
};

void PrintTo(const CloseCase& c, std::ostream* os) { CaseNames::print(c.name, os); }

class CloseWithEdits : public ::testing::TestWithParam<CloseCase> {};

// Makes three kinds of edit, closes the sheet, answers the question by pressing its button and
// then checks the sheet, the document and the dialog's result against the case.
TEST_P(CloseWithEdits, AsksBeforeTheEditsAreDropped)
{
    const CloseCase& c = GetParam();
    StoreFixture f;
    // The stored colour differs from the palette's on purpose: only then is confirming the colour
    // below a real edit.
    StitchDocument* d = designWithJob(f, {"#00FF00"}, {assignment(0, "#FF0000")});
    const ProductionJob before = d->productionJob();
    ProductionWorkspaceView view(d);
    view.show();
    // The job number is typed into the widget, to cover the path from the field to the draft; the
    // other two edits go straight to the controller.
    QTest::keyClicks(view.field(Controller::TextField::jobNumber), QStringLiteral("J-1042"));
    view.controller()->confirmNewColor(0);
    view.controller()->addSewOut(sample(5, QStringLiteral("r2")));
    // Closing has to return while the question is still open. A question that blocked here would
    // keep the test from ever reaching the lines that answer it.
    c.close(view);

    QMessageBox* question = view.unsavedQuestion();
    ASSERT_NE(question, nullptr);
    EXPECT_TRUE(view.isVisible()) << "the sheet stays while it asks";
    EXPECT_EQ(question->text(), QStringLiteral("Save the production job of \u201CCrest\u201D?"));
    QAbstractButton* pressed = nullptr;
    // The button is looked up by its visible label, so renaming a button means changing the table
    // as well.
    for (QAbstractButton* b : question->buttons())
        if (b->text() == QLatin1String(c.answer))
            pressed = b;
    ASSERT_NE(pressed, nullptr) << c.answer;
    pressed->click();

    // The question and the sheet may go away on a later turn of the event loop, so both are
    // awaited together before anything else is checked.
    EXPECT_TRUE(QTest::qWaitFor([&] { return view.isVisible() == c.sheetOpen && !view.unsavedQuestion(); }));
    if (c.jobSaved) {
        EXPECT_EQ(d->productionJob().sewOuts.size(), 1);
        EXPECT_EQ(d->productionJob().jobNumber, QStringLiteral("J-1042"));
        EXPECT_TRUE(d->isDirty());
    } else {
        EXPECT_EQ(d->productionJob(), before);
        // Discarding and cancelling alike must leave no undo step behind, not even one that
        // changes nothing.
        EXPECT_EQ(d->undoDepthUsed(), 0);
        EXPECT_FALSE(d->isDirty());
    }
    // An open dialog has no result worth checking, so the kept draft is checked instead. Once it
    // is closed, the result must be Accepted only if the job was saved.
    if (c.sheetOpen)
        EXPECT_EQ(view.controller()->draft().sewOuts.size(), 1) << "the edits stay in the sheet";
    else
        EXPECT_EQ(view.result(), c.jobSaved ? QDialog::Accepted : QDialog::Rejected);
}

const auto cancelButton = [](ProductionWorkspaceView& v) { v.cancelButton()->click(); };
const auto escapeKey = [](ProductionWorkspaceView& v) { QTest::keyClick(&v, Qt::Key_Escape); };
// QWidget::close() sends the same close event as the button in the window's title bar.
const auto closeButton = [](ProductionWorkspaceView& v) { v.close(); };

// The document gets the job only through "Save"; "Cancel" answers the question but keeps both the
// sheet and its edits.
INSTANTIATE_TEST_SUITE_P(ProductionWorkspace, CloseWithEdits,
                         ::testing::Values(CloseCase{"CancelThenDiscard", cancelButton, "Discard", false, false},
                                           CloseCase{"CancelThenSave", cancelButton, "Save", false, true},
                                           CloseCase{"CancelThenCancel", cancelButton, "Cancel", true, false},
                                           CloseCase{"EscapeThenDiscard", escapeKey, "Discard", false, false},
                                           CloseCase{"EscapeThenSave", escapeKey, "Save", false, true},
                                           CloseCase{"WindowCloseThenCancel", closeButton, "Cancel", true, false}),
                         CaseNames::byName);

// Only the user's edits are asked about: the assignments the sheet adds for new blocks when it
// opens are not, and a sheet merely looked at closes at once.
TEST(ProductionWorkspace, CancelWithoutEditsClosesWithoutAsking)
{
    StoreFixture f;
    StitchDocument* d = designWithJob(f, {"#FF0000", "#0000FF"}, {});
    ProductionWorkspaceView view(d);
    view.show();
    ASSERT_EQ(view.controller()->draft().threads.size(), 2) << "the sheet added an assignment per block";
    // The draft holds two assignments and the document none, so a plain comparison of the two
    // would wrongly report a change here.
    EXPECT_FALSE(view.controller()->hasUnsavedChanges());
    view.cancelButton()->click();
    EXPECT_EQ(view.unsavedQuestion(), nullptr);
    EXPECT_EQ(view.result(), QDialog::Rejected);
    EXPECT_FALSE(view.isVisible());
    EXPECT_TRUE(d->productionJob().threads.isEmpty());
}

TEST(ProductionWorkspace, TheSheetEditsTheDraftAndSavesOnItsButton)
{
    StoreFixture f;
    StitchDocument* d = designWithJob(f, {"#FF0000", "#0000FF", "#00FF00"}, {});
    ProductionWorkspaceView view(d);
    view.show();
    QTest::keyClicks(view.field(Controller::TextField::operatorName), QStringLiteral("Dana"));
    // QComboBox emits activated() only when the user picks an entry, not when the index is set by
    // code, so the test emits it itself. Index 2 has to be the ready status that is checked after
    // saving.
    view.statusPicker()->setCurrentIndex(2);
    emit view.statusPicker()->activated(2);
    view.sectionButton(Controller::Section::samples)->click();
    EXPECT_EQ(view.controller()->section(), Controller::Section::samples);
    // Edits survive switching sections.
    EXPECT_EQ(view.field(Controller::TextField::operatorName)->text(), QStringLiteral("Dana"));
    // Nothing has been saved yet, so the three blocks counted here are the assignments added on
    // opening.
    EXPECT_EQ(view.footer()->text(), QStringLiteral("0 recorded samples · 3 thread blocks"));
    view.saveButton()->click();

    EXPECT_EQ(view.result(), QDialog::Accepted);
    EXPECT_EQ(d->productionJob().operatorName, QStringLiteral("Dana"));
    EXPECT_EQ(d->productionJob().status, ProductionJob::Status::ready);
    EXPECT_EQ(d->productionJob().threads.size(), 3);
}

TEST(ProductionWorkspace, ALongPaletteOpensWithAScreenfulOfCardsAndShowsTheRestOnScrolling)
{
    StoreFixture f;
    // Block 0 is just two stitches; each of the other 119 blocks adds a colour command and two
    // stitches, which makes 2 + 119 × 3 = 359 commands and 120 blocks.
    QList<StitchPoint> plan{S(0, 0), S(1, 0)};
    for (std::int64_t block = 1; block < 120; ++block)
        plan << C(1, 0, block) << S(0, 0, block) << S(1, 0, block);
    StitchDocument* d = f.openStitched(QStringLiteral("Blocks"), plan);
    ASSERT_EQ(d->threadPalette().size(), 120);
    ProductionWorkspaceView view(d);
    view.show();
    view.sectionButton(Controller::Section::threads)->click();
    // Counts cards by the label that begins with "Block ", leaving out labels that are hidden
    // themselves. Cards scrolled out of view still count.
    const auto blockCards = [&view] {
        qsizetype n = 0;
        for (const QLabel* l : view.threadsPage()->findChildren<QLabel*>())
            n += l->text().startsWith(QStringLiteral("Block ")) && !l->isHidden() ? 1 : 0;
        return n;
    };
    // The first screenful comes on a later turn of the event loop; the rest waits for a scroll.
    ASSERT_TRUE(QTest::qWaitFor([&] { return blockCards() > 0; }, TestWaiting::generousMS));
    EXPECT_LT(blockCards(), 120);
    // QScrollArea puts its widget inside a viewport, so the scroll area is the grandparent of the
    // page and not its parent.
    auto* scroll = qobject_cast<QScrollArea*>(view.threadsPage()->parentWidget()->parentWidget());
    ASSERT_NE(scroll, nullptr);
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            // Scrolls again at every poll: new cards make the page longer and move the maximum, so
            // a single jump to the end could stop short of 120.
            scroll->verticalScrollBar()->setValue(scroll->verticalScrollBar()->maximum());
            return blockCards() == 120;
        }, TestWaiting::generousMS));
}

// The dates are 100, 300, 100, 200 and 300 for a to e. Newest first gives b and e, then d, then a
// and c, with equal dates staying in the order they were recorded.
TEST(ProductionWorkspace, SewOutCardsAreNewestFirstAndStable)
{
    StoreFixture f;
    StitchDocument* d = designWithJob(f, {}, {});
    ProductionJob job = d->productionJob();
    job.sewOuts = {sample(100, "a"), sample(300, "b"), sample(100, "c"), sample(200, "d"), sample(300, "e")};
    d->edit([&](StitchDocument::Edit& starting) { starting.setProductionJob(job); }, startingContent);
    Controller controller(d);
    controller.appear();
    QStringList order;
    // A card carries the record's position in the unsorted draft, so the label has to be looked up
    // through it and not by the card's own position.
    for (const Controller::SewOutCard& c : controller.sewOutCards())
        order << controller.draft().sewOuts[c.recordIndex].revisionLabel;
    EXPECT_EQ(order, (QStringList{"b", "e", "d", "a", "c"}));
    // Only the display is sorted.
    EXPECT_EQ(controller.draft().sewOuts, job.sewOuts);
}

struct LineCase {
    const char* name;
    QString operatorName, machine, material, stabilizer;
    std::optional<double> width, height;
    QString detail;
    // No value means that no line is shown at all, which is different from an empty line.
    std::optional<QString> measured;
};

void PrintTo(const LineCase& c, std::ostream* os) { CaseNames::print(c.name, os); }

class SewOutLines : public ::testing::TestWithParam<LineCase> {};

TEST_P(SewOutLines, JoinTheSetupAndNeedBothMeasurements)
{
    const LineCase& c = GetParam();
    SewOutRecord r;
    r.operatorName = c.operatorName;
    r.machine = c.machine;
    r.material = c.material;
    r.stabilizer = c.stabilizer;
    r.measuredWidthMM = c.width;
    r.measuredHeightMM = c.height;
    EXPECT_EQ(Controller::detailLine(r), c.detail);
    EXPECT_EQ(Controller::measuredLine(r), c.measured);
}

// Empty parts are skipped together with their separator: an operator and a stabilizer alone give
// "Dana · Tearaway". A width of 101.6 without a height gives no measured line, and with a height
// of 50 both are written with two decimals.
INSTANTIATE_TEST_SUITE_P(ProductionWorkspace, SewOutLines,
                         ::testing::Values(LineCase{"AllEmpty", "", "", "", "", std::nullopt, std::nullopt, "", std::nullopt},
                                           LineCase{"MachineAlone", "", "Tajima 6", "", "", 101.6, std::nullopt, "Tajima 6", std::nullopt},
                                           LineCase{"AllInOrder", "Dana", "Tajima 6", "Fleece", "Cutaway", std::nullopt, 50.0,
                                                    "Dana · Tajima 6 · Fleece · Cutaway", std::nullopt},
                                           LineCase{"BothMeasured", "Dana", "", "", "Tearaway", 101.6, 50.0, "Dana · Tearaway",
                                                    QStringLiteral("Measured 101.60 × 50.00 mm")}),
                         CaseNames::byName);

TEST(ProductionWorkspace, AnEmptyRevisionLabelReadsNotRecorded)
{
    EXPECT_EQ(Controller::revisionLine(sample(0, QString())), QStringLiteral("Revision: Not recorded"));
    EXPECT_EQ(Controller::revisionLine(sample(0, QStringLiteral("a1b2"))), QStringLiteral("Revision: a1b2"));
}

// Tab and Shift+Tab leave the multi-line fields of the job sheet and of the sew-out form for
// the controls around them, as in every other field: no tab is typed that the user never meant.
struct TabCase {
    const char* name;
    // May have to open a form before its field exists, and returns null if that fails; the test
    // stops there.
    std::function<QPlainTextEdit*(ProductionWorkspaceView&)> field;
};

void PrintTo(const TabCase& c, std::ostream* os) { CaseNames::print(c.name, os); }

class TabInMultiLineFields : public ::testing::TestWithParam<TabCase> {};

TEST_P(TabInMultiLineFields, MovesTheFocusAndTypesNoTab)
{
    StoreFixture f;
    StitchDocument* d = designWithJob(f, {"#FF0000"}, {});
    ProductionWorkspaceView view(d);
    view.show();
    QPlainTextEdit* field = GetParam().field(view);
    ASSERT_NE(field, nullptr);
    // The field may belong to the job sheet or to the sew-out form, so the focus is followed in
    // whichever window holds it.
    QWidget* sheet = field->window();
    field->setFocus();
    // Asks the window for its focus widget instead of asking the field for the focus, since that
    // works even when the window is not the active one.
    ASSERT_EQ(sheet->focusWidget(), field);
    QTest::keyClicks(field, QStringLiteral("Hoop tight"));
    QTest::keyClick(field, Qt::Key_Tab);
    QWidget* next = sheet->focusWidget();
    EXPECT_NE(next, field) << "Tab moved on";
    // Qt reports Shift+Tab as the key Backtab, and it is sent to the widget that now has the
    // focus, as real typing would be.
    QTest::keyClick(next, Qt::Key_Backtab, Qt::ShiftModifier);
    EXPECT_EQ(sheet->focusWidget(), field) << "Shift+Tab came back";
    QTest::keyClick(field, Qt::Key_Backtab, Qt::ShiftModifier);
    EXPECT_NE(sheet->focusWidget(), field);
    // Both keys have been pressed in the field by now, so unchanged text shows that neither left a
    // character behind.
    EXPECT_EQ(field->toPlainText(), QStringLiteral("Hoop tight"));
}

INSTANTIATE_TEST_SUITE_P(ProductionWorkspace, TabInMultiLineFields,
                         ::testing::Values(TabCase{"JobInstructions", [](ProductionWorkspaceView& v) { return v.notesEditor(); }},
                                           TabCase{"SampleObservations",
                                                   [](ProductionWorkspaceView& v) -> QPlainTextEdit* {
                                                       // The form has to be opened from the job sheet
                                                       // first, as its editor does not exist before that.
                                                       v.recordSampleButton()->click();
                                                       return v.sampleSheet() ? v.sampleSheet()->notesEditor() : nullptr;
                                                   }}),
                         CaseNames::byName);

} // namespace

} // namespace production_workspace_tests
