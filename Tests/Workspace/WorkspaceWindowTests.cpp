/*
 * Drives a launched main window through clicks, menu actions and store changes, then checks that
 * widgets and store agree. All tests but one share a fixture that starts the application and swaps
 * in scripted alerts. Where a change reaches the widgets through the event loop, the test calls
 * settle() before it looks. The way back is checked too: dismissing an alert or a sheet must clear
 * the value that raised it. The remaining test exercises the sheet presenter alone, with a plain
 * host widget and a local flag.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QMessageBox>
#include <QPushButton>
#include <QSettings>
#include <QTest>
#include <QToolButton>

#include "App/AlertPresenter.h"
#include "App/StoreClock.h"
#include "Application/CorvelloApp.h"
#include "App/VantorStore.h"
#include "Document/StitchDocument.h"
#include "Support/LaunchedWindow.h"
#include "Support/QtPrinters.h"
#include "Support/ScriptedAlerts.h"
#include "Workspace/DocumentTab.h"
#include "Workspace/DocumentTabBar.h"
#include "Workspace/EditorArea.h"
#include "SharedViews/SheetPresenter.h"
#include "ProductionWindows/SharedLibraryView.h"
#include "Workspace/ProjectLibraryView.h"
#include "Workspace/CommandPaletteView.h"
#include "Workspace/ProjectVersionsView.h"
#include "Workspace/WorkspaceController.h"
#include "SharedViews/WorkspaceSettings.h"
#include "Workspace/WorkspaceStrips.h"
#include "Workspace/WorkspaceWindow.h"
#include "Support/Waiting.h"

namespace {

// Adds two things to the launched window: a held clock for the store, and an alert presenter that
// takes its answers from the test instead of waiting for a user.
class WorkspaceWindowTest : public LaunchedWindow {
protected:
    std::shared_ptr<StoreClock> storeClock() const override { return std::make_shared<HeldClock>(); }
    void SetUp() override
    {
        // A fatal assertion inside the base SetUp returns only from that function. Without the
        // check that follows, the set-up would go on and use an app that may not have been
        // created.
        LaunchedWindow::SetUp();
        if (HasFatalFailure())
            return;
        alerts = std::make_shared<ScriptedAlerts>();
        app->store()->setAlertPresenter(alerts);
    }

    // Reads the names from the tab widgets, not from the store, so comparing them with document
    // names shows that the bar followed the store.
    QStringList tabNames() const
    {
        QStringList names;
        for (DocumentTab* tab : window->tabBar()->tabs())
            names << tab->name();
        return names;
    }

    // Held here as well as by the store, so that a test can queue answers before an action and
    // count the alerts shown after it.
    std::shared_ptr<ScriptedAlerts> alerts;
};

// Handles the events already waiting; the second pass takes up what the first left queued. It
// waits for no length of time, so a result that depends on a timer or an animation needs
// QTest::qWaitFor instead.
void settle() { QCoreApplication::processEvents(); QCoreApplication::processEvents(); }

TEST_F(WorkspaceWindowTest, OpensWithTheDemoDesignNamedInTheTabBar)
{
    // An ASSERT, because first() must not be called on an empty list.
    ASSERT_EQ(app->store()->documents().size(), 1);
    StitchDocument* demo = app->store()->documents().first();
    EXPECT_EQ(window->document(), demo);
    EXPECT_EQ(tabNames(), QStringList{demo->name()});
    EXPECT_TRUE(window->tabBar()->tabs().first()->isActive());
    ASSERT_NE(window->editorArea(), nullptr);
    EXPECT_EQ(window->editorArea()->document(), demo);
    EXPECT_EQ(window->windowTitle(), QStringLiteral("Tavolin Vantor"));
}

TEST_F(WorkspaceWindowTest, NewDesignAddsATabAndShowsIt)
{
    QTest::mouseClick(window->tabBar()->newDesignButton(), Qt::LeftButton);
    settle();
    ASSERT_EQ(app->store()->documents().size(), 2);
    StitchDocument* created = app->store()->documents().last();
    EXPECT_EQ(tabNames().size(), 2);
    EXPECT_EQ(tabNames().last(), QStringLiteral("Untitled 2"));
    EXPECT_EQ(window->document(), created);
    EXPECT_FALSE(window->tabBar()->tabs().first()->isActive());
    EXPECT_TRUE(window->tabBar()->tabs().last()->isActive());
    EXPECT_EQ(window->editorArea()->document(), created);
}

TEST_F(WorkspaceWindowTest, CancelledCloseKeepsTheTab)
{
    StitchDocument* demo = app->store()->documents().first();
    demo->setIsDirty(true);
    // An answer is a position in this button order, counted from zero, so 1 cancels.
    alerts->answers = {1}; // "Save", "Cancel", "Discard"
    QTest::mouseClick(window->tabBar()->tabs().first()->closeButton(), Qt::LeftButton);
    settle();
    ASSERT_EQ(alerts->shown.size(), 1);
    EXPECT_EQ(app->store()->documents().size(), 1);
    EXPECT_EQ(tabNames(), QStringList{demo->name()});
    EXPECT_EQ(window->document(), demo);
    // The flag has to survive the cancel, or the next close would no longer know that there is
    // unsaved work.
    EXPECT_TRUE(demo->isDirty());
}

TEST_F(WorkspaceWindowTest, AlertShowsTheErrorAndOkClearsIt)
{
    app->store()->setErrorMessage(QStringLiteral("The file could not be read safely."));
    settle();
    QMessageBox* alert = window->errorAlert();
    ASSERT_NE(alert, nullptr);
    EXPECT_EQ(alert->windowTitle(), QStringLiteral("Couldn’t complete that action"));
    EXPECT_EQ(alert->text(), QStringLiteral("The file could not be read safely."));
    alert->button(QMessageBox::Ok)->click();
    settle();
    EXPECT_FALSE(app->store()->errorMessage().has_value());
    EXPECT_EQ(window->errorAlert(), nullptr);

    // A second message after the first was dismissed shows that the window can raise a new alert
    // and does not keep the old text.
    app->store()->setErrorMessage(QStringLiteral("Second failure."));
    settle();
    ASSERT_NE(window->errorAlert(), nullptr);
    EXPECT_EQ(window->errorAlert()->text(), QStringLiteral("Second failure."));
}

TEST_F(WorkspaceWindowTest, DesignWindowKeepsItsDocumentWhileTheMainWindowFollows)
{
    StitchDocument* demo = app->store()->documents().first();
    WorkspaceWindow* design = app->openDesignWindow(demo->id());
    ASSERT_TRUE(QTest::qWaitForWindowExposed(design));
    EXPECT_EQ(design->windowTitle(), QStringLiteral("Design window"));
    EXPECT_EQ(app->openDesignWindow(demo->id()), design) << "one window per document";

    StitchDocument* second = app->store()->newDocument();
    settle();
    EXPECT_EQ(window->document(), second);
    EXPECT_EQ(design->document(), demo);

    // Closing the design window's document makes it show the active one.
    demo->setIsDirty(false);
    // No answer is scripted in this test, so the dirty flag is lowered first to keep the close
    // from asking.
    app->store()->close(demo);
    settle();
    EXPECT_EQ(design->document(), app->store()->active());
}

TEST_F(WorkspaceWindowTest, RecoveryErrorBannerWinsOverTheMessage)
{
    VantorStore* store = app->store();
    store->setRecoveryMessage(QStringLiteral("Restored 1 design."));
    settle();
    EXPECT_TRUE(window->recoveryBanner()->isVisible());
    EXPECT_EQ(window->controller()->banner(), WorkspaceController::Banner::recoveryMessage);
    // The message set earlier is still there, so this checks precedence between two values that
    // are both present, not replacement of one by the other.
    store->setRecoveryError(QStringLiteral("Autosave could not complete: disk full."));
    settle();
    EXPECT_EQ(window->controller()->banner(), WorkspaceController::Banner::recoveryError);
    // Both values have to be emptied before the banner is expected to hide; clearing the error
    // alone would leave the message set.
    store->setRecoveryError(std::nullopt);
    store->setRecoveryMessage(std::nullopt);
    settle();
    EXPECT_FALSE(window->recoveryBanner()->isVisible());
}

TEST_F(WorkspaceWindowTest, LayoutSettingRearrangesTheEditorAndUnitsFollowEveryWindow)
{
    // The settings object is shared and outlives this test, so the last layout call matters: it
    // leaves neither "Canvas" nor "Production" behind for whoever uses the settings next.
    WorkspaceSettings& settings = WorkspaceSettings::shared();
    EditorArea* editor = window->editorArea();
    EXPECT_NE(editor->layersColumn(), nullptr);
    EXPECT_NE(editor->inspectorColumn(), nullptr);
    // There is no settle() between the setter and the checks, so the editor must add and remove
    // its columns during the call itself.
    settings.setWorkspaceLayout(QStringLiteral("Canvas"));
    EXPECT_EQ(editor->layersColumn(), nullptr);
    EXPECT_EQ(editor->inspectorColumn(), nullptr);
    settings.setWorkspaceLayout(QStringLiteral("Production"));
    EXPECT_EQ(editor->layersColumn(), nullptr);
    EXPECT_NE(editor->inspectorColumn(), nullptr);
    settings.setWorkspaceLayout(QStringLiteral("Digitizing"));

    // The unit is read, not assumed, because it is kept in QSettings. If it starts as millimetres,
    // the click must make useInches true, store true and turn the button text to "IN".
    const bool inches = settings.useInches();
    QTest::mouseClick(editor->statusBar()->unitButton(), Qt::LeftButton);
    EXPECT_EQ(settings.useInches(), !inches);
    EXPECT_EQ(QSettings().value(QStringLiteral("useInches")).toBool(), !inches);
    EXPECT_EQ(editor->statusBar()->unitButton()->text(), inches ? QStringLiteral("MM") : QStringLiteral("IN"));
}

TEST_F(WorkspaceWindowTest, MenuCommandsActOnTheShownDocument)
{
    StitchDocument* demo = window->document();
    // Sets a known start so that the expected 12 does not depend on the zoom the design opened
    // with.
    demo->setZoom(11);
    window->actions()->action(MenuCommand::zoomIn)->trigger();
    EXPECT_DOUBLE_EQ(demo->zoom(), 12);
    window->actions()->action(MenuCommand::measureTool)->trigger();
    EXPECT_EQ(demo->tool(), EditorTool::measure);
    window->actions()->action(MenuCommand::selectAll)->trigger();
    EXPECT_EQ(demo->selectedIDs().size(), demo->shapes().size());
    window->actions()->action(MenuCommand::projectLibrary)->trigger();
    settle();
    auto* library = window->findChild<ProjectLibraryView*>();
    ASSERT_NE(library, nullptr);
    EXPECT_TRUE(library->isVisible());
    // Rejecting the dialog closes it from the user's side; the store's flag has to follow, or it
    // would still claim that the sheet is open.
    library->reject();
    settle();
    EXPECT_FALSE(app->store()->showLibrary()) << "closing the sheet lowers its flag";
    app->store()->setShowSharedLibrary(true);
    settle();
    auto* shared = window->findChild<SharedLibraryView*>();
    ASSERT_NE(shared, nullptr);
    EXPECT_TRUE(shared->isVisible());
    shared->reject();
    settle();
    EXPECT_FALSE(app->store()->showSharedLibrary()) << "closing the shared library lowers its flag";
}

TEST_F(WorkspaceWindowTest, PaletteOpensVersionsOnTheSameWindow)
{
    StitchDocument* demo = window->document();
    app->store()->setShowCommandPalette(true);
    settle();
    auto* palette = window->findChild<CommandPaletteView*>();
    ASSERT_NE(palette, nullptr);
    palette->controller()->choose(QStringLiteral("Project versions and approval"));
    settle();
    EXPECT_FALSE(app->store()->showCommandPalette());
    // The versions sheet replaces the palette and may take longer than settle() covers, so it is
    // awaited with a time limit. Its flag belongs to the document, while the palette's belongs to
    // the store.
    ASSERT_TRUE(QTest::qWaitFor([&] { return window->findChild<ProjectVersionsView*>() != nullptr; }, TestWaiting::generousMS));
    EXPECT_TRUE(demo->showVersions());
    window->findChild<ProjectVersionsView*>()->reject();
    settle();
    EXPECT_FALSE(demo->showVersions());
}

// The presenter is given a way to read the flag, a way to lower it and a factory for the dialog.
// It acts on a changed flag when sync() is called, so the test calls it after each change it makes
// itself. The host and the flag are declared before the presenter and therefore outlive it.
TEST(SheetPresenter, ShowsWhileRaisedAndEscapeLowersTheFlag)
{
    QWidget host;
    host.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&host));
    bool flag = false;
    SheetPresenter presenter(&host, [&] { return flag; }, [&] { flag = false; },
                             [](QWidget* parent) { return new QDialog(parent); });
    presenter.sync();
    EXPECT_EQ(presenter.sheet(), nullptr);
    flag = true;
    presenter.sync();
    // A guarded pointer, since closing the sheet may delete the dialog; it then reads as null
    // instead of dangling.
    QPointer<QDialog> sheet = presenter.sheet();
    ASSERT_NE(sheet, nullptr);
    EXPECT_EQ(sheet->windowModality(), Qt::WindowModal);
    presenter.sync();
    EXPECT_EQ(presenter.sheet(), sheet.data()) << "raising again changes nothing";
    QTest::keyClick(sheet, Qt::Key_Escape);
    settle();
    EXPECT_FALSE(flag);
    EXPECT_EQ(presenter.sheet(), nullptr);

    // Lowered from outside: the sheet goes away.
    flag = true;
    presenter.sync();
    ASSERT_NE(presenter.sheet(), nullptr);
    flag = false;
    presenter.sync();
    EXPECT_EQ(presenter.sheet(), nullptr);
}

TEST_F(WorkspaceWindowTest, ManyTabsScrollWhileTheNewDesignButtonStays)
{
    for (int i = 0; i < 14; ++i)
        app->store()->newDocument();
    settle();
    // The 14 new documents plus the demo.
    ASSERT_EQ(window->tabBar()->tabs().size(), 15);
    const QWidget* strip = window->tabBar()->tabs().first()->parentWidget();
    EXPECT_GT(strip->minimumSizeHint().width(), window->tabBar()->width()) << "tabs keep their width";
    const QRect button = window->tabBar()->newDesignButton()->geometry();
    // QRect::right() is left + width - 1, so the button ends 10 pixels before the bar's edge: in a
    // bar 1000 wide, right() is 989.
    EXPECT_EQ(button.right(), window->tabBar()->width() - 1 - 10);
    // The active (last) tab is scrolled into view.
    DocumentTab* last = window->tabBar()->tabs().last();
    const QWidget* viewport = strip->parentWidget();
    EXPECT_TRUE(QTest::qWaitFor([&] {
        // Maps the tab into the viewport's coordinates, which takes the scroll offset into
        // account, and requires the whole tab to fit. The scroll may come after settle(), hence
        // the wait.
        return viewport->rect().contains(QRect(last->mapTo(viewport, QPoint(0, 0)), last->size()));
    }, TestWaiting::generousMS));
}

TEST_F(WorkspaceWindowTest, QuitClosesEveryWindowWhenRecoveryIsSafe)
{
    StitchDocument* demo = app->store()->documents().first();
    demo->setIsDirty(true);
    QPointer<WorkspaceWindow> design = app->openDesignWindow(demo->id());
    // Quitting may delete the windows: held through guarded pointers.
    QPointer<WorkspaceWindow> main = window;
    EXPECT_TRUE(app->requestQuit());
    settle();
    EXPECT_TRUE(alerts->shown.empty()) << "unsaved work is in the recovery session";
    // Either outcome of quitting passes, a deleted window or a hidden one.
    EXPECT_TRUE(!main || !main->isVisible());
    EXPECT_TRUE(!design || !design->isVisible());
}

} // namespace
