/*
 * Sends an AI edit request by handing requestWithToken the edit path, a check, a builder for the
 * JSON body, an error for changed credentials and the caller's completion. Prompt, preview and
 * context are captured by value and need not outlive the call, but the session is captured as a
 * plain pointer and must.
 */
#include "AIRequests/AIWorkspace.h"
#include "AIRequests/VantorAIResponses.h"
#include "AIRequests/VantorServiceSession.h"
#include "Platform/Json/JsonWriter.h"
#include "Platform/Json/TextCodec.h"

void VantorServiceSession::requestAIWorkflow(const QString& prompt, const QByteArray& previewPNG,
                                             const VantorAIWorkflowContext& context,
                                             VantorCompletion<VantorAIWorkflowResponse> done,
                                             CancellationToken cancellation)
{
    requestWithToken<VantorAIWorkflowResponse>(
        VantorHTTPSAccountTransport::editPath,
        [this, cancellation]() -> std::exception_ptr {
            // A missing token is reported ahead of a cancellation; null means there is no
            // objection.
            if (!m_accessToken)
                return std::make_exception_ptr(VantorAccountError::unauthorized());
            if (cancellation.isCancelled())
                return std::make_exception_ptr(CancellationError());
            return nullptr;
        },
        [this, prompt, previewPNG, context](const QString& deviceID) {
            const QByteArray contextJson = context.encoded();
            // A size estimate: base64 turns three bytes into four characters, and a UTF-16 unit
            // needs at most three bytes in UTF-8.
            JsonWriter w(contextJson.size() + previewPNG.size() * 4 / 3 + prompt.size() * 3 + 256);
            w.beginObject();
            w.member("build", buildNumber(m_settings.bundleVersion, 17));
            w.key("context");
            // The context is already JSON text, so it goes in raw; as a string value it would be
            // quoted.
            w.rawValue(contextJson);
            w.member("deviceId", deviceID);
            const QByteArray preview = "data:image/png;base64," + TextCodec::encodeBase64(previewPNG);
            w.key("preview");
            w.value(std::string_view(preview.constData(), size_t(preview.size())));
            w.member("prompt", prompt);
            w.member("protocolVersion", 2);
            w.endObject();
            return w.take();
        },
        // The credentials changed while the plan was being made: drop the plan, but keep
        // what it used so the caller can still record it.
        [](const VantorResult<VantorAIWorkflowResponse>& reply) {
            // Reads reply.value directly, so it needs a reply that succeeded.
            return std::make_exception_ptr(VantorAIRequestError(
                VantorAccountError::text(VantorAccountError::Case::unauthorized), reply.value->usage));
        },
        std::move(done), cancellation);
}
