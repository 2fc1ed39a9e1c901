/*
 * Checks the batch production export sheet at two levels. Rule tests build a controller without a
 * store or panel and feed it hand-made captures through applyCapture, then read its selection,
 * warning count, blocked text and card texts. The other tests open stitched documents in a
 * StoreFixture and drive a controller or the whole view, with a fake panel answering the request
 * for a destination. A review runs through the event loop, so these tests wait for the controller
 * to become idle before they read its snapshots or click, except where the running state is itself
 * under test.
 */
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QDir>
#include <QApplication>
#include <QLabel>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include "Production/FilePanel.h"
#include "Production/ProductionTestSupport.h"
#include "ProductionWindows/BatchProductionExportController.h"
#include "ProductionWindows/BatchProductionExportView.h"
#include "ProductionWindowsTestSupport.h"
#include "Support/CaseNames.h"
#include "Support/SamePixels.h"
#include "Support/Waiting.h"

// Its own namespace keeps this file's helpers apart from those of the files it is compiled with.
namespace batch_export_sheet_tests {

using namespace ProductionWindowsTest;
using Controller = BatchProductionExportController;

namespace {

using Severity = MachineWarning::Severity;

// A capture with the given findings; exportable unless a finding, the DST, the stitches or
// the capture error says otherwise.
BatchProductionSnapshot snap(const QString& name, QList<Severity> findings = {}, std::int64_t stitches = 10, bool dst = true,
                             std::optional<QString> captureError = std::nullopt)
{
    // Each call makes a new id, and the controller knows a design by its id, not its name. A test
    // that needs the same design in two captures must therefore reuse the returned object; calling
    // this again with the same name gives a different design.
    BatchProductionSnapshot s;
    s.id = QUuid::createUuid();
    s.name = name;
    s.assessment.analysis.stitchCount = stitches;
    // Without dst the value stays unset instead of becoming an empty array; that unset state is
    // what the NoDST case relies on to block export.
    if (dst)
        s.assessment.encodedDST = QByteArray("DST");
    // Finding ids follow the position, so two warnings in one snapshot are "f0" and "f1". They
    // repeat between snapshots: the first finding of every design is "f0".
    for (qsizetype i = 0; i < findings.size(); ++i)
        s.assessment.findings.append(MachineWarning{QStringLiteral("f%1").arg(i), QStringLiteral("Title"), QStringLiteral("Message"), findings[i]});
    s.captureError = captureError;
    return s;
}

// Returns a set so that comparisons with selectedIDs() and expanded() do not depend on the order
// of the designs.
QSet<QUuid> ids(const QList<BatchProductionSnapshot>& snapshots)
{
    QSet<QUuid> set;
    for (const auto& s : snapshots)
        set.insert(s.id);
    return set;
}

// Runs the event loop until the controller is idle and returns false on a timeout, so callers
// assert the result. A refresh sets the activity to capturing before it returns, so calling this
// straight afterwards does not mistake the state before the review for its end.
bool waitIdle(const Controller& c) { return QTest::qWaitFor([&] { return c.activity() == Controller::Activity::idle; }, TestWaiting::generousMS); }

// Answers the save panel without showing a dialog. Leaving destination unset plays the user who
// cancels; asked and request record how often the panel was called and what the last call wanted.
class FakePanel : public FilePanel {
public:
    std::optional<QUrl> destination;
    int asked = 0;
    SavePanelRequest request;
    std::optional<QUrl> chooseSaveDestination(const SavePanelRequest& r) override
    {
        ++asked;
        request = r;
        return destination;
    }
};

// One selection with the results expected before and after the warnings are acknowledged. warnings
// counts findings of warning severity only, over the selected designs. The blocked texts default
// to empty, which means that no reason is expected; NothingSelected uses this although its export
// stays disabled.
struct RuleCase {
    const char* name;
    QList<BatchProductionSnapshot> selected;
    qsizetype warnings;
    bool exportWithoutAcknowledgement;
    bool exportWithAcknowledgement;
    // The line under the acknowledgement that says why the export button is disabled.
    const char* blockedWithout = "";
    const char* blockedWith = "";
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the same namespace as
// RuleCase. It makes failures show the case name instead of a dump of the struct's bytes.
void PrintTo(const RuleCase& c, std::ostream* os) { CaseNames::print(c.name, os); }

// The curly quotes are written as escapes in narrow strings and read back with fromUtf8, so the
// comparison depends on the compiler encoding string literals as UTF-8.
const char* const kANeedsAttention = "\u201CA\u201D needs attention and cannot be exported. Clear its checkbox, or fix it and refresh the review.";
const char* const kBNeedsAttention = "\u201CB\u201D needs attention and cannot be exported. Clear its checkbox, or fix it and refresh the review.";
const char* const kTwoNeedAttention = "2 selected designs need attention and cannot be exported. Clear their checkboxes, or fix them and refresh the review.";

class ExportRule : public ::testing::TestWithParam<RuleCase> {};

// Applies the case's captures plus one blocked design, takes that design out again, and compares
// the export state before and after the tick. The selection has to be settled before
// setAcknowledged, because a later change to it would clear the tick.
TEST_P(ExportRule, FollowsTheSelectedCaptures)
{
    const RuleCase& c = GetParam();
    // No store and no panel are needed, since the captures are handed over directly and no export
    // is started.
    Controller controller(nullptr, nullptr);
    // An unselected design that needs attention never matters.
    controller.applyCapture(c.selected + QList<BatchProductionSnapshot>{snap("Off", {Severity::error})}, false);
    // With false as the second argument the capture selects every design, including those that
    // cannot be exported; blocking is left to canExport.
    for (const auto& s : c.selected)
        EXPECT_TRUE(controller.selectedIDs().contains(s.id));
    // The extra design was appended after the case's own, so it is the last snapshot.
    controller.setSelected(controller.snapshots().last().id, false);
    EXPECT_EQ(controller.warningCount(), c.warnings);
    EXPECT_EQ(controller.canExport(), c.exportWithoutAcknowledgement);
    EXPECT_EQ(controller.exportBlockedText(), QString::fromUtf8(c.blockedWithout));
    controller.setAcknowledged(true);
    EXPECT_EQ(controller.canExport(), c.exportWithAcknowledgement);
    EXPECT_EQ(controller.exportBlockedText(), QString::fromUtf8(c.blockedWith));
}

// In WarningsNeedTheTick, A brings two warnings and B one warning and one info, so the count is 2
// + 1 = 3 and only the tick opens the export. In AnError the warning of the blocked design still
// counts as 1, but the tick changes nothing: an error, a capture error, a missing DST or zero
// stitches cannot be acknowledged away. One blocked design is named in the text; from two on, only
// their number is given.
INSTANTIATE_TEST_SUITE_P(
    BatchExportSheet, ExportRule,
    ::testing::Values(RuleCase{"NothingSelected", {}, 0, false, false},
                      RuleCase{"AllClean", {snap("A"), snap("B")}, 0, true, true},
                      RuleCase{"InfoOnlyIsClean", {snap("A", {Severity::info, Severity::info})}, 0, true, true},
                      RuleCase{"WarningsNeedTheTick", {snap("A", {Severity::warning, Severity::warning}), snap("B", {Severity::warning, Severity::info})}, 3, false, true,
                               "Confirm the warnings above to export."},
                      RuleCase{"AnError", {snap("A"), snap("B", {Severity::error, Severity::warning})}, 1, false, false, kBNeedsAttention, kBNeedsAttention},
                      RuleCase{"ACaptureError", {snap("A"), snap("B", {}, 10, true, QStringLiteral("Stitch generation is still running."))}, 0, false, false, kBNeedsAttention, kBNeedsAttention},
                      RuleCase{"NoDST", {snap("A", {}, 10, false)}, 0, false, false, kANeedsAttention, kANeedsAttention},
                      RuleCase{"NoNeedleStitch", {snap("A", {}, 0)}, 0, false, false, kANeedsAttention, kANeedsAttention},
                      RuleCase{"TwoNeedAttention", {snap("A", {}, 0), snap("B", {Severity::error})}, 0, false, false, kTwoNeedAttention, kTwoNeedAttention}),
    CaseNames::byName);

// The tick vouches for the warnings of one particular selection, so it must not survive into
// another. Calls that leave the selection as it was have to keep it, otherwise a needless click on
// select all would make the user confirm again.
TEST(BatchExportSheet, EveryChangeOfTheSelectionClearsTheAcknowledgement)
{
    Controller c(nullptr, nullptr);
    const QList<BatchProductionSnapshot> captured{snap("A", {Severity::warning}), snap("B", {Severity::warning})};
    c.applyCapture(captured, false);
    // Ticks and reads the state back, so that each ASSERT_TRUE proves the tick was really set
    // before the next step is expected to clear it.
    const auto acknowledge = [&c] {
        c.setAcknowledged(true);
        return c.acknowledged();
    };
    ASSERT_TRUE(acknowledge());
    c.selectAll(); // already everything: no change
    EXPECT_TRUE(c.acknowledged());
    c.setSelected(captured[0].id, false);
    EXPECT_FALSE(c.acknowledged());
    ASSERT_TRUE(acknowledge());
    c.selectAll();
    EXPECT_FALSE(c.acknowledged());
    ASSERT_TRUE(acknowledge());
    c.clearSelection();
    EXPECT_FALSE(c.acknowledged());
    // The selection is already empty here. The tick that follows shows that acknowledging is
    // possible with nothing selected, which sets up the call that changes nothing.
    c.clearSelection();
    ASSERT_TRUE(acknowledge());
    c.clearSelection(); // nothing to clear: no change
    EXPECT_TRUE(c.acknowledged());
    // A new capture clears the tick even when it brings the very same snapshots, because the
    // confirmation belongs to the review it was given for.
    c.applyCapture(captured, true);
    EXPECT_FALSE(c.acknowledged());
}

// Both designs start selected, and the error of B blocks the whole batch, not just B. Selecting
// everything again brings the block back, so the state is worked out from the current selection
// and not remembered.
TEST(BatchExportSheet, DeselectingTheDesignThatNeedsAttentionEnablesExport)
{
    Controller c(nullptr, nullptr);
    const QList<BatchProductionSnapshot> captured{snap("A"), snap("B", {Severity::error})};
    c.applyCapture(captured, false);
    EXPECT_FALSE(c.canExport());
    c.setSelected(captured[1].id, false);
    EXPECT_TRUE(c.canExport());
    c.selectAll();
    EXPECT_FALSE(c.canExport());
}

// Follows the selection and the opened cards through three captures. The second argument of
// applyCapture decides between keeping the earlier choices (true) and starting with everything
// selected (false).
TEST(BatchExportSheet, ANewCaptureKeepsOnlyStillOpenChoicesAndOpensWhatIsNotClean)
{
    Controller c(nullptr, nullptr);
    BatchProductionSnapshot kept = snap("Kept"), dropped = snap("Closed"), deselected = snap("Deselected", {Severity::warning});
    c.applyCapture({kept, dropped, deselected}, false);
    EXPECT_EQ(c.selectedIDs(), ids({kept, dropped, deselected}));
    // Only the design with a warning opens its details; the two without findings stay closed.
    EXPECT_EQ(c.expanded(), ids({deselected}));
    c.setSelected(deselected.id, false);

    const BatchProductionSnapshot opened = snap("Opened", {Severity::info});
    const BatchProductionSnapshot broken = snap("Broken", {}, 0);
    // Of the three chosen before, "Closed" is gone and "Deselected" was cleared, which leaves
    // "Kept". The two new designs are not added to a kept selection. "Opened" has only an info and
    // stays folded, while "Broken" has no stitches and is opened although it has no finding.
    c.applyCapture({kept, deselected, opened, broken}, true);
    EXPECT_EQ(c.selectedIDs(), ids({kept}));
    EXPECT_EQ(c.expanded(), ids({deselected, broken}));
    // Starting afresh selects the design again that had been cleared by hand, as this controller
    // has no store.
    c.applyCapture({kept, deselected}, false);
    EXPECT_EQ(c.selectedIDs(), ids({kept, deselected}));
}

// A design the user left out stays out the next time the sheet opens, in any window, whether
// it is ready or needs attention; one ticked again, or opened since, is chosen as before.
TEST(BatchExportSheet, ADesignLeftOutStaysOutWhenTheSheetOpensAgain)
{
    // Every opening below is a new controller over the same store, and the earlier one is
    // destroyed at the end of its block. A choice that carries over must therefore live outside
    // the controller.
    StoreFixture f;
    StitchDocument* ready = f.openStitched(QStringLiteral("Ready"), {S(0, 0), S(2, 0), E(2, 0)});
    StitchDocument* busy = f.open(QStringLiteral("Busy"), {rect(0, 0, 10, 10)});
    // Opens the sheet's controller the way a user would and returns it once its first review is
    // complete, so the selection can be read at once.
    const auto opened = [&f] {
        auto c = std::make_unique<Controller>(f.store.get(), nullptr);
        c->appear();
        EXPECT_TRUE(waitIdle(*c));
        return c;
    };
    {
        auto first = opened();
        ASSERT_EQ(first->selectedIDs(), (QSet<QUuid>{ready->id(), busy->id()}));
        first->setSelected(busy->id(), false);
    }
    {
        auto second = opened();
        EXPECT_EQ(second->selectedIDs(), QSet<QUuid>{ready->id()}) << "cleared, it stays cleared";
        // Busy was left out already; this leaves Ready out as well, so the next opening has
        // neither of them.
        second->clearSelection();
    }
    StitchDocument* added = f.openStitched(QStringLiteral("Added"), {S(0, 0), S(1, 1), E(1, 1)});
    {
        auto third = opened();
        EXPECT_EQ(third->selectedIDs(), QSet<QUuid>{added->id()}) << "a design opened since is chosen";
        // Choosing everything takes back the earlier exclusions, which the last opening confirms
        // by selecting all three designs.
        third->selectAll();
    }
    EXPECT_EQ(opened()->selectedIDs(), (QSet<QUuid>{ready->id(), busy->id(), added->id()}));
}

// The figures a card should show for one snapshot. sewn and colorChanges are inputs that snap does
// not set; an unset size or disclosure means the card has no such text.
struct CardCase {
    const char* name;
    BatchProductionSnapshot snapshot;
    std::optional<Bounds2D> sewn;
    std::int64_t colorChanges;
    bool ready;
    std::optional<QString> size;
    QString stitches;
    QString blocks;
    std::optional<QString> disclosure;
};

void PrintTo(const CardCase& c, std::ostream* os) { CaseNames::print(c.name, os); }

class CardTexts : public ::testing::TestWithParam<CardCase> {};

TEST_P(CardTexts, ShowTheCapturedFigures)
{
    const CardCase& c = GetParam();
    // The parameter is const and shared, so the bounds and colour changes are put into a copy.
    BatchProductionSnapshot s = c.snapshot;
    s.assessment.analysis.sewnBounds = c.sewn;
    s.assessment.analysis.colorChangeCount = c.colorChanges;
    // The locale is passed in, so the grouping comma in "12,345" and the decimal point do not
    // depend on the machine that runs the tests.
    const Controller::Card card = Controller::card(s, QLocale(QLocale::English, QLocale::UnitedStates));
    EXPECT_EQ(card.ready, c.ready);
    EXPECT_EQ(card.sizeText, c.size);
    EXPECT_EQ(card.stitchText, c.stitches);
    EXPECT_EQ(card.blocksText, c.blocks);
    EXPECT_EQ(card.disclosureText, c.disclosure);
}

// Bounds are in millimetres and sizes in inches: from -50.8 to 50.8 is 101.6, and 101.6 / 25.4 =
// 4.000; a width of 1 gives 0.039. Thread blocks are the colour changes plus one, so 2 changes
// make 3 blocks, but a design without stitches has 0 and no size. The disclosure appears as soon
// as there is a finding, even if an info leaves both of its counts at 0.
INSTANTIATE_TEST_SUITE_P(
    BatchExportSheet, CardTexts,
    ::testing::Values(CardCase{"NoStitches", snap("A", {Severity::error}, 0, false), std::nullopt, 0, false, std::nullopt, "0 stitches",
                               "0 thread blocks", QStringLiteral("1 error · 0 warnings · Review details")},
                      CardCase{"TwoColorChanges", snap("B", {}, 12345), Bounds2D{-50.8, -12.7, 50.8, 12.7}, 2, true,
                               QStringLiteral("4.000 × 1.000 in"), "12,345 stitches", "3 thread blocks", std::nullopt},
                      CardCase{"InfoOnly", snap("C", {Severity::info}, 5), Bounds2D{0, 0, 1, 1}, 0, true, QStringLiteral("0.039 × 0.039 in"),
                               "5 stitches", "1 thread block", QStringLiteral("0 errors · 0 warnings · Review details")}),
    CaseNames::byName);

// Zero takes the plural and one the singular, in the selection text and on the export button
// alike. The acknowledgement counts warnings instead of designs; here one design carries one
// warning.
TEST(BatchExportSheet, CountsAreWrittenWithoutSingularForms)
{
    Controller c(nullptr, nullptr);
    EXPECT_EQ(c.selectionText(), QStringLiteral("0 designs selected"));
    EXPECT_EQ(c.exportLabel(), QStringLiteral("Export 0 designs…"));
    c.applyCapture({snap("A", {Severity::warning})}, false);
    EXPECT_EQ(c.selectionText(), QStringLiteral("1 design selected"));
    EXPECT_EQ(c.exportLabel(), QStringLiteral("Export 1 design…"));
    EXPECT_EQ(c.acknowledgementText(), QStringLiteral("I reviewed the 1 warning in the selected designs and confirmed the machine settings."));
}

// The review of an empty store also has to come to an end. With no warnings there is nothing to
// confirm, so the acknowledgement is hidden, while the export button stays visible but disabled.
TEST(BatchExportSheet, WithNoOpenDesignTheSheetShowsThePlaceholder)
{
    StoreFixture f;
    BatchProductionExportView view(f.store.get(), std::make_shared<FakePanel>());
    view.show();
    ASSERT_TRUE(waitIdle(*view.controller()));
    EXPECT_TRUE(view.emptyState()->isVisible());
    EXPECT_EQ(view.selectionLabel()->text(), QStringLiteral("0 designs selected"));
    EXPECT_FALSE(view.acknowledgement()->isVisible());
    EXPECT_FALSE(view.exportButton()->isEnabled());
    EXPECT_EQ(view.exportButton()->text(), QStringLiteral("Export 0 designs…"));
}

// The empty state shown while the first review runs is the same picture as with no design
// open: its texts are never dimmed as a disabled control's are.
TEST(BatchExportSheet, ThePlaceholderWhileAReviewRunsLooksAsWithNoDesignOpen)
{
    StoreFixture none;
    // This view is the reference picture, so its review must be finished before the labels are
    // grabbed.
    BatchProductionExportView empty(none.store.get(), std::make_shared<FakePanel>());
    empty.show();
    ASSERT_TRUE(waitIdle(*empty.controller()));
    ASSERT_TRUE(empty.emptyState()->isVisible());

    StoreFixture f;
    f.openStitched(QStringLiteral("Ready"), {S(0, 0), S(2, 0), S(2, 2), E(2, 2)});
    BatchProductionExportView reviewing(f.store.get(), std::make_shared<FakePanel>());
    // Both views need the same size, since a different width could wrap or place the texts
    // differently and make the pixel comparison fail for that reason alone.
    reviewing.resize(empty.size());
    reviewing.show();
    // The review's result comes through the event loop, which has not run yet.
    ASSERT_EQ(reviewing.controller()->activity(), Controller::Activity::capturing);
    ASSERT_TRUE(reviewing.emptyState()->isVisible());
    const QList<QLabel*> shown = reviewing.emptyState()->findChildren<QLabel*>();
    const QList<QLabel*> alone = empty.emptyState()->findChildren<QLabel*>();
    ASSERT_EQ(shown.size(), 3); // the symbol, the title and the description
    ASSERT_EQ(shown.size(), alone.size());
    for (qsizetype i = 0; i < shown.size(); ++i) {
        // Names the label being compared, as a failed pixel comparison says nothing about which
        // one differed.
        SCOPED_TRACE(alone[i]->text().toStdString());
        EXPECT_TRUE(samePixels(shown[i]->grab().toImage(), alone[i]->grab().toImage()));
    }
    // Lets the review finish before the view and then its store are destroyed at the end of the
    // test.
    ASSERT_TRUE(waitIdle(*reviewing.controller()));
}

TEST(BatchExportSheet, ADesignStillGeneratingNeedsAttentionUntilDeselected)
{
    StoreFixture f;
    f.openStitched(QStringLiteral("Ready"), {S(0, 0), S(2, 0), S(2, 2), E(2, 2)});
    StitchDocument* busy = f.open(QStringLiteral("Busy"), {rect(0, 0, 10, 10)});
    // The document must still be generating when the sheet takes its capture, so the test does not
    // wait between this call and showing the view.
    busy->regenerate();
    ASSERT_TRUE(busy->isGenerating());
    BatchProductionExportView view(f.store.get(), std::make_shared<FakePanel>());
    view.show();
    ASSERT_TRUE(waitIdle(*view.controller()));
    const QList<BatchProductionSnapshot>& snapshots = view.controller()->snapshots();
    ASSERT_EQ(snapshots.size(), 2);
    // Snapshots follow the order of the documents, so index 1 is Busy, and the same index picks
    // its checkbox below. The error belongs to the capture: it stays until a refresh, even if the
    // generation ends meanwhile.
    EXPECT_EQ(snapshots[1].captureError, QStringLiteral("Stitch generation is still running. Refresh the review when it finishes."));
    EXPECT_FALSE(view.exportButton()->isEnabled());
    view.cardBoxes()[1]->click();
    EXPECT_TRUE(view.exportButton()->isEnabled());
    EXPECT_EQ(view.exportButton()->text(), QStringLiteral("Export 1 design…"));
}

// Works on the controller alone and compares review ids to tell whether a snapshot is old or new.
// Documents may change or close while the sheet is open, but the snapshots move only with a
// refresh.
TEST(BatchExportSheet, RefreshFollowsTheOpenDocumentsAndKeepsTheCapturedStateUntilThen)
{
    StoreFixture f;
    StitchDocument* a = f.openStitched(QStringLiteral("A"), {S(0, 0), S(2, 0), E(2, 0)});
    StitchDocument* b = f.openStitched(QStringLiteral("B"), {S(0, 0), S(4, 0), E(4, 0)});
    Controller c(f.store.get(), nullptr);
    c.appear();
    ASSERT_TRUE(waitIdle(c));
    const QString capturedReview = c.snapshots()[0].assessment.reviewID;
    ASSERT_FALSE(capturedReview.isEmpty());
    c.setSelected(b->id(), false);

    // The new stitches give the design different content, so a later capture must produce another
    // review id, while the one already held stays the same.
    a->edit([&](StitchDocument::Edit& starting) { starting.setRawStitches(QList<StitchPoint>{S(0, 0), S(9, 0), S(9, 9), E(9, 9)}); }, startingContent);
    a->regenerate();
    EXPECT_EQ(c.snapshots()[0].assessment.reviewID, capturedReview);

    StitchDocument* added = f.openStitched(QStringLiteral("New"), {S(0, 0), S(1, 1), E(1, 1)});
    f.store->setDocuments({a, b, added});
    // Keeping the choices leaves only A selected: B was cleared before, and the new document was
    // not part of the earlier choice.
    c.refresh(true);
    ASSERT_TRUE(waitIdle(c));
    ASSERT_EQ(c.snapshots().size(), 3);
    EXPECT_NE(c.snapshots()[0].assessment.reviewID, capturedReview);
    EXPECT_EQ(c.selectedIDs(), QSet<QUuid>{a->id()});

    // A was the only design still chosen. Once it is closed the selection is empty and does not
    // fall back to the remaining two.
    f.store->setDocuments({b, added});
    c.refresh(true);
    ASSERT_TRUE(waitIdle(c));
    ASSERT_EQ(c.snapshots().size(), 2);
    EXPECT_TRUE(c.selectedIDs().isEmpty());
}

// Forty designs are meant to be more than the list can show at once, so the first count of
// checkboxes has to lie strictly between 0 and 40.
TEST(BatchExportSheet, CardsAreMadeAsTheyScrollIntoView)
{
    StoreFixture f;
    for (int i = 0; i < 40; ++i)
        f.openStitched(QStringLiteral("Name %1").arg(i), {S(0, 0), S(2, 0), E(2, 0)});
    BatchProductionExportView view(f.store.get(), std::make_shared<FakePanel>());
    view.show();
    ASSERT_TRUE(waitIdle(*view.controller()));
    // Being idle only means the capture is done; the cards may be created in a later turn of the
    // event loop.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !view.cardBoxes().isEmpty(); }, TestWaiting::generousMS));
    const qsizetype first = view.cardBoxes().size();
    EXPECT_GT(first, 0);
    EXPECT_LT(first, 40);
    auto* scroll = view.findChild<QScrollArea*>();
    ASSERT_NE(scroll, nullptr);
    // The bar is moved to its end on every poll and not just once, so the test still reaches the
    // last card if the range grows while cards are made.
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            scroll->verticalScrollBar()->setValue(scroll->verticalScrollBar()->maximum());
            return view.cardBoxes().size() == 40;
        }, TestWaiting::generousMS));
    // A card made late shows the current selection.
    view.clearButton()->click();
    EXPECT_FALSE(view.cardBoxes().last()->isChecked());
}

// Tab walks down the list, each design's controls in turn (those of cards made as the walk
// scrolls the list too), and reaches the footer's buttons after the last design; every control
// it stops at is scrolled into the list's view.
TEST(BatchExportSheet, TabWalksTheListBeforeTheFooter)
{
    StoreFixture f;
    for (int i = 0; i < 12; ++i)
        f.openStitched(QStringLiteral("Name %1").arg(i), {S(0, 0), S(2, 0), E(2, 0)});
    BatchProductionExportView view(f.store.get(), std::make_shared<FakePanel>());
    // Small enough that the twelve cards do not fit, which the assertion on the card count below
    // verifies; otherwise the walk would never meet a card made late.
    view.resize(790, 520);
    view.show();
    view.activateWindow();
    // Keyboard focus needs an active window; without it focusWidget() could be null when the first
    // key is sent.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&view));
    ASSERT_TRUE(waitIdle(*view.controller()));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !view.cardBoxes().isEmpty(); }, TestWaiting::generousMS));
    ASSERT_LT(view.cardBoxes().size(), 12) << "the list is made as it scrolls";
    // Climbs from a card to the scroll area that encloses it, so the viewport checked later is
    // certain to be the list's own.
    auto* scroll = view.cardBoxes().first()->parentWidget();
    while (scroll && !qobject_cast<QScrollArea*>(scroll))
        scroll = scroll->parentWidget();
    ASSERT_NE(scroll, nullptr);
    QWidget* viewport = static_cast<QScrollArea*>(scroll)->viewport();
    view.refreshButton()->setFocus(Qt::TabFocusReason);
    QList<QWidget*> boxesReached;
    // The limit of 200 steps ends the walk if the tab order never reaches the cancel button; the
    // assertion after the loop then fails instead of the test hanging.
    for (int i = 0; i < 200 && !view.cancelButton()->hasFocus(); ++i) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        // Lets the list scroll and create further cards before the focused control and its
        // position are examined.
        QCoreApplication::processEvents();
        QWidget* now = QApplication::focusWidget();
        // Other controls on the way are passed over; only checkboxes belonging to cards are
        // collected. The position is mapped into the viewport's coordinates, and the whole box has
        // to lie inside, not just a part of it.
        if (auto* box = qobject_cast<QCheckBox*>(now); box && view.cardBoxes().contains(box)) {
            boxesReached << box;
            EXPECT_TRUE(viewport->rect().contains(QRect(box->mapTo(viewport, QPoint(0, 0)), box->size())))
                << box->text().toStdString() << " is out of the list's view";
        }
    }
    ASSERT_TRUE(view.cancelButton()->hasFocus());
    EXPECT_EQ(view.cardBoxes().size(), 12);
    // The list records every stop, so a design skipped makes it shorter than 12 and one visited
    // twice makes it longer.
    EXPECT_EQ(boxesReached.size(), 12) << "every design comes before the footer";
    QTest::keyClick(view.cancelButton(), Qt::Key_Tab);
    // The export button is disabled until a choice allows it; otherwise it is next.
    if (view.exportButton()->isEnabled()) {
        EXPECT_TRUE(view.exportButton()->hasFocus());
    }
}

// Nothing was captured before the stop, so the previous capture is the empty one. Waiting for the
// background work matters: a result that arrives late must be dropped and not fill the snapshots
// after all.
TEST(BatchExportSheet, StoppingACaptureKeepsThePreviousOne)
{
    StoreFixture f;
    f.openStitched(QStringLiteral("A"), {S(0, 0), S(2, 0), E(2, 0)});
    Controller c(f.store.get(), nullptr);
    c.refresh(false);
    EXPECT_EQ(c.activity(), Controller::Activity::capturing);
    c.stop();
    EXPECT_EQ(c.activity(), Controller::Activity::idle);
    ASSERT_TRUE(TestWaiting::finishBackgroundWork()); // the stopped capture's result, had it come
    EXPECT_TRUE(c.snapshots().isEmpty());
}

// Three open designs exported as one batch: the folder holds a verified package per
// design and a batch manifest that matches the packages on disk.
TEST(BatchExportSheet, ThreeOpenDesignsBecomeOneVerifiedBatch)
{
    // The whole path from open documents to files on disk: capture, acknowledgement, panel,
    // export, message, and then a check of what was written.
    QTemporaryDir temp;
    ASSERT_TRUE(temp.isValid());
    StoreFixture f;
    f.openStitched(QStringLiteral("Left chest"), {S(0, 0), S(3, 0), S(3, 3), C(3, 3, 1), S(4, 4, 1), E(4, 4, 1)},
                   {QStringLiteral("#112233"), QStringLiteral("#445566")});
    StitchDocument* edited = f.openStitched(QStringLiteral("Sleeve"), {S(0, 0), S(5, 0), S(5, 1), E(5, 1)});
    f.openStitched(QStringLiteral("Back / yoke"), {S(-10, -10), S(10, -10), S(10, 10), E(10, 10)}); // long stitches

    auto panel = std::make_shared<FakePanel>();
    // The folder does not exist yet, and the export creates it; an existing destination makes the
    // export fail.
    const QString destination = temp.path() + QStringLiteral("/Production batch");
    panel->destination = QUrl::fromLocalFile(destination);
    BatchProductionExportView view(f.store.get(), panel);
    view.show();
    ASSERT_TRUE(waitIdle(*view.controller()));
    // Taken before the edit, to be compared with the exported file at the end.
    const QByteArray capturedSleeve = *view.controller()->snapshots()[1].assessment.encodedDST;
    // An edit after the capture does not reach the batch.
    edited->edit([&](StitchDocument::Edit& starting) { starting.setRawStitches(QList<StitchPoint>{S(0, 0), S(30, 0), S(30, 30), E(30, 30)}); }, startingContent);
    edited->regenerate();

    // The long stitches of the yoke are a warning to acknowledge first.
    EXPECT_FALSE(view.exportButton()->isEnabled());
    EXPECT_TRUE(view.blockedLine()->isVisible()) << "a disabled export says why";
    EXPECT_EQ(view.blockedLine()->text(), QStringLiteral("Confirm the warnings above to export."));
    ASSERT_TRUE(view.acknowledgement()->isVisible());
    view.acknowledgement()->click();
    ASSERT_TRUE(view.exportButton()->isEnabled());
    EXPECT_FALSE(view.blockedLine()->isVisible());
    // The spy has to be connected before the click, so that the signal cannot be missed.
    QSignalSpy exported(view.controller(), &Controller::exported);
    view.exportButton()->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return exported.count() == 1; }, TestWaiting::generousMS));
    EXPECT_EQ(view.result(), QDialog::Accepted);
    EXPECT_EQ(panel->request.title, QStringLiteral("Export production batch"));
    // As after a single export, the user is told where the batch went.
    QMessageBox* told = nullptr;
    // The message box is a window of its own, so it is looked for among the application's
    // top-level widgets.
    ASSERT_TRUE(QTest::qWaitFor([&] {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* box = qobject_cast<QMessageBox*>(w); box && box->isVisible())
                told = box;
        return told != nullptr;
    }));
    EXPECT_EQ(told->text(), QStringLiteral("Production batch exported"));
    EXPECT_EQ(told->informativeText(), QStringLiteral("The batch was saved to:\n") + QDir::toNativeSeparators(destination));
    EXPECT_NE(told->findChild<QPushButton*>(QStringLiteral("showInFolder")), nullptr);
    // The box may be deleted once it is closed, which would leave the raw pointer dangling. The
    // QPointer turns null in that case, and either gone or hidden counts as closed.
    const QPointer<QMessageBox> shown(told);
    told->button(QMessageBox::Ok)->click();
    EXPECT_TRUE(QTest::qWaitFor([&] { return !shown || !shown->isVisible(); }));
    EXPECT_FALSE(f.store->errorMessage().has_value());

    const BatchExportPipeline::Manifest manifest =
        BatchExportPipeline::Manifest::decode(ProductionTestSupport::readAll(destination + QStringLiteral("/batch-manifest.json")));
    ASSERT_EQ(manifest.designs.size(), 3);
    // The folder must hold exactly the batch manifest and one directory per design, so a leftover
    // file fails the comparison. Directory names are read from the manifest, since "Back / yoke"
    // contains a slash and cannot serve as a folder name as it stands.
    QStringList expectedEntries{QStringLiteral("batch-manifest.json")};
    const QStringList names{QStringLiteral("Left chest"), QStringLiteral("Sleeve"), QStringLiteral("Back / yoke")};
    for (qsizetype i = 0; i < manifest.designs.size(); ++i) {
        const auto& item = manifest.designs[i];
        EXPECT_EQ(item.designName, names[i]);
        const QString folder = destination + QLatin1Char('/') + item.directoryName;
        EXPECT_TRUE(ProductionTestSupport::packageVerifies(folder)) << folder.toStdString();
        // The batch manifest is tied to each package by the hash of that package's own manifest,
        // calculated here from the bytes on disk.
        EXPECT_EQ(item.manifestSHA256, TextCodec::sha256Hex(ProductionTestSupport::readAll(folder + QStringLiteral("/manifest.json"))));
        expectedEntries << item.directoryName;
    }
    expectedEntries.sort();
    EXPECT_EQ(ProductionTestSupport::entries(destination), expectedEntries);
    // Index 1 is Sleeve, the design edited after the capture. Its exported stitches must equal the
    // captured bytes, which shows that the export writes the snapshot and not the current
    // document.
    EXPECT_EQ(ProductionTestSupport::readAll(destination + QLatin1Char('/') + manifest.designs[1].directoryName + QStringLiteral("/design.dst")),
              capturedSleeve);
}

TEST(BatchExportSheet, AFailedExportReportsThroughTheStoreAndKeepsTheSheet)
{
    QTemporaryDir temp;
    ASSERT_TRUE(temp.isValid());
    StoreFixture f;
    f.openStitched(QStringLiteral("A"), {S(0, 0), S(2, 0), S(2, 2), E(2, 2)});
    auto panel = std::make_shared<FakePanel>();
    panel->destination = QUrl::fromLocalFile(temp.path()); // exists already: never replaced
    BatchProductionExportView view(f.store.get(), panel);
    view.show();
    ASSERT_TRUE(waitIdle(*view.controller()));
    // The design has no warnings, so the button works without a tick.
    view.exportButton()->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return view.controller()->activity() == Controller::Activity::idle; }, TestWaiting::generousMS));
    EXPECT_TRUE(f.store->errorMessage().has_value());
    EXPECT_TRUE(view.isVisible());
    EXPECT_EQ(view.controller()->snapshots().size(), 1);
    // Hidden entries are listed too, so a partly written batch left in the folder would be noticed
    // even under a hidden name.
    EXPECT_EQ(QDir(temp.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), QStringList());
}

TEST(BatchExportSheet, CancellingTheFolderChoiceExportsNothingSilently)
{
    StoreFixture f;
    f.openStitched(QStringLiteral("A"), {S(0, 0), S(2, 0), S(2, 2), E(2, 2)});
    // No destination is set, so the panel answers as if the user had cancelled.
    auto panel = std::make_shared<FakePanel>();
    BatchProductionExportView view(f.store.get(), panel);
    view.show();
    ASSERT_TRUE(waitIdle(*view.controller()));
    view.exportButton()->click();
    // Being idle is not enough by itself, because the controller was idle before the click as
    // well; the count proves that the panel was really asked. Cancelling is not a failure, so the
    // store gets no error message and the sheet stays open.
    ASSERT_TRUE(QTest::qWaitFor([&] { return panel->asked == 1 && view.controller()->activity() == Controller::Activity::idle; }, TestWaiting::generousMS));
    EXPECT_FALSE(f.store->errorMessage().has_value());
    EXPECT_TRUE(view.isVisible());
}

} // namespace

} // namespace batch_export_sheet_tests
