/*
 * Wraps the HTTPS session with limits chosen by request path, and reads the relay's error
 * envelope. send() sets the body cap and time limits before the transfer, then passes the reply
 * through validateResponse(), which applies the same cap again. The status is not judged at this
 * level: a 401 or 503 with a body inside its cap counts as a success, and the session decides what
 * it means.
 */
#include "AIRequests/VantorHTTPSAccountTransport.h"

#include "AIRequests/VantorAIResponses.h"
#include "Platform/Json/JsonReader.h"

// A JsonDecodingError from any step gives nullopt, so the caller gets a complete envelope or none.
// Other exceptions pass through.
std::optional<VantorServiceError> VantorServiceError::decode(const QByteArray& body)
{
    try {
        const JsonDocument document = VantorAIReplyLimits::parseReply(body);
        const JsonValue& root = Json::requireObject(document.root(), "envelope");
        const JsonValue& detail = Json::requireObject(Json::requiredMember(root, "error"), "error");
        VantorServiceError envelope;
        envelope.error.code = Json::requiredString(detail, "code");
        envelope.error.retryAfter = Json::optionalInt(detail, "retryAfter");
        envelope.error.message = Json::optionalString(detail, "message");
        envelope.error.usage = VantorAIReplyLimits::usage(detail);
        return envelope;
    } catch (const JsonDecodingError&) {
        return std::nullopt;
    }
}

namespace {

// Empty for a missing or invalid address. That matches neither AI path, so such requests fall to
// the default limits.
QString pathOf(const std::optional<QUrl>& url)
{
    return url && url->isValid() ? url->path(QUrl::FullyEncoded) : QString();
}

} // namespace

bool VantorHTTPSAccountTransport::isAIPath(const QString& path)
{
    return path == QLatin1String(editPath) || path == QLatin1String(createPath);
}

// The path is compared whole: a trailing slash after the create path gives the default cap, while
// a query makes no difference because path() leaves it out.
qint64 VantorHTTPSAccountTransport::bodyLimit(const std::optional<QUrl>& url)
{
    const QString path = pathOf(url);
    if (path == QLatin1String(createPath))
        return 1'500'000;
    if (path == QLatin1String(editPath))
        return 131'072;
    return 65'536;
}

// send() uses this as the idle limit. The total time is limited separately by resourceTimeout.
std::chrono::milliseconds VantorHTTPSAccountTransport::requestTimeout(const std::optional<QUrl>& url)
{
    const QString path = pathOf(url);
    if (path == QLatin1String(createPath))
        return std::chrono::seconds(180);
    if (path == QLatin1String(editPath))
        return std::chrono::seconds(60);
    return std::chrono::seconds(20);
}

VantorHTTPSAccountTransport::Validated VantorHTTPSAccountTransport::validateResponse(
    const HTTPSTransport::Reply& reply, const std::optional<QUrl>& requestURL)
{
    if (!reply.statusCode)
        throw VantorAccountError::invalidResponse();
    // A body of exactly the cap is accepted; one byte more is not.
    if (reply.body.size() > bodyLimit(requestURL))
        throw VantorAccountError::invalidResponse();
    return Validated{reply.body, *reply.statusCode};
}

void VantorHTTPSAccountTransport::send(HTTPSTransport::Request request, QObject* receiver,
                                       VantorCompletion<Validated> done)
{
    const std::optional<QUrl> url = request.url.isValid() ? std::optional<QUrl>(request.url) : std::nullopt;
    request.maxBodyBytes = bodyLimit(url);
    request.idleTimeout = requestTimeout(url);
    // This only ever shortens the limit: a request with 40 seconds left keeps 40, one allowing 300
    // gets 210.
    request.totalTimeout = std::min(request.totalTimeout, std::chrono::milliseconds(resourceTimeout));
    m_session.send(request, receiver, [url, done = std::move(done)](HTTPSTransport::Result result) {
        VantorResult<Validated> outcome;
        try {
            // Rethrown so that transfer errors and validateResponse() failures are sorted by the
            // same catch clauses.
            if (result.error)
                std::rethrow_exception(result.error);
            outcome = VantorResult<Validated>::success(validateResponse(*result.reply, url));
        } catch (const HTTPSTransferError& e) {
            outcome = VantorResult<Validated>::failure(e.kind() == HTTPSTransferError::Kind::tooLarge
                                                           ? std::make_exception_ptr(VantorAccountError::invalidResponse())
                                                           : std::current_exception());
        } catch (...) {
            outcome = VantorResult<Validated>::failure(std::current_exception());
        }
        done(std::move(outcome));
    });
}
