/*
 * Builds the relay request that creates artwork from a written brief. The shared steps are in
 * requestWithToken(): it settles the token, calls the body lambda with the device identifier,
 * posts the JSON and decodes the reply. Only what differs is supplied here: the create path, a
 * refusal step that refuses nothing, the body, and the failure for a stale reply.
 */
#include "AIRequests/VantorAIResponses.h"
#include "AIRequests/VantorServiceSession.h"
#include "Platform/Json/JsonWriter.h"

void VantorServiceSession::requestArtwork(const QString& prompt, double widthMM, std::int64_t colorCount,
                                          const QString& style, VantorCompletion<VantorArtworkResponse> done,
                                          CancellationToken cancellation)
{
    requestWithToken<VantorArtworkResponse>(
        VantorHTTPSAccountTransport::createPath, [] { return std::exception_ptr(); },
        [this, prompt, widthMM, colorCount, style](const QString& deviceID) {
            JsonWriter w;
            w.beginObject();
            // A bundle version that is not a plain whole number, such as "1.2", is sent as build
            // 22.
            w.member("build", buildNumber(m_settings.bundleVersion, 22));
            w.key("context");
            w.beginObject();
            w.member("colorCount", colorCount);
            w.member("kind", "creation");
            w.member("style", style);
            w.member("widthMM", widthMM);
            w.endObject();
            w.member("deviceId", deviceID);
            w.member("prompt", prompt);
            w.member("protocolVersion", 2);
            w.endObject();
            return w.take();
        },
        // A reply that arrives after a credentials change is dropped.
        [](const VantorResult<VantorArtworkResponse>&) {
            return std::make_exception_ptr(VantorAccountError::unauthorized());
        },
        std::move(done), cancellation);
}
