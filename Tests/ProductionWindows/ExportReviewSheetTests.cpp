/*
 * Drives the export review dialog, its correction box and the messages that follow an export
 * through their real widgets, mostly with a scripted review and export behind them. A document and
 * a Services value go into an ExportReview; settle() then waits for the background review to land,
 * and clicks travel from the buttons to the exporter, whose requests the tests read back. One test
 * runs the real exporter into a temporary folder, and another reaches the dialog through the
 * workspace window's menu command. Tests that read isVisible() show their window first, because a
 * child of a hidden window never counts as visible.
 */
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QApplication>
#include <QLabel>
#include <QMessageBox>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

#include "App/VantorStore.h"
#include "Workspace/WorkspaceActions.h"
#include "Workspace/WorkspaceWindow.h"
#include "ExportReviewTestSupport.h"
#include "Production/ProductionTestSupport.h"
#include "ProductionWindows/ExportCorrectionBox.h"
#include "ProductionWindows/ExportReview.h"
#include "SharedViews/AlertText.h"
#include "SharedViews/QtThemeApplier.h"
#include "Support/CaseNames.h"
#include "Support/DocumentNotices.h"
#include "Support/LaunchedWindow.h"
#include "Support/Waiting.h"

// Its own namespace keeps this file's helpers apart from those of the files it is compiled with.
namespace export_review_sheet_tests {

using namespace ExportReviewTestSupport;
using Severity = MachineWarning::Severity;

namespace {

const QList<StitchPoint> plan{S(0, 0), S(1, 0), S(1, 1), E(1, 1)};

// A review the test scripts, and an export that answers with the outcome the test sets.
struct Scripted : RecordingExport {
    // Shared rather than held by value: the review function keeps its own reference, so a review
    // still running on a pool thread has a live object to work on.
    std::shared_ptr<ScriptedReview> review = std::make_shared<ScriptedReview>();

    // The exporter captures a plain pointer to this object, so a Scripted has to outlive the sheet
    // given its services. The tests declare it before the sheet, which makes it the later of the
    // two to be destroyed.
    ExportReviewController::Services services() { return scriptedServices(review, *this); }
};

// Runs the event loop until no review is pending. The ASSERT leaves only this helper: a timeout is
// recorded as a failure, but the calling test carries on.
void settle(ExportReview& sheet) { ASSERT_TRUE(QTest::qWaitFor([&] { return !sheet.controller()->reviewing(); }, TestWaiting::generousMS)); }

// Precondition: the row holds a label whose object name is "title", since the result of findChild
// is used without a null check.
QString rowTitle(QWidget* row) { return row->findChild<QLabel*>(QStringLiteral("title"))->text(); }

// Answers the save panel with a fixed location and remembers what it was asked.
class FixedPanel : public FilePanel {
public:
    explicit FixedPanel(QUrl answer) : m_answer(std::move(answer)) {}
    // A QUrl is returned, so the optional is filled even when the URL is empty; this panel cannot
    // play the part of one that was cancelled.
    std::optional<QUrl> chooseSaveDestination(const SavePanelRequest& request) override
    {
        proposedNames.append(request.proposedName);
        return m_answer;
    }
    QStringList proposedNames;

private:
    QUrl m_answer;
};

} // namespace

// Walks one sheet through its life: blocked by a warning, acknowledged, a cancelled export, a new
// review that takes the tick away, and at last an export that closes it.
TEST(ExportReviewSheet, ShowsTheReviewAndExportsOnlyWhenAcknowledged)
{
    auto doc = rawDocument(plan);
    Scripted scripted;
    // One finding of each kind shows the difference between them: the warning has to be
    // acknowledged, while the info is listed but stays out of the ids sent to the exporter.
    scripted.review->setFindings({finding("dst-trims", Severity::warning), finding("note", Severity::info)});
    ExportReview sheet(doc.get(), nullptr, scripted.services());
    sheet.show();
    settle(sheet);

    EXPECT_EQ(sheet.nameLabel()->text(), QStringLiteral("Cap"));
    EXPECT_EQ(sheet.badge()->text(), QStringLiteral("NEEDS ATTENTION"));
    // The figure comes from the scripted bounds, not from the tiny plan: 25.4 mm is 1.000 in and
    // 12.7 mm is 0.500 in.
    EXPECT_EQ(sheet.footprintValue()->text(), QStringLiteral("1.000 × 0.500 in"));
    ASSERT_EQ(sheet.findingRows().size(), 2);
    EXPECT_EQ(rowTitle(sheet.findingRows()[0]), QStringLiteral("Title dst-trims"));
    // Each icon is a label whose object name is its symbol, so finding the child by that name
    // proves which icon the row carries.
    EXPECT_TRUE(sheet.findingRows()[0]->findChild<QLabel*>(QStringLiteral("exclamationmark.triangle.fill")));
    EXPECT_TRUE(sheet.findingRows()[1]->findChild<QLabel*>(QStringLiteral("info.circle")));
    EXPECT_FALSE(sheet.confirmationLine()->isVisible());
    EXPECT_TRUE(sheet.acknowledgementBox()->isVisible());
    EXPECT_FALSE(sheet.exportButton()->isEnabled());

    sheet.acknowledgementBox()->click();
    EXPECT_TRUE(sheet.exportButton()->isEnabled());

    // A cancelled panel keeps the sheet and its tick.
    scripted.answer = ExportOutcome{};
    sheet.exportButton()->click();
    // The recording exporter calls its completion inside the click, so the outcome has already
    // been handled here and no wait is needed.
    ASSERT_EQ(scripted.requests.size(), 1);
    EXPECT_EQ(scripted.requests[0], QSet<QString>{QStringLiteral("dst-trims")});
    EXPECT_TRUE(sheet.isVisible());
    EXPECT_TRUE(sheet.acknowledgementBox()->isChecked());

    // A changed review clears the tick on screen too.
    doc->edit([&](StitchDocument::Edit& starting) { starting.setExportPolicy(ExportPolicy{200.0, std::nullopt}); }, startingContent);
    // Has to come before settle(): until the sheet has heard of the edit, reviewing() may still be
    // false from the last review, and the wait would end at once on the old state.
    endTurn(*doc);
    settle(sheet);
    // The findings are the same as before; only the review's identifier has changed, because the
    // scripted review builds the width limit into it. An acknowledgement therefore does not carry
    // over to another review with equal findings.
    EXPECT_FALSE(sheet.acknowledgementBox()->isChecked());
    EXPECT_FALSE(sheet.exportButton()->isEnabled());

    // A written package closes the sheet.
    sheet.acknowledgementBox()->click();
    scripted.answer = ExportOutcome{true, {}, QUrl()};
    sheet.exportButton()->click();
    EXPECT_FALSE(sheet.isVisible());
    EXPECT_EQ(sheet.result(), QDialog::Accepted);
}

TEST(ExportReviewSheet, RenamingShowsTheNewNameAndReviewsAgain)
{
    auto doc = rawDocument(plan);
    Scripted scripted;
    ExportReview sheet(doc.get(), nullptr, scripted.services());
    settle(sheet);
    EXPECT_EQ(sheet.badge()->text(), QStringLiteral("VERIFIED"));
    // This sheet is never shown, so isVisible() would be false for both widgets. isVisibleTo()
    // tells whether each would appear if the sheet did.
    EXPECT_TRUE(sheet.confirmationLine()->isVisibleTo(&sheet));
    EXPECT_FALSE(sheet.acknowledgementBox()->isVisibleTo(&sheet));
    doc->setName(QStringLiteral("Jacket back"));
    endTurn(*doc);
    EXPECT_EQ(sheet.nameLabel()->text(), QStringLiteral("Jacket back"));
    // Checked before settle() on purpose: from the rename until the new review lands, the earlier
    // passing review must not allow an export.
    EXPECT_FALSE(sheet.exportButton()->isEnabled());
    settle(sheet);
    EXPECT_TRUE(sheet.exportButton()->isEnabled());
    // The scripted identifier starts with the name it was given, so this prefix proves that the
    // review was run again with the new name.
    EXPECT_TRUE(sheet.controller()->assessment().reviewID.startsWith(QStringLiteral("Jacket back|")));
}

TEST(ExportReviewSheet, InspectDesignClosesOnTheMachineTab)
{
    auto doc = rawDocument(plan);
    Scripted scripted;
    ExportReview sheet(doc.get(), nullptr, scripted.services());
    sheet.show();
    settle(sheet);
    sheet.inspectButton()->click();
    EXPECT_FALSE(sheet.isVisible());
    EXPECT_EQ(doc->inspectorTab(), QStringLiteral("Machine"));
    // Leaving through this button is not an export, so the exporter must not have been called.
    EXPECT_TRUE(scripted.requests.isEmpty());
}

// Takes the correction box through idle, running, stopped, proposed and applied, with a semaphore
// holding the background work so that the running state can be observed.
TEST(ExportReviewSheet, CorrectionBoxFollowsItsState)
{
    auto doc = outlineDocument();
    Scripted scripted;
    // Starts with no permits, so a proposal blocks until the test releases one. The function below
    // holds a share of it, so it stays alive for work that is still waiting.
    auto gate = std::make_shared<QSemaphore>();
    ExportReviewController::Services services = scripted.services();
    services.propose = [gate](const QList<EmbroideryShape>& shapes, const QList<StitchPoint>& stitches, bool, const MachineSettings&,
                              const ExportPolicy&, bool) {
        // This works only because proposals run off the GUI thread; on it, the click would wait
        // here for a release that comes after the click.
        gate->acquire();
        ProductionCorrection::Proposal p;
        p.shapes = shapes;
        p.stitches = stitches;
        p.notes = {QStringLiteral("Relaxed fill spacing.")};
        // Shapes and stitches go back unaltered, so this flag is what marks the proposal as one
        // worth offering.
        p.changed = true;
        return p;
    };
    ExportReview sheet(doc.get(), nullptr, services);
    sheet.show();
    settle(sheet);
    ExportCorrectionBox* box = sheet.correctionBox();
    EXPECT_FALSE(box->stopButton()->isVisible());
    EXPECT_FALSE(box->proposalPanel()->isVisible());

    box->startButton()->click();
    EXPECT_EQ(box->startButton()->text(), QStringLiteral("Checking corrections…"));
    EXPECT_FALSE(box->startButton()->isEnabled());
    EXPECT_TRUE(box->stopButton()->isVisible());
    EXPECT_TRUE(box->spinner()->isVisible());
    EXPECT_FALSE(box->fitBox()->isEnabled());

    box->stopButton()->click();
    // Stopping shows in the box at once, although the worker is still blocked on the semaphore.
    EXPECT_FALSE(box->stopButton()->isVisible());
    EXPECT_EQ(box->startButton()->text(), QStringLiteral("Auto-correct issues"));
    gate->release();
    // The released worker has to finish before a second run can start, so the test waits for the
    // start button to be enabled again.
    ASSERT_TRUE(QTest::qWaitFor([&] { return box->startButton()->isEnabled(); }, TestWaiting::generousMS));
    // The stopped run did return a proposal with changes; it must be dropped without a panel or a
    // message.
    EXPECT_FALSE(box->proposalPanel()->isVisible());
    EXPECT_FALSE(box->messageLabel()->isVisible());

    // The first run used up the earlier permit. Releasing another before the click lets the second
    // run pass straight through.
    gate->release();
    box->startButton()->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return box->proposalPanel()->isVisible(); }, TestWaiting::generousMS));
    EXPECT_EQ(box->notesLabel()->text(), QStringLiteral("Relaxed fill spacing."));
    EXPECT_TRUE(box->applyButton()->isVisible());
    box->applyButton()->click();
    EXPECT_FALSE(box->proposalPanel()->isVisible());
    EXPECT_EQ(box->messageLabel()->text(), ExportCorrectionController::appliedMessage());
    // Applying changes the document, so the old findings no longer describe it; a placeholder row
    // stands in until a new plan is ready.
    EXPECT_EQ(rowTitle(sheet.findingRows().first()), QStringLiteral("Stitch plan is updating"));
}

// Goes from the store's starting design to a package on disk with the real exporter; only the save
// panel's answer is fixed.
TEST(ExportReviewSheet, TheDemoDesignIsReviewedAndExportedAsAVerifiedPackage)
{
    VantorStore store(std::nullopt);
    StitchDocument* doc = store.active();
    ASSERT_TRUE(doc);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !doc->isGenerating() && !doc->stitches().isEmpty(); }, TestWaiting::generousMS));
    QTemporaryDir dir;
    const QUrl destination = QUrl::fromLocalFile(dir.filePath(doc->name() + QStringLiteral(".corvelloexport")));
    auto panel = std::make_shared<FixedPanel>(destination);
    ExportReviewController::Services services;
    // Only the exporter is set, so the review is not scripted here and the encoded DST compared
    // below is a real one.
    services.exporter = ExportReviewController::validatedExport(panel);
    ExportReview sheet(doc, &store, services);
    sheet.show();
    settle(sheet);
    ASSERT_TRUE(sheet.controller()->validPlan()) << sheet.controller()->findingRows().first().title.toStdString();
    // The test does not depend on whether this design raises warnings: the box is ticked only if
    // the sheet asks for it.
    if (sheet.acknowledgementBox()->isVisible())
        sheet.acknowledgementBox()->click();
    ASSERT_TRUE(sheet.exportButton()->isEnabled());
    sheet.exportButton()->click();
    // Unlike the scripted export, this one may finish after the click returns, so the sheet's
    // closing is awaited and a timeout prints the store's error.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !sheet.isVisible(); }, TestWaiting::generousMS)) << store.errorMessage().value_or(QString()).toStdString();
    EXPECT_EQ(sheet.result(), QDialog::Accepted);
    EXPECT_EQ(panel->proposedNames, QStringList{doc->name() + QStringLiteral(".corvelloexport")});
    EXPECT_FALSE(store.errorMessage());
    EXPECT_TRUE(ProductionTestSupport::packageVerifies(destination.toLocalFile()));
    // The package holds the DST that was reviewed.
    EXPECT_EQ(ProductionTestSupport::readAll(destination.toLocalFile() + QStringLiteral("/design.dst")),
              *sheet.controller()->assessment().encodedDST);
    // The sheet is gone; a message says where the package went.
    QMessageBox* confirmation = nullptr;
    // The test is handed no pointer to this message, so it looks through the application's
    // top-level windows for a visible message box.
    ASSERT_TRUE(QTest::qWaitFor([&] {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* box = qobject_cast<QMessageBox*>(w); box && box->isVisible())
                confirmation = box;
        return confirmation != nullptr;
    }, TestWaiting::generousMS));
    EXPECT_TRUE(confirmation->informativeText().contains(destination.toLocalFile()));
    confirmation->button(QMessageBox::Ok)->click();
}

// After an export, the message names the package's full path and shows its folder on request.
TEST(ExportReviewSheet, ConfirmsWhereThePackageWentAndShowsItsFolder)
{
    QWidget window;
    window.resize(900, 700);
    window.show();
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("Cap-Front.corvelloexport"));
    QList<QUrl> shown;
    // A QPointer turns null when the box is deleted, which is how the end of the test sees that
    // the message disposed of itself.
    QPointer<QMessageBox> box =
        ExportReview::confirmExport(&window, QUrl::fromLocalFile(path), [&](const QUrl& folder) {
            shown << folder;
            return true;
        });
    ASSERT_TRUE(QTest::qWaitForWindowExposed(box.data()));
    EXPECT_EQ(box->windowModality(), Qt::WindowModal);
    EXPECT_EQ(box->text(), QStringLiteral("Production package exported"));
    EXPECT_TRUE(box->informativeText().endsWith(QLatin1Char('\n') + path));
    auto* show = box->findChild<QPushButton*>(QStringLiteral("showInFolder"));
    ASSERT_TRUE(show);
    EXPECT_EQ(show->text(), QStringLiteral("Show in Folder"));
    show->click();
    // The function receives the folder that holds the package, not the package: for
    // <dir>/Cap-Front.corvelloexport it is <dir>.
    EXPECT_EQ(shown, QList<QUrl>{QUrl::fromLocalFile(dir.path())});
    EXPECT_TRUE(QTest::qWaitFor([&] { return box.isNull(); }, TestWaiting::generousMS)) << "the message closes and is deleted";
}

// Where the desktop opens no file manager, "Show in Folder" says so and gives the path of the
// package or the batch to select and copy, rather than closing the message on nothing.
struct WrittenCase {
    const char* name;
    // Joined to a temporary folder to form the path. Nothing is created there, as the message
    // needs only the path.
    const char* file;
    // Lets one test body cover both messages. A function pointer carries no default arguments, so
    // the call has to pass the folder function itself, even when it is empty.
    QMessageBox* (*confirm)(QWidget*, const QUrl&, ExportReview::FolderShower);
    // The sentence expected in place of %1 in the message's text.
    const char* here;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// WrittenCase; without it a failing case would be printed as raw bytes.
void PrintTo(const WrittenCase& c, std::ostream* os) { CaseNames::print(c.name, os); }

class NoFileManager : public ::testing::TestWithParam<WrittenCase> {};

TEST_P(NoFileManager, SaysSoAndGivesThePathToCopy)
{
    const WrittenCase& c = GetParam();
    QWidget window;
    window.resize(1366, 768);
    window.show();
    QTemporaryDir dir;
    const QString path = dir.filePath(QString::fromUtf8(c.file));
    // The platform's own answer: no desktop launcher runs here.
    QPointer<QMessageBox> box = c.confirm(&window, QUrl::fromLocalFile(path), {});
    ASSERT_TRUE(QTest::qWaitForWindowExposed(box.data()));
    box->findChild<QPushButton*>(QStringLiteral("showInFolder"))->click();
    QMessageBox* told = nullptr;
    ASSERT_TRUE(QTest::qWaitFor([&] {
        // The second message is sought among the window's children. The first may still be open,
        // so it is excluded by its pointer.
        for (QMessageBox* b : window.findChildren<QMessageBox*>())
            if (b != box && b->isVisible())
                told = b;
        return told != nullptr;
    }, TestWaiting::generousMS));
    EXPECT_EQ(told->text(), QStringLiteral("No file manager could be opened"));
    EXPECT_EQ(told->windowModality(), Qt::WindowModal);
    EXPECT_EQ(told->informativeText(), QStringLiteral("This desktop did not open a file manager for the folder. %1 "
                                                      "select the path to copy it:\n")
                                               .arg(QString::fromUtf8(c.here))
                                           + path);
    // The path can be selected with the mouse and the keyboard, so it can be copied.
    auto* shown = told->findChild<QLabel*>(QStringLiteral("qt_msgbox_informativelabel"));
    // Qt itself gives the label this internal object name and creates it only once informative
    // text is set, so the lookup can come back null.
    ASSERT_TRUE(shown);
    EXPECT_TRUE(shown->textInteractionFlags() & Qt::TextSelectableByMouse);
    EXPECT_TRUE(shown->textInteractionFlags() & Qt::TextSelectableByKeyboard);
    // As plain text, a path with characters such as < or & is shown and copied exactly as it is.
    EXPECT_EQ(shown->textFormat(), Qt::PlainText);
    EXPECT_GE(told->width(), AlertText::titleWidth(told));
    // Pictures are saved only when this variable names a folder; an ordinary run skips the block.
    if (const QString folder = qEnvironmentVariable("CORVELLO_GRAB_DIR"); !folder.isEmpty()) {
        for (const AppTheme theme : {AppTheme::light, AppTheme::dark}) {
            QtThemeApplier().apply(theme);
            // Lets the widgets take up the new theme before the picture is taken.
            QCoreApplication::processEvents();
            told->grab().save(folder + QStringLiteral("/no-file-manager-%1-%2.png").arg(QString::fromUtf8(c.name), rawValue(theme)));
        }
        // The theme applies to the whole application, so light is put back for the tests that run
        // after this one.
        QtThemeApplier().apply(AppTheme::light);
    }
    told->button(QMessageBox::Ok)->click();
}

INSTANTIATE_TEST_SUITE_P(ExportReviewSheet, NoFileManager,
                         ::testing::Values(WrittenCase{"Package", "Cap-Front.corvelloexport", &ExportReview::confirmExport,
                                                       "The package is here;"},
                                           WrittenCase{"Batch", "Production batch", &ExportReview::confirmBatchExport,
                                                       "The batch is here;"}),
                         CaseNames::byName);

// A suite of its own is needed because GoogleTest does not let TEST and TEST_F share a suite name,
// and ExportReviewSheet is already used with TEST.
class ExportReviewSheetWindow : public LaunchedWindow {};

// Follows the whole chain: the menu command raises the document's flag, the window answers with a
// sheet for that document, and cancelling the sheet brings the flag down.
TEST_F(ExportReviewSheetWindow, TheWindowPresentsItForItsDocument)
{
    StitchDocument* doc = window->document();
    ASSERT_TRUE(doc);
    // The menu item waits for a plan with stitches.
    ASSERT_TRUE(QTest::qWaitFor([&] { return window->actions()->action(MenuCommand::exportDST)->isEnabled(); }, TestWaiting::generousMS));
    window->actions()->action(MenuCommand::exportDST)->trigger();
    EXPECT_TRUE(doc->showExportReview());
    ASSERT_TRUE(QTest::qWaitFor([&] { return window->findChild<ExportReview*>() != nullptr; }, TestWaiting::generousMS));
    ExportReview* sheet = window->findChild<ExportReview*>();
    EXPECT_EQ(sheet->controller()->document(), doc);
    EXPECT_EQ(sheet->windowModality(), Qt::WindowModal);
    sheet->cancelButton()->click();
    EXPECT_TRUE(QTest::qWaitFor([&] { return !doc->showExportReview(); }, TestWaiting::generousMS)) << "closing the sheet lowers its flag";
}

} // namespace export_review_sheet_tests
