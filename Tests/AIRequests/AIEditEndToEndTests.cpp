#include <gtest/gtest.h>

#include "AIFlowTestSupport.h"
#include "AIRequests/AIAssistantController.h"
#include "App/VantorStore.h"
#include "Platform/Json/JsonWriter.h"
#include "RelayTestSupport.h"
#include "Support/QtPrinters.h"

using namespace TestSupport;

// A typed prompt travels to the loopback relay, comes back as a plan, and is applied as a
// new version of the design.
TEST(AIEditEndToEnd, PromptBecomesAnAppliedNewVersion)
{
    RelayFixture relay;
    VantorStore store(std::nullopt);
    StitchDocument* source = AIFlowTest::badge().release();
    store.setDocuments(store.documents() + QList<StitchDocument*>{source});
    store.setActiveID(source->id());
    AIAssistantController controller(&store, AIRelayCalls::of(relay.session.get()), source);

    JsonWriter w;
    AIFlowTest::workflow("edit", {AIFlowTest::recolor(QStringLiteral("#00AA55"))}).writeJson(w);
    relay.server.enqueue({200, {},
                          R"({"requestId":"req-42","usage":{"model":"m","estimatedUSD":0.01},"credits":{"charged":1},"workflow":)"
                              + w.take() + "}"});
    controller.prompt = QStringLiteral("Make both squares green");
    controller.run();
    ASSERT_TRUE(AIFlowTest::settle([&] { return !controller.busy; }));
    ASSERT_TRUE(controller.pending) << controller.error.value_or(QString()).toStdString();
    ASSERT_EQ(relay.server.requests().size(), 1);
    EXPECT_EQ(relay.server.requests()[0].path, QByteArray("/api/app/ai/edit"));
    EXPECT_TRUE(relay.server.requests()[0].body.contains("Make both squares green"));

    const AIPendingWorkflow plan = *controller.pending;
    controller.apply(plan);
    ASSERT_TRUE(AIFlowTest::settle([&] { return !controller.busy; }));
    ASSERT_FALSE(controller.error) << controller.error->toStdString();

    StitchDocument* version = store.active();
    ASSERT_TRUE(version);
    ASSERT_NE(version, source);
    EXPECT_EQ(version->name(), QStringLiteral("Badge · AI"));
    ASSERT_EQ(version->shapes().size(), 2);
    for (const EmbroideryShape& s : version->shapes())
        EXPECT_EQ(s.colorHex.toUpper(), QStringLiteral("#00AA55"));
    for (const EmbroideryShape& s : source->shapes())
        EXPECT_EQ(s.colorHex, QStringLiteral("#112233"));
    ASSERT_FALSE(version->revisions().isEmpty());
    EXPECT_EQ(version->revisions().last().title, QStringLiteral("Before AI workflow"));

    const VantorAITaskRecord& record = version->aiTasks().last();
    EXPECT_EQ(record.id, plan.taskID);
    EXPECT_EQ(record.prompt, QStringLiteral("Make both squares green"));
    EXPECT_EQ(record.status, QStringLiteral("Applied"));
    EXPECT_EQ(record.requestID, QStringLiteral("req-42"));
    EXPECT_EQ(record.creditsCharged, 1);
    ASSERT_TRUE(record.usage && record.workflow);
    EXPECT_EQ(record.affectedObjectIDs->size(), 2);
    EXPECT_EQ(source->aiTasks().last().status, QStringLiteral("Applied"));
    EXPECT_EQ(controller.current(), version);
}

namespace {

// A store holding the two-square badge, and the sheet's flow talking to the loopback relay.
struct LoopbackFlow {
    LoopbackFlow()
    {
        source = AIFlowTest::badge().release();
        store.setDocuments(store.documents() + QList<StitchDocument*>{source});
        store.setActiveID(source->id());
        controller = std::make_unique<AIAssistantController>(&store, AIRelayCalls::of(relay.session.get()), source);
        controller->prompt = QStringLiteral("Make both squares green");
    }
    QByteArray planReply(const QByteArray& usage) const
    {
        JsonWriter w;
        AIFlowTest::workflow("edit", {AIFlowTest::recolor(QStringLiteral("#00AA55"))}).writeJson(w);
        return R"({"usage":)" + usage + R"(,"workflow":)" + w.take() + "}";
    }

    RelayFixture relay;
    VantorStore store{std::nullopt};
    StitchDocument* source = nullptr;
    std::unique_ptr<AIAssistantController> controller;
};

} // namespace

// "Selected objects" with nothing selected is refused before the relay is asked for
// anything: no token, no request, no charge, no task record.
TEST(AIEditEndToEnd, EmptySelectionIsRefusedBeforeAnythingIsSent)
{
    LoopbackFlow flow;
    flow.source->setSelectedIDs({});
    flow.controller->target = QStringLiteral("selection");
    flow.controller->run();
    EXPECT_EQ(flow.controller->error, QStringLiteral("Select the objects to change first."));
    EXPECT_FALSE(flow.controller->busy);
    EXPECT_FALSE(flow.controller->hasJob());
    // Nothing is on its way either.
    AIFlowTest::settle([] { return false; }, 300);
    EXPECT_EQ(flow.relay.tokens->calls, 0);
    EXPECT_TRUE(flow.relay.server.requests().isEmpty());
    EXPECT_TRUE(flow.source->aiTasks().isEmpty());

    // With the selection back, the same request goes out.
    flow.relay.server.enqueue({200, {}, flow.planReply(R"({"model":"m"})")});
    flow.source->setSelectedIDs({flow.source->shapes().first().id});
    flow.controller->run();
    ASSERT_TRUE(AIFlowTest::settle([&] { return !flow.controller->busy; }));
    EXPECT_EQ(flow.relay.server.requests().size(), 1);
}

// The sheet's Cancel ends a request that waits for a token the account side never hands
// out: the sheet is no longer busy and the task record says it was cancelled.
TEST(AIEditEndToEnd, CancelEndsARequestWaitingForItsToken)
{
    LoopbackFlow flow;
    flow.relay.tokens->hold = true;
    flow.controller->run();
    ASSERT_TRUE(AIFlowTest::settle([&] { return bool(flow.relay.tokens->held); }));
    ASSERT_TRUE(flow.controller->busy);
    ASSERT_EQ(flow.source->aiTasks().size(), 1);
    EXPECT_EQ(flow.source->aiTasks().last().status, QStringLiteral("Planning"));

    flow.controller->cancelJob();
    ASSERT_TRUE(AIFlowTest::settle([&] { return !flow.controller->busy; }, 5'000));
    EXPECT_FALSE(flow.controller->error);
    EXPECT_EQ(flow.source->aiTasks().last().status, QStringLiteral("Cancelled; usage may apply"));
    EXPECT_TRUE(flow.relay.server.requests().isEmpty());
}

// A paid plan whose cost figure no double can hold is kept and applied; only the figure
// is left out of the task record.
TEST(AIEditEndToEnd, ReplyWithAnUnreadableCostIsApplied)
{
    LoopbackFlow flow;
    flow.relay.server.enqueue({200, {}, flow.planReply(R"({"model":"m","inputTokens":12,"estimatedUSD":1e400})")});
    flow.controller->run();
    ASSERT_TRUE(AIFlowTest::settle([&] { return !flow.controller->busy; }));
    ASSERT_TRUE(flow.controller->pending) << flow.controller->error.value_or(QString()).toStdString();
    const VantorAITaskRecord planned = flow.source->aiTasks().last();
    ASSERT_TRUE(planned.usage);
    EXPECT_EQ(planned.usage->model, QStringLiteral("m"));
    EXPECT_EQ(planned.usage->inputTokens, 12);
    EXPECT_FALSE(planned.usage->estimatedUSD);

    flow.controller->apply(*flow.controller->pending);
    ASSERT_TRUE(AIFlowTest::settle([&] { return !flow.controller->busy; }));
    ASSERT_FALSE(flow.controller->error) << flow.controller->error->toStdString();
    ASSERT_NE(flow.store.active(), flow.source);
    for (const EmbroideryShape& s : flow.store.active()->shapes())
        EXPECT_EQ(s.colorHex.toUpper(), QStringLiteral("#00AA55"));
    EXPECT_EQ(flow.store.active()->aiTasks().last().status, QStringLiteral("Applied"));
}
