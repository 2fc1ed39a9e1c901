/*
 * Checks saving and restoring project versions, first through the controller alone and then
 * through the sheet. A draft of title, approval flag and approver decides whether a save is
 * allowed; a save adds a revision to the document, and a restore adds a safety version as well as
 * bringing the shapes back. The refusals tested here leave the document's shapes and revisions as
 * they were and put their message in the store.
 */
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include "App/VantorStore.h"
#include "Document/ProjectFile.h"
#include "Document/StitchDocument.h"
#include "Workspace/ProjectVersionsController.h"
#include "Workspace/ProjectVersionsView.h"
#include "Support/CaseNames.h"
#include "Support/OpenedRevisions.h"
#include "Support/Waiting.h"

namespace {

// The corners run round from (x, y) without repeating the first: square(10, 10, 20) gives (10,
// 10), (30, 10), (30, 30) and (10, 30).
EmbroideryShape square(double x, double y, double size)
{
    EmbroideryShape s;
    s.name = QStringLiteral("Square");
    s.polygonContours = {{{x, y}, {x + size, y}, {x + size, y + size}, {x, y + size}}};
    s.colorHex = QStringLiteral("#FF0000");
    return s;
}

// A document with a generated plan that can be approved.
std::unique_ptr<StitchDocument> plannedDocument()
{
    auto doc = std::make_unique<StitchDocument>(QUuid::createUuid(), QStringLiteral("Hoodie"), QList<EmbroideryShape>{square(10, 10, 20)});
    (void)QTest::qWaitFor([&] { return !doc->isGenerating(); }, TestWaiting::generousMS);
    // Returned even when the wait runs out; the caller's check on save() then tells whether a
    // usable plan is there.
    return doc;
}

struct EnablingCase {
    const char* name;
    QString title;
    bool approve;
    QString approver;
    bool enabled;
};

void PrintTo(const EnablingCase& c, std::ostream* os) { CaseNames::print(c.name, os); }

class SaveEnabling : public ::testing::TestWithParam<EnablingCase> {};

TEST_P(SaveEnabling, FollowsTheTrimmedDraft)
{
    const EnablingCase& c = GetParam();
    StitchDocument doc(QUuid::createUuid(), QStringLiteral("Design"), {});
    ProjectVersionsController controller(&doc, nullptr);
    controller.setTitle(c.title);
    controller.setApprove(c.approve);
    controller.setApprover(c.approver);
    EXPECT_EQ(controller.canSave(), c.enabled);
    // The label follows the approval flag alone, so it reads "Save approved version" even where
    // saving is disabled.
    EXPECT_EQ(controller.saveLabel(), c.approve ? QStringLiteral("Save approved version") : QStringLiteral("Save version"));
}

// A title must be left after trimming, and so must an approver, but the latter only when
// approving. " \n a " trims to "a" and can be saved; "Proof" with an approver of three spaces
// cannot while the flag is on, and can once it is off.
INSTANTIATE_TEST_SUITE_P(Workspace, SaveEnabling,
                         ::testing::Values(EnablingCase{"EmptyTitle", "", false, "", false},
                                           EnablingCase{"OnlySpacesAndBreaks", " \n\t ", false, "", false},
                                           EnablingCase{"OneVisibleCharacter", " \n a ", false, "", true},
                                           EnablingCase{"ApproverOfOnlySpaces", "Proof", true, "   ", false},
                                           EnablingCase{"ApproverIgnoredWhenNotApproving", "Proof", false, "   ", true},
                                           EnablingCase{"ApprovedWithOperator", "Proof", true, "Dana", true},
                                           EnablingCase{"OperatorButBlankTitle", "  ", true, "Dana", false}),
                         CaseNames::byName);

TEST(ProjectVersions, ApproverStartsAsTheJobOperator)
{
    StitchDocument doc(QUuid::createUuid(), QStringLiteral("Design"), {});
    ProductionJob job = doc.productionJob();
    job.operatorName = QStringLiteral("Ana");
    doc.edit([&](StitchDocument::Edit& starting) { starting.setProductionJob(job); }, startingContent);
    // Built after the operator is set, because the approver is taken as a starting value.
    ProjectVersionsController controller(&doc, nullptr);
    EXPECT_EQ(controller.approver(), QStringLiteral("Ana"));
    EXPECT_FALSE(controller.approve());
    EXPECT_TRUE(controller.title().isEmpty());
}

TEST(ProjectVersions, ApprovedSaveKeepsApprovalAndClearsTheTitle)
{
    // Approval is refused without a valid stitch plan, so the document has to finish generating
    // first.
    auto doc = plannedDocument();
    VantorStore store(std::nullopt);
    ProjectVersionsController controller(doc.get(), &store);
    controller.setTitle(QStringLiteral("Sample"));
    controller.setApprove(true);
    controller.setApprover(QStringLiteral("Dana"));
    ASSERT_TRUE(controller.save()) << store.errorMessage().value_or(QString()).toStdString();
    // A save uses up only the title; the flag and the approver stay for the next version.
    EXPECT_EQ(controller.title(), QString());
    EXPECT_TRUE(controller.approve());
    EXPECT_EQ(controller.approver(), QStringLiteral("Dana"));
    EXPECT_EQ(controller.countText(), QStringLiteral("1 saved version"));
    // A fixed locale keeps the row text from following the machine's settings.
    const auto rows = controller.rows(QLocale::c());
    ASSERT_EQ(rows.size(), 1);
    EXPECT_TRUE(rows[0].approved);
    EXPECT_TRUE(rows[0].detail.endsWith(QStringLiteral(" \u00B7 Approved by Dana"))) << rows[0].detail.toStdString();
    EXPECT_EQ(rows[0].shortHash, doc->revisions()[0].contentHash.left(12));
    // left(12) of a shorter hash would return all of it and still match, so the length is checked
    // on its own.
    EXPECT_EQ(rows[0].shortHash.size(), 12);

    // Approval turned off: the next version has no approver although the field holds text.
    controller.setApprove(false);
    // The save above emptied the title, and a blank one cannot be saved.
    controller.setTitle(QStringLiteral("Draft"));
    ASSERT_TRUE(controller.save());
    EXPECT_FALSE(doc->revisions().constLast().approvedBy.has_value());
    const auto after = controller.rows(QLocale::c());
    ASSERT_EQ(after.size(), 2);
    // Rows run newest first, while revisions() has the newest version at its end.
    EXPECT_EQ(after[0].title, QStringLiteral("Draft"));
    EXPECT_FALSE(after[0].detail.contains(QStringLiteral("Approved by")));
}

TEST(ProjectVersions, RefusedSaveKeepsTheDraftAndReportsWhy)
{
    StitchDocument doc(QUuid::createUuid(), QStringLiteral("Design"), {});
    // The title and approver below are both filled in, so the refusal comes from the plan and not
    // from the draft.
    doc.setGenerationError(QStringLiteral("Too dense."));
    VantorStore store(std::nullopt);
    ProjectVersionsController controller(&doc, &store);
    controller.setTitle(QStringLiteral("Sample"));
    controller.setApprove(true);
    controller.setApprover(QStringLiteral("Dana"));
    EXPECT_FALSE(controller.save());
    EXPECT_EQ(store.errorMessage(), QStringLiteral("Wait for a valid stitch plan before approving a production revision."));
    // The title is cleared only by a save that succeeds, which lets the user try again without
    // retyping.
    EXPECT_EQ(controller.title(), QStringLiteral("Sample"));
    EXPECT_TRUE(doc.revisions().isEmpty());
}

TEST(ProjectVersions, RestoreListsTheSafetyVersionFirst)
{
    StitchDocument doc(QUuid::createUuid(), QStringLiteral("Design"), {square(0, 0, 10)});
    VantorStore store(std::nullopt);
    ProjectVersionsController controller(&doc, &store);
    controller.setTitle(QStringLiteral("Proof"));
    ASSERT_TRUE(controller.save());
    // Empties the design so that the restored square shows: the shape count goes from 0 back to 1.
    doc.edit([&](StitchDocument::Edit& starting) { starting.setShapes({}); }, startingContent);
    // Taken while there is a single row; after the restore, index 0 belongs to the safety version.
    const QUuid proof = controller.rows()[0].id;
    ASSERT_TRUE(controller.restore(proof)) << store.errorMessage().value_or(QString()).toStdString();
    EXPECT_EQ(doc.shapes().size(), 1);
    const auto rows = controller.rows();
    ASSERT_EQ(rows.size(), 2);
    EXPECT_EQ(rows[0].title, QStringLiteral("Before restoring \u201CProof\u201D"));
    EXPECT_EQ(rows[1].title, QStringLiteral("Proof"));
}

class ProjectVersionsSheet : public ::testing::Test {
protected:
    void SetUp() override
    {
        store = std::make_unique<VantorStore>(std::nullopt);
        // An open design, as every design the sheet is shown for: the store owns it.
        doc = new StitchDocument(QUuid::createUuid(), QStringLiteral("Cap front"), QList<EmbroideryShape>{square(0, 0, 10)});
        store->setDocuments(store->documents() + QList<StitchDocument*>{doc});
        view = std::make_unique<ProjectVersionsView>(doc, store.get());
        view->open();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(view.get()));
    }

    std::unique_ptr<VantorStore> store;
    StitchDocument* doc = nullptr;
    // Declared last so that it goes before the store, which owns the document the sheet shows.
    std::unique_ptr<ProjectVersionsView> view;
};

TEST_F(ProjectVersionsSheet, SavesListsAndRestores)
{
    EXPECT_TRUE(view->emptyPlaceholder()->isVisible());
    EXPECT_FALSE(view->saveButton()->isEnabled());
    EXPECT_FALSE(view->approverField()->isVisible());
    QTest::keyClicks(view->titleField(), QStringLiteral("First proof"));
    ASSERT_TRUE(view->saveButton()->isEnabled());
    QTest::mouseClick(view->saveButton(), Qt::LeftButton);
    ASSERT_EQ(doc->revisions().size(), 1);
    EXPECT_EQ(doc->revisions()[0].title, QStringLiteral("First proof"));
    EXPECT_TRUE(view->titleField()->text().isEmpty());
    EXPECT_FALSE(view->emptyPlaceholder()->isVisible());
    ASSERT_EQ(view->restoreButtons().size(), 1);
    view->grab().save(QStringLiteral("/tmp/corvello-versions.png"));

    doc->edit([&](StitchDocument::Edit& starting) { starting.setShapes({}); }, startingContent);
    QTest::mouseClick(view->restoreButtons()[0], Qt::LeftButton);
    // A restore that works closes the sheet as accepted; one that fails its integrity check leaves
    // it open.
    EXPECT_FALSE(view->isVisible());
    EXPECT_EQ(view->result(), QDialog::Accepted);
    EXPECT_EQ(doc->shapes().size(), 1);
    EXPECT_EQ(doc->revisions().constLast().title, QStringLiteral("Before restoring \u201CFirst proof\u201D"));
}

TEST_F(ProjectVersionsSheet, IntegrityFailureKeepsTheSheetOpen)
{
    doc->recordRevision(QStringLiteral("Proof"));
    QList<ProjectRevision> revisions = doc->revisions();
    // Changes the first character whatever it is: '0' becomes '1' and anything else becomes '0',
    // so the hash no longer fits the content.
    revisions[0].contentHash[0] = revisions[0].contentHash[0] == QLatin1Char('0') ? QLatin1Char('1') : QLatin1Char('0');
    openWithRevisions(*doc, revisions);
    const ShapeList before = doc->shapes();
    ASSERT_EQ(before.size(), 1);
    // The sheet was opened before the revision was recorded, so its list has to follow the
    // document.
    ASSERT_EQ(view->restoreButtons().size(), 1);
    QTest::mouseClick(view->restoreButtons()[0], Qt::LeftButton);
    EXPECT_TRUE(view->isVisible());
    EXPECT_EQ(store->errorMessage(), QStringLiteral("This revision failed its integrity check. The current project was not changed."));
    // Still one revision: a refused restore leaves no safety version behind.
    EXPECT_EQ(doc->revisions().size(), 1);
    ASSERT_EQ(doc->shapes().size(), 1);
    EXPECT_EQ(doc->shapes()[0].id, before[0].id);
}

TEST_F(ProjectVersionsSheet, ApprovalRevealsThePrefilledOperator)
{
    // The sheet from SetUp was built before the operator is set below. The approver is filled in
    // when a sheet is built, so a new one is made after the edit.
    view.reset();
    ProductionJob job = doc->productionJob();
    job.operatorName = QStringLiteral("Ana");
    doc->edit([&](StitchDocument::Edit& starting) { starting.setProductionJob(job); }, startingContent);
    view = std::make_unique<ProjectVersionsView>(doc, store.get());
    view->open();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(view.get()));
    QTest::mouseClick(view->approveBox(), Qt::LeftButton);
    EXPECT_TRUE(view->approverField()->isVisible());
    EXPECT_EQ(view->approverField()->text(), QStringLiteral("Ana"));
    EXPECT_EQ(view->saveButton()->text(), QStringLiteral("Save approved version"));
}

} // namespace
