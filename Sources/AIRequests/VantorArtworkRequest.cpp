#include "AIRequests/VantorAIResponses.h"
#include "AIRequests/VantorServiceSession.h"
#include "Platform/Json/JsonWriter.h"

void VantorServiceSession::requestArtwork(const QString& prompt, double widthMM, std::int64_t colorCount,
                                          const QString& style, VantorCompletion<VantorArtworkResponse> done,
                                          CancellationToken cancellation)
{
    const auto fail = [&done](auto error) {
        done(VantorResult<VantorArtworkResponse>::failure(std::make_exception_ptr(std::move(error))));
    };
    const std::int64_t generation = m_generation;
    if (!m_settings.deviceID) {
        fail(VantorAccountError::unauthorized());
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
            done(VantorResult<VantorArtworkResponse>::failure(error));
            return;
        }
        if (generation != m_generation) {
            done(VantorResult<VantorArtworkResponse>::failure(std::make_exception_ptr(VantorAccountError::unauthorized())));
            return;
        }
        QByteArray body;
        try {
            JsonWriter w;
            w.beginObject();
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
            body = w.take();
        } catch (...) {
            done(VantorResult<VantorArtworkResponse>::failure(std::current_exception()));
            return;
        }
        request<VantorArtworkResponse>(
            QLatin1String(VantorHTTPSAccountTransport::createPath), body, m_accessToken, false,
            [this, alive, generation, done](VantorResult<VantorArtworkResponse> reply) {
                if (alive.expired())
                    return;
                // A reply that arrives after a credentials change is dropped.
                if (!reply.error && generation != m_generation)
                    reply = VantorResult<VantorArtworkResponse>::failure(
                        std::make_exception_ptr(VantorAccountError::unauthorized()));
                done(std::move(reply));
            },
            cancellation, deadline);
    }, cancellation, deadline);
}
