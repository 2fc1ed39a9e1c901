// The document window refreshes for what it shows: a notice of a field that neither the window,
// its actions nor its tab bar shows (an autosave's date, a playback tick, a zoom) runs none of
// their refreshes; a notice of a field they show shows the new value; the notices of a document
// the window neither shows nor acts on leave it alone; a change of the store refreshes it all.
#include <gtest/gtest.h>

#include <QAction>
#include <QCoreApplication>
#include <QLabel>
#include <QMessageBox>
#include <QTest>
#include <QToolBar>

#include "App/StoreClock.h"
#include "App/VantorStore.h"
#include "Document/StitchDocument.h"
#include "SharedViews/MenuCommands.h"
#include "Support/DocumentNotices.h"
#include "Support/LaunchedWindow.h"
#include "Support/LayoutRequestLog.h"
#include "Support/Waiting.h"
#include "Workspace/DocumentTab.h"
#include "Workspace/DocumentTabBar.h"
#include "Workspace/ProjectVersionsView.h"
#include "Workspace/WorkspaceActions.h"
#include "Workspace/WorkspaceController.h"
#include "Workspace/WorkspaceWindow.h"

namespace window_refresh_tests {
namespace {

using Field = StitchDocument::Field;

// Runs the notices and the refreshes the window posted in answer.
void settle()
{
    for (int i = 0; i < 4; ++i)
        QCoreApplication::processEvents();
}

// Each part writes what it shows again on each of its refreshes: a part still showing the
// mark a test left in it was not refreshed.
class WindowRefresh : public LaunchedWindow {
protected:
    std::shared_ptr<StoreClock> storeClock() const override { return std::make_shared<HeldClock>(); }

    void SetUp() override
    {
        LaunchedWindow::SetUp();
        if (HasFatalFailure())
            return;
        shown = window->document();
        ASSERT_NE(shown, nullptr);
        // The plan arrives first: the actions show it.
        ASSERT_TRUE(QTest::qWaitFor([this] { return !shown->isGenerating() && !shown->stitches().isEmpty(); },
                                    TestWaiting::generousMS));
        settle();
    }

    DocumentTab* shownTab() const
    {
        for (DocumentTab* tab : window->tabBar()->tabs())
            if (tab->document() == window->document())
                return tab;
        return nullptr;
    }
    QAction* undo() const { return window->actions()->action(MenuCommand::undo); }

    // Marks the window's import line (every refresh writes the store's progress into it), the
    // Undo entry's title (every update of the actions writes it) and the shown tab (every sync
    // of the tab bar marks it active again).
    void mark()
    {
        window->importProgressText()->setText(QStringLiteral("stale"));
        undo()->setText(QStringLiteral("stale"));
        shownTab()->setActive(false);
    }
    struct Refreshed {
        bool window = false;
        bool actions = false;
        bool tabBar = false;
    };
    Refreshed refreshed() const
    {
        return {window->importProgressText()->text() != QStringLiteral("stale"), undo()->text() != QStringLiteral("stale"),
                shownTab()->isActive()};
    }

    StitchDocument* shown = nullptr;
};

// Every edit turns the export button off while its plan is made and on again once it is
// there: the button shows each state without a new layout of the toolbar.
TEST_F(WindowRefresh, TheExportButtonTurnsOffAndOnWithoutLayingOutTheToolbar)
{
    QToolBar* toolbar = window->actions()->toolbar();
    QAction* exportAction = window->actions()->toolbarItem(QStringLiteral("Export DST action"));
    ASSERT_TRUE(exportAction && exportAction->isEnabled());
    LayoutRequestLog log;
    toolbar->installEventFilter(&log);
    for (const bool generating : {true, false}) {
        shown->setIsGenerating(generating);
        settle();
        EXPECT_EQ(exportAction->isEnabled(), !generating);
    }
    EXPECT_EQ(log.requests, 0);
}

// An autosave that ends as the last one did (no error before, none now) changes nothing a
// window shows: it refreshes none of them.
TEST_F(WindowRefresh, ASuccessfulAutosaveRefreshesNothing)
{
    VantorStore* store = app->store();
    ASSERT_TRUE(store->flushRecovery());
    settle();
    ASSERT_FALSE(store->recoveryError());
    mark();
    const std::optional<Timestamp> before = shown->lastRecoveryDate();
    ASSERT_TRUE(store->flushRecovery());
    settle();
    EXPECT_NE(shown->lastRecoveryDate(), before) << "the autosave ran";
    const Refreshed r = refreshed();
    EXPECT_FALSE(r.window);
    EXPECT_FALSE(r.actions);
    EXPECT_FALSE(r.tabBar);
}

TEST_F(WindowRefresh, NoticesOfFieldsNoPartShowsRunNoRefresh)
{
    const StitchDocument::Fields parts = WorkspaceWindow::shownFields | WorkspaceActions::shownFields;
    mark();
    for (const Field field : {Field::lastRecoveryDate, Field::stitchProgress, Field::zoom, Field::pan, Field::isDirty,
                              Field::inspectorTab, Field::showGrid, Field::name}) {
        ASSERT_FALSE(parts.contains(field)) << int(field);
        assignOnly(*shown, field);
        settle();
        const Refreshed r = refreshed();
        EXPECT_FALSE(r.window) << "field " << int(field);
        EXPECT_FALSE(r.actions) << "field " << int(field);
        EXPECT_FALSE(r.tabBar) << "field " << int(field);
    }
    // Playback: its ticks advance the needle 30 times a second.
    shown->setStitchProgress(0);
    shown->setIsPlaying(true);
    // A few ticks, each a notice of the needle's progress.
    for (int tick = 0; tick < 3; ++tick) {
        const auto reached = shown->stitchProgress();
        ASSERT_TRUE(QTest::qWaitFor([&] { return shown->stitchProgress() > reached; }, TestWaiting::generousMS));
    }
    shown->setIsPlaying(false);
    settle();
    const Refreshed r = refreshed();
    EXPECT_FALSE(r.window || r.actions || r.tabBar) << r.window << r.actions << r.tabBar;
    // The tab follows its own document's name without the bar.
    EXPECT_TRUE(shownTab()->name().endsWith(u'!'));
}

TEST_F(WindowRefresh, AnotherDocumentsNoticesLeaveTheWindowAlone)
{
    StitchDocument* demo = shown;
    StitchDocument* created = app->store()->newDocument();
    ASSERT_NE(created, nullptr);
    ASSERT_TRUE(QTest::qWaitFor([created] { return !created->isGenerating(); }, TestWaiting::generousMS));
    settle();
    ASSERT_EQ(window->document(), created);
    shown = created;
    mark();
    // Fields each part shows, of a document this window neither shows nor acts on.
    for (const Field field : {Field::canUndo, Field::externalFileChanged, Field::name}) {
        assignOnly(*demo, field);
        settle();
        const Refreshed r = refreshed();
        EXPECT_FALSE(r.window || r.actions || r.tabBar) << "field " << int(field);
    }
    EXPECT_FALSE(window->externalBanner()->isVisible());
    EXPECT_FALSE(undo()->isEnabled());
}

TEST_F(WindowRefresh, AFieldAPartShowsShowsItsNewValue)
{
    ASSERT_FALSE(undo()->isEnabled());
    ASSERT_FALSE(window->actions()->toolbarItem(QStringLiteral("Undo"))->isEnabled());
    mark();
    // The flag alone, as undo and redo set it.
    assignOnly(*shown, Field::canUndo);
    settle();
    EXPECT_TRUE(undo()->isEnabled());
    EXPECT_EQ(undo()->text(), QStringLiteral("Undo"));
    EXPECT_FALSE(refreshed().window);
    assignOnly(*shown, Field::canUndo);
    settle();
    ASSERT_FALSE(undo()->isEnabled());
    // An edit: the actions take its undo step.
    shown->setSelectedIDs({shown->shapes().first().id});
    shown->nudge(1, 0);
    settle();
    EXPECT_TRUE(undo()->isEnabled());
    EXPECT_EQ(undo()->text(), QStringLiteral("Undo"));
    EXPECT_TRUE(window->actions()->toolbarItem(QStringLiteral("Undo"))->isEnabled());
    EXPECT_FALSE(refreshed().tabBar) << "no edit changes the tabs";

    // The file changed on disk: the banner says so.
    ASSERT_FALSE(window->externalBanner()->isVisible());
    assignOnly(*shown, Field::externalFileChanged);
    settle();
    EXPECT_TRUE(window->externalBanner()->isVisible());
    EXPECT_TRUE(refreshed().window);

    // A document sheet asked for: it opens, and closing it lowers the flag.
    window->importProgressText()->setText(QStringLiteral("stale"));
    shown->setShowVersions(true);
    ASSERT_TRUE(QTest::qWaitFor([this] { return window->findChild<ProjectVersionsView*>() != nullptr; }, TestWaiting::generousMS));
    EXPECT_TRUE(window->findChild<ProjectVersionsView*>()->isVisible());
    EXPECT_TRUE(refreshed().window);
    window->findChild<ProjectVersionsView*>()->reject();
    settle();
    EXPECT_FALSE(shown->showVersions());
}

TEST_F(WindowRefresh, AChangeOfTheStoreRefreshesEveryPart)
{
    VantorStore* store = app->store();
    struct Case {
        const char* change;
        std::function<void()> make;
        std::function<bool()> shows;
    };
    const QList<Case> cases{
        {"theme",
         [store] { store->setTheme(store->theme() == AppTheme::dark ? AppTheme::light : AppTheme::dark); },
         [this, store] {
             for (QAction* a : window->actions()->appearanceActions())
                 if (a->isChecked())
                     return AppTheme(a->data().toInt()) == store->theme();
             return false;
         }},
        {"error message",
         [store] { store->setErrorMessage(QStringLiteral("The disk is full.")); },
         [this] { return window->errorAlert() && window->errorAlert()->text() == QStringLiteral("The disk is full."); }},
    };
    for (const Case& c : cases) {
        mark();
        c.make();
        settle();
        const Refreshed r = refreshed();
        EXPECT_TRUE(r.window && r.actions && r.tabBar) << c.change << ' ' << r.window << r.actions << r.tabBar;
        EXPECT_TRUE(c.shows()) << c.change;
    }
    store->setErrorMessage(std::nullopt);
    settle();
    EXPECT_EQ(window->errorAlert(), nullptr);
}

} // namespace
} // namespace window_refresh_tests
