#pragma once
// A store holding one design and an assistant panel on it, answered by a scripted relay.
#include <memory>

#include "AIRequests/AIFlowTestSupport.h"
#include "AIViews/AIAssistantPanelController.h"
#include "App/VantorStore.h"
#include "Document/StitchDocument.h"

namespace AIViewsTest {

struct PanelFixture {
    VantorStore store{std::nullopt};
    StitchDocument* source = nullptr;
    AIFlowTest::ScriptedRelay relay;
    std::unique_ptr<AIAssistantPanelController> panel;

    explicit PanelFixture(const QString& name = QStringLiteral("Badge"))
    {
        source = AIFlowTest::badge(name).release();
        store.setDocuments(store.documents() + QList<StitchDocument*>{source});
        store.setActiveID(source->id());
        panel = std::make_unique<AIAssistantPanelController>(&store, relay.relay(), source);
    }
    ~PanelFixture() { finish(); }

    AIAssistantController& flow() const { return *panel->flow(); }

    // Runs one request answered with a recolouring plan and waits for its review.
    void preparePlan(const QString& prompt = QStringLiteral("Make both squares red"))
    {
        relay.answers.push_back(AIFlowTest::reply(AIFlowTest::workflow("edit", {AIFlowTest::recolor()})));
        panel->setPrompt(prompt);
        panel->run();
        EXPECT_TRUE(AIFlowTest::settle([&] { return !flow().busy; }));
        EXPECT_TRUE(flow().pending) << flow().error.value_or(QString()).toStdString();
    }
    // Starts a request whose reply the relay holds back, and waits until it is sent.
    void startHeldRequest(const QString& prompt = QStringLiteral("Make both squares red"))
    {
        relay.answers.push_back(std::nullopt);
        panel->setPrompt(prompt);
        panel->run();
        EXPECT_TRUE(AIFlowTest::settle([&] { return bool(relay.held); }));
    }
    // Ends whatever still runs.
    void finish()
    {
        if (!panel)
            return;
        flow().cancelJob();
        if (relay.held)
            relay.finishHeld(std::make_exception_ptr(CancellationError()));
        AIFlowTest::settle([&] { return !flow().busy; });
    }
    const VantorAITaskRecord* record(const StitchDocument& document, const QUuid& id) const
    {
        for (const VantorAITaskRecord& r : document.aiTasks())
            if (r.id == id)
                return &r;
        return nullptr;
    }
};

} // namespace AIViewsTest
