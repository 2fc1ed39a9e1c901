// The project versions sheet and the project library refresh for the fields they show and
// for nothing else: an autosave, a playback tick or a zoom leaves them as they were.
#include <gtest/gtest.h>

#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>

#include "App/VantorStore.h"
#include "Document/StitchDocument.h"
#include "Workspace/ProjectLibraryController.h"
#include "Workspace/ProjectLibraryModel.h"
#include "Workspace/ProjectLibraryView.h"
#include "Workspace/ProjectVersionsController.h"
#include "Workspace/ProjectVersionsView.h"
#include "Support/DocumentNotices.h"
#include "Support/FrequentNotices.h"
#include "Support/LabelTexts.h"
#include "Support/SquareShape.h"

namespace sheet_refresh_tests {
namespace {

using Field = StitchDocument::Field;

bool showsText(const QWidget& widget, const QString& text)
{
    return labelTexts(widget.findChildren<QLabel*>()).contains(text);
}

TEST(SheetNotices, VersionsRefreshOnlyForTheNameAndTheVersions)
{
    StitchDocument document(QUuid::createUuid(), QStringLiteral("Cap"), {SquareShape::square(0, 0, 20)});
    document.setGenerator([](const QList<EmbroideryShape>&) { return QList<StitchPoint>(); });
    ProjectVersionsView view(&document, nullptr);
    QSignalSpy refreshes(view.controller(), &ProjectVersionsController::changed);
    ASSERT_GE(FrequentNotices::notIn(ProjectVersionsController::shownFields).size(), 6);

    FrequentNotices::assignEachNotIn(document, ProjectVersionsController::shownFields);
    EXPECT_EQ(refreshes.count(), 0);

    document.recordRevision(QStringLiteral("Sample"));
    endTurn(document);
    EXPECT_EQ(refreshes.count(), 1);
    EXPECT_EQ(view.restoreButtons().size(), 1);
    EXPECT_TRUE(showsText(view, QStringLiteral("Sample")));
    EXPECT_TRUE(showsText(view, QStringLiteral("1 saved version")));

    document.setName(QStringLiteral("Cap for Acme"));
    endTurn(document);
    EXPECT_EQ(refreshes.count(), 2);
    EXPECT_TRUE(showsText(view, QStringLiteral("Cap for Acme")));
}

// The library shows every open design's card: a notice of a field no card shows, from any of
// them, changes nothing; a rename or a recovery save redraws the card, and the store's own
// changes (the recent projects) refresh the sheet as before.
TEST(SheetNotices, LibraryRefreshesForTheStoreAndTheFieldsItsCardsShow)
{
    VantorStore store(std::nullopt);
    StitchDocument* second = store.newDocument();
    ASSERT_EQ(store.documents().size(), 2);
    ProjectLibraryView view(&store);
    QSignalSpy refreshes(view.controller(), &ProjectLibraryController::changed);
    const auto cardTexts = [&view](qsizetype index) {
        return labelTexts(view.workspaceCards().at(index)->findChildren<QLabel*>());
    };
    ASSERT_GE(FrequentNotices::notIn(ProjectLibraryController::shownFields).size(), 4);
    ASSERT_FALSE(second->lastRecoveryDate());
    const QStringList before = cardTexts(1);

    for (StitchDocument* document : store.documents())
        FrequentNotices::assignEachNotIn(*document, ProjectLibraryController::shownFields);
    EXPECT_EQ(refreshes.count(), 0);
    EXPECT_EQ(cardTexts(1), before);

    second->setName(QStringLiteral("Jacket back"));
    endTurn(*second);
    EXPECT_EQ(refreshes.count(), 1);
    EXPECT_EQ(view.workspaceCards().at(1)->accessibleName(), QStringLiteral("Jacket back"));

    second->setIsDirty(false);
    assignOnly(*second, Field::lastRecoveryDate);
    EXPECT_EQ(refreshes.count(), 2);
    EXPECT_EQ(cardTexts(1), (QStringList{QStringLiteral("Jacket back"), QStringLiteral("Recovery saved")}));

    RecentProject recent;
    recent.name = QStringLiteral("Hoodie front");
    recent.path = QStringLiteral("/home/ana/hoodie.corvelloproject");
    recent.openedAt = Timestamp::now();
    store.setRecentProjects({recent});
    EXPECT_EQ(refreshes.count(), 3);
    EXPECT_EQ(view.recentModel()->rowCount(), 1);
}

} // namespace
} // namespace sheet_refresh_tests
