/*
 * Checks the store's document list, theme setting and change notices through its public calls. The
 * fixture clears the application's settings around each test and gives each store it builds the
 * same manual clock, scripted alerts and scripted file panel, so a test can look at what was shown
 * afterwards. A fresh store already holds one active document, the demo design, and the counts and
 * names expected in the later tests start from that one.
 */
#include <gtest/gtest.h>

#include "StoreTestSupport.h"
#include "SharedViews/WorkspaceSettings.h"

namespace {

class VantorStoreTest : public ::testing::Test {
protected:
    // QSettings is persistent and shared by the whole process, so a theme stored by one test would
    // otherwise reach the next test's store.
    void SetUp() override { QSettings().clear(); }
    void TearDown() override { QSettings().clear(); }

    // The clock goes in through the constructor, but the alerts and the panel are attached only
    // afterwards, so nothing construction does can go through them.
    std::unique_ptr<VantorStore> makeStore(std::optional<QString> folder = std::nullopt)
    {
        auto store = std::make_unique<VantorStore>(folder, VantorStore::defaultProjectReader(), clock);
        store->setAlertPresenter(alerts);
        store->setFilePanel(panel);
        return store;
    }

    std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>();
    std::shared_ptr<ScriptedAlerts> alerts = std::make_shared<ScriptedAlerts>();
    std::shared_ptr<ScriptedFilePanel> panel = std::make_shared<ScriptedFilePanel>();
};

TEST_F(VantorStoreTest, FirstStartOpensTheDemoDesign)
{
    auto store = makeStore();
    ASSERT_EQ(store->documents().size(), 1);
    StitchDocument* demo = store->active();
    ASSERT_NE(demo, nullptr);
    EXPECT_EQ(demo->name(), QStringLiteral("BREVANT Badge"));
    EXPECT_FALSE(demo->shapes().isEmpty());
    EXPECT_FALSE(demo->isDirty());
    EXPECT_FALSE(store->recoveryMessage());
    EXPECT_FALSE(store->recoveryError());
    EXPECT_FALSE(store->recoveryBlocked());
}

TEST_F(VantorStoreTest, NewDocumentsAreNamedAfterTheCountBeforeThem)
{
    auto store = makeStore();
    StitchDocument* second = store->newDocument();
    EXPECT_EQ(second->name(), QStringLiteral("Untitled 2"));
    EXPECT_EQ(store->active(), second);
    StitchDocument* third = store->newDocument();
    EXPECT_EQ(third->name(), QStringLiteral("Untitled 3"));
    // Leaves the demo and "Untitled 3". The number is the count before the new document plus one,
    // 2 + 1, so the next one is "Untitled 3" as well: names may repeat, and only the id tells
    // documents apart.
    store->close(second);
    EXPECT_EQ(store->newDocument()->name(), QStringLiteral("Untitled 3"));
}

TEST_F(VantorStoreTest, ClosingTheActiveDocumentActivatesTheLastOne)
{
    auto store = makeStore();
    StitchDocument* demo = store->active();
    StitchDocument* a = store->newDocument();
    StitchDocument* b = store->newDocument();
    // Each new document becomes the active one, so b is active here until a is chosen.
    store->setActiveID(a->id());
    store->close(demo); // not active: the active one stays
    EXPECT_EQ(store->active(), a);
    store->close(a);
    EXPECT_EQ(store->active(), b);
    // Closing the only document leaves a new, clean one in its place, numbered from an empty list:
    // 0 + 1.
    store->close(b);
    ASSERT_EQ(store->documents().size(), 1);
    EXPECT_EQ(store->active()->name(), QStringLiteral("Untitled 1"));
    EXPECT_FALSE(store->active()->isDirty());
    EXPECT_TRUE(alerts->shown.isEmpty()); // clean documents close without asking
}

TEST_F(VantorStoreTest, ActiveIsNoneForAnUnknownIdentifier)
{
    auto store = makeStore();
    // An id that no document has is accepted without falling back to another document, so callers
    // of active() must be ready for null.
    store->setActiveID(QUuid::createUuid());
    EXPECT_EQ(store->active(), nullptr);
    store->setActiveID(std::nullopt);
    EXPECT_EQ(store->active(), nullptr);
}

TEST_F(VantorStoreTest, ThemeIsReadAtStartWithoutBeingWrittenBack)
{
    // The stored word is matched with its case, so "dark" counts as unknown, and unknown or absent
    // values give the system theme.
    const struct {
        const char* stored;
        AppTheme expected;
    } cases[] = {{"Dark", AppTheme::dark}, {"Light", AppTheme::light}, {"System", AppTheme::system},
                 {"dark", AppTheme::system}, {"Sepia", AppTheme::system}, {nullptr, AppTheme::system}};
    for (const auto& c : cases) {
        QSettings().clear();
        WorkspaceSettings::shared().reload();
        if (c.stored)
            QSettings().setValue(QStringLiteral("vantorTheme"), QString::fromLatin1(c.stored));
        auto store = makeStore();
        EXPECT_EQ(store->theme(), c.expected) << (c.stored ? c.stored : "(none)");
        // Unknown words such as "Sepia" must survive too. With nothing stored, both sides are
        // empty strings, so the same check covers that case.
        EXPECT_EQ(QSettings().value(QStringLiteral("vantorTheme")).toString(), QString::fromLatin1(c.stored))
            << "construction must not write the theme";
    }
}

TEST_F(VantorStoreTest, ThemeAssignmentStoresAndAppliesIt)
{
    struct Recorder : ThemeApplier {
        QList<AppTheme> applied;
        void apply(AppTheme t) override { applied.append(t); }
    };
    auto recorder = std::make_shared<Recorder>();
    auto store = makeStore();
    store->setThemeApplier(recorder);
    store->setTheme(AppTheme::dark);
    EXPECT_EQ(QSettings().value(QStringLiteral("vantorTheme")).toString(), QStringLiteral("Dark"));
    EXPECT_EQ(store->colorScheme(), AppTheme::dark);
    store->setTheme(AppTheme::system);
    EXPECT_EQ(store->colorScheme(), std::nullopt);
    // Comparing the whole list also shows that attaching the applier applies nothing by itself and
    // that each assignment applies once, in order.
    EXPECT_EQ(recorder->applied, (QList<AppTheme>{AppTheme::dark, AppTheme::system}));
}

// The store passes each document's notice on with its fields and the document it came from,
// so a view of one document can skip what another one changed; its own fields come alone.
TEST_F(VantorStoreTest, NoticesCarryTheDocumentAndItsFields)
{
    auto store = makeStore();
    StitchDocument* first = store->active();
    StitchDocument* second = store->newDocument();
    QList<StoreChange> changes;
    // Connected only after newDocument, so that its notices are not counted below.
    QObject::connect(store.get(), &VantorStore::objectDidChange, [&changes](const StoreChange& c) { changes.append(c); });

    second->edit([](StitchDocument::Edit& edit) {
        ShapeList shapes = edit.shapes();
        shapes.append(EmbroideryShape{});
        edit.setShapes(shapes);
    });
    // One edit gives one notice, which carries both the new shapes and the change to unsaved.
    ASSERT_EQ(changes.size(), 1);
    EXPECT_EQ(changes.first().document, second);
    EXPECT_TRUE(changes.first().fields.contains(StitchDocument::Field::shapes));
    EXPECT_TRUE(changes.first().fields.contains(StitchDocument::Field::isDirty));
    EXPECT_FALSE(changes.first().fields.contains(StitchDocument::Field::zoom));

    changes.clear();
    // The second document is active since its creation, so this is a real change of the active
    // document.
    store->setActiveID(first->id());
    ASSERT_EQ(changes.size(), 1);
    EXPECT_EQ(changes.first().document, nullptr);
    EXPECT_TRUE(changes.first().fields.isEmpty());
}

} // namespace
