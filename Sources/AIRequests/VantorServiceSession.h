#pragma once
#include <QByteArray>
#include <QDateTime>
#include <QDeadlineTimer>
#include <QList>
#include <QObject>
#include <QSettings>
#include <QString>
#include <QTimer>
#include <QVariant>
#include <memory>
#include <optional>

#include "AIRequests/VantorAIResponses.h"
#include "AIRequests/VantorAccountError.h"
#include "AIRequests/VantorHTTPSAccountTransport.h"
#include "Platform/Core/Cancellation.h"
#include "Platform/Json/JsonReader.h"

struct VantorAIWorkflowContext;

// A bearer token and the time it stops being accepted.
struct VantorAccessToken {
    QString value;
    QDateTime expiresAt;
};

// Where the session gets its bearer tokens (the account side of the application).
// Called on the main thread; completes on the main thread, with a token or with the
// failure to pass on (normally a VantorAccountError).
class VantorAccessTokenSource {
public:
    virtual ~VantorAccessTokenSource() = default;
    virtual void obtainToken(const std::optional<QString>& rejectedToken, VantorCompletion<VantorAccessToken> done) = 0;
};

// The application's one session with the relay service. Main thread only.
//
// Credentials: the relay base address and the device identifier are settings; the
// bearer token lives in memory only and is never written anywhere. `generation` rises
// when the credentials are discarded (sign-out) or replaced (another account), never on
// an ordinary refresh, so work that outlives a credentials change can tell and drop out.
class VantorServiceSession : public QObject {
    Q_OBJECT
public:
    struct Settings {
        QString relayBaseURL;              // empty when no valid address is set
        std::optional<QString> deviceID;
        QVariant bundleVersion;            // the build's "CFBundleVersion"
    };

    // QSettings keys of the two relay settings.
    static constexpr const char* relayBaseURLKey = "vantor.relay.baseURL";
    static constexpr const char* deviceIDKey = "vantor.relay.deviceID";

    // Reads the settings; makes and stores a random device identifier on first run. An
    // address that is not a valid relay base address is ignored.
    static Settings loadSettings(QSettings& store);
    // "https://" and a host (a port allowed), and nothing else: no user, path, query or
    // fragment. A plain http address never qualifies, so a bearer token never travels in clear.
    static bool isRelayBaseURL(const QString& text);
    // The build number the requests send: decimal digits with an optional sign that fit a
    // signed 64-bit integer; anything else gives the fallback.
    static std::int64_t buildNumber(const QVariant& bundleVersion, std::int64_t fallback);

    explicit VantorServiceSession(Settings settings, std::shared_ptr<VantorAccessTokenSource> tokens = nullptr,
                                  QObject* parent = nullptr);
    ~VantorServiceSession() override;

    VantorHTTPSAccountTransport& transport() { return m_transport; }
    const std::optional<QString>& accessToken() const { return m_accessToken; }
    const std::optional<QString>& deviceID() const { return m_settings.deviceID; }
    std::int64_t generation() const { return m_generation; }
    const QString& relayBaseURL() const { return m_settings.relayBaseURL; }

    // Makes sure `accessToken` holds a token that may be sent now. Returns at once when the
    // held token differs from the rejected one and is good for more than 60 seconds;
    // otherwise obtains a new one. Callers arriving during a refresh join that refresh.
    // A caller stops waiting when `cancellation` is cancelled (CancellationError) or
    // `deadline` passes (the transfer's time-out error), whether or not the token source
    // ever answers; a refresh nobody waits for any more is abandoned, so the next caller
    // asks the source again.
    void ensureAccessToken(const std::optional<QString>& rejectedToken, VantorDone done,
                           CancellationToken cancellation = {},
                           QDeadlineTimer deadline = QDeadlineTimer(QDeadlineTimer::Forever));
    // Discards the credentials; work in flight notices the new generation and drops out.
    void signOut();
    // Another account: new token source, credentials discarded.
    void setAccessTokenSource(std::shared_ptr<VantorAccessTokenSource> tokens);

    // One JSON request to the relay. `bodyJson` (a JSON object's text) makes it a POST.
    // Completes with the decoded reply record R (R::fromJson) or one of the relay
    // client's failures. The whole request, a token refresh after a 401 and the resend
    // included, ends within the transport's total time limit, or at `deadline` when given.
    template <typename R>
    void request(const QString& path, const std::optional<QByteArray>& bodyJson, const std::optional<QString>& bearer,
                 bool retriedAuthentication, VantorCompletion<R> done, CancellationToken cancellation = {},
                 std::optional<QDeadlineTimer> deadline = std::nullopt);

    // The AI edit request: the prompt, a PNG preview and the design's context. Both AI
    // requests end on `cancellation` and within the transport's total time limit at every
    // stage: waiting for a token, sending, the reply, a token refresh and the resend.
    void requestAIWorkflow(const QString& prompt, const QByteArray& previewPNG, const VantorAIWorkflowContext& context,
                           VantorCompletion<VantorAIWorkflowResponse> done, CancellationToken cancellation = {});
    // The artwork request: the brief, the finished width, the colour count and the style family.
    void requestArtwork(const QString& prompt, double widthMM, std::int64_t colorCount, const QString& style,
                        VantorCompletion<VantorArtworkResponse> done, CancellationToken cancellation = {});

signals:
    void credentialsChanged();

private:
    // One caller waiting for the refresh under way.
    struct TokenWaiter {
        VantorDone done;
        CancellationToken cancellation;
        QDeadlineTimer deadline;
    };

    // The request up to the body of a 2xx reply; every other outcome is a failure.
    void requestBody(const QString& path, const std::optional<QByteArray>& bodyJson,
                     const std::optional<QString>& bearer, bool retriedAuthentication,
                     const CancellationToken& cancellation, QDeadlineTimer deadline, VantorCompletion<QByteArray> done);
    void handleReply(const QString& path, const std::optional<QByteArray>& bodyJson,
                     const std::optional<QString>& bearer, bool retriedAuthentication,
                     const CancellationToken& cancellation, QDeadlineTimer deadline,
                     const VantorHTTPSAccountTransport::Validated& reply, VantorCompletion<QByteArray> done);
    void finishRefresh(std::exception_ptr error);
    // The steps both AI requests take, all within one time limit: a device identifier and a
    // current token first; then `refusal()`, a failure to end with before anything is sent
    // (or null); then `body(deviceID)`, the request body (its exceptions fail the request);
    // then the request. A reply that arrives after a credentials change is dropped: it
    // becomes the failure `stale(reply)` makes.
    template <typename R, typename Refusal, typename Body, typename Stale>
    void requestWithToken(const char* path, Refusal refusal, Body body, Stale stale, VantorCompletion<R> done,
                          CancellationToken cancellation);
    // Lets go of the waiters that were cancelled or ran out of time.
    void checkWaiters();
    // The request's own deadline: the one given, else the transport's total time limit from now.
    static QDeadlineTimer requestDeadline(const std::optional<QDeadlineTimer>& deadline);

    Settings m_settings;
    std::shared_ptr<VantorAccessTokenSource> m_tokens;
    VantorHTTPSAccountTransport m_transport;
    std::optional<QString> m_accessToken;
    QDateTime m_accessTokenExpiry;
    std::int64_t m_generation = 0;
    bool m_refreshing = false;
    // Rises with every refresh started, so the answer of an abandoned one is ignored.
    std::uint64_t m_refreshSerial = 0;
    QList<TokenWaiter> m_refreshWaiters;
    QTimer m_waiterCheck;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

template <typename R, typename Refusal, typename Body, typename Stale>
void VantorServiceSession::requestWithToken(const char* path, Refusal refusal, Body body, Stale stale,
                                            VantorCompletion<R> done, CancellationToken cancellation)
{
    using Result = VantorResult<R>;
    const std::int64_t generation = m_generation;
    // No relay to send to: nothing is asked of the token source.
    if (m_settings.relayBaseURL.isEmpty()) {
        done(Result::failure(std::make_exception_ptr(VantorAccountError::notSetUp())));
        return;
    }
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
        if (generation != m_generation) {
            done(Result::failure(std::make_exception_ptr(VantorAccountError::unauthorized())));
            return;
        }
        if (std::exception_ptr refused = refusal()) {
            done(Result::failure(refused));
            return;
        }
        QByteArray bodyJson;
        try {
            bodyJson = body(deviceID);
        } catch (...) {
            done(Result::failure(std::current_exception()));
            return;
        }
        request<R>(
            QLatin1String(path), bodyJson, m_accessToken, false,
            [this, alive, generation, done, stale](Result reply) {
                if (alive.expired())
                    return;
                if (!reply.error && generation != m_generation)
                    reply = Result::failure(stale(reply));
                done(std::move(reply));
            },
            cancellation, deadline);
    }, cancellation, deadline);
}

template <typename R>
void VantorServiceSession::request(const QString& path, const std::optional<QByteArray>& bodyJson,
                                   const std::optional<QString>& bearer, bool retriedAuthentication,
                                   VantorCompletion<R> done, CancellationToken cancellation,
                                   std::optional<QDeadlineTimer> deadline)
{
    requestBody(path, bodyJson, bearer, retriedAuthentication, cancellation, requestDeadline(deadline),
                [done = std::move(done)](VantorResult<QByteArray> body) {
                    if (body.error) {
                        done(VantorResult<R>::failure(body.error));
                        return;
                    }
                    VantorResult<R> decoded;
                    try {
                        const JsonDocument document = VantorAIReplyLimits::parseReply(*body.value);
                        decoded = VantorResult<R>::success(R::fromJson(document.root()));
                    } catch (const std::exception&) { // not JSON, or not the record's shape
                        decoded = VantorResult<R>::failure(std::make_exception_ptr(VantorAccountError::invalidResponse()));
                    }
                    done(std::move(decoded));
                });
}
