#include <gtest/gtest.h>

#include "AIFlowTestSupport.h"
#include "AIRequests/AIAssistantController.h"
#include "App/VantorStore.h"
#include "Platform/JsonWriter.h"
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
