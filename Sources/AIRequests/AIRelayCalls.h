#pragma once
#include <QByteArray>
#include <QString>
#include <cstdint>
#include <functional>

#include "AIRequests/VantorAIResponses.h"
#include "AIRequests/VantorAccountError.h"
#include "Platform/Core/Cancellation.h"

struct VantorAIWorkflowContext;
class VantorServiceSession;

// The two relay requests the AI flows make, as calls the flows can be handed. The
// application binds them to its VantorServiceSession; a test can script them.
struct AIRelayCalls {
    std::function<void(const QString& prompt, const QByteArray& previewPNG, const VantorAIWorkflowContext& context,
                       VantorCompletion<VantorAIWorkflowResponse> done, CancellationToken cancellation)>
        requestAIWorkflow;
    std::function<void(const QString& prompt, double widthMM, std::int64_t colorCount, const QString& style,
                       VantorCompletion<VantorArtworkResponse> done, CancellationToken cancellation)>
        requestArtwork;

    // Calls on `session`; a call made after the session is gone fails as unavailable.
    static AIRelayCalls of(VantorServiceSession* session);
};
