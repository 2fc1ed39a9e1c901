/*
 * Binds the two AI relay requests to a session through weak pointers, so the returned calls can
 * outlive it. Each call forwards its arguments to the session, or completes with an error when the
 * session is gone.
 */
#include "AIRequests/AIRelayCalls.h"

#include <QPointer>

#include "AIRequests/AIWorkspace.h"
#include "AIRequests/VantorServiceSession.h"

AIRelayCalls AIRelayCalls::of(VantorServiceSession* session)
{
    QPointer<VantorServiceSession> weak(session);
    AIRelayCalls calls;
    calls.requestAIWorkflow = [weak](const QString& prompt, const QByteArray& preview, const VantorAIWorkflowContext& context,
                                     VantorCompletion<VantorAIWorkflowResponse> done, CancellationToken cancellation) {
        // Checked on each call, not at binding time. Without it a late call would go through a
        // null pointer, and the caller would get no completion for its request.
        if (!weak) {
            done(VantorResult<VantorAIWorkflowResponse>::failure(
                std::make_exception_ptr(VantorAccountError::unavailable())));
            return;
        }
        weak->requestAIWorkflow(prompt, preview, context, std::move(done), std::move(cancellation));
    };
    calls.requestArtwork = [weak](const QString& prompt, double widthMM, std::int64_t colorCount, const QString& style,
                                  VantorCompletion<VantorArtworkResponse> done, CancellationToken cancellation) {
        if (!weak) {
            done(VantorResult<VantorArtworkResponse>::failure(std::make_exception_ptr(VantorAccountError::unavailable())));
            return;
        }
        weak->requestArtwork(prompt, widthMM, colorCount, style, std::move(done), std::move(cancellation));
    };
    return calls;
}
