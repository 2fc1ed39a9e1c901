/*
 * Runs AI edit requests through AIAssistantController against a scripted relay, with no store
 * behind it, and compares what ends up in the controller and in the design's task history. A test
 * queues answers, calls run() and turns the event loop until busy falls; an answer of none leaves
 * the request open, so that it can be cancelled or a second run tried meanwhile. The last two
 * tests call AIEditRun directly, for the size limit on the context and for how a design is
 * described.
 */
#include <gtest/gtest.h>

#include "AIFlowTestSupport.h"
#include "AIRequests/AIAssistantController.h"
#include "AIRequests/AIEditRun.h"
#include "Model/VantorError.h"
#include "Platform/Text/Graphemes.h"
#include "Support/QtPrinters.h"

using namespace AIFlowTest;

namespace {

// Every prompt begins with "old ", which is how RunFixture's observer tells these records from the
// one a run adds.
QList<VantorAITaskRecord> oldRecords(int count)
{
    QList<VantorAITaskRecord> tasks;
    for (int i = 0; i < count; ++i) {
        VantorAITaskRecord r;
        r.prompt = QStringLiteral("old %1").arg(i);
        r.status = QStringLiteral("Applied");
        tasks.append(r);
    }
    return tasks;
}

// Listens to the document during a run, so statuses that a check at the end would miss are kept.
// The controller is declared last because it takes a pointer to the document and callbacks bound
// to the relay, and so it is destroyed first. The observer captures this, so the fixture must stay
// where it was built.
struct RunFixture {
    std::unique_ptr<StitchDocument> document = badge();
    ScriptedRelay relay;
    AIAssistantController controller{nullptr, relay.relay(), document.get()};
    QStringList statuses; // every status the newest record passes through

    RunFixture()
    {
        // Fills the history to its 100 records before the observer is connected, so that one more
        // has to push out the oldest.
        document->setAiTasks(oldRecords(100));
        QObject::connect(document.get(), &StitchDocument::fieldDidChange, [this](StitchDocument::Field field) {
            if (field != StitchDocument::Field::aiTasks || document->aiTasks().isEmpty())
                return;
            const VantorAITaskRecord& last = document->aiTasks().last();
            if (last.prompt.startsWith(QStringLiteral("old ")))
                return;
            // Writes that leave the status as it was are dropped, except for "Plan received",
            // which counts each time. Two writes of it give two entries, as in the edit case,
            // while the plan that fails validation gives one.
            if (statuses.isEmpty() || statuses.last() != last.status || last.status == QStringLiteral("Plan received"))
                statuses.append(last.status);
        });
        controller.prompt = QStringLiteral("Make it red");
    }
    void runToEnd()
    {
        controller.run();
        ASSERT_TRUE(settle([&] { return !controller.busy; }));
    }
};

} // namespace

TEST(AIEditRun, StatusSequenceOfEveryEnding)
{
    VantorAIUsage usage;
    usage.model = QStringLiteral("m");
    usage.estimatedUSD = 0.25;
    const QString relayMessage = QStringLiteral("The relay could not plan this edit.");
    const QString cancelled = QStringLiteral("Cancelled; usage may apply");
    enum class Cancel { never, duringContext, duringRequest };
    struct Case {
        const char* name;
        // None means the relay holds the call instead of answering.
        std::optional<VantorResult<VantorAIWorkflowResponse>> answer;
        Cancel cancel;
        QStringList statuses;
        std::optional<QString> error;
        std::optional<QString> message;
        // Stands for report and afterImage too, which are expected exactly when a plan is pending.
        bool pending;
    };
    VantorAIWorkflow invalidEdit = workflow("edit"); // an edit with no operations
    const std::vector<Case> cases = {
        {"edit", reply(workflow("edit", {recolor()}), usage, "req-1", 3), Cancel::never,
         {"Planning", "Plan received", "Plan received", "Ready for review"}, std::nullopt, std::nullopt, true},
        {"clarify", reply(workflow("clarify", {}, QStringLiteral("Which square?"))), Cancel::never,
         {"Planning", "Plan received", "Plan received", "Needs clarification"}, std::nullopt,
         QStringLiteral("Summary of the reply.\n\nWhich square?"), false},
        {"explain", reply(workflow("explain")), Cancel::never,
         {"Planning", "Plan received", "Plan received", "Explained"}, std::nullopt, QStringLiteral("Summary of the reply."), false},
        {"relay error with usage",
         VantorResult<VantorAIWorkflowResponse>::failure(std::make_exception_ptr(VantorAIRequestError(relayMessage, usage))),
         Cancel::never, {"Planning", "Failed"}, relayMessage, std::nullopt, false},
        {"validation failure", reply(invalidEdit, usage), Cancel::never, {"Planning", "Plan received", "Failed"},
         QStringLiteral("The AI edit needs a complete plan before it can be applied."), std::nullopt, false},
        {"cancel during the context build", std::nullopt, Cancel::duringContext, {}, std::nullopt, std::nullopt, false},
        {"cancel during the request", std::nullopt, Cancel::duringRequest, {"Planning", cancelled}, std::nullopt,
         std::nullopt, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RunFixture f;
        f.relay.answers.push_back(c.answer);
        const VantorAITaskRecord oldest = f.document->aiTasks().first();
        f.controller.run();
        EXPECT_TRUE(f.controller.busy);
        // Cancelled before the event loop turns again, so no "Planning" record may appear, hence
        // the empty status list of this case.
        if (c.cancel == Cancel::duringContext)
            f.controller.cancelJob();
        if (c.cancel == Cancel::duringRequest) {
            ASSERT_TRUE(settle([&] { return bool(f.relay.held); }));
            f.controller.cancelJob();
            // The scripted relay does not act on the token, so the test checks that the cancel
            // reached it and then ends the held call itself.
            EXPECT_TRUE(f.relay.calls.last().token.isCancelled());
            f.relay.finishHeld(std::make_exception_ptr(CancellationError()));
        }
        ASSERT_TRUE(settle([&] { return !f.controller.busy; }));

        EXPECT_EQ(f.statuses, c.statuses);
        EXPECT_EQ(f.controller.error, c.error);
        EXPECT_EQ(f.controller.assistantMessage, c.message);
        EXPECT_EQ(f.controller.pending.has_value(), c.pending);
        EXPECT_EQ(f.controller.report.has_value(), c.pending);
        EXPECT_EQ(f.controller.afterImage.has_value(), c.pending);
        const QList<VantorAITaskRecord>& tasks = f.document->aiTasks();
        ASSERT_EQ(tasks.size(), 100); // the history keeps its last 100 records
        // No status seen means no record was added, so the oldest of the 100 is still first.
        if (c.statuses.isEmpty()) {
            EXPECT_EQ(tasks.first().id, oldest.id);
            EXPECT_FALSE(f.controller.beforeImage);
            continue;
        }
        EXPECT_NE(tasks.first().id, oldest.id);
        const VantorAITaskRecord& record = tasks.last();
        EXPECT_EQ(record.prompt, QStringLiteral("Make it red"));
        EXPECT_TRUE(f.controller.beforeImage);
        if (c.error) {
            EXPECT_EQ(record.summary, c.error);
        }
        if (c.cancel == Cancel::duringRequest) {
            EXPECT_FALSE(record.summary);
        }
        // The only error in the table carries usage, so an error alone is enough here; a
        // successful reply has to bring its own.
        const bool relayUsage = c.answer && (c.answer->error || c.answer->value->usage);
        EXPECT_EQ(record.usage.has_value(), relayUsage);
        // Only the three endings that get past validation list four statuses. An edit without
        // operations stops at three, and its workflow is not kept in the record.
        EXPECT_EQ(record.workflow.has_value(), c.statuses.size() == 4);
    }
}

TEST(AIEditRun, ReplyFieldsAreRecordedAndAnEditLeavesAReviewedPlan)
{
    RunFixture f;
    VantorAIUsage usage;
    usage.estimatedUSD = 12'000.0; // outside what a stored history may hold
    // The request id of 121 characters and the cost are both expected to be left out of the
    // record, while the charge of 4 is kept. The reply still leads to a plan.
    f.relay.answers.push_back(reply(workflow("edit", {recolor("#AA0000", "selection")}), usage, QString(121, QLatin1Char('r')), 4));
    f.controller.target = QStringLiteral("selection");
    f.document->setSelectedIDs({f.document->shapes().first().id});
    f.runToEnd();

    ASSERT_EQ(f.relay.calls.size(), 1);
    EXPECT_EQ(f.relay.calls[0].prompt, QStringLiteral("Make it red"));
    EXPECT_EQ(f.relay.calls[0].context.scope, QStringLiteral("selection"));
    const VantorAITaskRecord& record = f.document->aiTasks().last();
    ASSERT_TRUE(record.usage);
    EXPECT_FALSE(record.usage->estimatedUSD);
    EXPECT_FALSE(record.requestID);
    EXPECT_EQ(record.creditsCharged, 4);
    EXPECT_TRUE(record.summary->startsWith(QStringLiteral("Proposed only: "))) << f.controller.error.value_or("").toStdString();
    ASSERT_TRUE(f.controller.pending);
    const AIPendingWorkflow& plan = *f.controller.pending;
    EXPECT_EQ(plan.sourceID, f.document->id());
    EXPECT_EQ(plan.taskID, record.id);
    EXPECT_EQ(plan.fingerprint, VantorAIWorkspace::fingerprint(plan.file));
    EXPECT_FALSE(plan.locked);
    EXPECT_EQ(plan.built.shapes[0].colorHex.toUpper(), QStringLiteral("#AA0000"));
    EXPECT_EQ(plan.built.shapes[1].colorHex, QStringLiteral("#112233")); // outside the selection
    EXPECT_EQ(f.document->shapes().first().colorHex, QStringLiteral("#112233")); // the design itself is untouched
}

TEST(AIEditRun, RunWhileBusyDoesNothing)
{
    RunFixture f;
    f.relay.answers.push_back(std::nullopt);
    f.controller.run();
    ASSERT_TRUE(settle([&] { return bool(f.relay.held); }));
    // A marker that stays only if the second run() leaves the controller's state alone.
    f.controller.error = QStringLiteral("shown");
    f.controller.run();
    EXPECT_EQ(f.controller.error, QStringLiteral("shown"));
    EXPECT_EQ(f.relay.calls.size(), 1);
    EXPECT_EQ(f.document->aiTasks().last().status, QStringLiteral("Planning"));
    // Ends the open request, so that the controller is idle before the fixture goes away.
    f.relay.finishHeld(std::make_exception_ptr(VantorError(QStringLiteral("Gone."))));
    ASSERT_TRUE(settle([&] { return !f.controller.busy; }));
}

TEST(AIEditRun, ContextOfAtMost400000BytesPasses)
{
    VantorAIWorkflowContext context;
    context.kind = QStringLiteral("outlines");
    context.history = {VantorAIConversationMessage{QStringLiteral("user"), QString()}};
    const qsizetype base = context.encoded().size();
    for (const qsizetype size : {qsizetype(400'000), qsizetype(400'001)}) {
        // Each x takes one byte in the encoded form, so the padding is the wanted size minus the
        // size with empty content. If the base were 300 bytes, 399,700 characters would give
        // exactly 400,000.
        context.history[0].content = QString(size - base, QLatin1Char('x'));
        ASSERT_EQ(context.encoded().size(), size);
        const bool passes = size <= 400'000;
        if (passes)
            EXPECT_NO_THROW(AIEditRun::checkContextSize(context));
        else
            EXPECT_THROW(
                {
                    try {
                        // EXPECT_THROW checks only the type, so the message is compared in the
                        // catch block and the exception is thrown on for the macro to see.
                        AIEditRun::checkContextSize(context);
                    } catch (const VantorError& e) {
                        EXPECT_EQ(e.message(), QStringLiteral("This design has too much object metadata for one AI "
                                                              "request. Simplify the project first."));
                        throw;
                    }
                },
                VantorError);
    }
}

TEST(AIEditRun, StitchOnlyDesignIsDescribedByItsRebuiltOutline)
{
    const auto document = badge();
    ProjectFile snapshot = AIAssistantController::snapshot(*document);
    const QList<StitchPoint> plan = document->stitches().toList();
    // The design's own generated stitches are put in as if imported, which makes the build
    // describe stitches although the document has outlines.
    snapshot.importedStitches = plan;
    snapshot.threadColors = QStringList{QStringLiteral("#112233")};
    const AIEditRun::ContextBuild build = AIEditRun::buildContext(snapshot, plan, {}, QStringLiteral("auto"));
    EXPECT_EQ(build.context.kind, QStringLiteral("stitches"));
    // Both squares have the same thread color and come back as one rebuilt shape with an id of its
    // own.
    ASSERT_EQ(build.shapes.size(), 1);
    EXPECT_NE(build.shapes.first().id, document->shapes().first().id);
    // Tests for shared storage, not equal content: a detached copy with the same points would
    // fail.
    EXPECT_TRUE(build.stitches.isSharedWith(plan)); // the plan it was given, as it was
    EXPECT_EQ(build.fingerprint, VantorAIWorkspace::fingerprint(snapshot));

    const AIEditRun::ContextBuild outlines = AIEditRun::buildContext(AIAssistantController::snapshot(*document), {}, {},
                                                                     QStringLiteral("auto"));
    EXPECT_EQ(outlines.context.kind, QStringLiteral("outlines"));
    ASSERT_EQ(outlines.shapes.size(), 2);
    EXPECT_EQ(outlines.shapes[1].id, document->shapes()[1].id);
    EXPECT_FALSE(outlines.stitches.isEmpty()); // generated, as the document had none to hand over
}
