/*
 * Checks how a proposed edit is turned into a reviewed plan before it can be applied. Three tests
 * call the review step directly and pass in a small preparer callback, so each one controls the
 * edited shapes or the error that comes back. The last test goes through the controller instead: a
 * scripted relay supplies the answers, the test waits until the controller is no longer busy, and
 * then compares the pending plan with the task record kept in the document.
 */
#include <gtest/gtest.h>

#include "AIFlowTestSupport.h"
#include "AIModel/AITargeting.h"
#include "AIRequests/AIAssistantController.h"
#include "AIRequests/AIPlanReview.h"
#include "Model/VantorError.h"
#include "Platform/Text/Graphemes.h"
#include "Support/QtPrinters.h"
#include "Support/ThrownMessage.h"

using namespace AIFlowTest;

// The preparer is first called with allowLocked false. Only a locked-target error earns a second
// call with true; another error ends the preparation at once, and so does an error from the second
// call.
TEST(AIPlanReview, OnlyALockedTargetIsRetriedWithLockedEditingAllowed)
{
    const auto document = badge();
    const ProjectFile snapshot = AIAssistantController::snapshot(*document);
    struct Case {
        const char* name;
        // Runs on every attempt, not just the first, so a case can act differently once
        // allowLocked is true.
        std::function<void(bool allowLocked)> firstAttempt; // throws, or returns to succeed
        QList<bool> calls;
        std::optional<bool> locked; // none: the preparation fails
    };
    const std::vector<Case> cases = {
        {"succeeds", [](bool) {}, {false}, false},
        {"locked target", [](bool allow) { if (!allow) throw VantorAITargetError::locked(); }, {false, true}, true},
        {"other error", [](bool) { throw VantorError(QStringLiteral("No object matches.")); }, {false}, std::nullopt},
        {"locked, then refused",
         [](bool allow) {
             if (!allow)
                 throw VantorAITargetError::locked();
             throw VantorError(QStringLiteral("No object matches."));
         },
         {false, true}, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QList<bool> calls;
        const AIPlanReview::Preparer preparer = [&](const VantorAIWorkflow& wf, const QList<EmbroideryShape>& shapes,
                                                     const QSet<QUuid>& selected, bool allowLocked) {
            // Logged before the callback can throw, so refused attempts are counted too: {false,
            // true} means one refusal and one retry.
            calls.append(allowLocked);
            c.firstAttempt(allowLocked);
            // Passes a fixed true instead of allowLocked, so the real preparation gets the same
            // arguments on both attempts and only the case's callback makes them differ.
            return VantorAIWorkflowEditing::prepare(wf, shapes, selected, true);
        };
        // Stays empty when prepare throws, which keeps a failed preparation apart from one that
        // succeeded with locked set to false.
        std::optional<AIPlanReview::Preparation> prepared;
        const QString failure = thrownMessage([&] {
            prepared = AIPlanReview::prepare(workflow("edit", {recolor()}), document->shapes().toList(), {}, document->stitches().toList(),
                                             snapshot, preparer);
        });
        EXPECT_EQ(calls, c.calls);
        EXPECT_EQ(prepared ? std::optional<bool>(prepared->locked) : std::nullopt, c.locked);
        if (!c.locked) {
            EXPECT_EQ(failure, QStringLiteral("No object matches."));
        }
    }
}

TEST(AIPlanReview, ReviewsBeforeAndAfterAgainstTheProjectSetup)
{
    // 303 mm wide: inside the hoop, but past the 302.26 mm width a project without its own
    // export limits is held to.
    auto document = std::make_unique<StitchDocument>(QUuid::createUuid(), QStringLiteral("Wide"),
                                                     QList<EmbroideryShape>{square("Bar", 0, 10)});
    EmbroideryShape bar = document->shapes().first();
    bar.polygonContours = {{{-151.5, 0}, {151.5, 0}, {151.5, 8}, {-151.5, 8}}};
    document->edit([&](StitchDocument::Edit& starting) { starting.setShapes({bar}); }, startingContent);
    // Sewn from a separate 10 mm square, not from the document, so the report's two sides can be
    // told apart: before comes from these stitches, after from the prepared shapes.
    const QList<StitchPoint> before = EmbroideryEngine::generate({square("Small", 0, 10)});
    ProjectFile snapshot = AIAssistantController::snapshot(*document);
    const AIPlanReview::Preparer keep = [](const VantorAIWorkflow&, const QList<EmbroideryShape>& shapes,
                                           const QSet<QUuid>&, bool) { return VantorAIWorkflowResult{shapes}; };
    struct Case {
        const char* name;
        std::optional<ExportPolicy> policy;
        bool canExport;
    };
    // Both cases sew the same bar in the same hoop, so only the policy can change canExport: 303
    // mm is over 302.26 but under 400.
    for (const Case& c : {Case{"no policy", std::nullopt, false}, Case{"policy of 400 mm", ExportPolicy{400.0, {}}, true}}) {
        SCOPED_TRACE(c.name);
        snapshot.exportPolicy = c.policy;
        snapshot.machineSettings.reset(); // the default machine: a 310 mm hoop
        const AIPlanReview::Preparation p = AIPlanReview::prepare({}, document->shapes().toList(), {}, before, snapshot, keep);
        EXPECT_EQ(p.report.canExport, c.canExport);
        EXPECT_GT(p.report.after.stitchCount, p.report.before.stitchCount);
        // Stops the test here if either side has no bounds, because the next lines dereference
        // both.
        ASSERT_TRUE(p.report.after.sewnBounds && p.report.before.sewnBounds);
        EXPECT_GT(p.report.after.sewnBounds->width(), 300.0);
        EXPECT_LT(p.report.before.sewnBounds->width(), 11.0);
        // Decoding the bytes shows that the preview is a real PNG; fromData returns a null image
        // when it cannot read them.
        EXPECT_FALSE(QImage::fromData(p.preview, "PNG").isNull());
    }
    EXPECT_EQ(AIPlanReview::reviewPolicy(ProjectFile{}), (ExportPolicy{302.26, std::nullopt}));
}

TEST(AIPlanReview, AnEditThatSewsNothingIsRefused)
{
    const auto document = badge();
    const AIPlanReview::Preparer hideAll = [](const VantorAIWorkflow&, const QList<EmbroideryShape>& shapes,
                                              const QSet<QUuid>&, bool) {
        VantorAIWorkflowResult r{shapes};
        // The shapes stay in the list and are only hidden, so the refusal comes from having
        // nothing to sew, not from an empty result.
        for (EmbroideryShape& s : r.shapes)
            s.visible = false;
        return r;
    };
    EXPECT_EQ(thrownMessage([&] {
                  AIPlanReview::prepare({}, document->shapes().toList(), {}, document->stitches().toList(),
                                        AIAssistantController::snapshot(*document), hideAll);
              }),
              QStringLiteral("The proposed edit could not generate a valid stitch plan. No changes were applied."));
}

TEST(AIPlanReview, LockedPlanIsPublishedWithItsSummaryCut)
{
    auto document = badge();
    ScriptedRelay relay;
    relay.answers.push_back(reply(workflow("edit", {recolor()})));
    AIAssistantController controller(nullptr, relay.relay(), document.get());
    controller.setPreparer([](const VantorAIWorkflow& wf, const QList<EmbroideryShape>& shapes, const QSet<QUuid>& selected,
                              bool allowLocked) {
        // Refusing the first attempt sends the controller through the retry, which is why the
        // pending plan must be marked locked.
        if (!allowLocked)
            throw VantorAITargetError::locked();
        VantorAIWorkflowResult r = VantorAIWorkflowEditing::prepare(wf, shapes, selected, true);
        // Longer than the record may hold. The pending plan keeps all 2'500 characters, while the
        // record is cut to 2'000 with its 15-character "Proposed only: " included, leaving at most
        // 1'985 for this text.
        r.summary = QString(2'500, QLatin1Char('s'));
        return r;
    });
    controller.prompt = QStringLiteral("Recolor everything");
    controller.run();
    ASSERT_TRUE(settle([&] { return !controller.busy; }));
    ASSERT_TRUE(controller.pending);
    EXPECT_TRUE(controller.pending->locked);
    EXPECT_EQ(controller.pending->built.summary.size(), 2'500);
    const VantorAITaskRecord& record = document->aiTasks().last();
    EXPECT_EQ(record.status, QStringLiteral("Ready for review"));
    ASSERT_TRUE(record.summary);
    EXPECT_EQ(Graphemes::count(*record.summary), 2'000);
    EXPECT_TRUE(record.summary->startsWith(QStringLiteral("Proposed only: sss")));

    // A new request first discards the plan: its record reads "Not applied".
    relay.answers.push_back(reply(workflow("explain")));
    // Copied before the second run, which changes the task list that `record` refers into;
    // afterwards the record is looked up again by this id.
    const QUuid planTask = record.id;
    controller.run();
    // Checked before waiting, so the old plan must be gone as soon as run() returns, not only once
    // the new answer arrives.
    EXPECT_FALSE(controller.pending);
    EXPECT_FALSE(controller.report);
    ASSERT_TRUE(settle([&] { return !controller.busy; }));
    const auto& tasks = document->aiTasks();
    const auto discarded = std::find_if(tasks.begin(), tasks.end(), [&](const auto& t) { return t.id == planTask; });
    ASSERT_NE(discarded, tasks.end());
    EXPECT_EQ(discarded->status, QStringLiteral("Not applied"));
    EXPECT_EQ(discarded->summary, QStringLiteral("The proposed edit was not applied."));
    // Discarding changes the status and summary but keeps the proposed workflow in the record.
    EXPECT_TRUE(discarded->workflow);
}
