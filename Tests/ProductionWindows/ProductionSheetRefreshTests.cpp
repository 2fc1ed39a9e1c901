// The production sheets refresh for the document fields they show and for nothing else: an
// autosave, a playback tick or a zoom leaves them as they were, and neither reviews nor
// rebuilds anything.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QSignalSpy>
#include <QTest>
#include <functional>

#include "App/VantorStore.h"
#include "Document/StitchDocument.h"
#include "ExportReviewTestSupport.h"
#include "ProductionWindowsTestSupport.h"
#include "ProductionWindows/BatchSizingView.h"
#include "ProductionWindows/ExportReviewController.h"
#include "ProductionWindows/ProductionWorkspaceView.h"
#include "ProductionWindows/SharedLibraryView.h"
#include "Support/DocumentNotices.h"
#include "Support/FrequentNotices.h"
#include "Support/OpenedRevisions.h"
#include "Support/Waiting.h"

namespace production_sheet_refresh_tests {
namespace {

using namespace ProductionWindowsTest;
using Field = StitchDocument::Field;

// Runs what the sheets posted in answer to a notice (a deferred refresh).
void settle()
{
    for (int i = 0; i < 3; ++i)
        QCoreApplication::processEvents();
}

// A label each sheet sets on every refresh: left showing "stale", it shows "stale" until a
// field the sheet shows changes.
TEST(ProductionSheetNotices, SheetsRefreshOnlyForTheFieldsTheyShow)
{
    StoreFixture f;
    StitchDocument* crest = f.open(QStringLiteral("Crest"), {rect(0, 0, 40, 20), rect(50, 0, 10, 10, QStringLiteral("#0000FF"))});
    StitchDocument* cap = f.open(QStringLiteral("Cap"), {rect(0, 0, 80, 20)});
    f.store->setActiveID(crest->id());
    SharedLibraryController::Services none;
    SharedLibraryView library(crest, f.store.get(), none);
    BatchSizingView sizing(f.store.get());
    ProductionWorkspaceView workspace(crest);
    // The designs' first plans refresh the sheets that show them when they arrive, which may be
    // late on a busy machine: they come before the stale texts are left.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !crest->isGenerating() && !cap->isGenerating(); }, TestWaiting::generousMS));
    settle();

    struct Case {
        const char* sheet;
        QLabel* label;
        StitchDocument::Fields shown;
        // Changes a field the sheet shows.
        std::function<void()> changeShown;
    };
    const auto grow = [crest] {
        crest->edit([](StitchDocument::Edit& edit) {
            ShapeList shapes = edit.shapes();
            shapes.append(rect(0, 40, 10, 10, QStringLiteral("#00FF00")));
            edit.setShapes(std::move(shapes));
        }, {EditEnd::markDirty});
    };
    const QList<Case> cases{
        {"shared library", library.statusLabel(), SharedLibraryController::shownFields,
         [crest] {
             ProjectRevision approved;
             approved.title = QStringLiteral("Approved");
             approved.approvedBy = QStringLiteral("Ada");
             approved.contentHash = QString(64, QLatin1Char('b'));
             openWithRevisions(*crest, crest->revisions() + QList<ProjectRevision>{approved});
         }},
        {"batch sizing", sizing.headline(), BatchSizingView::shownFields, grow},
        {"production workspace", workspace.footer(), ProductionWorkspaceView::shownFields, grow},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.sheet);
        ASSERT_GE(FrequentNotices::notIn(c.shown).size(), 6);
        const QString shown = c.label->text();
        c.label->setText(QStringLiteral("stale"));
        for (StitchDocument* document : {crest, cap})
            FrequentNotices::assignEachNotIn(*document, c.shown);
        settle();
        EXPECT_EQ(c.label->text(), QStringLiteral("stale"));
        c.changeShown();
        endTurn(*crest);
        settle();
        EXPECT_NE(c.label->text(), QStringLiteral("stale"));
    }
    // What the shown changes show.
    EXPECT_EQ(library.versionPicker()->count(), 1);
    EXPECT_EQ(library.versionPicker()->itemText(0), QStringLiteral("Approved"));
    EXPECT_EQ(workspace.footer()->text(), QStringLiteral("0 recorded samples · 3 thread blocks"));

    // The sizing sheet lists every open design by name, one opened after it included, and
    // the store's own changes still refresh it.
    cap->setName(QStringLiteral("Cap front"));
    endTurn(*cap);
    StitchDocument* patch = f.open(QStringLiteral("Patch"), {rect(0, 0, 30, 30)});
    endTurn(*patch);
    QStringList names;
    for (const QCheckBox* box : sizing.designBoxes())
        names << box->text();
    EXPECT_EQ(names, (QStringList{QStringLiteral("Crest"), QStringLiteral("Cap front"), QStringLiteral("Patch")}));
    patch->setName(QStringLiteral("Patch 2"));
    endTurn(*patch);
    EXPECT_EQ(sizing.designBoxes().last()->text(), QStringLiteral("Patch 2"));
}

// The palette of a design held as needle commands comes from its plan: the sheet follows a new
// plan that arrives on its own, after the edit of the commands it was made from.
TEST(ProductionSheetNotices, TheWorkspaceFollowsThePlanOfNeedleCommands)
{
    StoreFixture f;
    StitchDocument* d = f.openStitched(QStringLiteral("Badge"), {S(0, 0), S(1, 0), C(1, 0, 1), S(0, 0, 1), E(0, 0, 1)});
    ProductionWorkspaceView view(d);
    settle();
    ASSERT_EQ(view.footer()->text(), QStringLiteral("0 recorded samples · 2 thread blocks"));

    // A step of a gesture: the commands change and the plan is asked for once it ends.
    d->edit([](StitchDocument::Edit& edit) { edit.setRawStitches(QList<StitchPoint>{S(0, 0), S(1, 0), E(1, 0)}); },
            {EditEnd::stopPlayback});
    endTurn(*d);
    settle();
    d->regenerate();
    settle();
    EXPECT_EQ(view.footer()->text(), QStringLiteral("0 recorded samples · 1 thread block"));
}

// The export review looks at its plan again only for what the review is made of, and the
// correction box changes only with the plan.
TEST(ProductionSheetNotices, TheExportReviewNeitherReviewsNorRefreshesForOtherFields)
{
    using namespace ExportReviewTestSupport;
    auto doc = rawDocument({ExportReviewTestSupport::S(0, 0), ExportReviewTestSupport::S(1, 0), ExportReviewTestSupport::E(1, 0)});
    auto script = std::make_shared<ScriptedReview>();
    RecordingExport exports;
    ExportReviewController controller(doc.get(), nullptr, scriptedServices(script, exports));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !controller.reviewing(); }, TestWaiting::generousMS));
    QSignalSpy refreshes(&controller, &ExportReviewController::changed);
    QSignalSpy corrections(controller.correction(), &ExportCorrectionController::changed);
    const qsizetype reviews = script->reviewedNames.size();

    FrequentNotices::assignEachNotIn(*doc, ExportReviewController::shownFields | ExportCorrectionController::shownFields);
    EXPECT_TRUE(TestWaiting::finishBackgroundWork());
    EXPECT_EQ(refreshes.count(), 0);
    EXPECT_EQ(corrections.count(), 0);
    EXPECT_EQ(script->reviewedNames.size(), reviews);

    doc->setName(QStringLiteral("Cap for Acme"));
    endTurn(*doc);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !controller.reviewing(); }, TestWaiting::generousMS));
    EXPECT_GT(refreshes.count(), 0);
    EXPECT_EQ(corrections.count(), 0);
    EXPECT_EQ(script->reviewedNames.size(), reviews + 1);
    EXPECT_EQ(controller.name(), QStringLiteral("Cap for Acme"));
}

} // namespace
} // namespace production_sheet_refresh_tests
