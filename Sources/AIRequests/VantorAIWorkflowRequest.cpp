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
    using Result = VantorResult<VantorAIWorkflowResponse>;
    const std::int64_t generation = m_generation;
    if (!m_settings.deviceID) {
        done(Result::failure(std::make_exception_ptr(VantorAccountError::unauthorized())));
        return;
    }
    const QString deviceID = *m_settings.deviceID;
    std::weak_ptr<bool> alive = m_alive;
    // One time limit for the whole request: the token step, the transfer and a refresh.
    const QDeadlineTimer deadline(VantorHTTPSAccountTransport::resourceTimeout);
    ensureAccessToken(std::nullopt, [=, this](std::exception_ptr error) {
        if (alive.expired())
            return;
        if (error) {
            done(Result::failure(error));
            return;
        }
        if (generation != m_generation || !m_accessToken) {
            done(Result::failure(std::make_exception_ptr(VantorAccountError::unauthorized())));
            return;
        }
        if (cancellation.isCancelled()) {
            done(Result::failure(std::make_exception_ptr(CancellationError())));
            return;
        }
        QByteArray body;
        try {
            const QByteArray contextJson = context.encoded();
            JsonWriter w(contextJson.size() + previewPNG.size() * 4 / 3 + prompt.size() * 3 + 256);
            w.beginObject();
            w.member("build", buildNumber(m_settings.bundleVersion, 17));
            w.key("context");
            w.rawValue(contextJson);
            w.member("deviceId", deviceID);
            const QByteArray preview = "data:image/png;base64," + TextCodec::encodeBase64(previewPNG);
            w.key("preview");
            w.value(std::string_view(preview.constData(), size_t(preview.size())));
            w.member("prompt", prompt);
            w.member("protocolVersion", 2);
            w.endObject();
            body = w.take();
        } catch (...) {
            done(Result::failure(std::current_exception()));
            return;
        }
        request<VantorAIWorkflowResponse>(
            QLatin1String(VantorHTTPSAccountTransport::editPath), body, m_accessToken, false,
            [this, alive, generation, done](Result reply) {
                if (alive.expired())
                    return;
                // The credentials changed while the plan was being made: drop the plan, but
                // keep what it used so the caller can still record it.
                if (!reply.error && generation != m_generation)
                    reply = Result::failure(std::make_exception_ptr(VantorAIRequestError(
                        VantorAccountError::text(VantorAccountError::Case::unauthorized), reply.value->usage)));
                done(std::move(reply));
            },
            cancellation, deadline);
    }, cancellation, deadline);
}
