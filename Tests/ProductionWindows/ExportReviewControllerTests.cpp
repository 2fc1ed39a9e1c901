/*
 * Checks the sheet that reviews a stitch plan and decides whether it may be exported. The
 * controller starts a review when it is built and again after a reviewed input changes; the result
 * supplies the badge, the findings, the figures and the review ID. Warnings need an
 * acknowledgement, which holds only for the review ID it was given for. Scripted services take the
 * place of the review and the export, so tests can choose findings, hold a review by document name
 * and see what was handed to the export. Change notices arrive at the end of the turn, so tests
 * end the turn before waiting for the new review.
 */
#include <gtest/gtest.h>

#include <QSignalSpy>
#include <QTest>

#include "App/VantorStore.h"
#include "ExportReviewTestSupport.h"
#include "ProductionWindows/ExportReviewController.h"
#include "Support/Waiting.h"
#include "Support/DocumentNotices.h"
#include "Support/GeneratedPlan.h"

// Its own namespace keeps this file's helpers apart from those of the files it is compiled with.
namespace export_review_controller_tests {

using namespace ExportReviewTestSupport;
using Severity = MachineWarning::Severity;

namespace {

// Shared by the tests so that one of them can publish the same points again and expect the same
// review ID.
const QList<StitchPoint> plan{S(0, 0), S(1, 0), S(1, 1), E(1, 1)};

// Destroys the controller first, since it is declared last and uses the document and the export
// recorder above it.
struct Fixture {
    std::shared_ptr<ScriptedReview> script = std::make_shared<ScriptedReview>();
    RecordingExport exports;
    std::unique_ptr<StitchDocument> doc = rawDocument(plan);
    std::unique_ptr<ExportReviewController> controller;

    explicit Fixture(QList<MachineWarning> findings = {}, VantorStore* store = nullptr)
    {
        // The findings must be in place before the controller is built, because building it starts
        // the first review.
        script->setFindings(std::move(findings));
        controller = std::make_unique<ExportReviewController>(doc.get(), store, scriptedServices(script, exports));
        // Tests therefore begin with a finished review, and any further review comes from what the
        // test does.
        settle();
    }
    // Waits with the event loop running, so that a review finished in the background can be
    // delivered.
    void settle() { EXPECT_TRUE(QTest::qWaitFor([this] { return !controller->reviewing(); }, TestWaiting::generousMS)); }
};

} // namespace

TEST(ExportReviewController, FiguresComeFromTheAnalysis)
{
    struct Case {
        const char* what;
        std::optional<Bounds2D> sewn;
        std::int64_t stitches;
        std::int64_t colorChanges;
        QString footprint;
        std::int64_t blocks;
        QString stitchText;
    };
    // Blocks are colour changes plus one, so 2 changes make 3 blocks, but an unsewn plan has none
    // even with 3 changes. In the last case the width runs from -10 to 40.8, which is 50.8 mm or
    // 2.000 in, and the height of 10 mm is 0.394 in.
    const QList<Case> cases{
        {"no sewn bounds, colour changes only", std::nullopt, 0, 3, QStringLiteral("—"), 0, QStringLiteral("0")},
        {"one inch by half an inch", Bounds2D{0, 0, 25.4, 12.7}, 12345, 2, QStringLiteral("1.000 × 0.500 in"), 3,
         QStringLiteral("12,345")},
        {"off centre, one block", Bounds2D{-10, -5, 40.8, 5}, 1234567, 0, QStringLiteral("2.000 × 0.394 in"), 1,
         QStringLiteral("1,234,567")},
    };
    for (const Case& c : cases) {
        Fixture f;
        {
            // Locked because the script's values are also read by the review, which runs in the
            // background.
            QMutexLocker lock(&f.script->mutex);
            f.script->sewnBounds = c.sewn;
            f.script->stitchCount = c.stitches;
            f.script->colorChangeCount = c.colorChanges;
        }
        // The fixture's first review ran with the old values, so a new one is needed to pick these
        // up.
        f.controller->refresh();
        f.settle();
        // A fixed locale keeps the expected thousands separators independent of the machine that
        // runs the test.
        const QLocale english(QLocale::English, QLocale::UnitedStates);
        EXPECT_EQ(f.controller->footprint(), c.footprint) << c.what;
        EXPECT_EQ(f.controller->threadBlockCount(), c.blocks) << c.what;
        EXPECT_EQ(f.controller->stitchCountText(english), c.stitchText) << c.what;
    }
}

TEST(ExportReviewController, BadgeRowsAndExportRule)
{
    struct Case {
        const char* what;
        QList<MachineWarning> findings;
        bool generating;
        std::optional<QString> generationError;
        bool tick;
        QString badge;
        bool validPlan;
        QString firstRow;
        bool confirmation;
        bool acknowledgement;
        bool exportEnabled;
    };
    // Notes leave the plan verified, warnings allow export once ticked, and an error blocks it
    // even with a tick. The confirmation follows the review findings alone: it shows in the three
    // cases without any, even while the plan is regenerating or has failed.
    const QList<Case> cases{
        {"clean", {}, false, {}, false, "VERIFIED", true, {}, true, false, true},
        {"info only", {finding("note", Severity::info)}, false, {}, false, "VERIFIED", true, "Title note", false, false, true},
        {"warning, no tick", {finding("dst-trims", Severity::warning)}, false, {}, false, "NEEDS ATTENTION", true, "Title dst-trims",
         false, true, false},
        {"warning, ticked", {finding("dst-trims", Severity::warning)}, false, {}, true, "NEEDS ATTENTION", true, "Title dst-trims",
         false, true, true},
        {"error, ticked", {finding("width", Severity::error), finding("dst-trims", Severity::warning)}, false, {}, true,
         "NEEDS ATTENTION", false, "Title width", false, true, false},
        {"regenerating", {}, true, {}, false, "NEEDS ATTENTION", false, "Stitch plan is updating", true, false, false},
        {"generation failed", {}, false, QStringLiteral("Too dense."), false, "NEEDS ATTENTION", false, "Stitch generation failed",
         true, false, false},
    };
    for (const Case& c : cases) {
        Fixture f(c.findings);
        f.controller->setAcknowledged(c.tick);
        // Set after the review has finished and checked without waiting: the badge and the rows
        // follow the document's present state, not only the last review.
        f.doc->setIsGenerating(c.generating);
        f.doc->setGenerationError(c.generationError);
        EXPECT_EQ(f.controller->badgeText(), c.badge) << c.what;
        EXPECT_EQ(f.controller->validPlan(), c.validPlan) << c.what;
        const auto rows = f.controller->findingRows();
        // No rows are read as an empty title, which equals the empty string given in the clean
        // case.
        EXPECT_EQ(rows.isEmpty() ? QString() : rows.first().title, c.firstRow) << c.what;
        EXPECT_EQ(f.controller->showsConfirmation(), c.confirmation) << c.what;
        EXPECT_EQ(f.controller->showsAcknowledgement(), c.acknowledgement) << c.what;
        EXPECT_EQ(f.controller->canExport(), c.exportEnabled) << c.what;
        if (c.generationError) {
            ASSERT_FALSE(rows.isEmpty());
            EXPECT_EQ(rows.first().message, *c.generationError);
            EXPECT_EQ(rows.first().severity, Severity::error);
        }
    }
}

TEST(ExportReviewController, NothingIsExportableBeforeTheFirstReview)
{
    auto doc = rawDocument(plan);
    auto script = std::make_shared<ScriptedReview>();
    // Set before the controller exists, so its very first review is held and the state before any
    // result can be looked at.
    script->holdName = doc->name();
    RecordingExport exports;
    ExportReviewController controller(doc.get(), nullptr, scriptedServices(script, exports));
    EXPECT_TRUE(controller.reviewing());
    EXPECT_EQ(controller.badgeText(), QStringLiteral("NEEDS ATTENTION"));
    EXPECT_EQ(controller.footprint(), QStringLiteral("—"));
    EXPECT_FALSE(controller.canExport());
    // Called although export is disabled: the method must refuse by itself and not rely on the
    // button.
    controller.exportPackage();
    EXPECT_TRUE(exports.requests.isEmpty());
    // Once the held review is let go, its clean result alone makes the plan exportable.
    script->held.release();
    EXPECT_TRUE(QTest::qWaitFor([&] { return !controller.reviewing(); }, TestWaiting::generousMS));
    EXPECT_TRUE(controller.canExport());
}

TEST(ExportReviewController, EveryReviewedInputRefreshesAndANewReviewClearsTheTick)
{
    Fixture f({finding("dst-trims", Severity::warning)});
    struct Step {
        const char* what;
        std::function<void(StitchDocument&)> change;
        bool tickKept;
    };
    // The steps run one after another on the same document, so each starts from the state the last
    // one left. The first publishes equal points: a review still runs, but its ID is the same and
    // the tick survives.
    const QList<Step> steps{
        {"same plan published again", [](StitchDocument& d) { GeneratedPlan::arrive(d, QList<StitchPoint>(plan)); }, true},
        {"machine settings", [](StitchDocument& d) { MachineSettings m = d.machineSettings(); m.hoopWidth += 10; d.edit([&](StitchDocument::Edit& starting) { starting.setMachineSettings(m); }, startingContent); },
         false},
        {"size limits", [](StitchDocument& d) { d.edit([&](StitchDocument::Edit& starting) { starting.setExportPolicy(ExportPolicy{250.0, std::nullopt}); }, startingContent); }, false},
        {"new plan", [](StitchDocument& d) { GeneratedPlan::arrive(d, QList<StitchPoint>{S(0, 0), S(2, 0), E(2, 0)}); }, false},
        {"rename", [](StitchDocument& d) { d.setName(QStringLiteral("Renamed cap")); }, false},
    };
    for (const Step& step : steps) {
        f.controller->setAcknowledged(true);
        // The ID is kept before the change, because it tells whether the new review covers the
        // same content.
        const QString before = f.controller->assessment().reviewID;
        step.change(*f.doc);
        // Without the end of the turn the change would not be announced yet, and no review would
        // be running at the next check.
        endTurn(*f.doc);
        EXPECT_TRUE(f.controller->reviewing()) << step.what;
        f.settle();
        EXPECT_EQ(f.controller->acknowledged(), step.tickKept) << step.what;
        EXPECT_EQ(f.controller->assessment().reviewID == before, step.tickKept) << step.what;
    }
    // The name exported is the one reviewed last.
    EXPECT_EQ(f.script->reviewedNames.last(), QStringLiteral("Renamed cap"));
    EXPECT_EQ(f.controller->name(), QStringLiteral("Renamed cap"));

    // A new review without warnings hides the acknowledgement.
    f.script->setFindings({});
    // New findings in the script reach the sheet only through another review, so a reviewed input
    // is changed as well.
    f.doc->edit([&](StitchDocument::Edit& starting) { starting.setExportPolicy(ExportPolicy{}); }, startingContent);
    endTurn(*f.doc);
    f.settle();
    EXPECT_FALSE(f.controller->showsAcknowledgement());
    EXPECT_TRUE(f.controller->canExport());
}

TEST(ExportReviewController, AReviewOvertakenByAChangeIsDropped)
{
    Fixture f;
    // Only a review under this name is held, so the one for the next name can overtake it.
    f.script->holdName = QStringLiteral("Old name");
    f.doc->setName(QStringLiteral("Old name"));
    endTurn(*f.doc);
    EXPECT_TRUE(f.controller->reviewing());
    f.doc->setName(QStringLiteral("New name"));
    endTurn(*f.doc);
    // The newer review finishes first; the held one, released afterwards, changes nothing.
    f.settle();
    // The review ID begins with the reviewed name and a bar, which shows whose result is on the
    // sheet.
    EXPECT_TRUE(f.controller->assessment().reviewID.startsWith(QStringLiteral("New name|")));
    f.script->held.release();
    EXPECT_TRUE(QTest::qWaitFor([&] { return f.script->reviewedNames.contains(QStringLiteral("Old name")); }, TestWaiting::generousMS));
    // The last check means something only after the old result has had its chance to arrive, so
    // the remaining background work is finished first.
    ASSERT_TRUE(TestWaiting::finishBackgroundWork());
    EXPECT_TRUE(f.controller->assessment().reviewID.startsWith(QStringLiteral("New name|")));
}

TEST(ExportReviewController, ExportPassesTheAcknowledgementsAndReportsItsOutcome)
{
    VantorStore store(std::nullopt);
    struct Case {
        const char* what;
        QList<MachineWarning> findings;
        ExportOutcome outcome;
        // The IDs of the warnings that were agreed to. Notes are not among them, since they need
        // no agreement.
        QSet<QString> expectedIDs;
        bool exported;
        std::optional<QString> storeMessage;
    };
    // A cancelled panel and a failed write both export nothing, but only the failure brings a
    // message to the store.
    const QList<Case> cases{
        {"no warnings", {finding("note", Severity::info)}, ExportOutcome{true, {}, QUrl()}, {}, true, {}},
        {"warnings acknowledged",
         {finding("dst-trims", Severity::warning), finding("long", Severity::warning), finding("note", Severity::info)},
         ExportOutcome{true, {}, QUrl()}, {QStringLiteral("dst-trims"), QStringLiteral("long")}, true, {}},
        {"panel cancelled", {finding("dst-trims", Severity::warning)}, ExportOutcome{}, {QStringLiteral("dst-trims")}, false, {}},
        {"write failed", {finding("dst-trims", Severity::warning)}, ExportOutcome{false, QStringLiteral("Disk full."), {}},
         {QStringLiteral("dst-trims")}, false, QStringLiteral("Disk full.")},
    };
    for (const Case& c : cases) {
        // The store is shared by all cases, so a message left by one would be taken for the result
        // of the next.
        store.setErrorMessage(std::nullopt);
        Fixture f(c.findings, &store);
        f.exports.answer = c.outcome;
        QSignalSpy exported(f.controller.get(), &ExportReviewController::exported);
        // Ticks only where the sheet asks for it, so the case without warnings exports without a
        // tick.
        f.controller->setAcknowledged(f.controller->showsAcknowledgement());
        f.controller->exportPackage();
        ASSERT_EQ(f.exports.requests.size(), 1) << c.what;
        EXPECT_EQ(f.exports.requests.first(), c.expectedIDs) << c.what;
        // The package is made from the review the sheet shows, not reviewed again.
        EXPECT_EQ(f.exports.reviewIDs.first(), f.controller->assessment().reviewID) << c.what;
        // Still one review, the one from the fixture: exporting did not start another.
        EXPECT_EQ(f.script->reviewedNames.size(), 1) << c.what;
        EXPECT_EQ(exported.size(), c.exported ? 1 : 0) << c.what;
        EXPECT_EQ(store.errorMessage(), c.storeMessage) << c.what;
        // A flow that did not write leaves the sheet as it was, tick included.
        EXPECT_EQ(f.controller->acknowledged(), f.controller->showsAcknowledgement()) << c.what;
        // The recorder answers at once, so the whole flow is over when exportPackage returns and
        // nothing has to be waited for.
        EXPECT_FALSE(f.controller->exporting()) << c.what;
    }
}

TEST(ExportReviewController, AChangeNotYetAnnouncedIsReviewedBeforeAnythingIsExported)
{
    Fixture f;
    f.doc->setName(QStringLiteral("Changed cap")); // its notice waits for the end of the turn
    // The controller has not been told of the rename, yet it must notice that its review no longer
    // fits the document. It starts a new review in place of the export, and the user has to ask
    // again.
    f.controller->exportPackage();
    EXPECT_TRUE(f.exports.requests.isEmpty());
    EXPECT_TRUE(f.controller->reviewing());
    f.settle();
    // The export was not kept for later, so it takes this second call to make the package, now
    // under the new name.
    f.controller->exportPackage();
    ASSERT_EQ(f.exports.reviewIDs.size(), 1);
    EXPECT_TRUE(f.exports.reviewIDs.first().startsWith(QStringLiteral("Changed cap|")));
}

TEST(ExportReviewController, InspectDesignShowsTheMachineTab)
{
    Fixture f;
    f.doc->setInspectorTab(QStringLiteral("Design"));
    const qsizetype undo = f.doc->undoDepthUsed();
    // Switching the tab is a matter of display and must not add an undo step.
    f.controller->inspectDesign();
    EXPECT_EQ(f.doc->inspectorTab(), QStringLiteral("Machine"));
    EXPECT_EQ(f.doc->undoDepthUsed(), undo);
}

TEST(ExportReviewController, AReviewThatFailsLeavesNothingToExport)
{
    auto doc = rawDocument(plan);
    auto script = std::make_shared<ScriptedReview>();
    ExportReviewController::Services services;
    // Fails for one name only, so the first review succeeds and there is a good result that the
    // failure has to replace.
    services.review = [script](const QString& n, const StitchList& p, const MachineSettings& m, const ExportPolicy& e) {
        if (n == QStringLiteral("Broken"))
            throw std::runtime_error("review failed");
        return script->review(n, p, m, e);
    };
    ExportReviewController controller(doc.get(), nullptr, services);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !controller.reviewing(); }, TestWaiting::generousMS));
    ASSERT_TRUE(controller.canExport());
    doc->setName(QStringLiteral("Broken"));
    endTurn(*doc);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !controller.reviewing(); }, TestWaiting::generousMS));
    // The earlier result must not stay usable, or the design could be exported on a review that
    // does not cover its present state.
    EXPECT_FALSE(controller.canExport());
    // An empty ID marks that no review stands behind the sheet.
    EXPECT_TRUE(controller.assessment().reviewID.isEmpty());
    EXPECT_EQ(controller.badgeText(), QStringLiteral("NEEDS ATTENTION"));
}

} // namespace export_review_controller_tests
