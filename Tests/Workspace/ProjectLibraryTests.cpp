/*
 * Checks the project library from its parts up to the sheet: the controller's search, recovery
 * wording and folder name, the model's thumbnail decoding, and then the sheet under simulated keys
 * and clicks. The sheet tests share a fixture that fills a store first and opens the sheet only on
 * request, so a test can change the store's state before the sheet is built from it.
 */
#include <gtest/gtest.h>

#include <QAbstractScrollArea>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPushButton>
#include <QScrollBar>
#include <QTest>

#include "App/VantorStore.h"
#include "Document/StitchDocument.h"
#include "Workspace/ProjectLibraryController.h"
#include "Workspace/ProjectLibraryModel.h"
#include "Workspace/ProjectLibraryView.h"
#include "Support/CaseNames.h"
#include "Support/EncodedImage.h"
#include "Support/Waiting.h"

namespace {

RecentProject recent(const QString& name, const QString& path, std::optional<QString> summary = std::nullopt)
{
    RecentProject p;
    p.name = name;
    p.path = path;
    p.openedAt = Timestamp::now();
    p.jobSummary = std::move(summary);
    return p;
}

// Covers three states of a job summary: filled, absent and present but empty. The order here is
// the order the search cases expect back.
const QList<RecentProject> fixture{
    recent(QStringLiteral("Hoodie front"), QStringLiteral("/home/ana/Customers/Acme/hoodie.vantor"), QStringLiteral("acme sports · 1042")),
    recent(QStringLiteral("Cap"), QStringLiteral("/home/ana/Caps/cap.vantor")),
    recent(QStringLiteral("Patch"), QStringLiteral("/home/ana/Patches/patch.vantor"), QString()),
};

struct SearchCase {
    const char* name;
    QList<RecentProject> recent;
    QString search;
    QStringList expected;
};

void PrintTo(const SearchCase& c, std::ostream* os) { CaseNames::print(c.name, os); }

class LibrarySearch : public ::testing::TestWithParam<SearchCase> {};

TEST_P(LibrarySearch, KeepsMatchingProjectsInOrder)
{
    const SearchCase& c = GetParam();
    VantorStore store(std::nullopt);
    store.setRecentProjects(c.recent);
    ProjectLibraryController controller(&store);
    controller.setSearch(c.search);
    QStringList names;
    for (const RecentProject& p : controller.filtered())
        names << p.name;
    // List equality compares positions too, so a filter that kept the right projects in another
    // order would fail.
    EXPECT_EQ(names, c.expected);
}

// Case is ignored: "ACME SPORTS" finds the first project by its summary, and "caps/" finds
// /home/ana/Caps/cap.vantor by its path. A lone space keeps all three although "Cap" has no space
// in any field, so blank text counts as no search. Other text is matched with its spaces: " cap"
// finds nothing.
INSTANTIATE_TEST_SUITE_P(
    Workspace, LibrarySearch,
    ::testing::Values(SearchCase{"EmptyKeepsAll", fixture, "", {"Hoodie front", "Cap", "Patch"}},
                      SearchCase{"CapitalsFindTheJobSummary", fixture, "ACME SPORTS", {"Hoodie front"}},
                      SearchCase{"FolderPart", fixture, "caps/", {"Cap"}},
                      SearchCase{"SingleSpaceKeepsAll", fixture, " ", {"Hoodie front", "Cap", "Patch"}},
                      SearchCase{"NotTrimmed", fixture, " cap", {}},
                      SearchCase{"NothingMatches", fixture, "zzz", {}},
                      SearchCase{"NothingRecent", {}, "", {}}),
    CaseNames::byName);

struct StatusCase {
    const char* name;
    bool autosaved;
    bool dirty;
    QString expected;
};

void PrintTo(const StatusCase& c, std::ostream* os) { CaseNames::print(c.name, os); }

class RecoveryStatus : public ::testing::TestWithParam<StatusCase> {};

TEST_P(RecoveryStatus, FollowsAutosaveAndChanges)
{
    const StatusCase& c = GetParam();
    StitchDocument doc(QUuid::createUuid(), QStringLiteral("Design"), {});
    if (c.autosaved)
        doc.setLastRecoveryDate(Timestamp::now());
    // Set in both directions, so the expected text does not rest on the state a new document
    // starts in.
    doc.setIsDirty(c.dirty);
    EXPECT_EQ(ProjectLibraryController::recoveryStatus(doc), c.expected);
}

// The two autosaved rows differ only in `dirty`, which adds the part after the dot. Without an
// autosave the changes go unmentioned.
INSTANTIATE_TEST_SUITE_P(Workspace, RecoveryStatus,
                         ::testing::Values(StatusCase{"NeverAutosaved", false, true, "Recovery pending"},
                                           StatusCase{"AutosavedWithChanges", true, true, "Recovery saved \u00B7 project has changes"},
                                           StatusCase{"AutosavedClean", true, false, "Recovery saved"}),
                         CaseNames::byName);

TEST(ProjectLibrary, FolderIsTheContainingDirectory)
{
    EXPECT_EQ(ProjectLibraryController::folderName(QStringLiteral("/home/ana/Caps/cap.vantor")), QStringLiteral("Caps"));
}

TEST(ProjectLibrary, ThumbnailsDecodeOffTheMainThreadWhenAskedFor)
{
    QImage image(40, 20, QImage::Format_ARGB32);
    image.fill(Qt::red);
    const QByteArray png = encodedImage(image, "PNG");
    RecentProject good = recent(QStringLiteral("Good"), QStringLiteral("/a/good.vantor"));
    good.thumbnail = png;
    RecentProject broken = recent(QStringLiteral("Broken"), QStringLiteral("/a/broken.vantor"));
    broken.thumbnail = QByteArray("not an image");

    ProjectLibraryModel model;
    model.setProjects({good, broken});
    EXPECT_FALSE(model.thumbnailRequested(good.path));
    // Asking for the role is what starts the decode: nothing was requested before this call, which
    // returns an invalid value at once, and the same call yields the image later.
    EXPECT_FALSE(model.data(model.index(0), ProjectLibraryModel::ThumbnailRole).isValid());
    EXPECT_TRUE(model.thumbnailRequested(good.path));
    ASSERT_TRUE(QTest::qWaitFor([&] { return model.data(model.index(0), ProjectLibraryModel::ThumbnailRole).isValid(); }, TestWaiting::generousMS));
    EXPECT_EQ(model.data(model.index(0), ProjectLibraryModel::ThumbnailRole).value<QImage>().size(), QSize(40, 20));

    model.data(model.index(1), ProjectLibraryModel::ThumbnailRole);
    // Two endings are accepted for bytes that do not decode: the request is withdrawn, or a value
    // arrives. An invalid QVariant converts to a null QImage, so the next check fits both.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !model.thumbnailRequested(broken.path) || model.data(model.index(1), ProjectLibraryModel::ThumbnailRole).isValid(); }, TestWaiting::generousMS));
    EXPECT_TRUE(model.data(model.index(1), ProjectLibraryModel::ThumbnailRole).value<QImage>().isNull());
}

class ProjectLibrarySheet : public ::testing::Test {
protected:
    void SetUp() override
    {
        store = std::make_unique<VantorStore>(std::nullopt);
        // Joins the document the store starts with, which makes two cards and leaves the first
        // document inactive for the switching test.
        second = store->newDocument();
        store->setRecentProjects(fixture);
    }
    // A second call replaces the sheet with one built from the store's present state. `open()`
    // does not block, so the wait keeps clicks and visibility checks until the window is up.
    void openSheet()
    {
        view = std::make_unique<ProjectLibraryView>(store.get());
        view->open();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(view.get()));
    }

    std::unique_ptr<VantorStore> store;
    StitchDocument* second = nullptr;
    // Declared after the store so that it is destroyed first, since the sheet is given a plain
    // pointer to the store.
    std::unique_ptr<ProjectLibraryView> view;
};

TEST_F(ProjectLibrarySheet, ShowsCardsAndSwitchesDocument)
{
    openSheet();
    ASSERT_EQ(view->workspaceCards().size(), store->documents().size());
    EXPECT_EQ(view->recentModel()->rowCount(), 3);
    EXPECT_FALSE(view->emptyPlaceholder()->isVisible());
    EXPECT_FALSE(view->archiveButton()->isVisible());
    view->grab().save(QStringLiteral("/tmp/corvello-library.png"));

    QTest::keyClicks(view->searchField(), QStringLiteral("zzz"));
    EXPECT_EQ(view->recentModel()->rowCount(), 0);
    EXPECT_TRUE(view->emptyPlaceholder()->isVisible());

    StitchDocument* first = store->documents().first();
    // The click below proves a switch only if the first document is not already active.
    ASSERT_NE(store->activeID(), first->id());
    QTest::mouseClick(view->workspaceCards().first(), Qt::LeftButton);
    EXPECT_EQ(store->activeID(), first->id());
    EXPECT_FALSE(view->isVisible());
}

// Scroll bars show only for what does not fit: two workspace cards and three recent projects
// fit the sheet; eight cards and a dozen projects do not.
TEST_F(ProjectLibrarySheet, ScrollBarsShowOnlyForOverflow)
{
    openSheet();
    // Looks the bar up on each call because reopening replaces the sheet. The three parent steps
    // go from a card to its container, the viewport and the scroll area.
    const auto cardsBar = [&] {
        auto* scroll = qobject_cast<QAbstractScrollArea*>(view->workspaceCards().first()->parentWidget()->parentWidget()->parentWidget());
        EXPECT_NE(scroll, nullptr);
        return scroll ? scroll->horizontalScrollBar() : nullptr;
    };
    QCoreApplication::processEvents();
    ASSERT_EQ(view->workspaceCards().size(), 2);
    EXPECT_FALSE(cardsBar()->isVisible());
    EXPECT_FALSE(view->recentGrid()->verticalScrollBar()->isVisible());
    // The three recent projects share one row.
    const int top = view->recentGrid()->visualRect(view->recentModel()->index(0)).top();
    for (int row = 1; row < 3; ++row)
        EXPECT_EQ(view->recentGrid()->visualRect(view->recentModel()->index(row)).top(), top) << row;

    for (int i = 0; i < 6; ++i)
        store->newDocument();
    QList<RecentProject> many;
    for (int i = 0; i < 12; ++i)
        many << recent(QStringLiteral("Design %1").arg(i), QStringLiteral("/home/ana/d%1.vantor").arg(i));
    store->setRecentProjects(many);
    openSheet();
    ASSERT_EQ(view->workspaceCards().size(), 8);
    ASSERT_EQ(view->recentModel()->rowCount(), 12);
    EXPECT_TRUE(QTest::qWaitFor([&] { return cardsBar()->isVisible(); }, TestWaiting::generousMS));
    EXPECT_TRUE(QTest::qWaitFor([&] { return view->recentGrid()->verticalScrollBar()->isVisible(); }, TestWaiting::generousMS));
}

TEST_F(ProjectLibrarySheet, ArchiveClearsTheBlockedRecovery)
{
    // Set before the sheet opens, as it is the opened sheet that must show the button and the
    // message.
    store->setRecoveryBlocked(true);
    store->setRecoveryError(QStringLiteral("The recovery session could not be read."));
    openSheet();
    ASSERT_TRUE(view->archiveButton()->isVisible());
    EXPECT_TRUE(view->recoveryErrorLabel()->isVisible());
    QTest::mouseClick(view->archiveButton(), Qt::LeftButton);
    EXPECT_FALSE(store->recoveryBlocked());
    EXPECT_FALSE(view->archiveButton()->isVisible());
    EXPECT_FALSE(view->recoveryErrorLabel()->isVisible());
    EXPECT_TRUE(view->isVisible());
}

TEST_F(ProjectLibrarySheet, MissingRecentProjectReportsAndCloses)
{
    openSheet();
    const QModelIndex cap = view->recentModel()->index(1);
    // Item views take mouse events on their viewport, and visualRect() gives its rectangle in the
    // viewport's coordinates.
    QTest::mouseClick(view->recentGrid()->viewport(), Qt::LeftButton, {}, view->recentGrid()->visualRect(cap).center());
    // The sheet closes without waiting for the read, so the failure is found in the store
    // afterwards.
    EXPECT_FALSE(view->isVisible());
    // Said once the file's read has ended.
    ASSERT_TRUE(TestWaiting::runEventsUntil([&] { return !store->isOpening(); }, TestWaiting::generousMS));
    EXPECT_TRUE(store->errorMessage().has_value());
}

} // namespace
