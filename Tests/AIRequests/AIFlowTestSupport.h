/*
 * Builds small designs and plans, and stands in for the relay, so that the AI flow can run without
 * a network. A test puts results made by reply() into ScriptedRelay::answers, hands relay() to a
 * controller and waits with settle(). Each request takes one answer from the front, and calls
 * keeps what was sent.
 */
#pragma once
// Designs, workflows and a scripted relay for the AI flow tests.
#include <QCoreApplication>
#include <deque>
#include <functional>
#include <memory>

#include "AIRequests/AIRelayCalls.h"
#include "AIRequests/AIWorkspace.h"
#include "Document/StitchDocument.h"
#include "Engine/EmbroideryEngine.h"
#include "Model/EmbroideryShape.h"
#include "Support/Waiting.h"

namespace AIFlowTest {

inline bool settle(const std::function<bool()>& done, int timeoutMS = 20'000)
{
    return TestWaiting::runEventsUntil(done, timeoutMS);
}

// The corner lies at (x, 0): x 30 and size 20 give a square from 30 to 50, which leaves a gap of
// 10 to one that spans 0 to 20.
inline EmbroideryShape square(const QString& name, double x, double size, const QString& color = QStringLiteral("#112233"))
{
    EmbroideryShape s;
    s.name = name;
    s.colorHex = color;
    s.polygonContours = {{{x, 0}, {x + size, 0}, {x + size, size}, {x, size}}};
    return s;
}

// A named design of two 20 mm squares, its stitches generated (a new document generates
// its stitches shortly after it is made; waiting keeps that change out of the tests).
inline std::unique_ptr<StitchDocument> badge(const QString& name = QStringLiteral("Badge"))
{
    auto document = std::make_unique<StitchDocument>(QUuid::createUuid(), name,
                                                     QList<EmbroideryShape>{square("Left", 0, 20), square("Right", 30, 20)});
    // Both conditions are needed, because a document that has not begun generating is not
    // generating either.
    settle([&] { return !document->isGenerating() && !document->stitches().isEmpty(); });
    return document;
}

inline VantorAIOperation recolor(const QString& color = QStringLiteral("#AA0000"), const QString& target = QStringLiteral("design"))
{
    VantorAIOperation op;
    op.kind = QStringLiteral("recolor");
    op.label = QStringLiteral("Recolor");
    op.target = target;
    op.parameters.baseColor = color;
    return op;
}

inline VantorAIWorkflow workflow(const QString& intent, const QList<VantorAIOperation>& operations = {},
                                 std::optional<QString> clarification = std::nullopt)
{
    VantorAIWorkflow wf;
    wf.intent = intent;
    wf.summary = QStringLiteral("Summary of the reply.");
    wf.clarification = std::move(clarification);
    wf.operations = operations;
    return wf;
}

// Answers edit requests from a script. An answer of none holds the call until the test
// finishes it (the transport ends a cancelled call with a cancellation error).
struct ScriptedRelay {
    struct Call {
        QString prompt;
        QByteArray preview;
        VantorAIWorkflowContext context;
        CancellationToken token;
    };
    std::deque<std::optional<VantorResult<VantorAIWorkflowResponse>>> answers;
    QList<Call> calls;
    // The completion of the call left open; a later held call replaces it.
    VantorCompletion<VantorAIWorkflowResponse> held;

    AIRelayCalls relay()
    {
        AIRelayCalls relay;
        // Captures this, so the ScriptedRelay must outlive the returned calls and must not be
        // moved.
        relay.requestAIWorkflow = [this](const QString& prompt, const QByteArray& preview, const VantorAIWorkflowContext& context,
                                         VantorCompletion<VantorAIWorkflowResponse> done, CancellationToken token) {
            calls.append({prompt, preview, context, token});
            std::optional<VantorResult<VantorAIWorkflowResponse>> answer;
            if (!answers.empty()) {
                answer = answers.front();
                answers.pop_front();
            }
            // Reached for a scripted none and also when the script has run out.
            if (!answer) {
                held = std::move(done);
                return;
            }
            // Queued, so the answer arrives from the event loop after the request has returned, as
            // a real reply would. The answer is copied into the lambda because the local one is
            // gone by then.
            QMetaObject::invokeMethod(QCoreApplication::instance(), [done, a = *answer] { done(a); }, Qt::QueuedConnection);
        };
        return relay;
    }
    void finishHeld(std::exception_ptr error)
    {
        // Needs a held call. The member is emptied first, so a request started from within done
        // can be held in turn without being lost.
        auto done = std::exchange(held, nullptr);
        done(VantorResult<VantorAIWorkflowResponse>::failure(error));
    }
};

inline VantorResult<VantorAIWorkflowResponse> reply(VantorAIWorkflow wf, std::optional<VantorAIUsage> usage = std::nullopt,
                                                    std::optional<QString> requestId = std::nullopt,
                                                    std::optional<std::int64_t> charged = std::nullopt)
{
    VantorAIWorkflowResponse r;
    r.workflow = std::move(wf);
    r.usage = std::move(usage);
    r.requestId = std::move(requestId);
    if (charged)
        r.credits = VantorAICredits{charged};
    return VantorResult<VantorAIWorkflowResponse>::success(r);
}

} // namespace AIFlowTest
